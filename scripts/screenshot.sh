#!/usr/bin/env bash
# Takes a screenshot of the real stand-alone window under a private X server, with a silent ALSA
# device so that audio starts and the drum library loads: scripts/screenshot.sh OUT.png [--playing]
# With --playing, Space starts the pattern first, so the playhead shows.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/docs/editor.png}"
playing="${2:-}"
app="${KARVO_BUILD_DIR:-$root/build}/KarvoGroven_artefacts/Release/Standalone/KARVO-GROVEN"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"
mkdir -p "$(dirname "$out")"

start_playing=""
if [ "$playing" = "--playing" ]; then
    start_playing="xdotool windowfocus --sync \"\$id\" key space; sleep 1.4"
fi

HOME="$home" xvfb-run -a -s "-screen 0 1280x820x24" bash -c "
    '$app' & pid=\$!
    sleep 6
    id=\$(xdotool search --sync --name 'KARVO GROVEN' | head -n 1)
    # The pointer rests outside the window, so that no control shows hover.
    xdotool mousemove 1279 819
    sleep 0.3
    $start_playing
    import -window \"\$id\" '$out'
    kill \$pid; wait \$pid 2>/dev/null || true"
echo "$out"
