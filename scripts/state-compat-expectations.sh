#!/usr/bin/env bash
# Records what a build of COMMIT gives for each block of the state corpus
# (tests/state-compat/blocks), restored through JUCE's VST3 hosting as a host restores a
# project, and writes it to OUT. The default is the previous release, whose results the
# tests hold today's build to:
#
#   bash scripts/state-compat-expectations.sh [COMMIT [OUT]]
#
# COMMIT's plug-in is built from an export of that commit in build/state-compat/.
set -euo pipefail
cd "$(dirname "$0")/.."

commit="${1:-35d6c5b}"
out="${2:-tests/state-compat/previous-release.tsv}"

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros

revision="$(git rev-parse --short "$commit")"
folder="build/state-compat/$revision"
if [ ! -f "$folder/source/CMakeLists.txt" ]; then
    mkdir -p "$folder/source"
    git archive "$revision" | tar -x -C "$folder/source"
fi
cmake -S "$folder/source" -B "$folder/build" -DCMAKE_BUILD_TYPE=Release -DMORVELLE_BUILD_TESTS=OFF \
    -DMORVELLE_BUILD_BENCH=OFF -DMORVELLE_BUILD_TOOLS=OFF -DMORVELLE_COPY_PLUGIN=OFF >/dev/null
cmake --build "$folder/build" --target MorvelleAnalogConsole_VST3 -j2

cmake --preset release >/dev/null
cmake --build --preset release --target morvelle_state_probe

bundle="$(find "$folder/build" -type d -name 'Morvelle Analog Console.vst3' | head -n 1)"
{
    echo "# What a build of $revision ($(git log -1 --format=%cs "$revision")) gives for each block, restored through"
    echo "# JUCE's VST3 hosting after a marker state: block, loaded or refused, parameter values"
    echo "# (normalised), the text it writes back. Made by scripts/state-compat-expectations.sh $revision."
    build/release/tests/host/morvelle_state_probe "$bundle" tests/state-compat/blocks
} > "$out.new"
mv "$out.new" "$out"
echo "Wrote $out"
