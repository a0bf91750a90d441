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
    if [ -n "$svc" ] && [ "$svc" -gt 0 ]; then kill "$svc" 2>/dev/null || true; fi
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

openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
if command -v xsetroot >/dev/null; then xsetroot -solid '#4a6d8c'; fi
trayer --edge bottom --align right --widthtype pixel --width 200 --heighttype pixel --height 30 \
  --SetDockType true --SetPartialStrut true --transparent false --tint 0x3c3c3c >/dev/null 2>&1 & pids+=($!)
sleep 1

host_editor_pictures
main_window_pictures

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
