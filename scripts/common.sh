# Shared set-up for run.sh and test.sh: installs the Debian packages the build
# needs (only those missing) and configures and builds the tree.
set -euo pipefail

VYN_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Everything, tests and benchmarks included (test.sh, bench.sh).
VYN_BUILD_DIR="${VYN_BUILD_DIR:-$VYN_SOURCE_DIR/build}"
# The program alone (run.sh): a folder of its own, so that neither build
# turns the other's options off.
VYN_RUN_BUILD_DIR="${VYN_RUN_BUILD_DIR:-$VYN_SOURCE_DIR/build-run}"

VYN_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache git mold
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6opengl6-dev
    libavcodec-dev libavformat-dev libavutil-dev libavdevice-dev libswscale-dev libswresample-dev ffmpeg
    libfreetype-dev libfontconfig-dev fonts-dejavu-core
    libcurl4-openssl-dev libssl-dev libb2-dev zlib1g-dev
    libluajit-5.1-dev swig python3-dev
    nlohmann-json3-dev
    python3-glad libegl-dev libgl-dev libgles-dev libgl1-mesa-dri libegl1-mesa
    xvfb xauth libx11-dev libxcomposite-dev
    libgtest-dev libgmock-dev libbenchmark-dev
)

# The X server of the window and GL tests. It stays as it is when its last
# client leaves: a server that resets then refuses a client connecting
# meanwhile, which on a busy machine failed tests that open a window.
VYN_XVFB_ARGS="-screen 0 2560x1600x24 -noreset"

vyn_install_packages() {
    local missing=()
    for pkg in "${VYN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# The compiler cache hits from any clone of the tree. It takes the headers a
# file used from the compiler's dependency list, so a file it has not seen
# is compiled once, not preprocessed first.
vyn_compiler_cache() {
    export CCACHE_BASEDIR="$VYN_SOURCE_DIR"
    export CCACHE_NOHASHDIR=1
    export CCACHE_DEPEND=1
    export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
}

# Configures a build folder: vyn_configure <folder> [CMake arguments...]. A new
# folder builds with Ninja where installed: it compiles a target's files while
# the libraries the target links are still being built, so every core stays
# busy. A folder configured before keeps its generator.
vyn_configure() {
    local build_dir="$1"
    shift
    local generator=()
    if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$VYN_SOURCE_DIR" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Configures and builds a folder: vyn_build_folder <folder> [CMake arguments...]
vyn_build_folder() {
    local build_dir="$1"
    shift
    vyn_compiler_cache
    vyn_configure "$build_dir" "$@"
    cmake --build "$build_dir" --parallel "${VYN_JOBS:-$(nproc)}"
}

vyn_build() {
    vyn_build_folder "$VYN_BUILD_DIR" "$@"
}

# The program as run.sh starts it: no tests, no benchmarks. Its files compile
# with the same lines as in the full build, so the compiler cache serves
# either build from the other.
VYN_PROGRAM="$VYN_RUN_BUILD_DIR/VYN.app/Contents/MacOS/VYN"
vyn_build_program() {
    vyn_build_folder "$VYN_RUN_BUILD_DIR" -DVYN_BUILD_TESTS=OFF -DVYN_BUILD_BENCHMARKS=OFF
}

# Builds the tests of the engine and of the scripting library (whose threads
# and callback records the engine calls into) with a sanitizer in their own
# build folder and runs them there: vyn_sanitized_engine_tests <folder>
# <CMake option> <VAR=options for the run> [ctest arguments...]
# VYN_SANITIZED_TARGETS and VYN_SANITIZED_LABELS name more test programs and
# their labels to build and run in that folder.
vyn_sanitized_engine_tests() {
    local build_dir="$1" option="$2" run_env="$3"
    shift 3
    vyn_compiler_cache
    vyn_configure "$build_dir" -DVYN_BUILD_TESTS=ON -DVYN_BUILD_BENCHMARKS=OFF "-D$option=ON"
    cmake --build "$build_dir" --parallel "${VYN_JOBS:-$(nproc)}" \
        --target vyn-engine-tests vyn-scripting-tests ${VYN_SANITIZED_TARGETS:-}
    (cd "$build_dir" && env "$run_env" \
        ctest --output-on-failure --parallel "${VYN_JOBS:-$(nproc)}" \
        -L "^(engine|scripting${VYN_SANITIZED_LABELS:+|$VYN_SANITIZED_LABELS})$" --label-exclude slow "$@")
}
