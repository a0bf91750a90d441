#!/usr/bin/env bash
# The Debian packages under a real systemd: a fresh Debian 12 root (made with
# debootstrap from Debian's archive, cached as a tarball between runs) booted
# with systemd as PID 1 by systemd-nspawn, with a private network (only lo).
# The packages are installed there and every case below is checked by name; a
# failed case fails the run. The container and its root are removed at the end,
# also after a failure.
#
# usage: tests/package/systemd-cycle.sh BUILD_DIR   (as root, after package-cycle.sh made the packages)
# ORVANE_CI_CACHE (default /var/cache/orvane-ci) keeps the root's tarball and
# the downloaded dependencies; ORVANE_CI_MIRROR the archive (default: the
# host's first Debian mirror, else deb.debian.org).
set -euo pipefail
build=$(cd "$1" && pwd)
cache=${ORVANE_CI_CACHE:-/var/cache/orvane-ci}
tarball=$cache/debian12-root.tar
machine=orvane-ci-$$

say() { printf 'systemd [%3ds]: %s\n' "$SECONDS" "$*"; }
fail() { printf 'systemd: FAILED: %s\n' "$*" >&2; exit 1; }
passed=()
failed=()
case_ok() { passed+=("$1"); say "case passed: $1"; }
case_fail() { failed+=("$1"); printf 'systemd: case FAILED: %s: %s\n' "$1" "$2" >&2; }
# run_case FUNCTION: one case; a failed one is named, and the next still runs.
run_case() { "$1" || true; }

debs=("$build"/orvane_*.deb "$build"/orvane-agent_*.deb)
if compgen -G "$build/orvane-console_*.deb" >/dev/null; then debs+=("$build"/orvane-console_*.deb); fi
for d in "${debs[@]}"; do [ -f "$d" ] || fail "no package $d: run package-cycle.sh first"; done

mkdir -p "$cache"
exec 8>"$cache/lock"
flock -w 900 8 || fail "another run holds $cache/lock"

