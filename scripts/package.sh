#!/usr/bin/env bash
# Makes the Debian package and a .tar.gz of the same tree from a Release build, for this
# machine's architecture or, cross-built, for arm64:
#   bash scripts/package.sh           build/release/packages/morvelle-analog-console_VERSION_amd64.deb
#   bash scripts/package.sh arm64     build/arm64-release/packages/morvelle-analog-console_VERSION_arm64.deb
# and the .tar.gz beside each. It builds only what they hold, reusing whatever is built
# already. Install the package with
#   sudo apt install ./build/release/packages/morvelle-analog-console_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

native="$(dpkg --print-architecture)"
architecture="${1:-$native}"
case "$architecture" in
    "$native") preset=release ;;
    arm64) preset=arm64-release ;;
    *) echo "usage: $0 [$native|arm64]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
[[ "$preset" == release ]] || bash scripts/setup-arm64.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

cmake --preset "$preset"
cmake --build --preset "$preset" --target morvelle-installed-files
(cd "build/$preset" && cpack)
echo "Packages in build/$preset/packages:"
ls -1 "build/$preset"/packages/*_"$architecture".deb "build/$preset"/packages/*_"$architecture".tar.gz
