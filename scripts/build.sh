#!/usr/bin/env bash
# Configures and builds everything into build/ (Release, ccache when present).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# ccache hits across checkouts in different folders.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

build_dir="${KARVO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${KARVO_BUILD_TYPE:-Release}" "$@" > /dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
