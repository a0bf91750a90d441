#!/usr/bin/env bash
# Screenshots of the console for review: starts orvane on a demo installation
# on Xvfb (openbox as window manager, trayer as the tray at the bottom edge),
# records a failure so that the alert window slides out at the next poll (the
# poll runs every 30 s, so this takes about 40 s), then opens the tray menu.
#
#   scripts/screenshots.sh [BUILD_DIR]     (default: build)
# Writes BUILD_DIR/screenshots/alert.png, alert-closeup.png and tray-menu.png,
# the host editor's pictures host-editor-*.png (one per page, the checks page
# with enabled and not enabled check types), and the main window's main-*.png
# (each page and ribbon tab, and the host list's menu).
# Then settings-tray.png (the tray's "Settings..."), settings-page0.png to
# settings-page5.png (the settings dialog on each page) and reports.png (the
# reports window with rows); settings-alerting.png (the alerting page with some
# options set) and reports-outages.png (the reports window of a host with
# outages, one ongoing, and a span without cycles in its availability).
# Also: host-editor-refused.png (a refused port with its message) and
# host-editor-refused-field.png (the field shown after it),
# main-delete-folder.png (the folder delete question), main-maximised.png (the
# main window maximised with 200 folders and 1,000 hosts, on a 1280x1024 screen
# of its own), main-update-question.png (the question before a downloaded
# installer starts, from a web site on loopback) and settings-test-mail.png
# (the answer of a real SMTP server on loopback to "Send test mail").
# main-host-states.png (the host list with a check in every state, alerts
# muted), main-only-problems.png and main-not-checking.png.
# Then the history's history-*.png (host list, each range, alert evidence).
# Last tray-running.png, tray-down.png, tray-acknowledged.png, tray-muted.png,
# tray-not-checking.png and tray-stopped.png (the tray icon with its tooltip),
# alert-2-of-5.png and alert-recovery.png.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  build=$(cd "${1:-build}" && pwd)
  for program in bin/orvane bin/orvane-setup; do
    [ -x "$build/$program" ] || { echo "screenshots: $build/$program is not built" >&2; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$build"
fi
build=$2
out="$build/screenshots"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The service the console started runs detached: stop it by its recorded pid.
  if [ -f "$ORVANE_SERVICE_DIR/KestraneOrvane.state" ]; then
    svc=$(sed -n 's/^Pid=//p' "$ORVANE_SERVICE_DIR/KestraneOrvane.state")
    if [ -n "$svc" ] && [ "$svc" -gt 0 ]; then
      kill "$svc" 2>/dev/null || true
      # It writes its state file as it ends: let it end before the folder goes.
      for _ in $(seq 50); do kill -0 "$svc" 2>/dev/null || break; sleep 0.1; done
    fi
  fi
  rm -rf "$work"
}
trap finish EXIT

# The host editor on each of its pages, drawn by a small program of the tests
# before the console starts, so that nothing covers it.
host_editor_pictures() {
  if [ ! -x "$build/bin/hosteditor-pictures" ]; then
    echo "screenshots: $build/bin/hosteditor-pictures is not built; no host editor pictures" >&2
    return 0
  fi
  QT_QPA_PLATFORM=xcb "$build/bin/hosteditor-pictures" "$out"
}

# The main window with a populated folder tree and host list (flags shown), on
# each page and ribbon tab and with the host list's menu, drawn by a small
# program of the tests on an installation of its own.
main_window_pictures() {
  if [ ! -x "$build/bin/mainwindow-pictures" ]; then
    echo "screenshots: $build/bin/mainwindow-pictures is not built; no main window pictures" >&2
    return 0
  fi
  ORVANE_REGISTRY="$work/main-window/registry" "$build/bin/orvane-setup" --path "$work/main-window/install" >/dev/null
  ORVANE_REGISTRY="$work/main-window/registry" QT_QPA_PLATFORM=xcb "$build/bin/mainwindow-pictures" "$out"
}

