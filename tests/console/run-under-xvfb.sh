#!/usr/bin/env bash
# Runs the given Qt test programs on a real X server (Xvfb) with a window
# manager and a tray at the bottom edge, so that the tray and the panel's work
# area are those of a desktop.
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run not installed"; exit 0; }
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$@"
fi
shift
pids=()
finish() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap finish EXIT
openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
trayer --edge bottom --align right --widthtype pixel --width 200 --heighttype pixel --height 30 \
  --SetDockType true --SetPartialStrut true --transparent false >/dev/null 2>&1 & pids+=($!)
sleep 1
export QT_QPA_PLATFORM=xcb
status=0
for test in "$@"; do
  "$test" || status=1
done
exit $status
