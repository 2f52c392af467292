#!/usr/bin/env bash
# Renders one groove three ways from the same samples and the same notes: with karvo-groven, with
# DrumGizmo's command-line renderer and with Hydrogen's h2cli (open-source peers in Debian), checks
# that each wrote sound of about the right length, and times the three whole-process renders with
# hyperfine at 8 and at 64 bars.
#
#   bench/peers.sh [--genre NAME] [--runs N] [--warmup N] [--keep]
#
# KARVO_TOOL     the tool to time (default build/karvo-groven; built with scripts/build.sh when
#                that is missing)
# KARVO_LIBRARY  the drum library (default: the drum-library folder beside the tool)
# Installs drumgizmo, hydrogen, hyperfine and python3-mido with apt-get when they are missing.
# Not part of the test suite: it measures, it does not pass or fail on speed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
helper="$root/bench/peers_files.py"
python=/usr/bin/python3

genre="UK Garage"
runs=10
warmup=3
keep=0

die() {
    echo "peers.sh: $*" >&2
    exit 1
}

usage() {
    sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

while [ $# -gt 0 ]; do
    case "$1" in
        --genre) genre="${2:?--genre needs a name}"; shift 2 ;;
        --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
        --warmup) warmup="${2:?--warmup needs a number}"; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "peers.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ && "$warmup" =~ ^[0-9]+$ ]] || die "--runs and --warmup take whole numbers"

# --- the peers and the tools that build and time the renders -------------------------------------
missing=()
for package in drumgizmo hydrogen hyperfine python3 python3-mido; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || die "missing ${missing[*]}: run as root, or install them with apt-get"
    echo "== installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || die "apt-get update failed"
    apt-get install -y -qq "${missing[@]}" > /dev/null || die "could not install ${missing[*]}"
fi
for program in drumgizmo h2cli hyperfine "$python"; do
    command -v "$program" > /dev/null || die "$program is not on PATH after installing its package"
done
"$python" -c 'import mido' 2> /dev/null || die "$python cannot import mido (python3-mido)"

# --- our tool and its library ----------------------------------------------------------------------
build_dir="${KARVO_BUILD_DIR:-$root/build}"
tool="${KARVO_TOOL:-$build_dir/karvo-groven}"
if [ ! -x "$tool" ]; then
    [ -z "${KARVO_TOOL:-}" ] || die "KARVO_TOOL=$tool is not an executable file"
    echo "== $tool is missing: building it"
    "$root/scripts/build.sh" || die "scripts/build.sh failed"
    [ -x "$tool" ] || die "scripts/build.sh did not produce $tool"
fi
library="${KARVO_LIBRARY:-$(dirname "$tool")/drum-library}"
[ -d "$library" ] || die "no drum library at $library (set KARVO_LIBRARY)"

# --- a private folder, and a fresh HOME so the peers neither read nor write the real one -----------
work="$(mktemp -d)"
if [ "$keep" -eq 1 ]; then
    trap 'echo "== kept $work"' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi
# DrumGizmo reads its input and output settings as comma-separated key=value lists.
case "$work" in *,* | *=*) die "the temporary folder $work holds ',' or '='; set TMPDIR elsewhere" ;; esac
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache"
# Hydrogen tries JACK first; a JACK client may start a server and wait seconds for it.
export JACK_NO_START_SERVER=1
mkdir -p "$HOME" "$work/out"

# --- the notes, and the kits built from the samples the tool plays ----------------------------------
echo "== $genre: notes and samples"
"$tool" pattern --genre "$genre" --bars 8 > "$work/pattern.json" || die "karvo-groven pattern failed for '$genre'"
"$tool" midi --genre "$genre" --bars 8 -o "$work/notes-8.mid" > /dev/null || die "karvo-groven midi failed"
"$python" "$helper" repeat --input "$work/notes-8.mid" --output "$work/notes-64.mid" --bars 8 --times 8 \
    || die "could not write the 64-bar MIDI file"
