#!/usr/bin/env bash
# Runs the given Qt test programs on a real X server (Xvfb) with a window
# manager and a tray at the bottom edge, so that the tray and the panel's work
# area are those of a desktop. A missing tool fails the run: the tests that
# need the desktop would otherwise pass without having run.
set -euo pipefail
python=/usr/bin/python3   # Debian's python: python-xlib lives there

need() {   # need TOOL PACKAGE
  command -v "$1" >/dev/null || { echo "FAIL: $1 not found: install the Debian package $2 (scripts/install-deps.sh)" >&2; exit 1; }
}

if [ "${1:-}" != "--inside" ]; then
  need xvfb-run xvfb
  need xauth xauth
  need openbox openbox
  need trayer trayer
  "$python" -c 'import Xlib' 2>/dev/null ||
    { echo "FAIL: python-xlib not found: install the Debian package python3-xlib (scripts/install-deps.sh)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$@"
fi
shift
pids=()
finish() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap finish EXIT

# Waits (at most 20 s) until the X server shows the named part of the desktop:
# the window manager, the tray, or the work area without the tray's strip.
wait_for_desktop() {   # wait_for_desktop wm|tray|strut
  "$python" - "$1" <<'PY'
import sys, time
from Xlib import X, display
d = display.Display()
root = d.screen().root
def ready(what):
    if what == "wm":   # openbox has announced itself and written the work area
        check = root.get_full_property(d.intern_atom("_NET_SUPPORTING_WM_CHECK"), X.AnyPropertyType)
        area = root.get_full_property(d.intern_atom("_NET_WORKAREA"), X.AnyPropertyType)
        return check is not None and area is not None
    if what == "strut":
        area = root.get_full_property(d.intern_atom("_NET_WORKAREA"), X.AnyPropertyType)
        return area is not None and area.value[3] < d.screen().height_in_pixels
    return d.get_selection_owner(d.intern_atom("_NET_SYSTEM_TRAY_S0")) != X.NONE
deadline = time.monotonic() + 20
while not ready(sys.argv[1]):
    if time.monotonic() > deadline:
        names = {"wm": "window manager", "tray": "system tray", "strut": "work area without the tray"}
        sys.exit("FAIL: no %s on the X server after 20 s" % names[sys.argv[1]])
    time.sleep(0.05)
PY
}

openbox >/dev/null 2>&1 & pids+=($!)
wait_for_desktop wm
trayer --edge bottom --align right --widthtype pixel --width 200 --heighttype pixel --height 30 \
  --SetDockType true --SetPartialStrut true --transparent false >/dev/null 2>&1 & pids+=($!)
wait_for_desktop tray
wait_for_desktop strut
export QT_QPA_PLATFORM=xcb
# The tray tests fail, instead of skipping, when no tray comes.
export ORVANE_TEST_EXPECT_TRAY=1
status=0
for test in "$@"; do
  "$test" || status=1
done
exit $status
