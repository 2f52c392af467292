#!/usr/bin/env bash
# Takes a screenshot of the real stand-alone window under a private X server, with a silent ALSA
# device so that audio starts and the drum library loads: scripts/screenshot.sh OUT.png [--playing|--edits]
# With --playing, Space starts the pattern first, so the playhead shows. With --edits, the pointer
# first locks the Kick lane, edits the Snare lane (two hits added, one removed, one made softer)
# and moves the Open Hat's pan and the Shaker's level, as a user would with the mouse.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/docs/editor.png}"
mode="${2:-}"
app="${KARVO_BUILD_DIR:-$root/build}/KarvoGroven_artefacts/Release/Standalone/KARVO-GROVEN"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"
mkdir -p "$(dirname "$out")"

# What happens in the window before the picture, one command a line; $id is the window.
steps="$home/steps.sh"
case "$mode" in
    --playing)
        echo 'xdotool windowfocus --sync "$id" key space; sleep 1.4' > "$steps" ;;
    --edits)
        cat > "$steps" <<'EOF'
# The grid at the default window size: at (344, 108) in the editor, which the stand-alone's window
# holds at (4, 30); nine lanes sharing 376 pixels from 34, steps of 19 pixels from 236, the lock
# at 164..176, the level and pan sliders at 184..226 above and below each lane's middle, and the
# velocity lane at 418..472.
gx=348 gy=138
lane_middle() { echo $(( gy + 34 + 376 * $1 / 9 + 21 )); }
step_x() { echo $(( gx + 236 + 19 * $1 + 9 )); }
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; sleep 0.3; }
drag() { xdotool mousemove --window "$id" "$1" "$2" mousedown 1; sleep 0.2
         for i in 1 2 3 4 5; do xdotool mousemove_relative -- $(( $3 / 5 )) $(( $4 / 5 )); sleep 0.05; done
         xdotool mouseup 1; sleep 0.3; }
click $(( gx + 170 )) "$(lane_middle 0)"                 # lock Kick
click "$(step_x 6)" "$(lane_middle 1)"                    # Snare: a hit added on step 7
click "$(step_x 14)" "$(lane_middle 1)"                   # and on step 15
click "$(step_x 20)" "$(lane_middle 1)"                   # the hit on step 21 removed
drag "$(step_x 12)" "$(lane_middle 1)" 0 40               # the hit on step 13 softer
drag $(( gx + 205 )) $(( $(lane_middle 5) + 7 )) -40 0    # Open Hat panned left
drag $(( gx + 205 )) $(( $(lane_middle 6) - 7 )) -25 0    # Shaker quieter
drag "$(step_x 0)" $(( gy + 468 )) 590 -46                # Shaker's velocities drawn as a rising ramp
click 704 60                                              # the header takes the focus: no lane outlined
sleep 4.5                                                 # until the status line has gone
EOF
        ;;
    *)
        : > "$steps" ;;
esac

# The null PCM is no clock; the stand-alone would close it, but here it stands in for a silent card.
HOME="$home" KARVO_KEEP_UNCLOCKED_DEVICE=1 xvfb-run -a -s "-screen 0 1280x820x24" bash -c "
    set -e
    '$app' & pid=\$!
    sleep 6
    id=\$(xdotool search --sync --name 'KARVO GROVEN' | head -n 1)
    . '$steps'
    # The pointer rests outside the window, so that no control shows hover.
    xdotool mousemove 1279 819
    sleep 0.3
    import -window \"\$id\" '$out'
    kill \$pid; wait \$pid 2>/dev/null || true"
echo "$out"
