#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package the Debian way from a clean copy of the source tree and holds it to
# what Debian expects: lintian clean, a hardened and stripped program with its debug symbols
# apart, a compressed manual page, the copyright and changelog, the project's version.
# Usage: package_test.sh SOURCE_DIR PROJECT_VERSION
set -euo pipefail
source_dir=$1
version=$2
command -v dpkg-buildpackage >/dev/null ||
    { echo "package test: skipped, no dpkg-buildpackage (scripts/setup.sh tests installs it)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# A copy of what a clean checkout holds, so that neither this tree's build folders nor the
# package's own build products are involved.
tree=$scratch/stratto
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        xargs -0 cp --parents -t "$tree")
else
    tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$tree" -xf -
fi

(cd "$tree" && DEB_BUILD_OPTIONS=parallel=4 dpkg-buildpackage -us -uc -b) >"$scratch/build.log" 2>&1 ||
    fail "dpkg-buildpackage failed: $(tail -30 "$scratch/build.log")"
arch=$(dpkg --print-architecture)
deb=$scratch/stratto_${version}_${arch}.deb
changes=$scratch/stratto_${version}_${arch}.changes
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$scratch")"
[ -f "$scratch/stratto-dbgsym_${version}_${arch}.deb" ] || fail "no debug symbols package"

# Every tag below classification counts; a tag that must stay is overridden, with its reason,
# in debian/.
if ! lintian -EvIL +pedantic --fail-on error,warning,info,pedantic "$changes" \
    >"$scratch/lintian" 2>&1; then
    fail "lintian: $(cat "$scratch/lintian")"
fi

[ "$(dpkg-deb -f "$deb" Package)" = stratto ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for library in libc6 libstdc++6; do
    grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
shipped=(./usr/bin/stratto ./usr/share/man/man1/stratto.1.gz ./usr/share/doc/stratto/copyright
         ./usr/share/doc/stratto/changelog.gz ./usr/share/bash-completion/completions/stratto)
for file in "${shipped[@]}"; do
    grep -qxF "$file" <<<"$contents" || fail "package lacks $file: $contents"
done
unexpected=$(grep -v '/$' <<<"$contents" | grep -vxF "${shipped[@]/#/-e}" || true)
[ -z "$unexpected" ] || fail "package holds more than it should: $unexpected"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/stratto
zcat "$root/usr/share/man/man1/stratto.1.gz" | cmp -s - "$source_dir/docs/stratto.1" ||
    fail "the packaged manual page is not docs/stratto.1"
cmp -s "$root/usr/share/bash-completion/completions/stratto" "$source_dir/completion/stratto.bash" ||
    fail "the packaged bash completion is not completion/stratto.bash"
cmp -s "$root/usr/share/doc/stratto/copyright" "$source_dir/debian/copyright" ||
    fail "the packaged copyright is not debian/copyright"
zcat "$root/usr/share/doc/stratto/changelog.gz" | cmp -s - "$source_dir/debian/changelog" ||
    fail "the packaged changelog is not debian/changelog"
said=$("$program" --version)
[ "${said%%$'\n'*}" = "stratto $version" ] || fail "the packaged program says $said"

# Stripped, with its symbols in the dbgsym package under its build id.
sections=$(readelf -S -W "$program")
! grep -qE '\.symtab|\.debug_' <<<"$sections" || fail "the program is not stripped"
build_id=$(readelf -n "$program" | awk '/Build ID/ {print $3}')
symbols=$(dpkg-deb -c "$scratch/stratto-dbgsym_${version}_${arch}.deb")
grep -qF "./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" <<<"$symbols" ||
    fail "no debug symbols for build id $build_id"

commands=$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/compile_commands.json
bash "$(dirname "$0")/hardening_check.sh" "$program" "$commands" >"$scratch/hardening" 2>&1 ||
    fail "$(cat "$scratch/hardening")"
echo "package test: $(basename "$deb") built, lintian clean"
cat "$scratch/hardening"
