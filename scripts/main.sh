#!/usr/bin/env bash
# The main job: set up, build, install the VST3 and LV2 for this user and render the demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
# Every option stated: the tree may hold another command's settings (scripts/test.sh builds the
# tests here too).
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DTARVOCK_BUILD_TESTS=OFF -DTARVOCK_BUILD_PLUGINS=ON \
    -DTARVOCK_BUILD_HOST_TESTS=ON -DTARVOCK_BUILD_BENCH=OFF -DTARVOCK_SANITIZE= -DTARVOCK_FUZZ=OFF

artefacts="$root/build/Tarvock_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tarvock.vst3" "$HOME/.lv2/Tarvock.lv2"
cp -r "$artefacts/VST3/Tarvock.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Tarvock.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Tarvock.vst3 and $HOME/.lv2/Tarvock.lv2"

# The VST3's factory presets, where VST3 hosts look for a plug-in's presets (the LV2 bundle lists
# its own). Copied file by file: hosts save the user's own presets in the same folder.
presets="$HOME/.vst3/presets/Kelvar Audio/Tarvock"
mkdir -p "$presets"
cp "$root/build/presets/vst3/Kelvar Audio/Tarvock/"*.vstpreset "$presets/"
echo "Installed $(find "$presets" -name '*.vstpreset' | wc -l) VST3 presets in $presets"

if [ -x "$root/build/bin/tarvock-render" ]; then
    mkdir -p "$root/out"
    "$root/build/bin/tarvock-render" --output "$root/out/demo.wav"
fi
