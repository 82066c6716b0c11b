#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Passes when every line of hardening-check on PROGRAM passes. Two lines need help where the
# tool cannot see: stack clash probes exist only in functions with frames over a page, so
# "unknown" stands when every compile had the flag; and a C library whose start files lack
# the CET marks makes the linker drop them from any program, so there the program's own code
# must have been compiled with its branch targets marked.
# Usage: hardening_check.sh PROGRAM COMPILE_COMMANDS_JSON
set -euo pipefail
program=$1
commands=$2
fail() { echo "hardening check: $*" >&2; exit 1; }
command -v hardening-check >/dev/null || fail "no hardening-check (scripts/setup.sh tests installs it)"

every_compile_has() {
    local total with
    total=$(grep -c '"command"' "$commands") || true
    with=$(grep '"command"' "$commands" | grep -c -- " $1 ") || true
    [ "$total" -gt 0 ] && [ "$total" -eq "$with" ]
}
start_files_marked() {
    local start
    start=$(readelf -n "$(c++ -print-file-name=Scrt1.o)" 2>/dev/null) || return 1
    grep -q 'x86 feature: IBT, SHSTK' <<<"$start"
}

report=$(hardening-check "$program" 2>&1) || true
echo "$report"
while IFS= read -r line; do
    case $line in
    "$program:" | *": yes" | *": yes "*) ;;
    " Stack clash protection: unknown, no -fstack-clash-protection instructions found")
        every_compile_has -fstack-clash-protection ||
            fail "not every compile had -fstack-clash-protection" ;;
    " Control flow integrity: no, not found!")
        if start_files_marked; then fail "$line"; fi
        every_compile_has -fcf-protection || fail "not every compile had -fcf-protection"
        grep -q endbr64 <<<"$(objdump -d "$program")" || fail "no branch target marked" ;;
    *) fail "$line" ;;
    esac
done <<<"$report"
for line in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
            "Read-only relocations" "Immediate binding"; do
    grep -q "^ $line: yes" <<<"$report" || fail "no \"$line: yes\""
done
