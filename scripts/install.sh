#!/usr/bin/env bash
# Builds, then installs for the current user: the VST3 and LV2 bundles into ~/.vst3 and ~/.lv2,
# the drum library into the application data folder, and the stand-alone app into the
# applications menu.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

build_dir="${KARVO_BUILD_DIR:-$root/build}"
artefacts="$build_dir/KarvoGroven_artefacts/Release"

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/KARVO-GROVEN.vst3" "$HOME/.lv2/KARVO-GROVEN.lv2"
cp -r "$artefacts/VST3/KARVO-GROVEN.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/KARVO-GROVEN.lv2" "$HOME/.lv2/"

library="$HOME/.config/KARVO Audio/KARVO GROVEN/Drum Samples"
rm -rf "$library"
mkdir -p "$library"
cp -r "$build_dir/drum-library/." "$library/"

app_dir="$HOME/.local/lib/karvo-groven"
rm -rf "$app_dir"
mkdir -p "$app_dir" "$HOME/.local/bin" "$HOME/.local/share/applications"
cp -r "$artefacts/Standalone/." "$app_dir/"
ln -sf "$app_dir/KARVO-GROVEN" "$HOME/.local/bin/karvo-groven-app"
cp "$build_dir/karvo-groven" "$HOME/.local/bin/karvo-groven"

icon_dir="$HOME/.local/share/icons/hicolor/256x256/apps"
icon_name=karvo-groven
if [ -f "$root/resources/icon.png" ]; then
    mkdir -p "$icon_dir"
    cp "$root/resources/icon.png" "$icon_dir/karvo-groven.png"
fi

cat > "$HOME/.local/share/applications/karvo-groven.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=KARVO GROVEN
Comment=Drum-groove generator for electronic and club music
Exec="$app_dir/KARVO-GROVEN"
Icon=$icon_name
Terminal=false
Categories=AudioVideo;Audio;Music;
DESKTOP

echo "Installed:"
echo "  $HOME/.vst3/KARVO-GROVEN.vst3"
echo "  $HOME/.lv2/KARVO-GROVEN.lv2"
echo "  $library"
echo "  $app_dir/KARVO-GROVEN (applications menu: KARVO GROVEN)"
echo "  $HOME/.local/bin/karvo-groven"
