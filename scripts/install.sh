#!/usr/bin/env bash
# Builds the plug-in in Release, installs "Morvelle Analog Console.vst3" into ~/.vst3 and
# "Morvelle Analog Console.lv2" into ~/.lv2, and renders the demo through the installed
# VST3 with morvelle-render.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD"

cmake --preset release
cmake --build --preset release --target MorvelleAnalogConsole_VST3 MorvelleAnalogConsole_LV2 morvelle-render

echo "Installed the VST3: $HOME/.vst3/Morvelle Analog Console.vst3"
echo "Installed the LV2:  $HOME/.lv2/Morvelle Analog Console.lv2"
build/release/tools/render/morvelle-render --plugin "$HOME/.vst3/Morvelle Analog Console.vst3" \
    --demo build/morvelle-demo.wav --force
