#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs from Debian's packages what stratto needs, and nothing more:
#   scripts/setup.sh          what the build needs (a compiler and CMake)
#   scripts/setup.sh tests    that, and what the test command (scripts/test.sh) and the lint need
#   scripts/setup.sh bench    that, and what the benchmarks (bench/run.sh) need
# The package names are those of Debian 12 (bookworm).
set -euo pipefail
build=(cmake g++ make)
tests=(pkg-config libgtest-dev libgmock-dev libvterm-dev  # the test programs
       clang libclang-rt-14-dev                           # the fuzz targets (libFuzzer)
       build-essential dpkg-dev debhelper fakeroot lintian # the Debian package's test
       devscripts                                         # hardening-check
       man-db                                             # the manual page formatted
       clang-format clang-tidy)                           # the lint
bench=(libbenchmark-dev hyperfine tmux time python3)

packages=("${build[@]}")
for part in "$@"; do
  case $part in
    tests) packages+=("${tests[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) echo "setup: unknown part '$part' (tests, bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
