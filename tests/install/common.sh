# Shared by the install tests: the build's own files, and checks that an installed tree
# holds exactly them. Sourced with BUILD (the build folder) and SCRATCH (a folder inside
# it) set, and the array `emulator` naming what runs a cross build's programs here (or
# unset); everything the tests and the tools they run write goes below SCRATCH.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
artefacts="$BUILD/source/MorvelleAnalogConsole_artefacts/Release"
built_vst3="$artefacts/VST3/Morvelle Analog Console.vst3"
built_lv2="$artefacts/LV2/Morvelle Analog Console.lv2"
built_render="$BUILD/tools/render/morvelle-render"
lv2_uri="https://morvelle.audio/plugins/analog-console"

emulator=("${emulator[@]}")
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/home" "$SCRATCH/tmp"
# No tool may write to the user's home or the system's temporary folder.
export HOME="$SCRATCH/home" TMPDIR="$SCRATCH/tmp"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The files (not folders) below $1, one a line, sorted, relative to $1.
files_below() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

# The prefix $1 holds exactly the files that an install puts there; ARCH-linux in the list
# stands for the VST3 bundle's folder of the architecture built for.
check_file_list() {
    local prefix="$1" what="$2" difference vst3_folder
    vst3_folder="$(basename "$(find "$built_vst3/Contents" -mindepth 1 -maxdepth 1 -name '*-linux')")"
    if difference="$(diff <(sed "s|/ARCH-linux/|/$vst3_folder/|" "$here/installed-files.txt" | LC_ALL=C sort) \
        <(files_below "$prefix"))"; then
        pass "$what holds exactly the files of installed-files.txt"
    else
        fail "$what: files differ from installed-files.txt (< missing, > unexpected):"$'\n'"$difference"
    fi
}

# The bundles and morvelle-render below the prefix $1 are byte for byte the build's.
check_identical_to_build() {
    local prefix="$1" what="$2"
    diff -r "$built_vst3" "$prefix/lib/vst3/Morvelle Analog Console.vst3" >/dev/null \
        && diff -r "$built_lv2" "$prefix/lib/lv2/Morvelle Analog Console.lv2" >/dev/null \
        && cmp -s "$built_render" "$prefix/bin/morvelle-render" \
        && pass "$what: both bundles and morvelle-render are byte-identical to the build's" \
        || fail "$what: a bundle or morvelle-render differs from the build's"
}

# The morvelle-render below the prefix $1, given no --plugin, renders the demo exactly as
# the build's renders it. It cannot reach the build's bundle (it only loads the one
# beside it, or ~/.vst3, and HOME is empty), so it renders through the installed VST3.
check_installed_render() {
    local prefix="$1" what="$2" out
    out="$SCRATCH/$(echo "$what" | tr -c 'a-z0-9\n' '-')"
    mkdir -p "$out"
    [[ -f "$SCRATCH/built-demo.wav" ]] || "${emulator[@]}" "$built_render" --no-progress --demo "$SCRATCH/built-demo.wav" >/dev/null
    if ! "${emulator[@]}" "$prefix/bin/morvelle-render" --no-progress --demo "$out/demo.wav" >"$out/stdout" 2>"$out/stderr"; then
        fail "$what: morvelle-render --demo without --plugin failed: $(cat "$out/stderr")"
    elif cmp -s "$SCRATCH/built-demo.wav" "$out/demo.wav"; then
        pass "$what: morvelle-render renders the demo through the installed VST3, bit-identical to the build's"
    else
        fail "$what: the installed morvelle-render's demo differs from the build's"
    fi
}

finish() {
    if [[ $failures -ne 0 ]]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    if [[ -n "$(ls -A "$SCRATCH/home")" ]]; then
        echo "FAIL: something wrote to HOME: $(ls -A "$SCRATCH/home")" >&2
        exit 1
    fi
    echo "all checks passed"
}
