#!/usr/bin/env bash
# Installs what is missing, builds VYN and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vyn_install_packages
vyn_build -DVYN_BUILD_TESTS=OFF -DVYN_BUILD_BENCHMARKS=OFF
exec "$VYN_BUILD_DIR/VYN.app/Contents/MacOS/VYN" "$@"
