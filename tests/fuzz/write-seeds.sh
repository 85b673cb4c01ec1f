#!/usr/bin/env bash
# Writes seeds-vst3/ and seeds-lv2/: the states the built bundles save (default and
# changed), which the fuzzers write themselves, and from those the hostile cases that
# the framework's VST3 trailer and LV2 StateString reading trust.
# Usage: tests/fuzz/write-seeds.sh [BUILD_DIR]   (the sanitize build, fuzzers built)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/sanitize}"

for face in vst3 lv2; do
    mkdir -p "$here/seeds-$face"
    MORVELLE_SAVE_SEEDS="$here/seeds-$face" "$build/tests/fuzz/morvelle_${face}_state_fuzzer" -runs=0 >/dev/null 2>&1
done

python3 - "$here" <<'PY'
import pathlib, struct, sys

here = pathlib.Path(sys.argv[1])

# The VST3 trailer: our block, 8 zero bytes, the private block, its size (LE uint64),
# then "JUCEPrivateData". The framework subtracts the size unchecked.
vst3 = here / "seeds-vst3"
saved = (vst3 / "saved-changed.state").read_bytes()
magic = b"JUCEPrivateData"
assert saved.endswith(magic)
size_at = len(saved) - len(magic) - 8
def with_trailer_size(size):
    return saved[:size_at] + struct.pack("<Q", size) + magic
private = struct.unpack("<Q", saved[size_at:size_at + 8])[0]
for name, size in {
    "trailer-size-4-gib-less-4096": 2**32 - 4096,
    "trailer-size-2-gib": 2**31,
    "trailer-size-2-pow-63-less-65536": 2**63 - 65536,
    "trailer-size-100-past-private-block": private + 100,
    "trailer-size-whole-state": size_at,          # the private block would start at the state's first byte
    "trailer-size-one-past-state": size_at + 1,   # ... one byte before it
}.items():
    (vst3 / f"{name}.state").write_bytes(with_trailer_size(size))

# LV2 inputs: a selector byte (0 plain, 1 without NUL, 2 with :Program, 3 with a malformed
# :Program, 4 typed atom:Chunk), then the StateString's text.
lv2 = here / "seeds-lv2"
honest = (lv2 / "saved-changed.state").read_bytes()[1:]
for name, text in {
    "size-negative": b"-5.AAAA",
    "size-4000000000": b"4000000000.AAAA",
    "size-999999999999": b"999999999999.AAAA",
    "size-of-30-digits": b"9" * 30 + b".AAAA",
    "size-2000000000": b"2000000000.AAAA",
    "no-dot": b"AAAAAAAA",
    "empty": b"",
}.items():
    (lv2 / f"{name}.state").write_bytes(b"\0" + text)
for name, selector in {"without-nul": 1, "with-program": 2, "with-malformed-program": 3, "as-chunk": 4}.items():
    (lv2 / f"saved-changed-{name}.state").write_bytes(bytes([selector]) + honest)
PY
echo "seeds written to $here/seeds-vst3 and $here/seeds-lv2"
