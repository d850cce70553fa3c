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
# The tests open, convert and read back workbooks with LibreOffice: the
# windowless one, unless the windowed one (scripts/run.sh) is there already,
# which does the same and is kept.
office=libreoffice-calc-nogui
dpkg-query -W -f='${Status}' libreoffice-calc 2>/dev/null | grep -q "install ok installed" && office=libreoffice-calc
"$root/scripts/install-deps.sh" "$office"
export BUILD_DIR=${BUILD_DIR:-$root/build-test}
"$root/scripts/build.sh" -DTARVIX_FAST_BUILD=ON "${build_options[@]}"
cluster=$(mktemp -d /tmp/tarvix-test-pg.XXXXXX)
trap '"$root/scripts/test-cluster.sh" stop "$cluster"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
eval "$("$root/scripts/test-cluster.sh" start "$cluster")"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
# CTest and the tests are a process group of their own: an interrupted run
# (Ctrl+C, SIGTERM) ends the whole group, and every server a test started
# goes with its test (tests/support/ServerTether.h). A watcher outside both
# does the same, and stops the cluster, should this script be killed outright.
# Each test's time-out is its own (TARVIX_TEST_TIMEOUT in tests/CMakeLists.txt).
setsid ctest --output-on-failure -j "$(( $(nproc) > 2 ? $(nproc) : 2 ))" &
tests=$!
trap 'kill -TERM -- -$tests 2>/dev/null; exit 130' INT
trap 'kill -TERM -- -$tests 2>/dev/null; exit 143' TERM
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
  if [ -d "$4" ]; then kill -TERM -- -"$2" 2>/dev/null; bash "$3" stop "$4"; fi' \
  watch $$ "$tests" "$root/scripts/test-cluster.sh" "$cluster" </dev/null >/dev/null 2>&1 &
wait "$tests"
