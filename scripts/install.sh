#!/usr/bin/env bash
# Builds, then installs for the current user:
#   the VST3 and LV2 bundles into ~/.vst3 and ~/.lv2,
#   the stand-alone app into ~/.local/lib/karvo-groven and the applications menu,
#   karvo-groven-app (the app) and karvo-groven (the command-line tool) into ~/.local/bin,
#   the default drum library, once, into ~/.config/KARVO Audio/KARVO GROVEN/Drum Samples, where
#   every one of them finds it.
# Only the default kits' files are written into Drum Samples; anything else there is left alone.
#
#   scripts/install.sh --uninstall    removes all of the above again, and the folders it empties
#
# KARVO_SKIP_BUILD=1 installs the existing build in KARVO_BUILD_DIR without installing packages or
# building first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

case "${1:-}" in
    "") mode=install ;;
    --uninstall) mode=uninstall ;;
    *) echo "usage: $0 [--uninstall]" >&2; exit 2 ;;
esac

build_dir="${KARVO_BUILD_DIR:-$root/build}"
artefacts="$build_dir/KarvoGroven_artefacts/Release"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"

vst3="$HOME/.vst3/KARVO-GROVEN.vst3"
lv2="$HOME/.lv2/KARVO-GROVEN.lv2"
app_dir="$HOME/.local/lib/karvo-groven"
app_link="$HOME/.local/bin/karvo-groven-app"
tool="$HOME/.local/bin/karvo-groven"
desktop_file="$data_home/applications/karvo-groven.desktop"
icon="$data_home/icons/hicolor/256x256/apps/karvo-groven.png"   # resources/icon.png is 256 by 256
library="$HOME/.config/KARVO Audio/KARVO GROVEN/Drum Samples"
# The default library's files as last installed, relative to $library: what the uninstall removes.
manifest="$app_dir/library-files.txt"

# Removes the given folders and then their parents, as long as they are empty, never $HOME itself.
prune() {
    local dir home="${HOME%/}"
    for dir in "$@"; do
        while [ "$dir" != "$home" ] && [ "$dir" != / ] && rmdir "$dir" 2> /dev/null; do
            dir="$(dirname "$dir")"
        done
    done
}

# Removes the listed library files (relative paths on stdin), then the folders they leave empty.
remove_library_files() {
    local file folders=()
    while IFS= read -r file; do
        [ -n "$file" ] || continue
        rm -f "$library/$file"
        folders+=("$(dirname "$library/$file")")
    done
    if [ ${#folders[@]} -gt 0 ]; then
        mapfile -t folders < <(printf '%s\n' "${folders[@]}" | sort -u)
        prune "${folders[@]}"
    fi
}

# Copies a bundle without the library copy the build placed inside it.
copy_bundle() {
    local source="$1" destination_parent="$2" name
    name="$(basename "$source")"
    rm -rf "${destination_parent:?}/$name"
    mkdir -p "$destination_parent"
    tar -C "$(dirname "$source")" --exclude="$name/Contents/Resources/KARVO GROVEN DRUMS" -cf - "$name" \
        | tar -C "$destination_parent" -xf -
    (cd "$destination_parent/$name" && rmdir -p --ignore-fail-on-non-empty Contents/Resources 2> /dev/null || true)
}

if [ "$mode" = uninstall ]; then
    if [ -f "$manifest" ]; then
        remove_library_files < "$manifest"
    elif [ -d "$build_dir/drum-library" ]; then
        (cd "$build_dir/drum-library" && find . -type f -printf '%P\n') | remove_library_files
    elif [ -d "$library" ]; then
        echo "No record of the installed drum library files; leaving $library" >&2
    fi
    rm -rf "$vst3" "$lv2" "$app_dir"
    rm -f "$app_link" "$tool" "$desktop_file" "$icon"
    prune "$(dirname "$vst3")" "$(dirname "$lv2")" "$(dirname "$app_dir")" "$(dirname "$tool")" \
          "$(dirname "$desktop_file")" "$(dirname "$icon")" "$library"
    echo "Removed KARVO GROVEN from $HOME"
    exit 0
fi

if [ "${KARVO_SKIP_BUILD:-0}" != 1 ]; then
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh"
fi
if [ ! -x "$build_dir/karvo-groven" ] || [ ! -d "$build_dir/drum-library" ]; then
    echo "No finished build in $build_dir" >&2
    exit 1
fi

copy_bundle "$artefacts/VST3/KARVO-GROVEN.vst3" "$(dirname "$vst3")"
copy_bundle "$artefacts/LV2/KARVO-GROVEN.lv2" "$(dirname "$lv2")"

# The default kits' files are copied over any older ones; default files that a newer library no
# longer has are removed, and everything else in the folder is kept.
new_files="$(cd "$build_dir/drum-library" && find . -type f -printf '%P\n' | sort)"
old_files=""
if [ -f "$manifest" ]; then
    old_files="$(sort "$manifest")"
fi
mkdir -p "$library"
cp -r "$build_dir/drum-library/." "$library/"
comm -23 <(printf '%s\n' "$old_files") <(printf '%s\n' "$new_files") | remove_library_files

rm -rf "$app_dir"
mkdir -p "$app_dir" "$(dirname "$tool")"
cp "$artefacts/Standalone/KARVO-GROVEN" "$app_dir/"
printf '%s\n' "$new_files" > "$manifest"
ln -sfn "$app_dir/KARVO-GROVEN" "$app_link"
cp "$build_dir/karvo-groven" "$tool"

mkdir -p "$(dirname "$icon")" "$(dirname "$desktop_file")"
cp "$root/resources/icon.png" "$icon"
sed "s|^Exec=.*|Exec=\"$app_dir/KARVO-GROVEN\"|" "$root/packaging/karvo-groven.desktop" > "$desktop_file"

echo "Installed:"
echo "  $vst3"
echo "  $lv2"
echo "  $library"
echo "  $app_dir/KARVO-GROVEN (applications menu: KARVO GROVEN; $app_link)"
echo "  $tool"
echo "Remove with: $0 --uninstall"
