#!/usr/bin/env bash
# The main job: set up, build, install Tarvock for this user (VST3, LV2 and CLAP, presets, the
# Standalone and the renderer) and render the demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
# Every option stated: the tree may hold another command's settings (scripts/test.sh builds the
# tests here too).
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DTARVOCK_BUILD_TESTS=OFF -DTARVOCK_BUILD_PLUGINS=ON \
    -DTARVOCK_BUILD_HOST_TESTS=ON -DTARVOCK_BUILD_BENCH=OFF -DTARVOCK_SANITIZE= -DTARVOCK_FUZZ=OFF

# The install rules lay everything out once, in a scratch folder; from there the plug-ins go where
# hosts look for a user's own plug-ins and the programs under ~/.local, as for any per-user program.
# No root needed.
stage="$(mktemp -d "${TMPDIR:-/tmp}/tarvock-install-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
cmake --install "$root/build" --prefix "$stage" >/dev/null

userPrefix="$HOME/.local"
installed=()
place()   # place SOURCE DESTINATION DESCRIPTION: replaces DESTINATION with a copy of SOURCE
{
    mkdir -p "$(dirname "$2")"
    rm -rf "$2"
    cp -r "$1" "$2"
    installed+=("$(printf '  %-14s %s' "$3" "$2")")
}

place "$stage/lib/vst3/Tarvock.vst3" "$HOME/.vst3/Tarvock.vst3" "VST3"
place "$stage/lib/lv2/Tarvock.lv2" "$HOME/.lv2/Tarvock.lv2" "LV2"
if [ -e "$stage/lib/clap/Tarvock.clap" ]; then
    place "$stage/lib/clap/Tarvock.clap" "$HOME/.clap/Tarvock.clap" "CLAP"
fi
# The factory presets go in file by file: hosts keep the user's own VST3 presets in the same folder.
presets="share/vst3/presets/Kelvar Audio/Tarvock"
if [ -d "$stage/$presets" ]; then
    mkdir -p "$HOME/.vst3/presets/Kelvar Audio/Tarvock"
    cp "$stage/$presets/"*.vstpreset "$HOME/.vst3/presets/Kelvar Audio/Tarvock/"
    installed+=("$(printf '  %-14s %s' "VST3 presets" "$HOME/.vst3/presets/Kelvar Audio/Tarvock")")
fi
place "$stage/bin/tarvock" "$userPrefix/bin/tarvock" "Standalone"
place "$stage/bin/tarvock-render" "$userPrefix/bin/tarvock-render" "Renderer"
place "$stage/share/man/man1/tarvock.1" "$userPrefix/share/man/man1/tarvock.1" "Manual pages"
place "$stage/share/man/man1/tarvock-render.1" "$userPrefix/share/man/man1/tarvock-render.1" ""
place "$stage/share/icons/hicolor/scalable/apps/tarvock.svg" "$userPrefix/share/icons/hicolor/scalable/apps/tarvock.svg" "Icon"
# The menu entry names the program by its full path: ~/.local/bin may not be on the menu's PATH.
place "$stage/share/applications/tarvock.desktop" "$userPrefix/share/applications/tarvock.desktop" "Menu entry"
sed -i "s|^Exec=tarvock\$|Exec=$userPrefix/bin/tarvock|" "$userPrefix/share/applications/tarvock.desktop"

echo "Installed for $(id -un):"
printf '%s\n' "${installed[@]}"
case ":$PATH:" in
    *":$userPrefix/bin:"*) ;;
    *) echo "($userPrefix/bin is not on your PATH yet; Debian's ~/.profile adds it at the next login)" ;;
esac

if [ -x "$root/build/bin/tarvock-render" ]; then
    mkdir -p "$root/out"
    "$root/build/bin/tarvock-render" --output "$root/out/demo.wav"
fi
