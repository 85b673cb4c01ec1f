#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Does nothing when
# everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source            # JUCE 7 and the libraries it builds against
    libgtest-dev libbenchmark-dev  # tests and benchmarks
    clang libclang-rt-dev          # sanitizer builds and the libFuzzer target
    xvfb xauth fonts-dejavu-core   # editor tests without a display, with a font to draw text in
    libexpat1-dev                  # checks restored state text (linked statically)
    lilv-utils liblilv-dev lv2-dev libsndfile1-dev  # the LV2 tests: lilv's tools and a host on its C API
    sordi ardour                   # lv2_validate's Turtle checker, and a DAW for host-level tests
    help2man man-db                # morvelle-render's manual page, made from its --help, and man to read it
    dpkg-dev file lintian          # the Debian package: its library dependencies, and Debian's checker
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
