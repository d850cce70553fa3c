#!/usr/bin/env bash
# Pictures of the windows a user meets first, drawn under Xvfb on a 1366 x 768
# screen: the main window, the login dialog with its options open, a message,
# the card on a page tab and in design mode. They go to one folder (the first
# argument, default ./screens), on a throwaway database server of their own
# (scripts/test-cluster.sh, listening on 127.0.0.1 and a socket only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/screens}")
build=${BUILD_DIR:-$root/build-test}
"$root/scripts/install-deps.sh"
echo "Building the pictures' program in $build ..."
BUILD_DIR=$build TARGETS=screens_tests "$root/scripts/build.sh" -DTARVIX_FAST_BUILD=ON
cluster=$(mktemp -d /tmp/tarvix-screens.XXXXXX)
trap 'bash "$root/scripts/test-cluster.sh" stop "$cluster"' EXIT
eval "$(bash "$root/scripts/test-cluster.sh" start "$cluster")"
mkdir -p "$out"
TARVIX_SCREENS_DIR=$out QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1366x768x24" "$build/tests/screens/screens_tests" || status=$?
ls -1 "$out"/*.png
echo "Pictures in $out"
exit "${status:-0}"
