#!/usr/bin/env bash
# Pictures of the windows a user meets first, drawn on a 1366 x 768 screen
# (Xvfb) under a real window manager (openbox), so that frames, title bars and
# placing are the desktop's: the main window, the login dialog with its
# options open, a message, the merge window, an export's message, the card at
# its first opening, on a page tab and in design mode with its inspector, the
# HTML card, and the films and search windows, each also once the user went
# back to the main window (they must stay above it). Each window is drawn alone (NAME.png) and with the whole
# screen (NAME-screen.png). They go to one folder (the first argument,
# default ./screens), on a throwaway database server of their own
# (scripts/test-cluster.sh, listening on 127.0.0.1 and a socket only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/screens}")
build=${BUILD_DIR:-$root/build-test}
# The window manager and the X tools that tell when it runs come with the
# machine's other packages.
"$root/scripts/install-deps.sh" openbox x11-utils
echo "Building the pictures' program in $build ..."
BUILD_DIR=$build TARGETS=screens_tests "$root/scripts/build.sh" -DTARVIX_FAST_BUILD=ON
cluster=$(mktemp -d /tmp/tarvix-screens.XXXXXX)
trap 'bash "$root/scripts/test-cluster.sh" stop "$cluster"' EXIT
eval "$(bash "$root/scripts/test-cluster.sh" start "$cluster")"
mkdir -p "$out"
export TARVIX_TEST_PGHOST TARVIX_TEST_PGPORT
# Inside the X server: openbox first, the pictures once it manages the
# screen (it sets _NET_SUPPORTING_WM_CHECK on the root window).
session='
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || { echo "openbox did not start" >&2; kill $wm; exit 1; }
status=0
"$0" || status=$?
kill $wm 2>/dev/null || true
exit $status'
TARVIX_SCREENS_DIR=$out QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1366x768x24" bash -c "$session" "$build/tests/screens/screens_tests" || status=$?
ls -1 "$out"/*.png
echo "Pictures in $out"
exit "${status:-0}"
