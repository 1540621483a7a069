#!/usr/bin/env bash
# The main job: set up, build, install the VST3, LV2 and CLAP for this user and render the demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
# Every option stated: the tree may hold another command's settings (scripts/test.sh builds the
# tests here too).
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DTARVOCK_BUILD_TESTS=OFF -DTARVOCK_BUILD_PLUGINS=ON \
    -DTARVOCK_BUILD_HOST_TESTS=ON -DTARVOCK_BUILD_BENCH=OFF -DTARVOCK_SANITIZE= -DTARVOCK_FUZZ=OFF

artefacts="$root/build/Tarvock_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap"
rm -rf "$HOME/.vst3/Tarvock.vst3" "$HOME/.lv2/Tarvock.lv2" "$HOME/.clap/Tarvock.clap"
cp -r "$artefacts/VST3/Tarvock.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Tarvock.lv2" "$HOME/.lv2/"
cp "$artefacts/CLAP/Tarvock.clap" "$HOME/.clap/"
echo "Installed $HOME/.vst3/Tarvock.vst3, $HOME/.lv2/Tarvock.lv2 and $HOME/.clap/Tarvock.clap"

if [ -x "$root/build/bin/tarvock-render" ]; then
    mkdir -p "$root/out"
    "$root/build/bin/tarvock-render" --output "$root/out/demo.wav"
fi
