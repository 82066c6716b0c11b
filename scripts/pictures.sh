#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Paints README's pictures of real runs into docs/, from the test build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSTRATTO_TESTS=ON -DSTRATTO_SANITIZE=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target stratto_screenshot
"$build/tests/stratto_screenshot" docs "$build/tests/sample_program"
