#!/usr/bin/env bash
# Runs the two standard plug-in validators on the VST3 bundle (default: the Release
# build's): Steinberg's vst3-validator in extensive mode, and pluginval at strictness 10
# with its editor tests under Xvfb. Each runs only where it is installed (named by its
# variable below, else on PATH); one that is not found is skipped with a note.
# The only finding allowed is the vst3-validator's "has no name" for the single program,
# which is unnamed by design; anything else fails. Full logs go to build/validators/.
#
#   bash scripts/validate.sh [BUNDLE]
#   MORVELLE_VST3_VALIDATOR, MORVELLE_PLUGINVAL   validator paths (else found on PATH)
#   MORVELLE_PLUGINVAL_SEED                       pluginval's random seed (default 0x4d41)
set -euo pipefail

readonly known_error="ERROR: Programlist 000->Program 000: has no name!!!"
readonly known_test="[Scan Programs]"

# Checks a vst3-validator log and its exit status. Passes a clean run, or a run whose
# single failed test is the known one with the known message as the log's only error.
# Prints what is wrong and returns 1 otherwise.
check_vst3_log() {
    local log="$1" status="$2"
    awk -v status="$status" -v known_error="$known_error" -v known_test="$known_test" '
        function problem(text) { problems[++nproblems] = text }
        /^\[/ && !/^\[Succeeded\]$/ && !/^\[XXXXXXX Failed\]$/ { test = $0 }
        /^\[Succeeded\]$/ { ++succeeded }
        /^\[XXXXXXX Failed\]$/ { ++failed; failedtests = failedtests " " test }
        /^Result: [0-9]+ tests passed, [0-9]+ tests failed$/ { ++results; passcount = $2; failcount = $5 }
        $0 == known_error { ++known; if (test != known_test) problem("the known error appears in " test) ; next }
        tolower($0) ~ /^[ \t]*(error|warning)/ { problem("unexpected: " $0) }
        END {
            if (results != 1) problem("expected one \"Result: N tests passed, M tests failed\" line, found " results + 0 \
                                   " (exit status " status ")")
            else {
                if (passcount + failcount != succeeded + failed)
                    problem("the summary counts " passcount + failcount " tests but the log shows " succeeded + failed)
                if (passcount < 1) problem("no test passed")
                if (failcount == 0) {
                    if (known || failed) problem("no failure counted, yet the log shows one")
                    if (status != 0) problem("exit status " status " after a clean run")
                } else if (failcount == 1) {
                    if (known != 1) problem("the one failed test is not \"" known_error "\"")
                    if (failed != 1 || failedtests != " " known_test) problem("failed test(s):" failedtests)
                    if (status != 255) problem("exit status " status " (255 expected with one failed test)")
                } else problem(failcount " tests failed (at most the known one may)")
            }
            for (i = 1; i <= nproblems; ++i) print "  " problems[i]
            exit (nproblems > 0)
        }' "$log"
}

# Checks a pluginval log and its exit status: success, every test that started finished,
# strictness 10, the editor tests ran, and no failure reported.
check_pluginval_log() {
    local log="$1" status="$2"
    awk -v status="$status" '
        function problem(text) { problems[++nproblems] = text }
        /^Starting tests in: / { ++started }
        /^Completed tests in / { ++completed }
        /^Completed tests in pluginval \/ Editor$/ { editor = 1 }
        /^Strictness level: 10$/ { strict = 1 }
        /^!!! |FAILED|^\*\*\* / { problem("reported: " $0) }
        END {
            if (status != 0) problem("exit status " status)
            if (!strict) problem("not run at strictness level 10")
            if (!started || started != completed) problem(started + 0 " test groups started, " completed + 0 " completed")
            if (!editor) problem("the editor tests did not run")
            for (i = 1; i <= nproblems; ++i) print "  " problems[i]
            exit (nproblems > 0)
        }' "$log"
}

# Prints the path of the validator named in variable $1, else of program $2 on PATH.
find_validator() {
    local variable="$1" program="$2"
    if [[ -n "${!variable:-}" ]]; then
        [[ -x "${!variable}" ]] || { echo "$variable=${!variable} is not an executable" >&2; return 2; }
        echo "${!variable}"
    else
        command -v "$program" || true
    fi
}

report_failure() {
    local name="$1" log="$2" problems="$3"
    echo "$name: FAILED"
    echo "$problems"
    echo "-- last lines of $log:"
    tail -n 30 "$log" | sed 's/^/   /'
}

main() {
    local bundle
    bundle="$(realpath -m -- "${1:-$(dirname "$0")/../build/release/source/MorvelleAnalogConsole_artefacts/Release/VST3/Morvelle Analog Console.vst3}")"
    cd "$(dirname "$0")/.."

    local vst3_validator pluginval
    vst3_validator="$(find_validator MORVELLE_VST3_VALIDATOR vst3-validator)"
    pluginval="$(find_validator MORVELLE_PLUGINVAL pluginval)"
    [[ -n "$vst3_validator" ]] || echo "vst3-validator not found (set MORVELLE_VST3_VALIDATOR or put it on PATH): skipped"
    [[ -n "$pluginval" ]] || echo "pluginval not found (set MORVELLE_PLUGINVAL or put it on PATH): skipped"
    [[ -n "$vst3_validator$pluginval" ]] || return 0

    if [[ ! -f "$bundle/Contents/x86_64-linux/Morvelle Analog Console.so" ]]; then
        echo "No built plug-in at $bundle" >&2
        return 2
    fi
    mkdir -p build/validators
    local failures=0 status problems log

    if [[ -n "$vst3_validator" ]]; then
        log=build/validators/vst3-validator.log
        status=0
        "$vst3_validator" -e "$bundle" >"$log" 2>&1 || status=$?
        if problems="$(check_vst3_log "$log" "$status")"; then
            echo "vst3-validator: ok ($(grep -m1 '^Result: ' "$log" | cut -c9-);" \
                "$(grep -qxF "$known_error" "$log" && echo "the failure is the expected unnamed program" \
                                                  || echo "the unnamed-program finding is gone"))"
        else
            report_failure vst3-validator "$log" "$problems"
            failures=$((failures + 1))
        fi
    fi

    if [[ -n "$pluginval" ]]; then
        command -v xvfb-run >/dev/null || { echo "pluginval needs xvfb-run (bash scripts/setup.sh)" >&2; return 2; }
        log=build/validators/pluginval.log
        status=0
        # pluginval also reads its options from the environment; SKIP_GUI_TESTS and the
        # others must not narrow the run.
        env -u SKIP_GUI_TESTS -u DISABLED_TESTS -u SAMPLE_RATES -u BLOCK_SIZES -u REPEAT -u RANDOMISE \
            -u VST3VALIDATOR -u DATA_FILE -u OUTPUT_DIR -u OUTPUT_FILENAME -u TIMEOUT_MS -u VERBOSE \
            xvfb-run -a "$pluginval" --strictness-level 10 --random-seed "${MORVELLE_PLUGINVAL_SEED:-0x4d41}" \
            --validate "$bundle" >"$log" 2>&1 || status=$?
        if problems="$(check_pluginval_log "$log" "$status")"; then
            echo "pluginval: ok (strictness 10, $(grep -c '^Completed tests in ' "$log") test groups, $(grep -m1 '^Random seed: ' "$log"))"
        else
            report_failure pluginval "$log" "$problems"
            failures=$((failures + 1))
        fi
    fi

    [[ $failures -eq 0 ]]
}

# Sourcing the script only defines the checks (to try them on a saved log).
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    main "$@"
fi
