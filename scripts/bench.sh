#!/usr/bin/env bash
# Builds the benchmarks and runs them, each benchmark repeated so that the
# medians are compared, and prints every ratio to its plain baseline and how
# the collection and source list figures grow from 2,000 to 10,000 items (the
# importers' from 2,000 to 16,000 sources).
#
#   scripts/bench.sh [--no-build] [--repetitions N] [FILTER]
#
# FILTER is a regular expression of benchmark names (default: all). The
# OpenGL benchmarks draw through Xvfb, where the start-up benchmark also
# shows the program's main window and the recording benchmark runs the
# program. Figures depend on the machine: run it on an idle one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=1
repetitions=5
filter=.
while [ $# -gt 0 ]; do
    case "$1" in
    --no-build) build=0; shift ;;
    --repetitions) repetitions="$2"; shift 2 ;;
    *) filter="$1"; shift ;;
    esac
done

benches=(vyn-engine-bench vyn-opengl-bench vyn-opengl-draw-bench vyn-startup-bench vyn-recording-bench vyn-shell-bench
    vyn-importers-bench vyn-scene-editing-bench vyn-scripting-bench)
if [ "$build" = 1 ]; then
    vyn_compiler_cache
    vyn_configure "$VYN_BUILD_DIR" -DVYN_BUILD_BENCHMARKS=ON
    cmake --build "$VYN_BUILD_DIR" --parallel "${VYN_JOBS:-$(nproc)}" --target "${benches[@]}"
fi

status=0
for bench in "${benches[@]}"; do
    binary="$VYN_BUILD_DIR/bench/$bench"
    if [ ! -x "$binary" ]; then
        echo "$bench: not built" >&2
        status=1
        continue
    fi
    echo "== $bench"
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$binary" --benchmark_filter="$filter" \
        --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true || status=1
done
exit $status
