#!/usr/bin/env bash
# Takes a screenshot of the real stand-alone window under a private X server, with a silent ALSA
# device so that audio starts and the drum library loads: scripts/screenshot.sh OUT.png
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/docs/editor.png}"
app="${KARVO_BUILD_DIR:-$root/build}/KarvoGroven_artefacts/Release/Standalone/KARVO-GROVEN"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"
mkdir -p "$(dirname "$out")"

HOME="$home" xvfb-run -a -s "-screen 0 1280x820x24" bash -c "
    '$app' & pid=\$!
    sleep 6
    id=\$(xdotool search --sync --name 'KARVO GROVEN' | head -n 1)
    import -window \"\$id\" '$out'
    kill \$pid; wait \$pid 2>/dev/null || true"
echo "$out"
