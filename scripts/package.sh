#!/usr/bin/env bash
# Makes the Debian package and a .tar.gz of the same tree from the Release build, in
# build/release/packages/: morvelle-analog-console_VERSION_ARCH.deb and .tar.gz. It builds
# only what they hold, reusing whatever is built already. Install the package with
#   sudo apt install ./build/release/packages/morvelle-analog-console_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD"

cmake --preset release
cmake --build --preset release --target morvelle-installed-files
(cd build/release && cpack)
echo "Packages in build/release/packages:"
ls -1 build/release/packages/*.deb build/release/packages/*.tar.gz
