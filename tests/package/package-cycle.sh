#!/usr/bin/env bash
# The Debian packages, end to end on this machine: made by CPack from a finished
# build, checked with lintian, desktop-file-validate and systemd-analyze, then
# installed with apt-get; the installation, the account and the running service
# are checked, a job's failure is seen in the errors database, an upgrade keeps
# every row, and remove and purge leave nothing behind but a file the
# "administrator" put there. The test cleans up after itself, also when it fails.
# It uses the package's real places (/var/lib/orvane, /etc/orvane) and refuses to
# run where an Orvane installation that is not its own is found.
#
# usage: tests/package/package-cycle.sh BUILD_DIR   (as root)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# The package's own places: nothing of a test installation's environment.
unset ORVANE_REGISTRY ORVANE_SERVICE_DIR
export DEBIAN_FRONTEND=noninteractive
data=/var/lib/orvane
keydir=/etc/orvane/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Kestrane/Orvane
admin_file=$data/admin-notes.txt
desk_user=orvane-pkgtest
apt_opts=(-y -q -o DPkg::Lock::Timeout=600)

say() { printf 'package [%3ds]: %s\n' "$SECONDS" "$*"; }
fail() { printf 'package: FAILED: %s\n' "$*" >&2; exit 1; }
# wait_for SECONDS COMMAND...: polls every 0.2 s.
wait_for() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -qv 'not-installed'; }
# The running service writes too: wait for its locks as the console would.
sql() { sqlite3 -batch -cmd '.timeout 10000' "$data/$1" "$2"; }

# One run at a time on this machine (the packages are installed for real).
mkdir -p /run/lock
exec 9>/run/lock/orvane-package-test.lock
flock -w 900 9 || fail "another package test holds the lock"

# What an interrupted earlier run of this test left behind goes first: this
# project's own packages, its desktop account, and a data folder holding nothing
# but its administrator's file. Anything else is not ours to touch.
getent passwd $desk_user >/dev/null && userdel $desk_user
for pkg in orvane-console orvane orvane-agent; do
    if installed $pkg && [ "$(dpkg-query -W -f='${Maintainer}' $pkg)" = "Orvane maintainers <support@orvane.example>" ]; then
        say "purging $pkg left by an interrupted run"
        apt-get purge "${apt_opts[@]}" $pkg > /dev/null 2>&1 || fail "cannot purge the $pkg left behind"
    fi
done
if [ -d $data ] && [ "$(find $data | sort | tr '\n' ' ')" = "$data $admin_file " ]; then
    rm -f "$admin_file" && rmdir $data
fi
for pkg in orvane-console orvane orvane-agent; do
    if installed $pkg; then fail "$pkg is installed on this machine already; not touching it"; fi
done
[ ! -e $data ] && [ ! -e /etc/orvane ] || fail "$data or /etc/orvane exists already; not touching it"
! getent passwd orvane >/dev/null || fail "the account orvane exists already; not touching it"

work=$(mktemp -d /tmp/orvane-package.XXXXXX)
cleanup() {
    local rc=$?
    set +e
    for pkg in orvane-console orvane orvane-agent; do
        if installed $pkg; then apt-get purge "${apt_opts[@]}" $pkg > "$work/cleanup-purge.log" 2>&1; fi
    done
    # A service left running by a failed purge: end it by its recorded pid.
    if [ -f $data/services/KestraneOrvane.state ]; then
        pid=$(sed -n 's/^Pid=//p' $data/services/KestraneOrvane.state)
        [ -n "$pid" ] && [ "$pid" -gt 0 ] && kill "$pid" 2>/dev/null
    fi
    getent passwd $desk_user >/dev/null && userdel $desk_user
    rm -f "$admin_file"
    rmdir $data 2>/dev/null
    rm -rf "$work"
    [ $rc -eq 0 ] || printf 'package: cleaned up after the failure\n' >&2
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "making the packages from $build"
rm -f "$build"/orvane_*.deb "$build"/orvane-agent_*.deb "$build"/orvane-console_*.deb
(cd "$build" && cpack -G DEB) > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/orvane_*.deb)
agent_deb=$(ls "$build"/orvane-agent_*.deb)
console_deb=$(ls "$build"/orvane-console_*.deb)
for d in "$deb" "$console_deb" "$agent_deb"; do
    say "made $(basename "$d") ($(stat -c %s "$d") bytes), depends on: $(dpkg-deb -f "$d" Depends)"
