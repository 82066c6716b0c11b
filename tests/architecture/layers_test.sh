#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layer list in ARCHITECTURE.md (the block after "Layers, lowest first:") must be the
# graph that the build links, line for line.
set -euo pipefail
architecture=$1 graph=$2
documented=$(awk '/^Layers, lowest first:/ {on = 1; next} on && /^    / {sub(/^    /, ""); print; next} on && NF {exit}' "$architecture")
if [ "$documented" != "$(cat "$graph")" ]; then
  echo "ARCHITECTURE.md lists:"; echo "$documented"
  echo "the build links:"; cat "$graph"
  exit 1
fi
