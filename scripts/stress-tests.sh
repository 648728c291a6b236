#!/usr/bin/env bash
# Runs the suites that wait on the engine's clock, its threads and its
# encoders many times on two cores that busy loops keep fully loaded, in the
# normal build and in both sanitizer builds, and counts the runs that pass.
# A run that fails only here is a finding: a test that waits on the wall
# clock instead of the state it needs, or something the engine gets wrong
# when the machine is busy.
#
#   scripts/stress-tests.sh [--rounds N] [--cores LIST] [--builds "normal asan tsan"] [--suites REGEX]
#
# --rounds  runs of every suite in every build (default 20)
# --cores   the cores the tests and the busy loops share (default 0,1)
# --builds  which builds to run (default all three)
# --suites  a ctest regular expression in place of the default suites
#
# Logs of failed runs go to <build>/stress-logs/. Exits non-zero when any run
# failed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rounds=20
cores=0,1
builds="normal asan tsan"
suites=""
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --builds) builds="$2"; shift 2 ;;
    --suites) suites="$2"; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# The engine's outputs and recordings, its media files beside the audio
# thread and their opens on threads of their own, its log handler's sets,
# the main window's output controls (recording, streaming, replay buffer,
# the controls dock, the start-up options that start them, outputs built
# with a replaced encoder), a collection loaded while its files still open,
# the windows that follow a source's engine signals out of the collection,
# the settings dialog's recording page, the wizard's test page, the
# scripting timers and the limits of scripts' calls.
default_suites=(
    engine:ProgramTest engine:OutputTest engine:Containers/RecordingFormatTest engine:MediaFiles engine:Log
    outputs:OutputControlTest outputs:ReplayControlTest outputs:SimpleMode outputs:SimpleModeSmallHeapBlocks outputs:AdvancedMode
    outputs:StatusBarTest outputs:OutputHandlerBase outputs:ControlsDock outputs:StartupStreamTest
    outputs:Machines/AdvancedModeLackedEncoder main-window:BlockedFiles
    scene-editing:SourceCollectionWatchTest properties:SourceWindowsTest
    settings:SettingsOutputRecording
    autoconfig:AutoConfigTestPageTest
    scripting:LuaFunctionsTest scripting:LuaFrontendTest scripting:PythonTest
    scripting:Calls/LuaRunawayTest scripting:Calls/PythonRunawayTest scripting:LuaRunawayUnloadTest
    scripting:LuaLeftBehindTest scripting:Scripts/HostLeftBehindTest scripting:PythonRunawayDestroyTest
)
# Under ThreadSanitizer the program's windows are left out: Qt is not
# instrumented, so every hand-over through its event queue reads as a race.
# The program's thread suites, written for that build, run there instead.
tsan_suites=(
    engine:ProgramTest engine:OutputTest engine:Containers/RecordingFormatTest engine:MediaFiles engine:Log
    scripting:LuaFunctionsTest scripting:LuaFrontendTest scripting:PythonTest
    scripting:Calls/LuaRunawayTest scripting:Calls/PythonRunawayTest scripting:LuaRunawayUnloadTest
    scripting:LuaLeftBehindTest scripting:Scripts/HostLeftBehindTest scripting:PythonRunawayDestroyTest
    "frontend-api-tsan:.*" "main-window-tsan:.*" "canvas-tsan:.*"
)
suites_of() {
    if [ -n "$suites" ]; then
        echo "$suites"
    elif [ "$1" = tsan ]; then
        echo "^($(IFS='|'; echo "${tsan_suites[*]}"))\$"
    else
        echo "^($(IFS='|'; echo "${default_suites[*]}"))\$"
    fi
}

vyn_install_packages

