#!/usr/bin/env bash
# Configures and builds everything into ./build (or $BUILD_DIR): a release
# build (RelWithDebInfo, every file compiled on its own) unless the arguments,
# passed on to CMake, say otherwise (scripts/test.sh builds with
# -DTARVIX_FAST_BUILD=ON, scripts/run.sh with -DTARVIX_UNITY_BUILD=ON). TARGETS
# (blank-separated) limits the build to those targets; empty: everything.
# JOBS sets how many compilers run at once (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths below the checkout are hashed relative to it, so two checkouts share
# one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# Ninja's status line: files done of all, share, seconds so far.
export NINJA_STATUS=${NINJA_STATUS:-"[%f/%t %p %es] "}
echo "Configuring the build in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_FAST_BUILD=OFF -DTARVIX_UNITY_BUILD= "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}"
