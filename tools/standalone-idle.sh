#!/usr/bin/env bash
# How much of a core the stand-alone takes while it sits idle with no usable audio device (ALSA's
# null PCM, no JACK), under a private X server and home: per thread, over SECONDS (default 20),
# after a settling time. Usage: tools/standalone-idle.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${KARVO_BUILD_DIR:-$root/build}/KarvoGroven_artefacts/Release/Standalone/KARVO-GROVEN"
seconds="${1:-20}"

home="$(mktemp -d)"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"
display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 & xserver=$!
cleanup() { kill "${app_pid:-}" 2>/dev/null || true; sleep 0.5; kill "$xserver" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT
sleep 1
HOME="$home" DISPLAY="$display" "$app" >/dev/null 2>&1 & app_pid=$!
sleep 10

ticks() { for t in /proc/"$app_pid"/task/*; do echo "$(tr ' ' _ < "$t/comm") $(awk '{print $14 + $15}' "$t/stat")"; done | sort; }
before="$(ticks)"; start=$(date +%s.%N)
sleep "$seconds"
after="$(ticks)"; end=$(date +%s.%N)

hz=$(getconf CLK_TCK)
join <(echo "$before") <(echo "$after") | awk -v d="$(echo "$end - $start" | bc)" -v hz="$hz" \
    '{ p = ($3 - $2) / hz / d * 100; total += p; printf "%-20s %5.2f %% of a core\n", $1, p } END { printf "%-20s %5.2f %% of a core\n", "total", total }'
grep VmRSS /proc/"$app_pid"/status
