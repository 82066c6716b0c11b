#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package and checks what it declares: its files in the usual places and
# the C and C++ libraries among its dependencies.
# Usage: package_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
command -v dpkg-deb >/dev/null || { echo "package test: no dpkg-deb"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
packages=("$scratch"/stratto_*.deb)
[ -f "${packages[0]}" ] || fail "no stratto_*.deb made"
deb=${packages[0]}

[ "$(dpkg-deb -f "$deb" Package)" = stratto ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
# One package name a line, versions dropped.
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for library in libc6 libstdc++6; do
    grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/stratto ./usr/share/man/man1/stratto.1; do
    grep -qE " $file\$" <<<"$contents" || fail "package lacks $file"
done
