#!/usr/bin/env bash
# Builds the plug-in in Release and installs "Morvelle Analog Console.vst3" into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD"

cmake --preset release
cmake --build --preset release --target MorvelleAnalogConsole_VST3

echo "Installed: $HOME/.vst3/Morvelle Analog Console.vst3"
