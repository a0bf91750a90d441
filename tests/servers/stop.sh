#!/bin/bash
# Leaves the loopback test servers as a holder (see start.sh) and stops them
# and removes their run folder when no holder remains. With --force, stops them whoever holds them.
#
#   stop.sh [--force] [STATE_DIR]   (the state folder given to start.sh)
set -u
force=0
[ "${1:-}" = --force ] && { force=1; shift; }
default_state_dir=${1:-}
. "$(dirname "$0")/lib.sh"
holder=${ORVANE_TEST_SERVERS_HOLDER:-$PPID}

take_lock
rm -f "$holders_dir/$holder"
[ $force = 1 ] && rm -f "$holders_dir"/*
prune_holders
if [ "$(holder_count)" -gt 0 ]; then
    echo "test servers left running for $(holder_count) other holder(s)"
    exit 0
fi
stop_and_clean_up
echo "test servers stopped and their run folder removed"