# Builds one build folder and prints it: the normal build as test.sh makes it,
# the sanitizer builds as asan.sh and tsan.sh make them, with the program's
# test programs of the suites above added.
prepare_build() {
    case "$1" in
    normal)
        vyn_build -DVYN_BUILD_TESTS=ON -DVYN_BUILD_BENCHMARKS=ON >&2
        echo "$VYN_BUILD_DIR"
        ;;
    asan | tsan)
        local dir option targets
        if [ "$1" = asan ]; then
            dir="${VYN_ASAN_BUILD_DIR:-$VYN_SOURCE_DIR/build-asan}"
            option=VYN_SANITIZE_ADDRESS
            targets="vyn-outputs-tests vyn-settings-tests vyn-autoconfig-tests vyn-main-window-tests
                vyn-scene-editing-tests vyn-properties-tests"
        else
            dir="${VYN_TSAN_BUILD_DIR:-$VYN_SOURCE_DIR/build-tsan}"
            option=VYN_SANITIZE_THREAD
            targets="vyn-frontend-api-tsan-tests vyn-main-window-tsan-tests vyn-canvas-tsan-tests"
        fi
        vyn_compiler_cache
        vyn_configure "$dir" -DVYN_BUILD_TESTS=ON -DVYN_BUILD_BENCHMARKS=OFF "-D$option=ON"
        cmake --build "$dir" --parallel "${VYN_JOBS:-$(nproc)}" \
            --target vyn-engine-tests vyn-scripting-tests $targets >&2
        echo "$dir"
        ;;
    *)
        echo "unknown build: $1" >&2
        return 2
        ;;
    esac
}

# The sanitizers' options as asan.sh and tsan.sh set them.
sanitizer_env() {
    case "$1" in
    asan) echo "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" ;;
    tsan) echo "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66" ;;
    *) ;;
    esac
}

busy_pids=()
stop_busy_loops() {
    for pid in "${busy_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    busy_pids=()
}
trap stop_busy_loops EXIT

# One busy loop per core given, pinned to the same cores as the tests.
start_busy_loops() {
    local count
    count=$(echo "$cores" | tr ',' '\n' | wc -l)
    for _ in $(seq "$count"); do
        taskset -c "$cores" sh -c 'while :; do :; done' &
        busy_pids+=($!)
    done
}

declare -A passed failed
order=()
status=0
for build in $builds; do
    dir=$(prepare_build "$build")
    # The runs go into the folder, and their logs are named from outside it.
    dir=$(realpath "$dir")
    mkdir -p "$dir/stress-logs"
    run_env=$(sanitizer_env "$build")
    build_suites=$(suites_of "$build")
    start_busy_loops
    for round in $(seq "$rounds"); do
        # Named by the cores too, so that runs of one build on several core
        # pairs at once keep their logs apart.
        log="$dir/stress-logs/round-$round-cores-${cores//,/-}.log"
        rc=0
        round_failed=0
        (cd "$dir" && env ${run_env:+"$run_env"} taskset -c "$cores" xvfb-run -a -s "$VYN_XVFB_ARGS" \
            ctest --output-on-failure --parallel 2 -R "$build_suites" >"$log" 2>&1) || rc=$?
        # ctest's result lines: "  3/14 Test  #39: engine:ProgramTest ....   Passed   20.21 sec";
        # a test that skips itself or is disabled (a helper the suite runs as
        # a child) neither passes nor fails.
        while read -r name result; do
            [ "$result" = Skipped ] || [ "$result" = Disabled ] && continue
            key="$build $name"
            [ -n "${passed[$key]+x}" ] || { passed[$key]=0; failed[$key]=0; order+=("$key"); }
            if [ "$result" = Passed ]; then
                passed[$key]=$((passed[$key] + 1))
            else
                failed[$key]=$((failed[$key] + 1))
                round_failed=1
            fi
        done < <(sed -nE -e 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*Not Run \(Disabled\).*/\1 Disabled/p;t' \
            -e 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.*[ *]*([A-Za-z]+).*/\1 \2/p' "$log")
        # A round that ends badly without a failed suite (no display, no
        # tests found) is a failure too.
        if [ "$rc" -ne 0 ] || [ "$round_failed" = 1 ]; then
            status=1
            echo "$build round $round: failures, see $log"
        else
            rm -f "$log"
            echo "$build round $round: every suite passed"
        fi
    done
    stop_busy_loops
done

echo
printf '%-6s %-45s %7s %7s\n' build suite passed failed
for key in "${order[@]}"; do
    printf '%-6s %-45s %7d %7d\n' ${key% *} ${key#* } "${passed[$key]}" "${failed[$key]}"
done
exit $status