export ORVANE_REGISTRY="$work/registry" ORVANE_SERVICE_DIR="$work/services" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$build/bin/orvane-setup" --path "$work/install" >/dev/null
# Settings worth seeing on every page.
sqlite3 "$work/install/options.db" "UPDATE 'Options' SET UserProxy=1, ManualProxy=1, AutoProxy=0,
  ProxyAddress='proxy.example.org', ProxyPort=3128, ProxyAuth=1, ProxyUser='monitor', ProxyPass='pr0xy',
  DeleteReport=1, DaysDeleteReport=30, SMTPServer='mail.example.org', SMTPAuth=1, SMTPUser='alerts',
  SMTPPasswd='s3cret', SMTPFrom='orvane@example.org', SMTPTo='admin@example.org', SMTPTimeOut=1000,
  ScanTimeOut=5;"

openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
if command -v xsetroot >/dev/null; then xsetroot -solid '#4a6d8c'; fi
trayer --edge bottom --align right --widthtype pixel --width 200 --heighttype pixel --height 30 \
  --SetDockType true --SetPartialStrut true --transparent false --tint 0x3c3c3c >/dev/null 2>&1 & pids+=($!)
sleep 1

# A free port on loopback for a server of this script.
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The host list with a check in every state and alerts muted, "Only problems",
# and a service that is not checking, on an installation of its own.
host_state_pictures() {
  [ -x "$build/bin/mainwindow-pictures" ] || return 0
  ORVANE_REGISTRY="$work/host-states/registry" "$build/bin/orvane-setup" --path "$work/host-states/install" >/dev/null
  ORVANE_REGISTRY="$work/host-states/registry" QT_QPA_PLATFORM=xcb \
    "$build/bin/mainwindow-pictures" --states "$out"
  echo "screenshots: $out/main-host-states.png main-only-problems.png main-not-checking.png"
}

# The main window maximised with 200 folders and 1,000 hosts, on a 1280x1024
# screen with its own window manager.
large_main_window_picture() {
  [ -x "$build/bin/mainwindow-pictures" ] || return 0
  ORVANE_REGISTRY="$work/large/registry" "$build/bin/orvane-setup" --path "$work/large/install" >/dev/null
  ORVANE_REGISTRY="$work/large/registry" xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    QT_QPA_PLATFORM=xcb "$1" --large "$2"; status=$?
    kill $wm; exit $status' sh "$build/bin/mainwindow-pictures" "$out"
  echo "screenshots: $out/main-maximised.png"
}

# The question before a downloaded installer starts: a web site on loopback
# (python's http.server) offers version 9.99 and a small installer.
update_question_picture() {
  [ -x "$build/bin/mainwindow-pictures" ] || return 0
  local site="$work/site" port server
  mkdir -p "$site"
  printf '#!/bin/sh\nexit 0\n' > "$site/orvane_setup.exe"
  printf '9.99 %s' "$(stat -c %s "$site/orvane_setup.exe")" > "$site/version.txt"
  port=$(free_port)
  /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >/dev/null 2>&1 & server=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  ORVANE_REGISTRY="$work/main-window/registry" QT_QPA_PLATFORM=xcb \
    "$build/bin/mainwindow-pictures" --update-question "http://127.0.0.1:$port" "$out"
  kill $server
  echo "screenshots: $out/main-update-question.png"
}

host_editor_pictures
main_window_pictures
host_state_pictures
large_main_window_picture
update_question_picture

# With the service program built, the demo installs the service and the console
# starts it (green tray icon, "Stop Monitor..."); otherwise the console's install
# question is answered No.
if [ -x "$build/bin/orvanesvc" ]; then
  "$build/bin/orvanesvc" -install >/dev/null
fi
ORVANE_MESSAGEBOX_ANSWER=No QT_QPA_PLATFORM=xcb "$build/bin/orvane" 2>"$work/orvane.log" & pids+=($!)
started=$SECONDS
sleep 3
sqlite3 "$work/install/errors.db" \
  "INSERT INTO 'Errors' (Host,IPAddress,ScanType,Port,ErrorDate,ErrorText) VALUES
   ('web1','192.0.2.10','HTTP','80','$(date '+%Y-%m-%d %H:%M:%S')','HTTP Server Error: Service Unavailable.');"

