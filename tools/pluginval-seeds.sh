#!/usr/bin/env bash
# Randomised pluginval runs at strictness 10, VST3 and LV2, editor included (under Xvfb): each seed
# runs the tests in its own random order with its own random data. Not part of the test command.
#
#   tools/pluginval-seeds.sh [--seeds N] [--first K] [--format vst3|lv2|both] [--pluginval BINARY]
#   tools/pluginval-seeds.sh --build SOURCE_DIR     # build pluginval from a checkout, then run
#
# pluginval is not in Debian. --build takes a checkout of its public source at the commit named in
# the team's notes, applies the patch that builds it against Debian's JUCE 7.0.5 (PATCH, or
# ../shared/pluginval/pluginval-debian-juce7.patch beside the project) and builds it with CMake and
# Ninja, installing the packages it needs when run as root. Logs land in build/pluginval-runs/;
# a failing seed prints the command that repeats it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KARVO_BUILD_DIR:-$root/build}"
seeds=50 first=1 format=both pluginval="${PLUGINVAL:-}" source=""

while [ $# -gt 0 ]; do
    case "$1" in
        --seeds) seeds="$2"; shift 2 ;;
        --first) first="$2"; shift 2 ;;
        --format) format="$2"; shift 2 ;;
        --pluginval) pluginval="$2"; shift 2 ;;
        --build) source="$2"; shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ -n "$source" ]; then
    packages="juce-modules-source cmake ninja-build g++ pkg-config libflac-dev libvorbis-dev libogg-dev libasound2-dev
              libfreetype-dev libfontconfig1-dev libx11-dev libgtk-3-dev libwebkit2gtk-4.0-dev libcurl4-gnutls-dev xvfb"
    missing=$(for p in $packages; do dpkg -s "$p" >/dev/null 2>&1 || echo "$p"; done)
    if [ -n "$missing" ]; then
        [ "$(id -u)" = 0 ] || { echo "missing packages (run as root to install): $missing" >&2; exit 1; }
        apt-get install -y $missing
    fi
    patch="${PATCH:-$root/../shared/pluginval/pluginval-debian-juce7.patch}"
    if git -C "$source" apply --check "$patch" 2>/dev/null; then
        git -C "$source" apply "$patch"
    fi
    cmake -S "$source" -B "$source/../pluginval-build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$source/../pluginval-build" -j2
    pluginval="$source/../pluginval-build/pluginval_artefacts/Release/pluginval"
fi

[ -x "$pluginval" ] || { echo "no pluginval binary: pass --pluginval PATH or --build SOURCE_DIR" >&2; exit 2; }
vst3="$build/KarvoGroven_artefacts/Release/VST3/KARVO-GROVEN.vst3"
lv2="$build/KarvoGroven_artefacts/Release/LV2/KARVO-GROVEN.lv2"
uri=$(sed -n 's/^<\(https:[^>]*\)>$/\1/p' "$lv2/manifest.ttl" | head -n 1)
logs="$build/pluginval-runs"
mkdir -p "$logs"

failures=0 runs=0
for f in vst3 lv2; do
    [ "$format" = both ] || [ "$format" = "$f" ] || continue
    for (( seed = first; seed < first + seeds; ++seed )); do
        home="$(mktemp -d)"
        if [ "$f" = vst3 ]; then
            target="$vst3"
        else
            mkdir -p "$home/.lv2" && ln -s "$lv2" "$home/.lv2/" && target="$uri"
        fi
        log="$logs/$f-seed$seed.log"
        # A crash leaves its core beside the log (where the system writes cores to the working
        # folder): some only show under load, and do not come back when the seed runs again.
        cores="$logs/$f-seed$seed-core"
        rm -rf "$cores" && mkdir -p "$cores"
        if (cd "$cores" && ulimit -c unlimited && HOME="$home" xvfb-run -a "$pluginval" --strictness-level 10 --randomise \
                --random-seed "$seed" --validate "$target") > "$log" 2>&1; then
            echo "$f seed $seed: passed"
        else
            echo "$f seed $seed: FAILED ($log); again: HOME=\$(mktemp -d) xvfb-run -a $pluginval --strictness-level 10 --randomise --random-seed $seed --validate $target"
            find "$cores" -type f -name 'core*' -exec echo "  core: {} (gdb $pluginval {})" \;
            failures=$((failures + 1))
        fi
        rmdir "$cores" 2>/dev/null || true
        runs=$((runs + 1))
        rm -rf "$home"
    done
done
echo "$runs runs, $failures failed"
[ "$failures" = 0 ]
