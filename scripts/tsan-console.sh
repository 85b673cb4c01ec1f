#!/usr/bin/env bash
# The console's threads under ThreadSanitizer: morvelle-render and the VST3 module it
# loads, both built by the tsan preset, render a handful of short stems with --console
# --jobs 2 and --jobs 3, --mix and --response. Any race reported fails the run, and so
# do mixes that differ between the two. Usage: scripts/tsan-console.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/tsan}"
tool="$build/tools/render/morvelle-render"
bundle="$build/source/MorvelleAnalogConsole_artefacts/RelWithDebInfo/VST3/Morvelle Analog Console.vst3"

[[ -x "$tool" ]] || { echo "no morvelle-render at $tool (build it with the tsan preset first)" >&2; exit 2; }
[[ -d "$bundle" ]] || { echo "no VST3 bundle at $bundle (build it with the tsan preset first)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Five stems of 0.3 to 1.5 s at 48 kHz, stereo and mono, of different lengths so that the
# workers finish at different times and take the next stem while others still render.
python3 - "$work" <<'PY'
import math, random, struct, sys
folder = sys.argv[1]
for stem, (seconds, channels) in enumerate([(1.5, 2), (1.0, 1), (0.8, 2), (0.5, 2), (0.3, 1)]):
    rng = random.Random(stem)
    frames = int(48000 * seconds)
    data = bytearray()
    for n in range(frames):
        for side in range(channels):
            v = 0.3 * math.sin(2 * math.pi * (80 + 50 * stem + 9 * side) * n / 48000) + 0.05 * (rng.random() * 2 - 1)
            data += struct.pack('<h', int(v * 32767))
    fmt = struct.pack('<HHIIHH', 1, channels, 48000, 48000 * 2 * channels, 2 * channels, 16)
    with open(f"{folder}/stem{stem}.wav", "wb") as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data)
PY

stems=("$work"/stem*.wav)
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

for jobs in 2 3; do
    out="$work/jobs$jobs"
    status=0
    "$tool" --plugin "$bundle" --console --jobs "$jobs" --out-dir "$out" --mix "$out/mix.wav" \
        --response "$out/response.csv" --set drive=6 --set oversample=2x --no-progress "${stems[@]}" \
        >"$work/stdout" 2>"$work/stderr" || status=$?

    if [[ $status -ne 0 ]] || grep -q "ThreadSanitizer" "$work/stderr"; then
        echo "--console --jobs $jobs under ThreadSanitizer failed (exit status $status):" >&2
        cat "$work/stderr" >&2
        exit 1
    fi

    if [[ $(grep -c '^Wrote .*\.wav: ' "$work/stdout") -ne ${#stems[@]} ]] || ! grep -q '^Mix written to ' "$work/stdout" \
        || ! grep -q '^Wrote the response ' "$work/stdout"; then
        echo "--console --jobs $jobs did not report every stem, the mix and the response:" >&2
        cat "$work/stdout" >&2
        exit 1
    fi

    echo "--jobs $jobs: no race reported; ${#stems[@]} stems, the mix and the response written"
done

for name in mix.wav response.csv $(cd "$work/jobs2" && ls stem*.wav); do
    cmp -s "$work/jobs2/$name" "$work/jobs3/$name" || { echo "$name differs between --jobs 2 and 3" >&2; exit 1; }
done
echo "--jobs 2 and 3 wrote the same files"
