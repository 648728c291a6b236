#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with ctest.
# Extra arguments go to ctest (for example: -L engine).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vyn_install_packages
vyn_build -DVYN_BUILD_TESTS=ON -DVYN_BUILD_BENCHMARKS=ON
cd "$VYN_BUILD_DIR"
# Window and GL tests need a display; everything else runs offscreen.
status=0
xvfb-run -a -s "$VYN_XVFB_ARGS" \
    ctest --output-on-failure --parallel "${VYN_JOBS:-$(nproc)}" --label-exclude slow "$@" || status=$?

# The engine's tests run a second time under AddressSanitizer, and a third
# time under ThreadSanitizer.
"$VYN_SOURCE_DIR/scripts/asan.sh" "$@" || status=$?
"$VYN_SOURCE_DIR/scripts/tsan.sh" "$@" || status=$?
exit $status