mirror=${ORVANE_CI_MIRROR:-$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p; s/^deb \(http[^ ]*debian\) bookworm .*/\1/p' \
    /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null | head -1 || true)}
mirror=${mirror:-http://deb.debian.org/debian}

# The root, made once: minbase with systemd and D-Bus, apt's lists filled.
if [ ! -f "$tarball" ]; then
    say "making the Debian 12 root with debootstrap from $mirror (cached as $tarball)"
    fresh=$(mktemp -d "$cache/root.XXXXXX")
    chmod 0755 "$fresh"  # the container's / (mktemp makes it 0700, which shuts out D-Bus)
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$fresh" "$mirror" \
        > "$cache/debootstrap.log" 2>&1 || { tail -20 "$cache/debootstrap.log"; rm -rf "$fresh"; fail "debootstrap"; }
    chroot "$fresh" apt-get update -q > "$cache/apt-update.log" 2>&1 || { rm -rf "$fresh"; fail "apt-get update in the root"; }
    chroot "$fresh" apt-get clean
    tar -C "$fresh" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
    rm -rf "$fresh"
fi

work=$(mktemp -d /var/tmp/orvane-systemd.XXXXXX)
root=$work/root
nspawn_pid=
stop_container() {
    [ -n "$nspawn_pid" ] || return 0
    if kill -0 "$nspawn_pid" 2>/dev/null; then
        pid1=$(pgrep -P "$nspawn_pid" -x systemd || true)
        [ -n "$pid1" ] && nsenter -t "$pid1" -a systemctl poweroff >/dev/null 2>&1 || true
        for _ in $(seq 50); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
        kill "$nspawn_pid" 2>/dev/null || true
    fi
    wait "$nspawn_pid" 2>/dev/null || true
    nspawn_pid=
}
cleanup() {
    local rc=$?
    set +e
    stop_container
    rm -rf "$work"
    [ $rc -eq 0 ] || printf 'systemd: cleaned up after the failure (boot log was in the removed work folder)\n' >&2
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "unpacking the cached root"
mkdir "$root"
tar -C "$root" -xf "$tarball"

# What apt would bring in for the service's package on this fresh headless
# system: the figure the packages are sized by.
sizes() {
    cp "$@" "$root/root/"
    local names=()
    for d in "$@"; do names+=("./$(basename "$d")"); done
    chroot "$root" sh -c 'cd /root && apt-get install --assume-no "$@"' sh "${names[@]}" 2>/dev/null |
        sed -n 's/^\([0-9]*\) upgraded, \([0-9]*\) newly installed.*/\2 packages/p;
                s/^After this operation, \(.*\) of additional disk space will be used./\1/p' | tr '\n' ' '
}
say "a headless install of ./$(basename "$build"/orvane_*.deb) brings: $(sizes "$build"/orvane_*.deb)"

say "filling the container's apt cache from outside (it has no network)"
mkdir -p "$cache/archives"
cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "${debs[@]}" "$root/root/"
names=()
pkgs=()
for d in "${debs[@]}"; do names+=("/root/$(basename "$d")"); pkgs+=("$(dpkg-deb -f "$d" Package)"); done
chroot "$root" sh -c 'cd /root && apt-get install -y -q --download-only "$@"' sh "${names[@]}" sqlite3 \
    > "$work/download.log" 2>&1 || { cat "$work/download.log"; fail "apt-get --download-only"; }
cp "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true

boot() {
    setsid systemd-nspawn -D "$root" -M "$machine" -b --private-network --register=no --keep-unit \
        --console=passive >> "$work/boot.log" 2>&1 &
    nspawn_pid=$!
    pid1=
    for _ in $(seq 100); do
        pid1=$(pgrep -P "$nspawn_pid" -x systemd || true)
        [ -n "$pid1" ] && break
        sleep 0.1
    done
    [ -n "$pid1" ] || { cat "$work/boot.log"; fail "the container's systemd did not start"; }
    local state=
    for _ in $(seq 150); do
        state=$(in_ct systemctl is-system-running 2>/dev/null || true)
        case $state in running|degraded) return 0 ;; esac
        sleep 0.2
    done
    fail "the container's systemd is $state after 30 s"
}
in_ct() { nsenter -t "$pid1" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C "$@"; }
sql() { in_ct sqlite3 -batch -cmd '.timeout 10000' "/var/lib/orvane/$1" "$2"; }
# wait_for SECONDS COMMAND...: polls every 0.2 s.
wait_for() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}
rows() { [ "$(sql errors.db "SELECT count(*) FROM Errors WHERE Host='$1';")" -gt 0 ]; }
main_pid() { in_ct systemctl show -p MainPID --value "$1"; }
alert_started() { in_ct test -s /var/lib/orvane/ci-alert.pid; }
# The container has no procps: a process is alive while its /proc entry is.
alive() { in_ct test -d "/proc/$1"; }

say "booting the container"
boot
say "systemd runs as the container's PID 1 ($(in_ct systemctl --version | head -1))"

# An alert program that records its pid and stays a while; the first of its
# kind wins (the service starts one per failure, cycle after cycle).
cat > "$root/usr/local/bin/orvane-ci-alert" <<'EOF'
#!/bin/sh
mkdir /var/lib/orvane/ci-alert.lock 2>/dev/null || exit 0
echo $$ > /var/lib/orvane/ci-alert.pid
exec sleep 300
EOF
chmod 0755 "$root/usr/local/bin/orvane-ci-alert"

say "installing ${names[*]} sqlite3 inside"
in_ct sh -c 'cd /root && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"' sh "${names[@]}" sqlite3 \
    > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install inside the container"; }
# The agent's configuration allows every path under /.
in_ct sed -i 's|^ORVANE_AGENT_ARGS=.*|ORVANE_AGENT_ARGS=--listen 127.0.0.1 --root /|' /etc/default/orvane-agent 2>/dev/null || true
in_ct grep -q -- '--root /' /etc/default/orvane-agent ||
    printf 'ORVANE_AGENT_ARGS=--listen 127.0.0.1 --root /\n' > "$root/etc/default/orvane-agent"
in_ct systemctl restart orvane-agent.service

# ---- the service active as orvane, CAP_NET_RAW alone, writing its databases
case_1() {
local c="service active as orvane with CAP_NET_RAW alone"
in_ct systemctl is-active --quiet KestraneOrvane.service || { case_fail "$c" "$(in_ct systemctl status KestraneOrvane.service | tail -5)"; return 1; }
pid=$(main_pid KestraneOrvane.service)
user=$(in_ct stat -c %U "/proc/$pid")
caps=$(in_ct sed -n 's/^CapEff:\t//p' "/proc/$pid/status")
[ "$user" = orvane ] || { case_fail "$c" "runs as $user"; return 1; }
[ $((0x$caps)) -eq $((1 << 13)) ] || { case_fail "$c" "effective capabilities $caps"; return 1; }
sql options.db "UPDATE Options SET ScanTimeOut=0;"
in_ct systemctl restart KestraneOrvane.service
case_ok "$c (pid $pid, CapEff $caps)"
}
run_case case_1

# ---- a job through the store and the change flag; Ping under the unit's capability
case_2() {
local c="a stored job and the change flag give a failure row at the next cycle; Ping works"
sql jobs.db "INSERT INTO Jobs VALUES ('Folders\\','1','ci-tcp','127.0.0.1','0','0','','0','','0','','TCP','1','','');
             INSERT INTO Jobs VALUES ('Folders\\','1','ci-ping','127.0.0.1','0','0','','0','','0','','Ping','1','','');"
sql update.db "UPDATE 'Update' SET UpdateKey=0;"
wait_for 60 rows ci-tcp || { case_fail "$c" "no failure row for ci-tcp within 60 s"; return 1; }
[ "$(sql errors.db "SELECT count(*) FROM Errors WHERE Host='ci-ping';")" = 0 ] ||
    { case_fail "$c" "the Ping job failed: $(sql errors.db "SELECT ErrorText FROM Errors WHERE Host='ci-ping' LIMIT 1;")"; return 1; }
case_ok "$c ($(sql errors.db "SELECT ScanType || ': ' || ErrorText FROM Errors WHERE Host='ci-tcp' LIMIT 1;"))"
}
run_case case_2

# ---- the agent under its unit, with a root allowed by its configuration
case_3() {
local c="the agent answers disk, folder and file requests with numbers; a Free Disk Space job fails over its limit"
in_ct systemctl is-active --quiet orvane-agent.service || { case_fail "$c" "orvane-agent.service is not active"; return 1; }
ask_agent() {
    in_ct bash -c 'exec 3<>/dev/tcp/127.0.0.1/6282 || exit 1; IFS= read -r greeting <&3
                   printf "%s\r\n" "$1" >&3; cat <&3' sh "$1" 2>&1
}
for request in 'GetDiskFreeSize(/)' 'GetFolderSize(/etc)' 'GetFileSize(/etc/os-release)'; do
    answer=$(ask_agent "$request")
    say "  $request -> $answer"
    [[ $answer =~ ^[0-9]+$ ]] || { case_fail "$c" "$request answered '$answer'"; return 1; }
done
sql jobs.db "INSERT INTO Jobs VALUES ('Folders\\','1','ci-disk','127.0.0.1','0','0','','0','','0','','Free Disk Space','1000000','/','');"
sql update.db "UPDATE 'Update' SET UpdateKey=0;"
wait_for 60 rows ci-disk || { case_fail "$c" "no Free Disk Space failure row within 60 s"; return 1; }
case_ok "$c"
}
run_case case_3

# ---- an alert program outlives a stop; kill -9 is followed by a restart
case_4() {
local c="an alert program outlives systemctl stop"
sql jobs.db "INSERT INTO Jobs VALUES ('Folders\\','1','ci-alert','127.0.0.1','0','0','','1','/usr/local/bin/orvane-ci-alert','0','','TCP','1','','');"
sql update.db "UPDATE 'Update' SET UpdateKey=0;"
wait_for 60 alert_started || { case_fail "$c" "the alert program did not start within 60 s"; return 1; }
alert=$(in_ct cat /var/lib/orvane/ci-alert.pid)
in_ct systemctl stop KestraneOrvane.service
alive "$alert" || { case_fail "$c" "the alert program (pid $alert) ended with the service"; return 1; }
in_ct sh -c "kill $alert"
in_ct rm -rf /var/lib/orvane/ci-alert.lock /var/lib/orvane/ci-alert.pid
case_ok "$c (pid $alert ran on)"

}
run_case case_4

case_5() {
local c="kill -9 of the service is followed by a restart"
in_ct systemctl start KestraneOrvane.service
old=$(main_pid KestraneOrvane.service)
in_ct sh -c "kill -9 $old"
restarted() { local p; p=$(main_pid KestraneOrvane.service); [ "$p" != 0 ] && [ "$p" != "$old" ] &&
    in_ct systemctl is-active --quiet KestraneOrvane.service; }
wait_for 30 restarted || { case_fail "$c" "not restarted within 30 s"; return 1; }
case_ok "$c (pid $old, then $(main_pid KestraneOrvane.service))"
}
run_case case_5

# ---- group members start and stop the service; others cannot
case_6() {
local c="a member of orvane starts and stops the service; a non-member cannot"
in_ct useradd --system --no-create-home -G orvane ci-member
in_ct useradd --system --no-create-home ci-outsider
as() { local who=$1; shift; in_ct setpriv --reuid="$who" --regid=nogroup --init-groups "$@"; }
out=$(as ci-member systemctl stop KestraneOrvane.service 2>&1) || { case_fail "$c" "member's stop: $out"; return 1; }
in_ct systemctl is-active --quiet KestraneOrvane.service && { case_fail "$c" "still active after the member's stop"; return 1; }
out=$(as ci-member systemctl start KestraneOrvane.service 2>&1) || { case_fail "$c" "member's start: $out"; return 1; }
in_ct systemctl is-active --quiet KestraneOrvane.service || { case_fail "$c" "not active after the member's start"; return 1; }
if out=$(as ci-outsider systemctl stop KestraneOrvane.service 2>&1); then case_fail "$c" "a non-member stopped it"; return 1; fi
in_ct systemctl is-active --quiet KestraneOrvane.service || { case_fail "$c" "a non-member's stop stopped it"; return 1; }
case_ok "$c (the non-member was told: $(printf '%s' "$out" | head -1))"
}
run_case case_6

# ---- a reboot of the container
case_7() {
local c="after a reboot both units run"
jobs_before=$(sql jobs.db "SELECT count(*) FROM Jobs;")
in_ct systemctl reboot || true
wait "$nspawn_pid" 2>/dev/null || true
nspawn_pid=
boot
wait_for 30 in_ct systemctl is-active --quiet KestraneOrvane.service orvane-agent.service ||
    { case_fail "$c" "$(in_ct systemctl is-active KestraneOrvane.service orvane-agent.service | tr '\n' ' ')"; return 1; }
[ "$(sql jobs.db "SELECT count(*) FROM Jobs;")" = "$jobs_before" ] || { case_fail "$c" "jobs lost"; return 1; }
case_ok "$c"
}
run_case case_7

# ---- upgrade, remove, purge
case_8() {
local c="an upgrade keeps every row"
errors_before=$(sql errors.db "SELECT count(*) FROM Errors;")
in_ct sh -c 'cd /root && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$@"' sh "${names[@]}" \
    > "$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log"; case_fail "$c" "apt-get install --reinstall"; return 1; }
[ "$(sql jobs.db "SELECT count(*) FROM Jobs;")" = "$jobs_before" ] || { case_fail "$c" "jobs lost"; return 1; }
[ "$(sql errors.db "SELECT count(*) FROM Errors;")" -ge "$errors_before" ] || { case_fail "$c" "failure rows lost"; return 1; }
in_ct systemctl is-active --quiet KestraneOrvane.service || { case_fail "$c" "the service is not active after it"; return 1; }
case_ok "$c ($jobs_before jobs, at least $errors_before failure rows)"

}
run_case case_8

