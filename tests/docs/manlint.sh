#!/bin/sh
# Renders a manual page with every groff warning on; any output at all is a failure.
# Usage: manlint.sh GROFF PAGE
out=$("$1" -t -man -Tutf8 -ww -z "$2" 2>&1) || { printf '%s\n' "$out"; exit 1; }
[ -z "$out" ] || { printf '%s\n' "$out"; exit 1; }
echo "$2 renders without warnings"
