#!/usr/bin/env bash
# Builds, then makes the Debian package karvo-groven_<version>_amd64.deb with CPack:
#   scripts/package.sh [OUTPUT_FOLDER]      (default: the source folder)
# Install it with  sudo apt install ./karvo-groven_<version>_amd64.deb, remove it with
# sudo apt remove karvo-groven.
# KARVO_SKIP_BUILD=1 packages the existing build in KARVO_BUILD_DIR without installing packages or
# building first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KARVO_BUILD_DIR:-$root/build}"
output="${1:-$root}"

if [ "${KARVO_SKIP_BUILD:-0}" != 1 ]; then
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh"
fi

# CPack stages the whole install beside the package; that stays out of the output folder.
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$staging" > "$staging/cpack.log" 2>&1; then
    cat "$staging/cpack.log" >&2
    exit 1
fi

mkdir -p "$output"
for package in "$staging"/*.deb; do
    mv "$package" "$output/"
    echo "$(cd "$output" && pwd)/$(basename "$package")"
done
