#!/usr/bin/env bash
# Builds and runs every test: the sanitizer builds with our VST3 host and a bounded fuzzing
# run of the state restore, then the Release suite (in-process, through VST3 and LV2 hosts, the
# editor under Xvfb and the render tool), then the arm64 build's suites under qemu, then the
# plug-in validators on the VST3. Each build first checks that all our sources compile with
# the float rules (float-rules).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# A fresh clone in a new folder still hits the cache: paths below the project are hashed
# relative to it, and the -g builds (sanitize, tsan) leave the working directory out of
# the hash. ccache 4 refuses CCACHE_HASHDIR=false; CCACHE_NOHASHDIR is hash_dir = false.
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Nothing the tests run (GLib's settings under Xvfb, the validators, JUCE) writes outside
# build/: they get a home and a temporary folder of their own. ccache keeps its cache.
export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
export HOME="$PWD/build/test-home" TMPDIR="$PWD/build/test-home/tmp"
mkdir -p "$TMPDIR"
fuzz_seconds="${MORVELLE_FUZZ_SECONDS:-60}"

echo "== AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize
ctest --preset sanitize -R '^float-rules$'
cmake --build --preset sanitize --target morvelle_unit_tests morvelle_editor_tests morvelle_state_fuzzer \
    morvelle_vst3_conformance
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build/sanitize/tests/unit/morvelle_unit_tests --gtest_brief=1
xvfb-run -a build/sanitize/tests/editor/morvelle_editor_tests --gtest_brief=1
# Our own VST3 host on the sanitized bundle, as hosts call it and get it wrong.
xvfb-run -a build/sanitize/tests/vst3/morvelle_vst3_conformance --gtest_brief=1

# The restore in-process, then the built bundles' state as VST3 and LV2 hosts hand it over,
# each from its seeds for a third of the time; what they find is saved in build/sanitize.
echo "== Fuzzing the state restore, in-process and through both bundles, for ${fuzz_seconds} s in all"
cmake --build --preset sanitize --target morvelle_vst3_state_fuzzer morvelle_lv2_state_fuzzer
fuzz() # FUZZER SEEDS CORPUS SECONDS
{
    mkdir -p "build/sanitize/$3"
    cp "tests/fuzz/$2"/* "build/sanitize/$3"/
    build/sanitize/tests/fuzz/"$1" "build/sanitize/$3" -max_total_time="$4" -max_len=65536 -timeout=10 \
        -rss_limit_mb=4096 -malloc_limit_mb=64 -artifact_prefix="build/sanitize/$1-" -print_final_stats=1 2>&1 | tail -n 40
}
# libFuzzer reads a time of 0 as no limit: each gets at least a second.
share=$(( fuzz_seconds >= 3 ? fuzz_seconds / 3 : 1 ))
first=$(( fuzz_seconds - 2 * share > 0 ? fuzz_seconds - 2 * share : 1 ))
fuzz morvelle_state_fuzzer seeds state-corpus "$first"
fuzz morvelle_vst3_state_fuzzer seeds-vst3 vst3-state-corpus "$share"
fuzz morvelle_lv2_state_fuzzer seeds-lv2 lv2-state-corpus "$share"

echo "== ThreadSanitizer"
cmake --preset tsan
ctest --preset tsan -R '^float-rules$'
cmake --build --preset tsan --target morvelle_unit_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/unit/morvelle_unit_tests --gtest_brief=1

# The console's threads: morvelle-render and the VST3 module it loads, both under ThreadSanitizer.
echo "== ThreadSanitizer: morvelle-render --console --jobs 2 and 3 with --mix and --response"
cmake --build --preset tsan --target morvelle-render MorvelleAnalogConsole_VST3
bash scripts/tsan-console.sh build/tsan

echo "== Release build and tests (in-process, through VST3 and LV2 hosts, editor, render tool)"
cmake --preset release
cmake --build --preset release
ctest --preset release

# The same sources cross-built for arm64, their suites run under qemu, and their renders
# held against the Release build's byte for byte. On an arm64 machine the Release run
# above is already the arm64 one.
if [[ "$(dpkg --print-architecture)" == amd64 ]]; then
    echo "== arm64: cross-built, run under qemu, renders against x86-64's"
    bash scripts/test-arm64.sh
fi

echo "== Plug-in validators (vst3-validator, pluginval)"
bash scripts/validate.sh
