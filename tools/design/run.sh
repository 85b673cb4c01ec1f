#!/usr/bin/env bash
# Installs what the design scripts need (Debian's numpy and scipy), then runs one:
#   bash tools/design/run.sh aligned_dry_design.py
set -euo pipefail
cd "$(dirname "$0")"

missing=()
for package in python3-numpy python3-scipy; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

exec /usr/bin/python3 "$@"
