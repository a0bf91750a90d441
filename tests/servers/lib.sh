# Shared by start.sh and stop.sh: where the servers keep their state, who holds
# them, and how they are started and stopped. Sourced, not run.

servers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# One set of servers per state folder: $ORVANE_TEST_SERVERS_DIR, else the one
# the caller names (ctest: one per build tree). Every test run that needs them
# registers as a holder, and the last holder to leave stops them. The ports
# the servers took are in run/ports.env, which the tests read.
state_dir=${ORVANE_TEST_SERVERS_DIR:-${default_state_dir:-/tmp/orvane-test-servers}}
run_dir=$state_dir/run
ports_file=$run_dir/ports.env
holders_dir=$state_dir/holders
python=/usr/bin/python3   # Debian's python: aiosmtpd lives there

# The names of the processes we start; each has run/<name>.pid.
server_names="nginx sshd vsftpd dovecot smtp214 smtp250 dnsmasq mariadb scripted"

take_lock() {
    mkdir -p "$state_dir" "$holders_dir"
    exec 9>"$state_dir/lock"
    flock -w 120 9
}

pid_alive() {   # a zombie counts as gone
    local pid=$1 st
    [ -r "/proc/$pid/stat" ] || return 1
    st=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$st" ] && [ "$st" != Z ]
}

prune_holders() {
    local h
    for h in "$holders_dir"/*; do
        [ -e "$h" ] || continue
        pid_alive "$(basename "$h")" || rm -f "$h"
    done
}

holder_count() {
    find "$holders_dir" -mindepth 1 -maxdepth 1 | wc -l
}

all_servers_alive() {
    local n
    for n in $server_names; do
        [ -s "$run_dir/$n.pid" ] && pid_alive "$(cat "$run_dir/$n.pid")" || return 1
    done
}

stop_all_servers() {
    local n pid i
    for n in $server_names; do
        [ -s "$run_dir/$n.pid" ] || continue
        pid=$(cat "$run_dir/$n.pid")
        pid_alive "$pid" && kill -TERM "$pid" 2>/dev/null
    done
    for n in $server_names; do
        [ -s "$run_dir/$n.pid" ] || continue
        pid=$(cat "$run_dir/$n.pid")
        for i in $(seq 100); do pid_alive "$pid" || break; sleep 0.05; done
        if pid_alive "$pid"; then
            echo "$n (pid $pid) did not stop on TERM; killing it" >&2
            kill -KILL "$pid" 2>/dev/null
        fi
        rm -f "$run_dir/$n.pid"
    done
}

# Stops the servers and removes their run folder (logs, certificates and the
# database's data). Only under the lock, once no holder remains.
stop_and_clean_up() {
    stop_all_servers
    rm -rf "$run_dir"
}

# True when anything listens on the TCP port, on any address (IPv4 or IPv6).
any_listener_on() {
    awk -v port="$1" 'FNR > 1 && $4 == "0A" { split($2, a, ":"); if (strtonum("0x" a[2]) == port) found = 1 }
        END { exit !found }' /proc/net/tcp /proc/net/tcp6
}
