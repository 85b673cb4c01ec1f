#!/usr/bin/env bash
# The arm64 step of the test command (scripts/test.sh runs it after the Release tests):
# cross-builds for arm64 (preset arm64-release), runs its suites through qemu, and holds
# its renders against the Release build's byte for byte (cross-arch-null). Under qemu run:
# the unit suites (the golden renders, the state corpus, NEON against the plain lanes),
# the allocation counter, the editor under Xvfb, the bundles in JUCE's hosting and in a
# host on lilv, the render tool's suites, and the arm64 package's checks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-arm64.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

cmake --preset arm64-release
ctest --preset arm64-release -R '^float-rules$'
# Only what the suites below run: the bench and the other hosts' suites are left unbuilt.
cmake --build --preset arm64-release --target morvelle_unit_tests morvelle_realtime_tests \
    morvelle_editor_tests morvelle_host_tests morvelle_host_editor_tests morvelle_lv2_tests \
    morvelle_render_tests morvelle_response_tests morvelle_tail_stems morvelle-installed-files
ctest --preset arm64-release
