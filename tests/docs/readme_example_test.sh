#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the examples of README.md as a reader pastes them: every fenced block after an
# "<!-- example -->" line, in order, in one empty directory with the built program on PATH.
# What each prints, standard error included, must be byte for byte the fenced block after the
# next "<!-- output -->" line.
# Usage: readme_example_test.sh README.md PROGRAM_DIRECTORY
set -euo pipefail
readme=$1
program_directory=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "readme example test: $*" >&2; exit 1; }
[ -x "$program_directory/stratto" ] || fail "no program in $program_directory"

# Each marked block goes to its own file: 1.sh, 1.out, 2.sh, 2.out, ...
LC_ALL=C awk -v dir="$scratch" '
    /^<!-- example -->$/ { want = "sh"; next }
    /^<!-- output -->$/ { want = "out"; next }
    want != "" && !inside && /^```/ {
        if (want == "sh") ++examples; else ++outputs
        file = dir "/" (want == "sh" ? examples : outputs) "." want
        printf "" > file
        inside = 1
        next
    }
    inside && /^```$/ { inside = 0; want = ""; close(file); next }
    inside { print > file }
    END { print examples + 0, outputs + 0 > (dir "/count") }
' "$readme"
read -r examples outputs <"$scratch/count"
[ "$examples" -gt 0 ] || fail "README.md marks no example"
[ "$examples" -eq "$outputs" ] || fail "$examples examples but $outputs outputs"
grep -q 'stratto > log' "$scratch"/*.sh || fail "the scripting example is not among the marked ones"

mkdir "$scratch/work"
cd "$scratch/work"
for ((i = 1; i <= examples; ++i)); do
    status=0
    # With SIGPIPE as a reader's shell has it, whatever this test was started with: an endless
    # key source then ends quietly with the run it feeds.
    PATH="$program_directory:$PATH" env --default-signal=PIPE bash "$scratch/$i.sh" \
        >"$scratch/$i.got" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "example $i exited with status $status: $(cat "$scratch/$i.sh")"
    cmp -s "$scratch/$i.out" "$scratch/$i.got" ||
        fail "example $i prints other bytes than README.md shows:
$(diff <(cat -A "$scratch/$i.out") <(cat -A "$scratch/$i.got"))"
done
