#!/usr/bin/env bash
# Installs what the arm64 cross build (preset arm64-release) needs: the aarch64 cross
# compilers, qemu's user-mode emulator to run the arm64 programs the build and its tests
# run, and the arm64 (:arm64) variants of the -dev packages the amd64 build links.
# scripts/setup.sh never runs this: only those who build for arm64 do. Does nothing when
# everything is already there.
#
# Multi-arch packages install beside the amd64 ones. apt is asked first what it would do,
# and nothing is installed when that would remove a package.
set -euo pipefail

packages=(
    gcc-aarch64-linux-gnu g++-aarch64-linux-gnu   # the cross compilers and their arm64 libc
    qemu-user-static                              # runs arm64 programs: the build's own steps, tests, renders
    # What JUCE's modules compile and link against (see cmake/Juce.cmake)
    libfreetype-dev:arm64 zlib1g-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64
    libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64
    # Xlib and the extensions whose headers juce_gui_basics includes (it opens the
    # libraries at run time); Xtst for the editor tests' pointer
    libx11-dev:arm64 libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64
    libxcursor-dev:arm64 libxrender-dev:arm64 libxcomposite-dev:arm64 libxtst-dev:arm64
    libexpat1-dev:arm64                           # linked statically into the bundles
    libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
    liblilv-dev:arm64 lv2-dev:arm64 libsndfile1-dev:arm64  # the LV2 tests' host
)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to dpkg"
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
    "${sudo_cmd[@]}" apt-get update -qq
fi

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

"${sudo_cmd[@]}" apt-get update -qq
plan=$(LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get install -s --no-install-recommends "${missing[@]}")
if grep -q '^Remv ' <<<"$plan"; then
    echo "Refusing to install: apt would remove these packages:" >&2
    grep '^Remv ' <<<"$plan" >&2
    exit 1
fi
# A multi-arch library must have one version on both architectures: when the archive has
# only a newer one for arm64, its amd64 twin is upgraded with it. Said, not hidden.
upgrades=$(sed -n 's/^Inst \([^ ]*\) \[\([^]]*\)\] (\([^ ]*\) .*/  \1 \2 -> \3/p' <<<"$plan")
if [ -n "$upgrades" ]; then
    echo "Upgrading with them, to the same version as their arm64 twins:"
    echo "$upgrades"
fi

echo "Installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
