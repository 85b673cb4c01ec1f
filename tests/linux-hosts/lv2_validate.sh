#!/usr/bin/env bash
# Validates the LV2 bundle's Turtle files with lv2_validate (Debian's lv2-dev, which
# needs sord_validate from sordi): passes only with no error and no warning.
#   lv2_validate.sh BUNDLE_FOLDER
# Exits 77 (a skip) when the validator is not installed.
set -euo pipefail

if ! command -v lv2_validate > /dev/null || ! command -v sord_validate > /dev/null; then
    echo "lv2_validate or sord_validate is not installed: skipped (scripts/setup.sh installs them)"
    exit 77
fi

# lv2_validate splits its arguments at spaces, and the bundle's name has some.
work="$(mktemp -d "${TMPDIR:-/tmp}/morvelle-lv2-validate-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$1"/*.ttl "$work"/

output="$(lv2_validate "$work"/*.ttl 2>&1)" && status=0 || status=$?
grep -v "^Skipping file" <<< "$output"
if [ "$status" -ne 0 ] || grep -qiE "^(error|warning)" <<< "$output" || ! grep -q "^Found 0 errors" <<< "$output"; then
    echo "lv2_validate found faults in the bundle's Turtle files (exit status $status)"
    exit 1
fi
