#!/usr/bin/env bash
# Measures what CI costs on this machine: .ci/run in a fresh clone with an
# empty compiler cache, then in a second fresh clone with the cache the first
# run filled. Prints wall, user and system time of each run.
#
#   scripts/measure-ci.sh [--cores 0,1] [--jobs 2] [--commit REV] [--dir DIR]
#                         [--cold-only] [--same-folder] [--keep]
#
# The runs are pinned to the given cores (taskset) and build with VYN_JOBS
# jobs, as CI on a small machine would. Everything (clones, cache, logs) goes
# to DIR (default: a new folder under /tmp); the clones and the cache are
# removed at the end unless --keep is given. The logs and summary.txt stay.
# With --same-folder the warm run clones into the folder of the cold run, as
# a CI that always checks out into one folder would.
set -euo pipefail

cores=0,1
jobs=2
commit=HEAD
dir=
warm=1
keep=0
same=0
while [ $# -gt 0 ]; do
    case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --commit) commit="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --cold-only) warm=0; shift ;;
    --same-folder) same=1; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--cores LIST] [--jobs N] [--commit REV] [--dir DIR] [--cold-only] [--same-folder] [--keep]" >&2; exit 2 ;;
    esac
done

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rev="$(git -C "$source_dir" rev-parse --verify "$commit^{commit}")"
dir="${dir:-$(mktemp -d /tmp/vyn-measure-XXXXXX)}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
cache="$dir/ccache"
mkdir -p "$cache"
summary="$dir/summary.txt"

# One run of .ci/run in a fresh clone, as CI starts it: no standard input,
# CI=true, timed by /usr/bin/time -v (DIR/NAME.time). Appends the times and
# the exit status to the summary.
measure_run() {
    local name="$1" clone="$dir/${2:-$1}"
    rm -rf "$clone"
    git clone -q "$source_dir" "$clone"
    git -C "$clone" checkout -q "$rev"
    echo "$name: $(git -C "$clone" log -1 --format='%h %s') in $clone" >&2
    local status=0
    (cd "$clone" && CI=true CCACHE_DIR="$cache" VYN_JOBS="$jobs" \
        /usr/bin/time -v -o "$dir/$name.time" taskset -c "$cores" bash .ci/run </dev/null >"$dir/$name.log" 2>&1) ||
        status=$?
    local wall user sys
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$dir/$name.time")
    user=$(awk -F': ' '/User time/ { print $2 }' "$dir/$name.time")
    sys=$(awk -F': ' '/System time/ { print $2 }' "$dir/$name.time")
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" -v st="$status" -v c="$cores" -v j="$jobs" -v r="${rev:0:10}" \
        'BEGIN { printf "%-5s wall %5.0f s (%4.1f min)  user %5.0f s  sys %5.0f s  exit %d  (cores %s, %s jobs, %s)\n",
                 n, w, w / 60, u, s, st, c, j, r }' | tee -a "$summary"
    grep -E "tests passed|tests failed|Build and tests took" "$dir/$name.log" | sed "s/^/$name: /" | tee -a "$summary"
}

measure_run cold
if [ "$warm" -eq 1 ]; then
    if [ "$same" -eq 1 ]; then
        measure_run warm cold
    else
        measure_run warm
    fi
fi
if [ "$keep" -eq 0 ]; then
    rm -rf "$dir/cold" "$dir/warm" "$cache"
fi
echo "Logs and summary in $dir" >&2