done
# A headless monitoring server takes the service without the desktop.
! dpkg-deb -f "$deb" Depends Recommends | grep -qi 'qt\|libx\|libgl' || fail "the package orvane pulls in a desktop library"
! dpkg-deb -c "$deb" | grep -q 'usr/bin/orvane$' || fail "the console is in the package orvane"
dpkg-deb -f "$console_deb" Depends | grep -q "orvane (= $(dpkg-deb -f "$deb" Version))" ||
    fail "orvane-console does not depend on orvane of its own version"

say "lintian (errors and warnings fail; each override is explained where it is made)"
# lintian refuses to be trusted with root: it runs as nobody.
chmod 0755 "$work"
cp "$deb" "$console_deb" "$agent_deb" "$work/"
if ! (cd "$work" && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" \
        lintian --fail-on error,warning --display-info \
        "$work/$(basename "$deb")" "$work/$(basename "$console_deb")" "$work/$(basename "$agent_deb")"); then
    fail "lintian"
fi

say "desktop entry and units as packaged"
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$agent_deb" "$work/root"
dpkg-deb -x "$console_deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/orvane.desktop" || fail "desktop entry"
for unit in KestraneOrvane orvane-agent; do
    exposure=$(systemd-analyze security --offline=true "$work/root/lib/systemd/system/$unit.service" 2>&1 |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    say "systemd-analyze security: $unit.service exposure $exposure"
    [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 6.0) }' || fail "$unit.service exposure above 6"
done

say "apt-get install ./$(basename "$deb") ./$(basename "$console_deb") ./$(basename "$agent_deb")"
(cd "$build" && apt-get install "${apt_opts[@]}" "./$(basename "$deb")" "./$(basename "$console_deb")" "./$(basename "$agent_deb")") \
    > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
grep -i 'orvane' "$work/install.log" | grep -iv '^\(get\|selecting\|preparing\|unpacking\)' | sed 's/^/package:   /' || true

for program in /usr/sbin/orvanesvc /usr/sbin/orvane-setup /usr/sbin/orvane-agent /usr/bin/orvane; do
    version=$("$program" --version)
    [ "$version" = "$(basename $program) $(dpkg-query -W -f='${Version}' orvane | sed 's/-[^-]*$//')" ] ||
        fail "$program --version says '$version'"
done
for unit in KestraneOrvane orvane-agent; do
    out=$(systemd-analyze verify "/lib/systemd/system/$unit.service" 2>&1) || true
    [ -z "$out" ] || fail "systemd-analyze verify $unit.service: $out"
done
say "the installed units pass systemd-analyze verify"

getent passwd orvane >/dev/null && getent group orvane >/dev/null || fail "account or group orvane missing"
[ "$(stat -c '%U:%G %a' $data)" = "orvane:orvane 2770" ] || fail "$data: $(stat -c '%U:%G %a' $data)"
for db in jobs.db errors.db options.db update.db history.db; do
    [ "$(stat -c '%U:%G %a' $data/$db)" = "orvane:orvane 660" ] || fail "$db: $(stat -c '%U:%G %a' $data/$db)"
done
grep -qx "Path=$data/" $keydir/values || fail "installation key: $(cat $keydir/values)"
say "installation in $data (orvane:orvane 2770, databases 660), key in $keydir"

if [ -d /run/systemd/system ]; then
    systemctl is-active --quiet KestraneOrvane.service || fail "KestraneOrvane.service is not active"
    pid=$(systemctl show -p MainPID --value KestraneOrvane.service)
else
    [ -f /etc/orvane/services/KestraneOrvane.service ] || fail "not registered with the built-in manager"
    wait_for 20 orvanesvc -status >/dev/null || fail "service not running: $(orvanesvc -status)"
    pid=$(sed -n 's/^Pid=//p' $data/services/KestraneOrvane.state)
fi
user=$(ps -o user= -p "$pid")
caps=$(sed -n 's/^CapEff:\t//p' "/proc/$pid/status")
say "service running as pid $pid, user $user, effective capabilities $caps"
[ "$user" = orvane ] || fail "the service runs as $user"
[ $(( 0x$caps )) -eq $(( 1 << 13 )) ] || fail "the service's capabilities are $caps, not CAP_NET_RAW alone"

say "adding a TCP job to a closed loopback port and a Ping job to 127.0.0.1 with sqlite3"
sql jobs.db "INSERT INTO 'Jobs' VALUES ('Folders\\','1','pkg-tcp','127.0.0.1','0','0','','0','','0','','TCP','1','','');
             INSERT INTO 'Jobs' VALUES ('Folders\\','1','pkg-ping','127.0.0.1','0','0','','0','','0','','Ping','1','','');"
sql update.db "UPDATE 'Update' SET UpdateKey=0;"
sql options.db "UPDATE 'Options' SET ScanTimeOut=0;"
if [ -d /run/systemd/system ]; then
    systemctl restart KestraneOrvane.service
else
    orvanesvc -stop >/dev/null && orvanesvc -start >/dev/null || fail "restart through the built-in manager"
fi
failures() { [ "$(sql errors.db "SELECT count(*) FROM Errors WHERE Host='pkg-tcp';")" -gt 0 ]; }
wait_for 30 failures || fail "no failure row for pkg-tcp within 30 s"
say "failure row: $(sql errors.db "SELECT Host, ScanType, Port, ErrorText FROM Errors WHERE Host='pkg-tcp' LIMIT 1;")"
ping_failures=$(sql errors.db "SELECT count(*) FROM Errors WHERE Host='pkg-ping';")
[ "$ping_failures" -eq 0 ] || fail "the Ping job failed $ping_failures times (raw ICMP as orvane)"
say "the Ping job stays healthy: raw ICMP works for the service's account"
sql options.db "UPDATE 'Options' SET ScanTimeOut=1;"

say "a desktop administrator in the group orvane: writes a job, asks for, starts and stops the service"
useradd --system --no-create-home --shell /usr/sbin/nologin -G orvane "$desk_user"
as_desk() { setpriv --reuid="$desk_user" --regid=nogroup --init-groups "$@"; }
as_desk sqlite3 -batch -cmd '.timeout 10000' $data/jobs.db \
    "INSERT INTO 'Jobs' VALUES ('Folders\\','0','pkg-desk','127.0.0.1','0','0','','0','','0','','TCP','1','','');" ||
    fail "a member of orvane cannot write jobs.db"
status=$(as_desk orvanesvc -status) || fail "a member of orvane cannot query the service: $status"
say "as $desk_user: a job written, orvanesvc -status says: $status"
if [ ! -d /run/systemd/system ]; then
    # The member may not signal root's service (running as orvane): its stop
    # request goes through the state file. A start by the member runs the
    # service as that member (only root changes users).
    as_desk orvanesvc -stop >/dev/null || fail "a member of orvane cannot stop the service root started"
    as_desk orvanesvc -start >/dev/null ||
        fail "a member of orvane cannot start the service: $(tail -3 $data/services/KestraneOrvane.log)"
    desk_pid=$(sed -n 's/^Pid=//p' $data/services/KestraneOrvane.state)
    say "started by $desk_user, the service runs as $(ps -o user= -p "$desk_pid")"
    as_desk orvanesvc -stop >/dev/null || fail "a member of orvane cannot stop the service it started"
    orvanesvc -start >/dev/null || fail "root's start after the desktop user's"
fi
say "planted links: a member of orvane replaces entries of $data by links, then root upgrades"
if [ -d /run/systemd/system ]; then
    systemctl stop KestraneOrvane.service
else
    orvanesvc -stop >/dev/null || fail "stopping the service before the planted links"
fi
"$here/planted-links.sh" "$deb" "$desk_user" || fail "planted links"
userdel "$desk_user"
say "the store as an installation before the alerting tables and the history had it: their tables, columns, file and key value dropped"
if [ -d /run/systemd/system ]; then
    systemctl stop KestraneOrvane.service
else
    orvanesvc -stop >/dev/null || true
fi
sql errors.db "DROP TABLE CheckState; DROP TABLE Outages; DROP TABLE MonitorState;"
for column in AlertMode AlertRetries AlertRetryDelay RemindMinutes RecoveryNotice GroupMail UnknownAfter ConnectivityHost; do
    sql options.db "ALTER TABLE Options DROP COLUMN $column;"
done
for column in HistoryRawDays HistoryHourlyDays; do
    sql options.db "ALTER TABLE Options DROP COLUMN $column;"
done
[ "$(sql options.db "SELECT count(*) FROM pragma_table_info('Options');")" = 22 ] || fail "Options not back to 22 columns"
rm -f $data/history.db
sed -i '/^HDatabasePath=/d' $keydir/values
jobs_before=$(sql jobs.db "SELECT * FROM Jobs;" | md5sum)
folders_before=$(sql jobs.db "SELECT * FROM Folders;" | md5sum)
errors_count=$(sql errors.db "SELECT count(*) FROM Errors;")
errors_before=$(sql errors.db "SELECT * FROM Errors ORDER BY rowid;" | md5sum)
options_before=$(sql options.db "SELECT * FROM Options;")
[ "$errors_count" -gt 0 ] || fail "no Errors rows to keep"

say "reinstalling (an upgrade's scripts) keeps every row and adds the alerting tables and columns and the history"
(cd "$build" && apt-get install --reinstall "${apt_opts[@]}" "./$(basename "$deb")") > "$work/reinstall.log" 2>&1 ||
    { cat "$work/reinstall.log"; fail "apt-get install --reinstall"; }
[ "$(sql jobs.db "SELECT * FROM Jobs;" | md5sum)" = "$jobs_before" ] || fail "jobs changed on reinstall"
[ "$(sql jobs.db "SELECT * FROM Folders;" | md5sum)" = "$folders_before" ] || fail "folders changed on reinstall"
# The service, started again, may have added rows since: those before come first, unchanged.
[ "$(sql errors.db "SELECT * FROM Errors ORDER BY rowid LIMIT $errors_count;" | md5sum)" = "$errors_before" ] ||
    fail "Errors rows changed on reinstall"
options_after=$(sql options.db "SELECT * FROM Options;")
[ "${options_after#"$options_before"}" = "|0|0|10|0|0|0|0||7|400" ] ||
    fail "Options not kept with the alerting and history columns appended: before '$options_before', after '$options_after'"
[ "$(sql options.db "SELECT ScanTimeOut FROM Options;")" = 1 ] || fail "options lost on reinstall"
for table in CheckState Outages MonitorState; do
    [ "$(sql errors.db "SELECT count(*) FROM sqlite_master WHERE name='$table';")" = 1 ] || fail "no $table after the upgrade"
done
[ "$(stat -c '%U:%G %a' $data/history.db)" = "orvane:orvane 660" ] || fail "history.db: $(stat -c '%U:%G %a' $data/history.db)"
[ "$(sql history.db "SELECT count(*) FROM sqlite_master WHERE type='table';")" = 7 ] || fail "history.db lacks tables"
grep -qx "HDatabasePath=history.db" $keydir/values || fail "no HDatabasePath in the key: $(cat $keydir/values)"
say "every row kept; Options: $(sql options.db "SELECT count(*) FROM pragma_table_info('Options');") columns"
if [ ! -d /run/systemd/system ]; then
    wait_for 20 orvanesvc -status >/dev/null || fail "service not running after the reinstall"
    pid=$(sed -n 's/^Pid=//p' $data/services/KestraneOrvane.state)
fi

echo "kept by the administrator" > "$admin_file"
say "apt-get remove: the service stops, the data stays"
apt-get remove "${apt_opts[@]}" orvane-console orvane orvane-agent > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
wait_for 10 bash -c "! kill -0 $pid 2>/dev/null" || fail "the service (pid $pid) still runs after remove"
[ ! -e /usr/sbin/orvanesvc ] || fail "orvanesvc still there"
[ ! -e /etc/orvane/services/KestraneOrvane.service ] || fail "still registered with the built-in manager after remove"
[ -f $data/errors.db ] && [ -f $keydir/values ] || fail "remove took the data or the key"

say "apt-get purge: nothing left but the administrator's file"
# The console's package leaves nothing to purge: after remove dpkg forgets it.
purge=()
for pkg in orvane-console orvane orvane-agent; do
    if dpkg-query -W -f='${Status}' $pkg >/dev/null 2>&1; then purge+=($pkg); fi
done
apt-get purge "${apt_opts[@]}" "${purge[@]}" > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge"; }
left=$(find $data /etc/orvane 2>/dev/null | sort | tr '\n' ' ' || true)
[ "$left" = "$data $admin_file " ] || fail "left behind: $left"
! getent passwd orvane >/dev/null || fail "account orvane left behind"
! getent group orvane >/dev/null || fail "group orvane left behind"
left=$(find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
    -name 'KestraneOrvane*' -o -name 'orvane-agent*' 2>/dev/null | tr '\n' ' ' || true)
[ -z "$left" ] || fail "systemd links left behind: $left"
! installed orvane && ! installed orvane-console && ! installed orvane-agent || fail "a package is still known to dpkg"
say "install, upgrade, remove and purge passed"
