#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What --help says, the manual page and README say too: the synopsis, every option and the
# example of a scripted run.
# Usage: help_agrees_test.sh PROGRAM MANUAL_PAGE README.md
set -euo pipefail
program=$1
page=$2
readme=$3
fail() { echo "help agrees test: $*" >&2; exit 1; }

help=$("$program" --help)
formatted=$(MANWIDTH=200 man -E ascii -l "$page" 2>/dev/null | col -b) ||
    fail "the manual page does not format"
section() { awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name) } inside' <<<"$formatted"; }

# The synopsis: the usage lines, word for word.
synopsis=0
while read -r line; do
    line=${line#Usage: }
    section SYNOPSIS | grep -qF -- "$line" || fail "SYNOPSIS lacks \"$line\""
    grep -qF -- "$line" "$readme" || fail "README lacks \"$line\""
    synopsis=$((synopsis + 1))
done < <(grep -E '^(Usage: |       )stratto' <<<"$help")
[ "$synopsis" -ge 2 ] || fail "--help has $synopsis usage lines"

# Every option of the list: the manual page's OPTIONS and README name each one.
# The list's first column ends at a run of blanks: "-p, --page-size N", "--", "FILE"; a long
# option with no short form stands four blanks further in.
mapfile -t options < <(grep -E '^  (    )?(-|FILE)' <<<"$help" | sed -E 's/^ +(.*[^ ])  +.*/\1/')
[ "${#options[@]}" -ge 6 ] || fail "--help lists ${#options[@]} options: ${options[*]}"
for option in "${options[@]}"; do
    for name in ${option//,/}; do
        [ "$name" = N ] && continue
        section OPTIONS | grep -qE -- "(^| )$name( |,|$)" || fail "OPTIONS lacks $name"
        grep -qF -- "\`$name" "$readme" || fail "README lacks \`$name"
    done
done

# The example, as a reader copies it.
example=$(grep -E '^  .*stratto .*> log$' <<<"$help" | sed 's/^  //')
[ -n "$example" ] || fail "--help shows no example"
section EXAMPLES | grep -qF -- "$example" || fail "EXAMPLES lacks \"$example\""
grep -qxF -- "$example" "$readme" || fail "README lacks \"$example\""
echo "help agrees test: the synopsis, ${#options[@]} options and the example agree"
