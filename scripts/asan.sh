#!/usr/bin/env bash
# Builds the engine, its modules and its tests with AddressSanitizer in
# build-asan/ and runs the engine tests there. Extra arguments go to ctest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vyn_install_packages
VYN_BUILD_DIR="${VYN_ASAN_BUILD_DIR:-$VYN_SOURCE_DIR/build-asan}"
export CCACHE_BASEDIR="$VYN_SOURCE_DIR" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S "$VYN_SOURCE_DIR" -B "$VYN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVYN_BUILD_TESTS=ON -DVYN_BUILD_BENCHMARKS=OFF -DVYN_SANITIZE_ADDRESS=ON >/dev/null
cmake --build "$VYN_BUILD_DIR" --parallel "${VYN_JOBS:-$(nproc)}" --target vyn-engine-tests
cd "$VYN_BUILD_DIR"
# Memory errors fail the run. Leaks of engine allocations are checked by the
# tests themselves (bnum_allocs after shutdown); the leak checker is off
# because it cannot follow allocations of modules unloaded at run time.
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
    ctest --output-on-failure --parallel "${VYN_JOBS:-$(nproc)}" -L engine --label-exclude slow "$@"
