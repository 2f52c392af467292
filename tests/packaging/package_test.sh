#!/usr/bin/env bash
# Makes the Debian package from the finished build in a private folder and, without installing it,
# checks its control fields and file list, then unpacks it and checks that the command-line tool
# started from the PATH finds the packaged drum library.
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir="$1"
build_dir="$2"
version="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

TMPDIR="$work" KARVO_SKIP_BUILD=1 KARVO_BUILD_DIR="$build_dir" "$source_dir/scripts/package.sh" "$work/out" > /dev/null
deb="$work/out/karvo-groven_${version}_amd64.deb"
if [ ! -f "$deb" ]; then
    echo "FAIL: no $deb; made: $(ls "$work/out")" >&2
    exit 1
fi
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# Control fields.
while IFS='|' read -r field expected; do
    actual="$(dpkg-deb -f "$deb" "$field")"
    [ "$actual" = "$expected" ] || fail "$field is '$actual', expected '$expected'"
done <<EOF
Package|karvo-groven
Version|$version
Architecture|amd64
Section|sound
EOF
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libc6 libstdc++6 libasound2 libfreetype6 libx11-6 libxext6; do
    [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends does not name $library"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"

# The file list, one "<type> <path>[ -> <target>]" line per entry, paths from /.
dpkg-deb -c "$deb" > "$work/listing.txt"
sed -E 's/^(.)\S+ +\S+ +\S+ +\S+ +\S+ +\.(\/.*)$/\1 \2/; s/\/$//' "$work/listing.txt" > "$work/entries.txt"
owners="$(awk '{ print $2 }' "$work/listing.txt" | sort -u)"
[ "$owners" = root/root ] || fail "entries are owned by $owners"
grep -Ev '^. (/usr(/.*)?)?$' "$work/entries.txt" > "$work/outside.txt" && fail "entries outside /usr: $(cat "$work/outside.txt")"

library="/usr/share/karvo-groven/KARVO GROVEN DRUMS"
while IFS='|' read -r type path; do
    grep -qxF -- "$type $path" "$work/entries.txt" || grep -qF -- "$type $path -> " "$work/entries.txt" \
        || fail "no entry '$type $path'"
done <<EOF
d|$library
-|/usr/lib/vst3/KARVO-GROVEN.vst3/Contents/x86_64-linux/KARVO-GROVEN.so
l|/usr/lib/vst3/KARVO-GROVEN.vst3/Contents/Resources/KARVO GROVEN DRUMS
-|/usr/lib/lv2/KARVO-GROVEN.lv2/libKARVO-GROVEN.so
-|/usr/lib/lv2/KARVO-GROVEN.lv2/manifest.ttl
l|/usr/lib/lv2/KARVO-GROVEN.lv2/Contents/Resources/KARVO GROVEN DRUMS
-|/usr/lib/karvo-groven/KARVO-GROVEN
-|/usr/lib/karvo-groven/karvo-groven
l|/usr/lib/karvo-groven/Contents/Resources/KARVO GROVEN DRUMS
-|/usr/bin/karvo-groven
-|/usr/bin/karvo-groven-app
-|/usr/share/applications/karvo-groven.desktop
-|/usr/share/icons/hicolor/256x256/apps/karvo-groven.png
EOF

# One copy of the library: every file of the build's library (its WAV files and its factory
# presets), once, in the shared folder.
built_wavs="$(find "$build_dir/drum-library" -type f -name '*.wav' | wc -l)"
built_presets="$(find "$build_dir/drum-library/Presets" -type f -name '*.kgpreset' | wc -l)"
built_files="$(find "$build_dir/drum-library" -type f | wc -l)"
packaged_wavs="$(grep -c '\.wav$' "$work/entries.txt" || true)"
packaged_presets="$(grep -cF -- "$library/Presets/" "$work/entries.txt" || true)"
shared_files="$(grep -cF -- "- $library/" "$work/entries.txt" || true)"
[ "$built_wavs" -gt 0 ] || fail "the build has no library"
[ "$built_presets" -gt 0 ] || fail "the build has no factory presets"
[ "$packaged_wavs" = "$built_wavs" ] || fail "$packaged_wavs WAV files in the package, $built_wavs in the library"
[ "$packaged_presets" = "$built_presets" ] || fail "$packaged_presets factory presets in the package, $built_presets in the library"
[ "$shared_files" = "$built_files" ] || fail "$shared_files library files in $library, $built_files expected"

# Unpacked: every library link is relative and leads to the shared copy; the launchers and the
# executables run; the desktop entry and the icon fit.
root="$work/root"
dpkg-deb -x "$deb" "$root"
while IFS= read -r link; do
    target="$(readlink "$root$link")"
    [[ "$target" != /* ]] || fail "$link is absolute: $target"
    [ "$(readlink -f "$root$link")" = "$(readlink -f "$root$library")" ] || fail "$link leads to $target"
done < <(sed -n 's/^l \(.*\) -> .*$/\1/p' "$work/entries.txt")
for executable in /usr/bin/karvo-groven /usr/bin/karvo-groven-app /usr/lib/karvo-groven/KARVO-GROVEN /usr/lib/karvo-groven/karvo-groven; do
    [ -x "$root$executable" ] || fail "$executable is not executable"
done

desktop="$root/usr/share/applications/karvo-groven.desktop"
for line in "StartupWMClass=KARVO GROVEN" "Icon=karvo-groven" "Exec=karvo-groven-app" "Type=Application"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry has no line '$line'"
done
file "$root/usr/share/icons/hicolor/256x256/apps/karvo-groven.png" | grep -q "PNG image data, 256 x 256," \
    || fail "the icon is not a 256 by 256 PNG: $(file -b "$root/usr/share/icons/hicolor/256x256/apps/karvo-groven.png")"

# The tool started by name from the PATH, in an unrelated folder with an empty home, renders with
# the packaged library: the same bytes as when given that library, and not silence.
mkdir -p "$work/home" "$work/elsewhere"
cd "$work/elsewhere"
render=(render --genre House --seed 3 --bars 1)
HOME="$work/home" PATH="$root/usr/bin:$PATH" karvo-groven "${render[@]}" -o found.wav 2> found.err
HOME="$work/home" "$root/usr/lib/karvo-groven/karvo-groven" "${render[@]}" --library "$root$library" -o given.wav
[ ! -s found.err ] || fail "the tool from the PATH says: $(cat found.err)"
cmp -s found.wav given.wav || fail "the tool from the PATH did not render with the packaged library"
[ -n "$(tail -c +4097 found.wav | tr -d '\000' | head -c 1)" ] || fail "the render is silent"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed; the package holds, besides the library:" >&2
    grep -vF "$library/" "$work/listing.txt" >&2
    exit 1
fi
echo "package checks passed"
