#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Paints README's pictures twice: each must show what it is for, and be the same bytes both
# times, or every painting would change the pictures kept in docs/. The two pictures that do
# not depend on the compiler must be the ones in docs/, so that README shows the program as it
# is now.
# Usage: pictures_test.sh STRATTO_SCREENSHOT SAMPLE_PROGRAM DOCS
set -euo pipefail
tool=$1
sample=$2
docs=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "pictures test: $*" >&2; exit 1; }

mkdir "$scratch/first" "$scratch/second"
"$tool" "$scratch/first" "$sample"
"$tool" "$scratch/second" "$sample"
for picture in binary editor report; do
    cmp -s "$scratch/first/$picture.svg" "$scratch/second/$picture.svg" ||
        fail "$picture.svg differs from one painting to the next"
done
grep -qF 'Return=continua' "$scratch/first/binary.svg" || fail "binary.svg shows no stop"
grep -qF 'Troppi argomenti' "$scratch/first/binary.svg" || fail "binary.svg shows no string of the program"
grep -qF 'RET=Dir vecchie_note.txt' "$scratch/first/editor.svg" || fail "editor.svg shows no typed name"
# The block cursor is the only cell painted in the text's colour.
grep -qF 'height="18" fill="#aaaaaa"' "$scratch/first/editor.svg" || fail "editor.svg shows no block cursor"
grep -qF 'Premere un tasto per tornare al sistema' "$scratch/first/report.svg" ||
    fail "report.svg shows no key wait"
grep -qF 'Disco pieno nel riga' "$scratch/first/report.svg" || fail "report.svg shows no report"
for picture in editor report; do
    cmp -s "$scratch/first/$picture.svg" "$docs/$picture.svg" ||
        fail "docs/$picture.svg is not what the program shows now: paint it again with scripts/pictures.sh"
done
