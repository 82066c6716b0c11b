#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every fuzz/*_fuzz.cpp with clang's libFuzzer and runs each for FUZZ_SECONDS (default 5).
# Each target starts from fuzz/corpus/<target>/, where every input that ever crashed it is kept:
# a new crash is saved there, to be committed with its fix. Name targets to run only those:
#     FUZZ_SECONDS=600 scripts/fuzz.sh line_editor_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-5}
jobs=${JOBS:-4}

if (($# > 0)); then
    targets=("$@")
else
    targets=()
    for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

# -O1 keeps the fuzzing fast; Debug keeps the assertions.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DSTRATTO_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Undefined behaviour must stop the run like a crash does, not scroll past.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run() {
    local target=$1 corpus=fuzz/corpus/$1
    mkdir -p "$corpus" "$scratch/$target"
    # New inputs go to the scratch directory (the first one named), so the kept corpus only
    # grows by the crashes written to it through the artifact prefix.
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$corpus/" "$scratch/$target" "$corpus" >"$scratch/$target.log" 2>&1
}

failed=()
pids=()
names=()
for target in "${targets[@]}"; do
    run "$target" &
    pids+=($!)
    names+=("$target")
    if ((${#pids[@]} >= jobs)); then
        wait "${pids[0]}" || failed+=("${names[0]}")
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed+=("${names[$i]}"); done

for target in "${targets[@]}"; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
    echo "fuzz: $target: ${runs:-no} inputs run"
done
if ((${#failed[@]})); then
    for target in "${failed[@]}"; do
        tail -n 60 "$scratch/$target.log"
        kept=$(sed -n 's/.*Test unit written to //p' "$scratch/$target.log")
        echo "fuzz: $target failed; its input is kept as ${kept:-a file in fuzz/corpus/$target/}" >&2
    done
    exit 1
fi
