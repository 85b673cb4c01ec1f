#!/usr/bin/env bash
# Builds the plug-in in Release, installs "Morvelle Analog Console.vst3" into ~/.vst3,
# and renders the demo through the installed bundle with morvelle-render.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD"

cmake --preset release
cmake --build --preset release --target MorvelleAnalogConsole_VST3 morvelle-render

echo "Installed: $HOME/.vst3/Morvelle Analog Console.vst3"
build/release/tools/render/morvelle-render --plugin "$HOME/.vst3/Morvelle Analog Console.vst3" \
    --demo build/morvelle-demo.wav --force
