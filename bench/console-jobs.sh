#!/usr/bin/env bash
# How much --jobs speeds up a console render, and what it costs in memory: 8 stems of
# 60 s at 48 kHz stereo rendered with --jobs 1 and --jobs 2, with and without --mix, each
# run timed whole (wall clock and peak resident memory). Usage: bench/console-jobs.sh [RENDER_TOOL] [-- EXTRA ARGS]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tool="$root/build/release/tools/render/morvelle-render"
if [[ $# -gt 0 && "$1" != "--" ]]; then
    tool="$1"
    shift
fi
[[ "${1:-}" == "--" ]] && shift
extra=("$@")
runs="${RUNS:-9}"

[[ -x "$tool" ]] || { echo "no morvelle-render at $tool (build it first)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Eight different stems: one second of noise and tones each, repeated to a minute.
python3 - "$work" <<'PY'
import math, random, struct, sys, wave
folder = sys.argv[1]
for stem in range(8):
    rng = random.Random(stem)
    second = bytearray()
    for n in range(48000):
        for side in range(2):
            v = 0.25 * math.sin(2 * math.pi * (60 + 40 * stem + 7 * side) * n / 48000) + 0.1 * (rng.random() * 2 - 1)
            second += struct.pack('<f', v)
    with open(f"{folder}/stem{stem}.wav", "wb") as f:
        data = bytes(second) * 60
        fmt = struct.pack('<HHIIHH', 3, 2, 48000, 48000 * 8, 8, 32)
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data)
PY

stems=("$work"/stem*.wav)

measure() # jobs [--mix] stems... -> "seconds kilobytes"
{
    local jobs="$1" mix=()
    shift
    if [[ "$1" == "--mix" ]]; then
        mix=(--mix "$work/out/mix.wav")
        shift
    fi
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$tool" --console --out-dir "$work/out" "${mix[@]}" \
        --jobs "$jobs" --no-progress "${extra[@]}" "$@" >/dev/null
    cat "$work/time"
}

# Runs of --jobs 1 and --jobs 2 take turns, so that a change in the machine's load
# falls on both, and each gets the median of its runs: the two cores of a small machine
# need not be equally fast, and a run on one core lands on either, so the best run alone
# would flatter --jobs 1.
for ((run = 0; run < runs; ++run)); do
    measure 1 --mix "${stems[@]}" >>"$work/one"
    measure 2 --mix "${stems[@]}" >>"$work/two"
    measure 1 "${stems[@]}" >>"$work/one-unmixed"
    measure 2 "${stems[@]}" >>"$work/two-unmixed"
    measure 2 --mix "${stems[@]:0:2}" >>"$work/small"
done

median() { sort -n "$work/$1" | sed -n "$(((runs + 1) / 2))p"; }

printf '8 stems x 60 s, 48 kHz stereo%s (median of %d runs)\n' "${extra[*]:+, ${extra[*]}}" "$runs"
awk -v one="$(median one)" -v two="$(median two)" -v oneUnmixed="$(median one-unmixed)" \
    -v twoUnmixed="$(median two-unmixed)" -v small="$(median small)" 'BEGIN {
    split(one, a, " "); split(two, b, " "); split(oneUnmixed, c, " "); split(twoUnmixed, d, " "); split(small, e, " ")
    printf "  with --mix:    --jobs 1 %5.2f s, --jobs 2 %5.2f s: %.2fx   peak memory %.1f / %.1f MiB\n", \
        a[1], b[1], a[1] / b[1], a[2] / 1024, b[2] / 1024
    printf "  without --mix: --jobs 1 %5.2f s, --jobs 2 %5.2f s: %.2fx   peak memory %.1f / %.1f MiB\n", \
        c[1], d[1], c[1] / d[1], c[2] / 1024, d[2] / 1024
    printf "  2 stems with --mix, --jobs 2: peak memory %.1f MiB (memory follows the workers, not the stems)\n", \
        e[2] / 1024
}'