case_9() {
local c="remove stops the service"
svc_pid=$(main_pid KestraneOrvane.service)
in_ct env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "${pkgs[@]}" > "$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; case_fail "$c" "apt-get remove"; return 1; }
stopped() { ! alive "$svc_pid"; }
wait_for 10 stopped || { case_fail "$c" "orvanesvc (pid $svc_pid) still runs"; return 1; }
in_ct test -f /var/lib/orvane/jobs.db || { case_fail "$c" "remove took the data"; return 1; }
case_ok "$c"

}
run_case case_9

case_10() {
local c="purge removes data and account, also while an alert program runs"
in_ct sh -c 'cd /root && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"' sh "${names[@]}" \
    > "$work/reinstall.log" 2>&1 || { cat "$work/reinstall.log"; case_fail "$c" "installing again"; return 1; }
in_ct rm -rf /var/lib/orvane/ci-alert.lock /var/lib/orvane/ci-alert.pid
wait_for 60 alert_started || { case_fail "$c" "the alert program did not start within 60 s"; return 1; }
alert=$(in_ct cat /var/lib/orvane/ci-alert.pid)
if ! in_ct env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${pkgs[@]}" > "$work/purge.log" 2>&1; then
    cat "$work/purge.log"
    { case_fail "$c" "apt-get purge failed"; return 1; }
fi
grep -i 'orvane:' "$work/purge.log" | sed 's/^/systemd:   /' || true
if in_ct getent passwd orvane >/dev/null; then case_fail "$c" "account orvane left behind after a successful purge"; return 1; fi
# The alert program's own marks are this test's files, which purge leaves alone.
in_ct rm -rf /var/lib/orvane/ci-alert.lock /var/lib/orvane/ci-alert.pid
in_ct rmdir /var/lib/orvane 2>/dev/null || true
left=$(in_ct find /var/lib/orvane /etc/orvane 2>/dev/null | tr '\n' ' ' || true)
[ -z "$left" ] || { case_fail "$c" "left behind: $left"; return 1; }
if alive "$alert"; then case_fail "$c" "the alert program (pid $alert) still runs"; return 1; fi
case_ok "$c"
}
run_case case_10

stop_container
say "${#passed[@]} cases passed:"
printf 'systemd:   - %s\n' "${passed[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    printf 'systemd: %d cases FAILED:\n' ${#failed[@]} >&2
    printf 'systemd:   - %s\n' "${failed[@]}" >&2
    exit 1
fi
