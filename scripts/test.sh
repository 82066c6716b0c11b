#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds stratto and its tests under AddressSanitizer and UndefinedBehaviorSanitizer, runs them all,
# then runs every fuzz target for a few seconds (FUZZ_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-test}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSTRATTO_TESTS=ON -DSTRATTO_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The optimised build the program ships as must be free of warnings too.
cmake -S . -B "${build}-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "${build}-release" -j "$jobs" --target stratto
JOBS=$jobs scripts/fuzz.sh
