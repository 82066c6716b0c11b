#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built program into a scratch prefix and uses it from there as a user would:
# the script example of the man page must convert, and the page must format with its prompts
# exactly as the program shows them.
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
program=$scratch/prefix/bin/stratto
page=$scratch/prefix/share/man/man1/stratto.1
[ -x "$program" ] || fail "no program at bin/stratto"
[ -f "$page" ] || fail "no man page at share/man/man1/stratto.1"
completion=$scratch/prefix/share/bash-completion/completions/stratto
[ -f "$completion" ] || fail "no bash completion at share/bash-completion/completions/stratto"

name_prompt='Nome del file da convertire su STRATTO.TXT ?  RET=Dir '
mode_prompt='1=Legge Soltanto   Return=Converte su STRATTO.TXT   ?  '
page_prompt='Paginazione ? Return=Nessuna  '

# The example of the man page, word for word, in a new session so that there is no terminal.
mkdir "$scratch/work"
cd "$scratch/work"
printf 'one\r\ntwo\r\n' >notes.txt
status=0
printf 'notes.txt\r\r\r%s' "$(head -c 1000 /dev/zero | tr '\0' x)" | setsid -w "$program" >log ||
    status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
printf '\r\nDurante la conversione 1=Ferma Esc=Esce\r\n\r\n%snotes.txt\r\n%s\r\n' \
    "$name_prompt" "$mode_prompt" >expected
printf 'Attendere ! Conversione di notes.txt di  10  byte In Corso !\r\n%s\r\n' "$page_prompt" \
    >>expected
printf 'one\r\ntwo\r\n\r\nFine Conversione !\r\n' >>expected
head -c 42 log | cmp -s - <(head -c 42 expected) || fail "first lines differ: $(head -c 42 log | od -c)"
cmp -s log expected || fail "output differs: $(diff <(od -c expected) <(od -c log))"
[ "$(od -c STRATTO.TXT)" = "$(printf 'one\r\ntwo\r\n' | od -c)" ] || fail "STRATTO.TXT differs"

# The man page: no formatter warnings, and every prompt verbatim (trailing blanks aside).
if command -v man >/dev/null; then
    formatted=$(man --warnings -E ascii -l "$page" 2>"$scratch/warnings")
elif command -v groff >/dev/null; then
    formatted=$(groff -man -Tascii -P-cbou -ww "$page" 2>"$scratch/warnings")
elif command -v mandoc >/dev/null; then
    formatted=$(mandoc -Tascii -Wwarning "$page" 2>"$scratch/warnings" | col -b)
else
    echo "install test: no man, groff or mandoc; the man page was not formatted"
    exit 0
fi
[ ! -s "$scratch/warnings" ] || fail "man page warnings: $(cat "$scratch/warnings")"
for text in "Durante la conversione 1=Ferma Esc=Esce" "${name_prompt% }" "${mode_prompt%  }" \
            "${page_prompt%  }" "   --------------- Byte  " "Return=continua --------------" \
            "Fine Conversione !"; do
    grep -qF -- "$text" <<<"$formatted" || fail "man page lacks \"$text\""
done
