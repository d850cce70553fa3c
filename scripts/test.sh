#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL and runs
# every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
cluster=$(mktemp -d /tmp/tarvix-test-pg.XXXXXX)
trap '"$root/scripts/test-cluster.sh" stop "$cluster"' EXIT
eval "$("$root/scripts/test-cluster.sh" start "$cluster")"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(( $(nproc) > 2 ? $(nproc) : 2 ))" --timeout 600
