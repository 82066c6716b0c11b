#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version is set once, in the CMake project; the Debian changelog and the manual page
# repeat it and must not drift from it.
# Usage: versions_test.sh SOURCE_DIR PROJECT_VERSION
set -euo pipefail
source_dir=$1
version=$2
fail() { echo "versions test: $*" >&2; exit 1; }

# The newest entry comes first: "stratto (VERSION) distribution; urgency=...".
changelog=$(head -1 "$source_dir/debian/changelog")
[[ $changelog =~ ^stratto\ \(([^\)]+)\)\  ]] || fail "debian/changelog starts oddly: $changelog"
package_version=${BASH_REMATCH[1]}
# A native package has no Debian revision: its version is the project's as it stands.
[ "$package_version" = "$version" ] ||
    fail "debian/changelog says $package_version, the project $version"

page_header=$(grep -m1 '^\.TH ' "$source_dir/docs/stratto.1")
grep -qF "\"stratto $version\"" <<<"$page_header" ||
    fail "the manual page's header names another version: $page_header"
