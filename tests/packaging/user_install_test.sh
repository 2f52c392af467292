#!/usr/bin/env bash
# Runs scripts/install.sh and scripts/install.sh --uninstall from the finished build against a
# private, fresh home and checks what each step leaves there: one copy of the drum library, found by
# the installed tool; a repeated install changing nothing; the uninstall giving back the home as it
# was, with the user's own files in the library folder untouched throughout.
#   user_install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

home="$work/home"
while IFS= read -r variable; do
    unset "$variable"
done < <(compgen -e | grep '^XDG_' || true)
install_sh() {
    HOME="$home" KARVO_SKIP_BUILD=1 KARVO_BUILD_DIR="$build_dir" "$source_dir/scripts/install.sh" "$@" > "$work/install.log" \
        || { cat "$work/install.log" >&2; echo "FAIL: install.sh $* failed" >&2; exit 1; }
}
# Every entry of the home with its type, link target and content.
snapshot() {
    (cd "$home" && find . -printf '%y %p -> %l\n' | sort && find . -type f -exec md5sum {} + | sort -k 2)
}

# The user's own kit, and a file of theirs inside a default kit's folder.
library="$home/.config/KARVO Audio/KARVO GROVEN/Drum Samples"
a_default_sample="$(find "$build_dir/drum-library/House/Kick" -name '*.wav' | sort | sed -n 1p)"
mkdir -p "$library/My Kit/Kick" "$library/House/Kick"
cp "$a_default_sample" "$library/My Kit/Kick/my kick.wav"
cp "$a_default_sample" "$library/House/Kick/my extra kick.wav"
user_files=2
snapshot > "$work/before.txt"

install_sh
while IFS='|' read -r test path; do
    if [ "$test" = l ]; then
        [ -L "$home/$path" ] && [ -x "$home/$path" ] || fail "$path is not a link to an executable"
    else
        [ "-$test" "$home/$path" ] || fail "$path does not pass test -$test"
    fi
done <<EOF
f|.vst3/KARVO-GROVEN.vst3/Contents/x86_64-linux/KARVO-GROVEN.so
f|.lv2/KARVO-GROVEN.lv2/libKARVO-GROVEN.so
f|.lv2/KARVO-GROVEN.lv2/manifest.ttl
x|.local/lib/karvo-groven/KARVO-GROVEN
x|.local/bin/karvo-groven
l|.local/bin/karvo-groven-app
f|.local/share/applications/karvo-groven.desktop
f|.local/share/icons/hicolor/256x256/apps/karvo-groven.png
EOF

# One copy of the library, in the application data folder, next to the user's files.
[ -z "$(find "$home" -name 'KARVO GROVEN DRUMS')" ] || fail "a bundle library copy was installed: $(find "$home" -name 'KARVO GROVEN DRUMS')"
built_wavs="$(find "$build_dir/drum-library" -name '*.wav' | wc -l)"
home_wavs="$(find "$home" -name '*.wav' | wc -l)"
[ "$home_wavs" = $((built_wavs + user_files)) ] || fail "$home_wavs WAV files in the home, expected $built_wavs + $user_files"
diff -r "$build_dir/drum-library" "$library" > "$work/library.diff" || true
cat > "$work/expected.diff" <<EOF
Only in $library/House/Kick: my extra kick.wav
Only in $library: My Kit
EOF
diff "$work/expected.diff" "$work/library.diff" > /dev/null || fail "the library folder differs from the build's: $(cat "$work/library.diff")"

desktop="$home/.local/share/applications/karvo-groven.desktop"
grep -qxF "StartupWMClass=KARVO GROVEN" "$desktop" || fail "the desktop entry has no StartupWMClass=KARVO GROVEN"
grep -qxF "Icon=karvo-groven" "$desktop" || fail "the desktop entry has no Icon=karvo-groven"
exec_path="$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$desktop")"
[ -n "$exec_path" ] && [ -x "$exec_path" ] || fail "the desktop entry starts '$exec_path', which is not an executable"

# The installed tool, started by name from an unrelated folder, renders with that library.
mkdir -p "$work/elsewhere"
render=(render --genre House --seed 3 --bars 1)
(cd "$work/elsewhere" && HOME="$home" PATH="$home/.local/bin:$PATH" karvo-groven "${render[@]}" -o found.wav 2> found.err)
(cd "$work/elsewhere" && HOME="$home" "$build_dir/karvo-groven" "${render[@]}" --library "$library" -o given.wav)
[ ! -s "$work/elsewhere/found.err" ] || fail "the installed tool says: $(cat "$work/elsewhere/found.err")"
cmp -s "$work/elsewhere/found.wav" "$work/elsewhere/given.wav" || fail "the installed tool did not render with the installed library"
rm -r "$work/elsewhere"
snapshot > "$work/installed.txt"

# A default file an older library had, and this one does not, goes on the next install; nothing else
# changes.
mkdir -p "$library/Old Kit/Kick"
cp "$a_default_sample" "$library/Old Kit/Kick/old.wav"
echo "Old Kit/Kick/old.wav" >> "$home/.local/lib/karvo-groven/library-files.txt"
install_sh
snapshot > "$work/reinstalled.txt"
diff "$work/installed.txt" "$work/reinstalled.txt" > "$work/reinstall.diff" || fail "a second install changed the home: $(cat "$work/reinstall.diff")"

# The uninstall gives the home back as it was, and a second one finds nothing to do.
for round in 1 2; do
    install_sh --uninstall
    snapshot > "$work/uninstalled.txt"
    diff "$work/before.txt" "$work/uninstalled.txt" > "$work/uninstall.diff" \
        || fail "uninstall $round left the home different: $(cat "$work/uninstall.diff")"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "user install checks passed"
