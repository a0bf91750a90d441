#!/usr/bin/env bash
# Sets up this machine (Debian 12, as root), builds, creates a demo installation
# in ./demo and runs the monitoring service on it in the foreground; with a
# display, the console starts beside it. Ctrl-C stops the service.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
demo=$top/demo

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j"$(nproc)"
bin=$top/build/release

export ORVANE_REGISTRY=$demo/registry
export ORVANE_SERVICE_DIR=$demo/services
"$bin/bin/orvane-setup" --path "$demo/install"

jobs_db=$demo/install/jobs.db
if [ "$(sqlite3 "$jobs_db" 'SELECT COUNT(*) FROM Jobs;')" = 0 ]; then
  echo "adding demo hosts"
  sqlite3 "$jobs_db" <<'SQL'
INSERT INTO Folders (Name) VALUES ('Folders\Demo');
INSERT INTO Jobs VALUES ('Folders\Demo\','1','loopback','127.0.0.1','0','0','','0','','0','','Ping','1','','');
INSERT INTO Jobs VALUES ('Folders\Demo\','1','loopback','127.0.0.1','0','0','','0','','0','','TCP','22','','');
INSERT INTO Jobs VALUES ('Folders\Demo\','1','local-web','127.0.0.1','0','0','','0','','0','','HTTP','8080','','');
INSERT INTO Jobs VALUES ('Folders\Demo\','1','local-agent','127.0.0.1','0','0','','0','','0','','CPU Usage','90','','');
INSERT INTO Jobs VALUES ('Folders\Demo\','1','local-agent','127.0.0.1','0','0','','0','','0','','Folder Size','1','DEMO_FOLDER','');
SQL
  sqlite3 "$jobs_db" "UPDATE Jobs SET CheckSend='$demo/install' WHERE CheckSend='DEMO_FOLDER';"
  sqlite3 "$demo/install/update.db" "UPDATE 'Update' SET UpdateKey=0;"
fi

# Register the service with the built-in manager and let this foreground run
# report its state there, so the console sees it running and can stop it.
"$bin/bin/orvanesvc" -install -silent
export ORVANE_SERVICE_STATE_FILE=$ORVANE_SERVICE_DIR/KestraneOrvane.state

if [ -n "${DISPLAY:-}" ] && [ -x "$bin/bin/orvane" ]; then
  echo "starting the console"
  "$bin/bin/orvane" &
fi

# The agent answers the host's own load and sizes below the demo folder.
"$bin/bin/orvane-agent" --listen 127.0.0.1 --root "$demo" &
agent=$!
trap 'kill $agent 2>/dev/null || true' EXIT

echo "running the service on $demo/install (Ctrl-C stops it)"
"$bin/bin/orvanesvc" --foreground
