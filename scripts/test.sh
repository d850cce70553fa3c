#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (unity builds, no
# debug information, little optimisation) into ./build-test (or $BUILD_DIR),
# starts a throwaway PostgreSQL and runs every test on every core. The
# release build of scripts/run.sh in ./build is left alone.
# --sanitize: the same suite built unoptimised with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-asan (or $BUILD_DIR); a report fails
# its test (tests/sanitize/options.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_options=()
if [ "${1:-}" = --sanitize ]; then
  export BUILD_DIR=${BUILD_DIR:-$root/build-asan}
  build_options=(-DTARVIX_SANITIZE=ON -DTARVIX_UNOPTIMISED=ON)
  . "$root/tests/sanitize/options.sh"
fi
"$root/scripts/install-deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build-test}
"$root/scripts/build.sh" -DTARVIX_FAST_BUILD=ON "${build_options[@]}"
cluster=$(mktemp -d /tmp/tarvix-test-pg.XXXXXX)
trap '"$root/scripts/test-cluster.sh" stop "$cluster"' EXIT
eval "$("$root/scripts/test-cluster.sh" start "$cluster")"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(( $(nproc) > 2 ? $(nproc) : 2 ))" --timeout 600
