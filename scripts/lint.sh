#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the format of every source against .clang-format and runs clang-tidy over src/ with
# the compile commands of the test build (scripts/test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-test}
jobs=${JOBS:-4}
# LINT_FORMAT_FATAL=0 turns a format difference into a warning, for work in progress.
format_fatal=${LINT_FORMAT_FATAL:-1}

if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json; run scripts/test.sh first" >&2
    exit 1
fi

# Every source of the project carries its licence line near the top.
mapfile -t unlicensed < <(git ls-files '*.cpp' '*.h' '*.sh' '*.bash' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' \
    .ci/run debian/rules | while read -r f; do
    head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT' || echo "$f"
done)
if [ "${#unlicensed[@]}" -gt 0 ]; then
    echo "lint: no MIT SPDX line in the first 3 lines of: ${unlicensed[*]}" >&2
    exit 1
fi
echo "lint: licence lines present"

mapfile -t sources < <(find src tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/dev/null; then
    mapfile -t unformatted < <(for f in "${sources[@]}"; do
        clang-format --dry-run --Werror "$f" 2>/dev/null || echo "$f"
    done)
    echo "lint: ${#unformatted[@]} files differ from .clang-format: ${unformatted[*]}"
    echo "lint: to reformat them: git ls-files '*.cpp' '*.h' | xargs clang-format -i"
    if [ "$format_fatal" = 1 ]; then exit 1; fi
    echo "lint: the format differences are only warnings in this run"
else
    echo "lint: format clean"
fi

# One file per clang-tidy, its report kept apart so that parallel reports do not interleave.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
find src -name '*.cpp' | sort | xargs -P "$jobs" -I{} sh -c \
    'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _)" 2>&1 || echo "$2" >>"$3/failed"' \
    sh "$build" {} "$reports"
if [ -f "$reports/failed" ]; then
    while read -r file; do cat "$reports/$(echo "$file" | tr / _)"; done <"$reports/failed"
    echo "lint: clang-tidy found problems in: $(tr '\n' ' ' <"$reports/failed")" >&2
    exit 1
fi
echo "lint: clang-tidy clean"
