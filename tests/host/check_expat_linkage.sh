#!/usr/bin/env bash
# Each plug-in binary given carries its own expat: linked in (its messages are there and
# no expat function is left for another library to supply; a Release build is stripped,
# so its local symbols cannot tell), needing no libexpat at run time, and exporting none
# of expat's symbols, so that a host's own expat can never stand in for it.
set -euo pipefail

status=0
for binary in "$@"; do
    name="$(basename "$binary")"
    needed="$(readelf -d "$binary")"
    exported="$(nm -D --defined-only "$binary")"
    undefined="$(nm -D --undefined-only "$binary")"
    problems=()

    grep -q 'NEEDED.*libexpat' <<<"$needed" && problems+=("needs libexpat at run time")
    grep -q ' XML_' <<<"$exported" && problems+=("exports expat's symbols")
    grep -q ' XML_' <<<"$undefined" && problems+=("takes expat's functions from elsewhere")
    LC_ALL=C grep -qaF 'unclosed token' "$binary" || problems+=("has no expat of its own")

    if [ ${#problems[@]} -eq 0 ]; then
        echo "$name: expat linked in and hidden, no libexpat needed"
    else
        (IFS=';'; echo "$name: ${problems[*]}")
        status=1
    fi
done
exit $status
