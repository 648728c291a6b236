#!/usr/bin/env bash
# Installs what is missing, builds VYN and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vyn_install_packages
vyn_build_program
exec "$VYN_PROGRAM" "$@"
