#!/usr/bin/env bash
# Checks what ./scripts/run.sh gives a new user: the program is built the way
# run.sh builds it, then started twice under Xvfb with a home of its own. The
# first start finds no collection and makes the default one; the second loads
# it. Each start runs until its collection has loaded and is then ended with
# SIGINT, as Ctrl+C would; it must exit cleanly (status 0, through its normal
# shutdown, no engine object left). Says which step failed.
#
#   scripts/check-run.sh            build, then both starts
#   VYN_CHECK_START_LIMIT=120 / VYN_CHECK_EXIT_LIMIT=60   seconds each step may take
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

start_limit="${VYN_CHECK_START_LIMIT:-120}"
exit_limit="${VYN_CHECK_EXIT_LIMIT:-60}"

fail() {
    echo "check-run: FAILED at step '$1': $2" >&2
    exit 1
}

# Runs inside the X server that xvfb-run started: check-run.sh --starts <home>
if [ "${1:-}" = "--starts" ]; then
    home="$2"
    out="$home/output"

    # Waits until the output holds a line matching the pattern; false when
    # the program ended first or the limit passed.
    wait_for_line() {
        local pid="$1" pattern="$2" limit="$3" waited=0
        until grep -q -E "$pattern" "$out" 2>/dev/null; do
            kill -0 "$pid" 2>/dev/null || return 1
            [ "$waited" -lt $((limit * 10)) ] || return 1
            sleep 0.1
            waited=$((waited + 1))
        done
    }

    # One start: check_start <name> <pattern of the line that says the
    # collection has loaded>
    check_start() {
        local name="$1" loaded="$2"
        : >"$out"
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" \
            LIBGL_ALWAYS_SOFTWARE=1 "$VYN_PROGRAM" --multi >"$out" 2>&1 &
        local pid=$!
        if ! wait_for_line "$pid" "$loaded" "$start_limit"; then
            kill -KILL "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null || true
            cat "$out" >&2
            fail "$name" "the program did not load its collection within $start_limit s (no line matching '$loaded')"
        fi
        kill -INT "$pid"
        local waited=0
        while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((exit_limit * 10)) ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid"
            wait "$pid" 2>/dev/null || true
            cat "$out" >&2
            fail "$name" "the program did not exit within $exit_limit s of SIGINT"
        fi
        local status=0
        wait "$pid" || status=$?
        cp "$out" "$home/$name.log"
        if [ "$status" -ne 0 ]; then
            cat "$out" >&2
            fail "$name" "the program exited with status $status after SIGINT"
        fi
        grep -q "==== Shutting down" "$out" || { cat "$out" >&2; fail "$name" "the program did not shut down as its window closes"; }
        grep -q "Number of memory leaks: 0$" "$out" || { cat "$out" >&2; fail "$name" "the program left engine objects behind at exit"; }
        echo "check-run: $name: collection loaded, clean exit on SIGINT"
    }

    check_start "first start" "Switched to scene 'Scene'"
    collection="$home/.config/Kelbo/basic/scenes/Untitled.json"
    [ -s "$collection" ] || fail "first start" "no collection was saved at $collection"
    check_start "second start" "^info: Loaded scenes:"
    grep -q "^info: - scene 'Scene':" "$out" || { cat "$out" >&2; fail "second start" "the saved collection's scene was not loaded"; }
    exit 0
fi

vyn_install_packages || fail "install" "the packages could not be installed"
vyn_build_program || fail "build" "the program did not build in $VYN_RUN_BUILD_DIR the way ./scripts/run.sh builds it"

home="$(mktemp -d /tmp/vyn-check-run-XXXXXX)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/Kelbo" "$home/runtime"
chmod 700 "$home/runtime"
# A new user has answered the permissions dialog once.
printf '[General]\nMacOSPermissionsDialogLastShown=1\n' >"$home/.config/Kelbo/global.ini"

xvfb-run -a -s "$VYN_XVFB_ARGS" "$VYN_SOURCE_DIR/scripts/check-run.sh" --starts "$home"