"$python" "$helper" kits --pattern "$work/pattern.json" --library "$library" \
    --drumgizmo "$work/drumgizmo" --hydrogen "$HOME/.hydrogen/data/drumkits/KarvoBench" \
    --map "$work/notes.json" || die "could not build the peers' kits"
tempo="$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["tempo"])' "$work/pattern.json")"
for bars in 8 64; do
    "$python" "$helper" song --midi "$work/notes-$bars.mid" --map "$work/notes.json" --bars "$bars" \
        --output "$work/song-$bars.h2song" || die "could not write the $bars-bar Hydrogen song"
done

speed="$("$python" "$helper" drumgizmo-speed --kit "$work/drumgizmo" --work "$work/probe")" \
    || die "DrumGizmo could not render a probe note"
if [ "$speed" != 1 ]; then
    echo "   DrumGizmo's midifile input puts notes at ${speed}x their time; rendering with speed=$speed"
fi

# --- the three renders of each length ---------------------------------------------------------------
q() { printf '%q' "$1"; }
ours_command() {
    local loops=""
    [ "$1" -eq 64 ] && loops="--loops 8"
    echo "$(q "$tool") render --genre $(q "$genre") --bars 8 $loops --library $(q "$library") -o $(q "$work/out/ours-$1.wav")"
}
drumgizmo_command() {
    echo "drumgizmo -i midifile -I $(q "file=$work/notes-$1.mid,midimap=$work/drumgizmo/midimap.xml,speed=$speed")" \
         "-o wavfile -O $(q "file=$work/out/drumgizmo-$1-,srate=44100") $(q "$work/drumgizmo/drumkit.xml")"
}
hydrogen_command() {
    # An audio driver that cannot open (no sound card here) falls back to Hydrogen's null driver;
    # the export itself goes to the file at the rate and depth asked for.
    echo "h2cli -d alsa -s $(q "$work/song-$1.h2song") -o $(q "$work/out/hydrogen-$1.wav") -r 44100 -b 24"
}

for bars in 8 64; do
    seconds="$("$python" -c "print(round($bars * 4 * 60 / $tempo, 3))")"
    echo "== $bars bars ($seconds s at $tempo BPM): one render each, checked"
    for who in ours drumgizmo hydrogen; do
        command="$("${who}_command" "$bars")"
        if ! bash -c "$command" > "$work/$who-$bars.log" 2>&1; then
            tail -n 20 "$work/$who-$bars.log" >&2
            die "$who failed to render $bars bars: $command"
        fi
    done
    # DrumGizmo writes one mono file per kit channel: Left and Right.
    "$python" "$helper" check --seconds "$seconds" "$work/out/ours-$bars.wav" \
        "$work/out/drumgizmo-$bars-"*.wav "$work/out/hydrogen-$bars.wav" \
        || die "a render at $bars bars is silent or of the wrong length (see above)"
done

# --- timing ------------------------------------------------------------------------------------------
echo "== timing: $warmup warm-up runs and $runs timed runs of each"
exports=()
for bars in 8 64; do
    hyperfine --shell bash --style basic --warmup "$warmup" --runs "$runs" \
        --export-json "$work/times-$bars.json" --export-markdown "$work/times-$bars.md" \
        -n karvo-groven "$(ours_command "$bars")" \
        -n DrumGizmo "$(drumgizmo_command "$bars")" \
        -n Hydrogen "$(hydrogen_command "$bars")" > "$work/hyperfine-$bars.log" 2>&1 \
        || { cat "$work/hyperfine-$bars.log" >&2; die "hyperfine failed at $bars bars"; }
    echo
    echo "$bars bars:"
    cat "$work/times-$bars.md"
    exports+=("$bars:$work/times-$bars.json")
done

versions="DrumGizmo $(dpkg-query -W -f '${Version}' drumgizmo), Hydrogen $(dpkg-query -W -f '${Version}' hydrogen)"
echo
echo "== mean wall time of a whole render, start-up included ($genre, $tempo BPM, 44.1 kHz; $versions)"
"$python" "$helper" table "${exports[@]}" || die "could not read hyperfine's results"
