#!/usr/bin/env bash
# Instructions per processBlock call, counted by callgrind, at every oversampling setting,
# 64 and 512 samples, settled, automated and with the aligned mix on, on the SSE2 and AVX2
# paths (valgrind has no AVX-512). Deterministic, so two builds can be compared to the instruction:
#   scripts/count-instructions.sh [build folder] [calls]
set -euo pipefail

build="${1:-build/release}"
calls="${2:-200}"
probe="$build/bench/morvelle-instruction-probe"
[[ -x "$probe" ]] || { echo "no $probe: build the release preset first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/setup.sh)" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

printf '%-6s %-10s %-5s %-9s %14s\n' simd oversample block mode "instr/call"
for simd in avx2 sse2; do
    for mode in settled automated aligned; do
        for block in 64 512; do
            for oversample in 0 1 2 3 4; do
                file="$out/cg.$simd.$mode.$block.$oversample"
                MORVELLE_SIMD=$simd valgrind --tool=callgrind --callgrind-out-file="$file" \
                    --collect-atstart=no --toggle-collect='*measuredCalls*' \
                    "$probe" "$oversample" "$block" "$calls" "$mode" >/dev/null 2>&1
                # processBlock's inclusive count: the parameter changes of "automated" stay out.
                total=$(callgrind_annotate --inclusive=yes "$file" 2>/dev/null |
                    awk '/TalvoriAudioProcessor::processBlock\(juce::AudioBuffer<float>&/ { gsub(",", "", $1); print $1; exit }')
                printf '%-6s %-10s %-5s %-9s %14d\n' "$simd" "$oversample" "$block" "$mode" $((total / calls))
            done
        done
    done
done
