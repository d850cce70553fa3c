#!/usr/bin/env bash
# Installs what is missing, builds and opens Tarvix CRM (on the private server
# unless the login names another). Under Xvfb when there is no screen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# LibreOffice Calc with its windows: exports open in it (it takes the place
# of the windowless one the tests may have installed).
"$root/scripts/install-deps.sh" libreoffice-calc
program=${1:-tarvix-crm}
build=${BUILD_DIR:-$root/build}
# The two programs only (the tests and benchmarks are the test command's),
# the quick way: optimised without debug information (-O1: -O2 takes a fifth
# longer to build and a database client gains nothing from it a user sees),
# sources compiled in the unity batches of the test build, which CI compiles
# too (and CI checks that every file also compiles on its own).
echo "Building Tarvix CRM and Tarvix Update in $build ..."
TARGETS="tarvix-crm tarvix-update" "$root/scripts/build.sh" -DTARVIX_UNITY_BUILD=ON \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/app/$program"
fi
exec "$build/app/$program"
