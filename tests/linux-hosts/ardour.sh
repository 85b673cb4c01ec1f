#!/usr/bin/env bash
# Runs tests/linux-hosts/ardour_session.lua in a headless Ardour (ardour7-lua) that sees only the
# built plug-ins, with a private home so that no user configuration leaks in.
#   ardour.sh LV2_FOLDER VST3_FOLDER create|announcing|damaged-vst3|damaged-lv2|reopen [FIXTURE]
#   ardour.sh LV2_FOLDER VST3_FOLDER fixture OUTPUT_FOLDER   (makes a fixture session)
# Exits 77 (a skip) when Ardour is not installed.
set -euo pipefail

if ! command -v ardour7-lua > /dev/null; then
    echo "ardour7-lua is not installed: the Ardour tests are skipped (scripts/setup.sh installs it)"
    exit 77
fi

lv2_folder="$(realpath "$1")" vst3_folder="$(realpath "$2")" step=$3
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/morvelle-ardour-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Ardour hides its dummy audio backend unless told otherwise; the test signal is a
# Lua DSP script that Ardour finds in its configuration folder.
mkdir -p "$work/home/.config/ardour7/scripts"
cat > "$work/home/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
cp "$here/ardour_test_signal.lua" "$work/home/.config/ardour7/scripts/"

# Ardour knows a VST3 plug-in from its scanner's cache, which a user's Ardour fills
# through "Re-scan Plugins".
scanner=/usr/lib/ardour7/ardour-vst3-scanner
HOME="$work/home" LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -q "$vst3_folder"/*.vst3

session="$work/session"
case "$step" in
    create|announcing|damaged-vst3|damaged-lv2) ;;
    fixture) export MORVELLE_FIXTURE=$4 ;;
    reopen) cp -r "$4" "$session" ;;
    *) echo "unknown step $step" >&2; exit 2 ;;
esac

cd "$work"
HOME="$work/home" LV2_PATH="$lv2_folder" VST3_PATH="$vst3_folder" \
    MORVELLE_SESSION="$session" MORVELLE_STEP="$step" \
    timeout 300 ardour7-lua "$here/ardour_session.lua" > "$work/ardour.log" 2>&1 && status=0 || status=$?

grep -E "^(FAIL|ardour session|Ardour's|after )|Error|error" "$work/ardour.log" || true
if [ "$status" -ne 0 ]; then
    echo "ardour7-lua exited with $status; its output:"
    tail -n 40 "$work/ardour.log"
fi
exit "$status"
