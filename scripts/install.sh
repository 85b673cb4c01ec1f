#!/usr/bin/env bash
# Builds the plug-in in Release, installs "Morvelle Analog Console.vst3" into ~/.vst3 and
# "Morvelle Analog Console.lv2" into ~/.lv2, and renders the demo through the installed
# VST3 with morvelle-render.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

cmake --preset release
cmake --build --preset release --target MorvelleAnalogConsole_VST3 MorvelleAnalogConsole_LV2 morvelle-render

# Copied here as well as after each build, so that a removed copy comes back even when
# nothing had to be rebuilt.
artefacts=build/release/source/MorvelleAnalogConsole_artefacts/Release
install_bundle() {
    local bundle="$1" folder="$2" format="$3"
    mkdir -p "$folder"
    rm -rf "${folder:?}/$(basename "$bundle")"
    cp -R "$bundle" "$folder/"
    echo "Installed the $format: $folder/$(basename "$bundle")"
}
install_bundle "$artefacts/VST3/Morvelle Analog Console.vst3" "$HOME/.vst3" VST3
install_bundle "$artefacts/LV2/Morvelle Analog Console.lv2" "$HOME/.lv2" LV2

build/release/tools/render/morvelle-render --plugin "$HOME/.vst3/Morvelle Analog Console.vst3" \
    --demo build/morvelle-demo.wav --force
