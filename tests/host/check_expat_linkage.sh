#!/usr/bin/env bash
# Each plug-in binary given carries its own expat: linked in (its parser is there as a
# local symbol), needing no libexpat at run time, and exporting none of expat's symbols,
# so that a host's own expat can never stand in for it.
set -euo pipefail

status=0
for binary in "$@"; do
    name="$(basename "$binary")"
    needed="$(readelf -d "$binary")"
    exported="$(nm -D --defined-only "$binary")"
    all="$(nm "$binary")"
    problems=()

    grep -q 'NEEDED.*libexpat' <<<"$needed" && problems+=("needs libexpat at run time")
    grep -q ' XML_' <<<"$exported" && problems+=("exports expat's symbols")
    grep -q ' t XML_ParserCreate$' <<<"$all" || problems+=("has no expat of its own")

    if [ ${#problems[@]} -eq 0 ]; then
        echo "$name: expat linked in and hidden, no libexpat needed"
    else
        (IFS=';'; echo "$name: ${problems[*]}")
        status=1
    fi
done
exit $status
