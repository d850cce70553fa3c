#!/usr/bin/env bash
# Installs what is missing, builds and opens Tarvix CRM (on the private server
# unless the login names another). Under Xvfb when there is no screen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
program=${1:-tarvix-crm}
# The two programs only: the tests and benchmarks are the test command's.
TARGETS="tarvix-crm tarvix-update" "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/app/$program"
fi
exec "$build/app/$program"
