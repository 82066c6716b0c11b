#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds stratto and its tests under AddressSanitizer and UndefinedBehaviorSanitizer, runs them all,
# builds Release without warnings and checks that it is hardened, then runs every fuzz target for
# a few seconds (FUZZ_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-test}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSTRATTO_TESTS=ON -DSTRATTO_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The optimised build the program ships as must be free of warnings too, and hardened.
cmake -S . -B "${build}-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "${build}-release" -j "$jobs" --target stratto
bash tests/install/hardening_check.sh "${build}-release/stratto" \
    "${build}-release/compile_commands.json" >/dev/null
JOBS=$jobs scripts/fuzz.sh
