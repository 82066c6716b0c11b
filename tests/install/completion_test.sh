#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers every option --help lists, names files for FILE, and nothing for a
# page size.
# Usage: completion_test.sh PROGRAM COMPLETION_SCRIPT
set -euo pipefail
program=$(realpath "$1")
script=$(realpath "$2")
fail() { echo "completion test: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$script"
complete -p stratto >/dev/null || fail "no completion registered for stratto"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir notes.d
touch notes.txt 'a b.txt' -- -r.txt

# What the completion offers for the words of a command line, the last one being completed,
# sorted and one a line.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _stratto
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
lines() { printf '%s\n' "$@" | sort; }

# Every option of --help, short and long.
mapfile -t listed < <("$program" --help | grep -E '^  (    )?-' |
    sed -E 's/^ +(.*[^ ])  +.*/\1/; s/ N$//; s/, /\n/')
[ "${#listed[@]}" -ge 10 ] || fail "--help lists only: ${listed[*]}"
all=$(offered stratto -)
for option in "${listed[@]}"; do
    grep -qxF -- "$option" <<<"$all" || fail "'-' does not offer $option: $all"
done

# Each row: the words, then what is offered, joined by '|'.
check() {
    local expected=$1
    shift
    local got
    got=$(offered "$@" | paste -sd '|')
    [ "$got" = "$expected" ] || fail "stratto ${*:2} offers '$got', not '$expected'"
}
check '--line-feeds' stratto --li
check '--stdout' stratto -c --std
check '--crlf' stratto -c --cr
check 'notes.d|notes.txt' stratto note
check 'notes.d|notes.txt' stratto -r -p 0 note
check 'a b.txt' stratto -c notes.txt a
check '' stratto -p ''
check '' stratto -rp ''
check '' stratto --page ''
check '' stratto --page-size = ''
check '-r.txt' stratto -- -r
check '-r.txt' stratto -c -- notes.txt -r
echo "completion test: ${#listed[@]} options offered, files and page sizes as expected"
