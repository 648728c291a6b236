#!/usr/bin/env bash
# Builds the engine, its modules, the scripting library, the front-end API, the
# program and their thread tests with ThreadSanitizer in build-tsan/ and runs
# those tests there. Extra arguments go to ctest
# (for example --repeat until-fail:5).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vyn_install_packages
# Every data race, lock-order inversion and use of freed memory in our code
# fails the test that shows it; nothing of ours is suppressed. Qt comes from
# the system uninstrumented, so the program's thread tests leave out what Qt
# does inside its own libraries (frontend/testing/tsan_defaults.hpp). The
# parser suites start no thread, so ThreadSanitizer has nothing to find in
# them; they run in the other two builds. The OpenGL module is built and
# instrumented here like the rest, so the front end's thread tests run with
# real video and the engine's drawing tests draw; Mesa is not instrumented and
# its rasteriser draws on the calling thread (cmake/VynTesting.cmake).
VYN_SANITIZED_TARGETS="vyn-frontend-api-tsan-tests vyn-main-window-tsan-tests vyn-canvas-tsan-tests"
VYN_SANITIZED_LABELS="frontend-api-tsan|main-window-tsan|canvas-tsan"
vyn_sanitized_engine_tests "${VYN_TSAN_BUILD_DIR:-$VYN_SOURCE_DIR/build-tsan}" VYN_SANITIZE_THREAD \
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66" \
    --exclude-regex '^engine:(DataFuzz|LexerFuzz|Lexers)$' "$@"
