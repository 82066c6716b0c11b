#!/usr/bin/env bash
# Builds stratto and its tests under AddressSanitizer and UndefinedBehaviorSanitizer, runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-test}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSTRATTO_TESTS=ON -DSTRATTO_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
