#!/usr/bin/env bash
# Checks that every source file and header compiles on its own, which the
# unity build cannot show: a group of files can hide a missing include. Each
# file is compiled alone, syntax only, with the compile line of its target
# from a build folder configured with VYN_UNITY_BUILD=OFF (build-nounity/, or
# VYN_NOUNITY_BUILD_DIR). A header is compiled as the sole include of an empty
# file, with the compile line of its own .cpp/.c where that includes it, else
# of its nearest includer; a header without an include guard is a list
# included in place and is not checked. A source file that only a sanitizer
# build compiles borrows the compile line of a file in its folder or above.
# The forms, moc files and generated headers are made first. Prints each
# failing file with the compiler's first errors and exits 1 when any fails.
#
#   scripts/check-includes.sh [FILE or FOLDER...]   (default: the whole tree)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir="${VYN_NOUNITY_BUILD_DIR:-$VYN_SOURCE_DIR/build-nounity}"
vyn_install_packages
vyn_compiler_cache
vyn_configure "$build_dir" -DVYN_UNITY_BUILD=OFF -DVYN_BUILD_TESTS=ON -DVYN_BUILD_BENCHMARKS=ON

# The files to check, relative to the root of the tree.
files=()
if [ $# -eq 0 ]; then
    set -- "$VYN_SOURCE_DIR"
fi
for arg in "$@"; do
    path="$(realpath -m "$arg")"
    if [ -d "$path" ]; then
        while IFS= read -r file; do
            files+=("$file")
        done < <(git -C "$VYN_SOURCE_DIR" ls-files --full-name -- "$path" | grep -E '\.(c|cpp|h|hpp)$')
    elif [ -f "$path" ]; then
        files+=("${path#"$VYN_SOURCE_DIR"/}")
    else
        echo "No such file or folder: $arg" >&2
        exit 2
    fi
done

python3 - "$VYN_SOURCE_DIR" "$build_dir" "${VYN_JOBS:-$(nproc)}" "${files[@]}" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys

source_dir, build_dir, jobs, names = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
with open(os.path.join(build_dir, "compile_commands.json")) as f:
    entries = json.load(f)

# One compile line per source file: the first target that compiles it.
compile_lines = {}
for entry in entries:
    args = shlex.split(entry["command"])
    compile_lines.setdefault(os.path.realpath(entry["file"]), (entry["directory"], args, entry["file"]))

def include_dirs(args):
    dirs = []
    for i, arg in enumerate(args):
        for option in ("-I", "-iquote", "-isystem"):
            if arg == option and i + 1 < len(args):
                dirs.append(args[i + 1])
            elif arg.startswith(option) and len(arg) > len(option):
                dirs.append(arg[len(option):])
    return dirs

include_line = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
includes_of = {}

def includes(path):
    if path not in includes_of:
        try:
            with open(path, errors="replace") as f:
                includes_of[path] = include_line.findall(f.read())
        except OSError:
            includes_of[path] = []
    return includes_of[path]

def headers_reached(source, args):
    """The headers of the tree a source file includes, directly or not, with
    the depth at which each is first reached."""
    dirs = include_dirs(args)
    depth = {source: 0}
    queue = [source]
    while queue:
        path = queue.pop(0)
        for bracket, name in includes(path):
            for base in ([os.path.dirname(path)] if bracket == '"' else []) + dirs:
                found = os.path.realpath(os.path.join(base, name))
                if os.path.isfile(found):
                    break
            else:
                continue
            if found.startswith(source_dir + os.sep) and found not in depth:
                depth[found] = depth[path] + 1
                queue.append(found)
    return depth

wanted = [os.path.realpath(os.path.join(source_dir, name)) for name in names]
headers = {path for path in wanted if path.endswith((".h", ".hpp"))}
# A header takes the compile line of its own source file where that includes
# it, else of the nearest includer.
header_lines = {}
if headers:
    best = {}
    for source, (directory, args, _) in sorted(compile_lines.items()):
        for header, depth in headers_reached(source, args).items():
            if header not in headers:
                continue
            stem = os.path.splitext(header)[0] == os.path.splitext(source)[0]
            rank = (0 if stem else 1, depth)
            if header not in best or rank < best[header][0]:
                best[header] = (rank, source)
    header_lines = {header: compile_lines[source] for header, (_, source) in best.items()}

# A header without an include guard is a list included in place with macros
# defined around it, not a file that compiles alone.
guard = re.compile(r"^\s*#\s*(pragma\s+once|ifndef\s+\w+)", re.M)

def guarded(path):
    with open(path, errors="replace") as f:
        return guard.search(f.read()) is not None

def borrowed_line(path):
    """For a source file this build does not compile (one of a sanitizer
    build's tests): the compile line of a source file of the same language in
    its folder, or in the nearest folder above it."""
    folder = os.path.dirname(path)
    while folder.startswith(source_dir + os.sep):
        for source in sorted(compile_lines):
            if os.path.dirname(source) == folder and os.path.splitext(source)[1] == os.path.splitext(path)[1]:
                directory, args, _ = compile_lines[source]
                return directory, [path if arg == source else arg for arg in args], path
        folder = os.path.dirname(folder)
    return None

checks = []
unchecked = []
for path in wanted:
    relative = os.path.relpath(path, source_dir)
    if path in compile_lines:
        checks.append((relative, None, compile_lines[path]))
    elif path.endswith((".c", ".cpp")) and borrowed_line(path):
        checks.append((relative, None, borrowed_line(path)))
    elif path in header_lines and not guarded(path):
        unchecked.append((relative, "no include guard: a list included in place"))
    elif path in header_lines:
        checks.append((relative, path, header_lines[path]))
    else:
        unchecked.append((relative, "no compile line includes it"))

def syntax_line(args, source, header):
    """The compile line of `source` with its output and dependency options
    dropped, syntax only; a header takes the place of the source, as the sole
    include of an empty file read from stdin."""
    line = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg == source:
            continue
        line.append(arg)
    # The language of the line's own file (a C file for a header of C files).
    standards = [arg for arg in args if arg.startswith("-std=")]
    cxx = "++" in standards[-1] if standards else not source.endswith(".c")
    if header is None:
        return line + ["-fsyntax-only", source], None
    return line + ["-fsyntax-only", "-x", "c++" if cxx else "c", "-"], f'#include "{header}"\n'

# The generated files the checked files need, made by their own commands
# alone: the forms and moc files of each target whose autogen folder is on a
# compile line, and every generated header. Built through ninja they would
# wait for every target their target depends on.
generated = set()
for _, _, (_, args, _) in checks:
    for folder in include_dirs(args):
        if folder.endswith("_autogen/include"):
            generated.add(os.path.relpath(os.path.dirname(folder) + "/timestamp", build_dir))
for line in subprocess.run(["ninja", "-C", build_dir, "-t", "targets", "all"], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    output, _, rule = line.rpartition(": ")
    if rule == "CUSTOM_COMMAND" and not output.startswith("/") and output.endswith((".h", ".hpp")):
        generated.add(output)
commands = set()
if generated:
    commands.update(subprocess.run(["ninja", "-C", build_dir, "-t", "commands", "-s", *sorted(generated)],
                                   capture_output=True, text=True, check=True).stdout.splitlines())

def generate(command):
    return command, subprocess.run(command, shell=True, cwd=build_dir, capture_output=True, text=True)

with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for command, result in pool.map(generate, sorted(commands)):
        if result.returncode != 0:
            sys.stdout.write(f"{command}\n{result.stdout[-6000:]}{result.stderr[-6000:]}")
            sys.exit("Could not make the generated sources")

def first_errors(output, count=3, most=40):
    lines = output.splitlines()
    errors = 0
    for number, line in enumerate(lines):
        if ": error:" in line or ": fatal error:" in line:
            errors += 1
            if errors > count:
                lines = lines[:number]
                break
    return "\n".join(lines[:most])

def check(item):
    relative, header, (directory, args, source) = item
    line, stdin = syntax_line(args, source, header)
    result = subprocess.run(line, cwd=directory, input=stdin or "", capture_output=True, text=True)
    return relative, result.returncode, result.stdout + result.stderr

failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for relative, status, output in pool.map(check, checks):
        if status != 0:
            failed.append(relative)
            print(f"FAILED: {relative}\n{first_errors(output)}\n", flush=True)

for relative, reason in unchecked:
    print(f"not checked ({reason}): {relative}")
print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
sys.exit(1 if failed else 0)
PY
