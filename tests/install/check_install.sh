#!/usr/bin/env bash
# cmake --install of the build into a folder of its own (--prefix) and through DESTDIR:
# the tree holds exactly the installed files, the bundles as built; lilv finds the LV2
# there through LV2_PATH, JUCE's VST3 hosting loads the VST3 from there, the installed
# morvelle-render finds it by itself, and the manual page renders and lists every option
# of --help. Usage: check_install.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
BUILD="$1" SCRATCH="$2"
source "$(dirname "$0")/common.sh"

prefix="$SCRATCH/prefix"
cmake --install "$BUILD" --prefix "$prefix" >"$SCRATCH/install.log"
check_file_list "$prefix" "cmake --install --prefix"
check_identical_to_build "$prefix" "cmake --install --prefix"

# DESTDIR stages the tree below it, for the prefix given.
DESTDIR="$SCRATCH/staged" cmake --install "$BUILD" --prefix /opt/morvelle >"$SCRATCH/install-destdir.log"
check_file_list "$SCRATCH/staged/opt/morvelle" "DESTDIR=... cmake --install --prefix /opt/morvelle"

# lilv, with LV2_PATH naming the installed folder alone, finds the plug-in there.
lv2_info="$(LV2_PATH="$prefix/lib/lv2" lv2info "$lv2_uri" 2>&1)" || true
if grep -qF "Binary:" <<<"$lv2_info" && grep -qF "file://$prefix/lib/lv2/Morvelle%20Analog%20Console.lv2/" <<<"$lv2_info"; then
    pass "lilv finds $lv2_uri in the installed lib/lv2"
else
    fail "lilv does not find the plug-in in $prefix/lib/lv2:"$'\n'"$lv2_info"
fi

# JUCE's VST3 hosting (morvelle-render of the build, told where) loads the installed VST3.
if "$built_render" --plugin "$prefix/lib/vst3/Morvelle Analog Console.vst3" --list-parameters \
    >"$SCRATCH/parameters.txt" 2>&1 && grep -q '^drive' "$SCRATCH/parameters.txt"; then
    pass "JUCE's VST3 hosting loads the installed VST3 and lists its parameters"
else
    fail "the installed VST3 does not load: $(cat "$SCRATCH/parameters.txt")"
fi

check_installed_render "$prefix" "cmake --install --prefix"
check_installed_render "$SCRATCH/staged/opt/morvelle" "DESTDIR install"

# The manual page renders, for this version, and names every option that --help names.
page="$(MANWIDTH=200 man --no-hyphenation --no-justification -l "$prefix/share/man/man1/morvelle-render.1.gz" 2>"$SCRATCH/man.stderr" \
    | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g')" || true
version="$("$built_render" --version)"
missing=()
for option in $("$built_render" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$page" || missing+=("$option")
done
if [[ -z "$page" || -s "$SCRATCH/man.stderr" ]]; then
    fail "man -l does not render the page: $(cat "$SCRATCH/man.stderr")"
elif ! grep -q "^morvelle-render ${version#morvelle-render }" <<<"$page"; then
    fail "the manual page is not that of $version"
elif [[ ${#missing[@]} -ne 0 ]]; then
    fail "the manual page lacks options that --help names: ${missing[*]}"
else
    pass "man -l renders the page of $version, with every option of --help"
fi

finish