# The first poll comes 30 s after start-up; the slide takes half a second.
wait_until=$((started + 32))
while [ $SECONDS -lt $wait_until ]; do sleep 1; done
import -window root "$out/alert.png"
/usr/bin/convert "$out/alert.png" -crop 340x200+684+548 +repage "$out/alert-closeup.png"

# "Next..." closes the alert; then a right click on the console's icon, which
# the right-aligned tray keeps at its right end, opens the tray menu.
xdotool mousemove 984 718 click 1
sleep 1
tray=$(xdotool search --onlyvisible --class trayer | head -1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 3
sleep 1
import -window root "$out/tray-menu.png"
echo "screenshots: $out/alert.png $out/alert-closeup.png $out/tray-menu.png $out/host-editor-*.png $out/main-*.png"

# --- The settings dialog and the reports window ---------------------------
# A window with its frame, once a window of that exact caption is shown.
shoot_window() {  # CAPTION FILE
  local id
  id=$(xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
  sleep 0.7
  import -frame -window "$id" "$out/$2"
  echo "screenshots: $out/$2"
}

# Runs while the tray menu is open: its first item is "Settings...".
settings_and_reports_shots() {
  xdotool key Down Return
  shoot_window "Settings: Orvane" settings-tray.png
  xdotool key Escape
  sleep 0.5

  local show="$build/bin/show_console_window" shown page
  if [ ! -x "$show" ]; then
    echo "screenshots: $show is not built; no settings page or reports pictures" >&2
    return 0
  fi
  local captions=("Monitor" "Update" "Reports" "Service" "Proxy-server" "Mail Server Settings")
  for page in 0 1 2 3 4 5; do
    QT_QPA_PLATFORM=xcb "$show" settings $page & shown=$!
    shoot_window "Settings: ${captions[$page]}" "settings-page$page.png"
    xdotool key Escape
    wait $shown
  done

  # The reports of web1 today: failures of several checks, two in one second.
  local today
  today=$(date '+%Y-%m-%d')
  sqlite3 "$work/install/errors.db" "INSERT INTO 'Errors' (Host,IPAddress,ScanType,Port,ErrorDate,ErrorText,Checked) VALUES
    ('web1','192.0.2.10','HTTP','80','$today 00:00:00','HTTP Server Error: Service Unavailable.','1'),
    ('web1','192.0.2.10','FTP','21','$today 08:15:02','FTP Server Error.','1'),
    ('web1','192.0.2.10','SSH','22','$today 08:15:02','SSH Server Error.','1'),
    ('web1','192.0.2.10','Free Disk Space','C:','$today 12:40:31','Free disk space on C: is below the limit of 10 GB.','1'),
    ('web1','192.0.2.10','Ping','1000','$today 23:59:59','Ping Error: the host did not answer within 1000 ms.','1'),
    ('web2','192.0.2.11','TCP','443','$today 09:00:00','TCP Server Error.','1');"
  QT_QPA_PLATFORM=xcb "$show" reports web1 & shown=$!
  shoot_window "Reports: web1" reports.png
  xdotool key Escape
  wait $shown
}
settings_and_reports_shots

# "Send test mail" against a real SMTP server on loopback (aiosmtpd).
test_mail_picture() {
  local show="$build/bin/show_console_window" port smtp
  [ -x "$show" ] || return 0
  port=$(free_port)
  /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$port" >"$work/smtp.log" 2>&1 & smtp=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  QT_QPA_PLATFORM=xcb "$show" testmail "127.0.0.1:$port" "$out/settings-test-mail.png"
  kill $smtp
  echo "screenshots: $out/settings-test-mail.png"
}
test_mail_picture

# The alerting page, and the reports of a host with outages today: one ended,
# one ongoing, and the service's cycles every 5 minutes with none for half an
# hour (history database), which the availability counts apart.
alerting_and_outage_pictures() {
  local show="$build/bin/show_console_window" shown now midnight t sql
  [ -x "$show" ] || return 0
  sqlite3 "$work/install/options.db" "UPDATE 'Options' SET AlertMode=1, AlertRetries=2, RemindMinutes=240,
    RecoveryNotice=1, ConnectivityHost='192.0.2.1';"
  QT_QPA_PLATFORM=xcb "$show" settings 6 & shown=$!
  shoot_window "Settings: Alerting" settings-alerting.png
  xdotool key Escape
  wait $shown

  now=$(date +%s)
  midnight=$(date -d "$(date +%F) 00:00" +%s)
  sqlite3 "$work/install/errors.db" "INSERT INTO CheckState (Host, IPAddress, ScanType, Port, State, Since) VALUES
      ('web1','192.0.2.10','HTTP','80','up',NULL), ('web1','192.0.2.10','FTP','21','down',$((now - 2400))),
      ('web1','192.0.2.10','SSH','22','up',NULL);
    INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, FailedChecks, FirstMessage, LastMessage)
    VALUES ('web1','192.0.2.10','HTTP','80',$((now - 5 * 3600)),$((now - 5 * 3600)),$((now - 4 * 3600 - 1800)),6,
            'HTTP Server Error: Service Unavailable.','HTTP Server Error: Service Unavailable.'),
           ('web1','192.0.2.10','FTP','21',$((now - 2400)),$((now - 2400)),NULL,8,'FTP Server Error.','FTP Server Error.');"
  sql="BEGIN;"  # orvane-setup made history.db with its Cycles table
  for ((t = midnight; t < now - 60; t += 300)); do
    if [ $t -lt $((now - 7200)) ] || [ $t -gt $((now - 5400)) ]; then sql+="INSERT INTO Cycles VALUES ($t,$((t + 12)),4,288);"; fi
  done
  sqlite3 "$work/install/history.db" "$sql COMMIT;"
  QT_QPA_PLATFORM=xcb "$show" reports web1 & shown=$!
  shoot_window "Reports: web1" reports-outages.png
  xdotool key Escape
  wait $shown
}
alerting_and_outage_pictures

# The history: the host list with each check's response time and 24-hour
# sparkline, the history window on each range (a failure, and spans the service
# was not checking), and the alert window with the failing try's evidence,
# drawn by a small program of the tests on an installation of its own:
# history-host-list.png, history-24h.png, history-7d.png, history-30d.png,
# history-1y.png and history-alert.png.
history_pictures() {
  if [ ! -x "$build/bin/history-pictures" ]; then
    echo "screenshots: $build/bin/history-pictures is not built; no history pictures" >&2
    return 0
  fi
  ORVANE_REGISTRY="$work/history/registry" "$build/bin/orvane-setup" --path "$work/history/install" >/dev/null
  ORVANE_REGISTRY="$work/history/registry" QT_QPA_PLATFORM=xcb "$build/bin/history-pictures" "$out"
}
history_pictures

# The problems view: checks down in several folders, one acknowledged with a
# note, one until a time, recoveries of the last day greyed; and the
# acknowledge question. On an installation of its own.
problems_pictures() {
  if [ ! -x "$build/bin/problems-pictures" ]; then
    echo "screenshots: $build/bin/problems-pictures is not built; no problems view pictures" >&2
    return 0
  fi
  ORVANE_REGISTRY="$work/problems/registry" "$build/bin/orvane-setup" --path "$work/problems/install" >/dev/null
  ORVANE_REGISTRY="$work/problems/registry" QT_QPA_PLATFORM=xcb "$build/bin/problems-pictures" "$out"
}
problems_pictures

# The tray icon in each state with its tooltip (tray-*.png), and the alert
# window at "2 of 5" and showing a recovery, drawn by a small program of the
# tests on an installation and a service of its own.
tray_pictures() {
  [ -x "$build/bin/tray-pictures" ] && [ -x "$build/bin/orvanesvc" ] || return 0
  QT_QPA_PLATFORM=xcb "$build/bin/tray-pictures" "$build/bin/orvanesvc" "$out"
}
tray_pictures

# The text of a real alert mail with its evidence (alert-mail.png): a web
# server on 127.0.0.1 answers 503, the HTTP probe measures it, a real SMTP
# server on 127.0.0.1 receives the mail.
mail_pictures() {
  if [ ! -x "$build/bin/mail-pictures" ]; then
    echo "screenshots: $build/bin/mail-pictures is not built; no alert mail picture" >&2
    return 0
  fi
  QT_QPA_PLATFORM=xcb "$build/bin/mail-pictures" "$out"
}
mail_pictures
