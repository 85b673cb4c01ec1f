#!/usr/bin/env bash
# The cross-architecture null test: the same renders made by this machine's build and by
# the cross build (run through its emulator) must be the same bytes. It renders the demo
# (at 4x, 16x, and 8x half wet with the aligned mix), and consoles of stems whose tails
# decay through the subnormals to zero, at 4x and 16x.
# Usage: null_test.sh NATIVE_RENDER FOREIGN_RENDER FOREIGN_BUNDLE STEM_WRITER SCRATCH EMULATOR...
#   NATIVE_RENDER  morvelle-render of this machine's build (it loads the bundle built with it)
#   FOREIGN_*      the cross build's morvelle-render and VST3 bundle; STEM_WRITER its stem writer
#   EMULATOR...    what runs the cross build's programs here (qemu-aarch64-static -L /)
set -euo pipefail
native="$1" foreign="$2" foreign_bundle="$3" stem_writer="$4" scratch="$5"
shift 5
emulator=("$@")

[[ -x "$native" ]] || { echo "FAIL: no native morvelle-render at $native (build the release preset first)" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch/stems"
"${emulator[@]}" "$stem_writer" "$scratch/stems"
stems=("$scratch"/stems/tail*.wav)

# Noise is 0: its generator is seeded afresh for every instance.
render_all() # OUT RENDER...
{
    local out="$1"
    shift
    mkdir -p "$out"
    "$@" --set noise=0 --set oversample=4x --set type=N --set drive=7 --set mix=70 --demo "$out/demo-4x.wav"
    "$@" --set noise=0 --set oversample=16x --set type=W --set drive=9 --demo "$out/demo-16x.wav"
    "$@" --set noise=0 --set oversample=8x --set type=S --set drive=8 --set mix=50 --aligned-mix --demo "$out/demo-8x-aligned.wav"
    "$@" --console --out-dir "$out/console-4x" --mix "$out/console-4x/mix.wav" --set noise=0 \
        --set oversample=4x --set type=A --set drive=6 --first-pair "5 | 6" "${stems[@]}"
    "$@" --console --out-dir "$out/console-16x" --mix "$out/console-16x/mix.wav" --set noise=0 \
        --set oversample=16x --set type=T --set drive=10 --set output=-6 "${stems[@]}"
}

render_all "$scratch/native" "$native" --no-progress >/dev/null
render_all "$scratch/foreign" "${emulator[@]}" "$foreign" --plugin "$foreign_bundle" --no-progress >/dev/null

status=0
count=0
while IFS= read -r file; do
    count=$((count + 1))
    if cmp -s "$scratch/native/$file" "$scratch/foreign/$file"; then
        echo "same bytes: $file $(sha256sum <"$scratch/native/$file" | cut -c1-16)"
    else
        echo "FAIL: $file differs in $(cmp -l "$scratch/native/$file" "$scratch/foreign/$file" | wc -l) bytes" >&2
        status=1
    fi
done < <(cd "$scratch/native" && find . -type f -name '*.wav' | sed 's|^\./||' | LC_ALL=C sort)

[[ $count -eq 13 ]] || { echo "FAIL: expected 13 renders, made $count" >&2; status=1; }
[[ -z "$(cd "$scratch/foreign" && find . -type f -name '*.wav' | sed 's|^\./||' | LC_ALL=C sort \
    | comm -13 <(cd "$scratch/native" && find . -type f -name '*.wav' | sed 's|^\./||' | LC_ALL=C sort) -)" ]] \
    || { echo "FAIL: the cross build wrote renders the native one did not" >&2; status=1; }
exit $status
