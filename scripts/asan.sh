#!/usr/bin/env bash
# Builds the engine, its modules, the scripting library and their tests with
# AddressSanitizer in build-asan/ and runs those tests there. Extra arguments go to ctest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vyn_install_packages
# Memory errors fail the run. Leaks of engine allocations are checked by the
# tests themselves (bnum_allocs after shutdown); the leak checker is off
# because it cannot follow allocations of modules unloaded at run time.
vyn_sanitized_engine_tests "${VYN_ASAN_BUILD_DIR:-$VYN_SOURCE_DIR/build-asan}" VYN_SANITIZE_ADDRESS \
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" "$@"
