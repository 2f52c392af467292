#!/usr/bin/env bash
# Installs what is missing, builds, and starts the stand-alone app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

build_dir="${KARVO_BUILD_DIR:-$root/build}"

# Installed plug-ins find the default drum library in the user's application data folder.
user_library="$HOME/.config/KARVO Audio/KARVO GROVEN/Drum Samples"
if ! diff -rq "$build_dir/drum-library" "$user_library" > /dev/null 2>&1; then
    mkdir -p "$user_library"
    cp -r "$build_dir/drum-library/." "$user_library/"
fi

app="$build_dir/KarvoGroven_artefacts/Release/Standalone/KARVO-GROVEN"
tool="$build_dir/karvo-groven"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found, so the KARVO GROVEN window cannot open."
    echo "The command-line tool works without one, for example:"
    echo "  $tool pattern --genre \"UK Garage\" --seed 42 --bars 4"
    echo "  $tool --help"
    exit 0
fi

exec "$app" "$@"
