#!/usr/bin/env bash
# The Debian package and the archive that CPack makes from the build (no rebuild): the
# package's name, version, architecture and the libraries it depends on; it holds exactly
# the installed files below /usr, its bundles byte-identical to the build's; the archive
# holds the same tree and runs where it is unpacked; dpkg installs and removes it cleanly;
# lintian reports no error. A cross build's package is checked as well, its programs run
# through the emulator.
# Usage: check_package.sh BUILD_DIR SCRATCH_DIR VERSION ARCHITECTURE [EMULATOR...]
set -euo pipefail
BUILD="$1" SCRATCH="$2" version="$3" architecture="$4"
emulator=("${@:5}")
source "$(dirname "$0")/common.sh"

name="morvelle-analog-console_${version}_${architecture}"
(cd "$BUILD" && cpack -B "$SCRATCH/packages") >"$SCRATCH/cpack.log" 2>&1 \
    || { cat "$SCRATCH/cpack.log" >&2; exit 1; }
deb="$SCRATCH/packages/$name.deb"
archive="$SCRATCH/packages/$name.tar.gz"
[[ -f "$deb" && -f "$archive" ]] || { echo "FAIL: cpack made no $name.deb and .tar.gz" >&2; exit 1; }

# The control fields, and the run-time libraries that dpkg-shlibdeps found in the binaries.
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == morvelle-analog-console ]] || fail "Package is $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version is $(field Version), the project's is $version"
[[ "$(field Architecture)" == "$architecture" ]] || fail "Architecture is $(field Architecture)"
[[ "$(field Section)" == sound && "$(field Priority)" == optional ]] || fail "Section/Priority are $(field Section)/$(field Priority)"
[[ -n "$(field Description)" ]] || fail "no Description"
depends="$(field Depends)"
depended_on="$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")"
for library in libc6 libstdc++6 libgcc-s1 libfreetype6; do
    grep -qxF "$library" <<<"$depended_on" || fail "Depends lacks $library: $depends"
done
grep -q libexpat <<<"$depended_on" && fail "Depends names libexpat, which the binaries carry: $depends"
[[ $failures -eq 0 ]] && pass "control: $name, Depends: $depends"

# Its files: the installed tree below /usr, root's, the bundles as built.
unpacked="$SCRATCH/unpacked"
dpkg-deb --extract "$deb" "$unpacked"
check_file_list "$unpacked/usr" "the package's /usr"
check_identical_to_build "$unpacked/usr" "the package"
if dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner | awk '$2 != "0/0"' | grep -q .; then
    fail "the package holds files not owned by root"
fi

# Installed and removed by dpkg in a root of its own: every file goes in, and away again.
root="$SCRATCH/dpkg-root"
if [[ $(id -u) -eq 0 ]]; then
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
    touch "$root/var/lib/dpkg/status"
    # The private root knows only this machine's architecture unless told of the package's.
    [[ "$architecture" == "$(dpkg --print-architecture)" ]] || echo "$architecture" >"$root/var/lib/dpkg/arch"
    run_dpkg() { dpkg --root="$root" --log="$root/var/log/dpkg.log" "$@" >>"$SCRATCH/dpkg.log" 2>&1; }
    if ! run_dpkg --force-depends --install "$deb"; then
        fail "dpkg cannot install the package: $(cat "$SCRATCH/dpkg.log")"
    else
        check_file_list "$root/usr" "the package installed by dpkg"
        run_dpkg --purge morvelle-analog-console || fail "dpkg cannot remove the package: $(cat "$SCRATCH/dpkg.log")"
        left="$(cd "$root" && find . -path ./var -prune -o ! -name . -print)"
        [[ -z "$left" ]] && pass "dpkg removes every file and folder it installed" || fail "left after removal: $left"
    fi
else
    echo "skipped: installing with dpkg in a root of its own needs root"
fi

# The archive: the same tree below one folder, and it runs from wherever it is unpacked.
if diff <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; s|/$||' | grep . | LC_ALL=C sort) \
    <(tar -tzf "$archive" | sed "s|^$name/||; s|/$||" | grep -v "^$name\$" | grep . | LC_ALL=C sort) >/dev/null; then
    pass "the archive holds the package's tree below $name/"
else
    fail "the archive's tree differs from the package's"
fi
mkdir -p "$SCRATCH/archive"
tar -xzf "$archive" -C "$SCRATCH/archive"
check_installed_render "$SCRATCH/archive/$name/usr" "the unpacked archive"

# Debian's package checker: no error (its warnings and notes are printed).
if lintian --fail-on error "$deb" >"$SCRATCH/lintian.log" 2>&1; then
    pass "lintian reports no error$(grep -q '^W:' "$SCRATCH/lintian.log" && echo ", warnings:" || true)"
    grep '^[WI]:' "$SCRATCH/lintian.log" || true
else
    fail "lintian reports errors:"$'\n'"$(cat "$SCRATCH/lintian.log")"
fi

finish
