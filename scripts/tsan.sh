#!/usr/bin/env bash
# Builds the engine, its modules, the scripting library and their tests with
# ThreadSanitizer in build-tsan/ and runs those tests there. Extra arguments go to ctest
# (for example --repeat until-fail:5).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vyn_install_packages
# Every data race, lock-order inversion and use of freed memory fails the test
# that shows it; there are no suppressions. The OpenGL module is not built
# here: Mesa's threads synchronise in ways ThreadSanitizer cannot see, so the
# tests that draw on Mesa skip. The parser suites start no thread, so
# ThreadSanitizer has nothing to find in them; they run in the other two builds.
vyn_sanitized_engine_tests "${VYN_TSAN_BUILD_DIR:-$VYN_SOURCE_DIR/build-tsan}" VYN_SANITIZE_THREAD \
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66" \
    --exclude-regex '^engine:(DataFuzz|LexerFuzz|Lexers)$' "$@"
