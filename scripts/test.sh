#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (unity builds, no
# debug information, little optimisation) into ./build-test (or $BUILD_DIR),
# starts a throwaway PostgreSQL and runs every test on every core. The
# release build of scripts/run.sh in ./build is left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build-test}
"$root/scripts/build.sh" -DTARVIX_FAST_BUILD=ON
cluster=$(mktemp -d /tmp/tarvix-test-pg.XXXXXX)
trap '"$root/scripts/test-cluster.sh" stop "$cluster"' EXIT
eval "$("$root/scripts/test-cluster.sh" start "$cluster")"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(( $(nproc) > 2 ? $(nproc) : 2 ))" --timeout 600
