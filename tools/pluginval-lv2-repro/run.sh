#!/usr/bin/env bash
# Builds the plug-in beside this script (framework code only) and runs pluginval on it as KARVO
# GROVEN's own runs do: strictness 10, randomised order, editor included, under Xvfb. The LV2 build
# fails "Plugin state restoration" in most orders while the VST3 build of the same code passes,
# which places the fault in the validator's LV2 host rather than in any one plug-in.
#
#   tools/pluginval-lv2-repro/run.sh --pluginval BINARY [--seeds N]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${KARVO_BUILD_DIR:-$root/build}/pluginval-lv2-repro"
pluginval="${PLUGINVAL:-}" seeds=12
while [ $# -gt 0 ]; do
    case "$1" in
        --pluginval) pluginval="$2"; shift 2 ;;
        --seeds) seeds="$2"; shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ -x "$pluginval" ] || { echo "no pluginval binary: pass --pluginval PATH" >&2; exit 2; }

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
lv2="$build/Lv2StateRepro_artefacts/Release/LV2/Lv2StateRepro.lv2"
vst3="$build/Lv2StateRepro_artefacts/Release/VST3/Lv2StateRepro.vst3"
logs="$build/runs"
mkdir -p "$logs"

for format in lv2 vst3; do
    failed=0
    for (( seed = 1; seed <= seeds; ++seed )); do
        home="$(mktemp -d)"
        if [ "$format" = lv2 ]; then
            mkdir -p "$home/.lv2" && ln -s "$lv2" "$home/.lv2/" && target="https://karvo.audio/plugins/lv2-state-repro"
        else
            target="$vst3"
        fi
        log="$logs/$format-seed$seed.log"
        if ! HOME="$home" xvfb-run -a "$pluginval" --strictness-level 10 --randomise --random-seed "$seed" \
                --validate "$target" > "$log" 2>&1; then
            failed=$((failed + 1))
            echo "$format seed $seed: FAILED ($log)"; grep -h "^!!!" "$log" | head -n 3
        fi
        rm -rf "$home"
    done
    echo "$format: $failed of $seeds seeds failed"
done
