#!/usr/bin/env bash
# Lists what makes a build's objects differ between clones of the tree: an
# absolute path of the source or build folder on a compile line (other than
# an include folder, the file compiled and the dependency and object files,
# which the compiler cache makes relative), or in a generated file that is
# compiled. The compiler cache misses every such object in a fresh clone.
# Exits 1 when it finds any.
#
#   scripts/check-build-paths.sh [build folder (default: build)]
set -euo pipefail

build_dir="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)"
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")"

python3 - "$source_dir" "$build_dir" <<'PY'
import json, os, re, shlex, sys

source_dir, build_dir = sys.argv[1], sys.argv[2]
# A path that starts at one of the folders; a relative path that passes
# through one (../../work/tree/...) does not count.
absolute_path = re.compile("(?<![\\w./-])(" + "|".join(re.escape(root) for root in {source_dir, build_dir}) + ")")
# Options whose value is a path the compiler cache rewrites.
path_options = ("-I", "-isystem", "-iquote", "-o", "-MF", "-MT", "-MQ")

def absolute(text):
    return absolute_path.search(text) is not None

found = 0
with open(os.path.join(build_dir, "compile_commands.json")) as f:
    commands = json.load(f)
for entry in commands:
    args = shlex.split(entry["command"])
    source = entry["file"]
    skip = False
    for i, arg in enumerate(args):
        if skip:
            skip = False
            continue
        if arg in path_options:
            skip = True
            continue
        if arg.startswith(path_options) or arg == source or not absolute(arg):
            continue
        print(f"{os.path.relpath(source, build_dir)}: {arg}")
        found += 1
    if source.startswith(build_dir + os.sep) and os.path.exists(source):
        with open(source, errors="replace") as generated:
            for number, line in enumerate(generated, 1):
                if absolute(line):
                    print(f"{os.path.relpath(source, build_dir)}:{number}: {line.strip()}")
                    found += 1
sys.exit(1 if found else 0)
PY
