#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as tools/package.sh builds them from debian/ (nocheck:
# the test suite has run already): built twice, in two folders and under two
# umasks, byte for byte the same; their files and fields against
# tests/package/contents.txt; the Multi-Arch packages of both architectures
# installed side by side into a scratch dpkg database; each architecture's
# charset-convert converting with its packaged plug-ins out of a scratch
# root (arm64 under qemu-user), and the amd64 one with /proc hidden, where it
# falls back on its compiled-in plug-in folder, the one its manual page
# names; the ELF test on the packaged stripped plug-ins and their debug
# information found by build id; lintian on the source and binary packages;
# an out-of-tree host project (tests/package/consumer) built against the
# amd64 development package.
# Reuses build/aarch64 and build/host (or PELKAM_AARCH64_BUILD,
# PELKAM_HOST_BUILD) as tools/test.sh leaves them, for their ELF tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
source tools/checks/lib/quietly.sh

aarch64=${PELKAM_AARCH64_BUILD:-build/aarch64}
host=${PELKAM_HOST_BUILD:-build/host}
work=$(mktemp -d)
trap 'rm -rf "$work" "$log"' EXIT
out=$work/packages
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
table=tests/package/contents.txt
packages=$(grep -v '^#' "$table" | awk 'NF { print $1 }' | sort -u)
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

echo "-- tools/package.sh twice: umask 022 and 077, two folders; the same bytes"
(umask 022 && DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck PELKAM_PACKAGE_DIR=$out PELKAM_PACKAGE_WORK=$work/one \
  quietly tools/package.sh)
(umask 077 && DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck PELKAM_PACKAGE_DIR=$work/again \
  PELKAM_PACKAGE_WORK=$work/elsewhere/two quietly tools/package.sh)
for file in "$out"/*; do
  cmp -s "$file" "$work/again/${file##*/}" || fail "${file##*/}: two builds differ"
done
[ "$(ls "$out")" = "$(ls "$work/again")" ] || fail "two builds made different files"
ls "$out"/*.deb | wc -l | xargs echo "   packages compared:"

# "mode path" of every file of a package, build ids written as @build-id@;
# a folder that is not drwxr-xr-x and anything not owned by root show up as
# lines of their own.
files_of() {
  dpkg-deb --contents "$1" | while read -r mode owner _ _ _ path; do
    path=${path#./}
    [ "$owner" = root/root ] || echo "owner $owner $path"
    if [ "${mode:0:1}" = d ]; then
      [ "$mode" = drwxr-xr-x ] || echo "$mode $path"
      continue
    fi
    echo "$mode $path"
  done | sed -E 's#usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$#usr/lib/debug/.build-id/@build-id@.debug#' |
    sort
}

expected_files() {
  local package=$1 triplet=$2
  awk -v p="$package" '!/^#/ && $1 == p { $1 = ""; sub(/^ +/, ""); gsub(/ +/, " "); print }' "$table" |
    sed "s/@triplet@/$triplet/g" | sort
}

# A control field, versions left out of a dependency list but for "(= ...)".
field() {
  dpkg-deb --field "$1" "$2" | sed -E 's/ \((>=|<<|>>|<=) [^)]*\)//g'
}

build_id() { readelf -n "$1" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p'; }

# What the fields must be: "Package Field Value". A dbgsym package is
# Multi-Arch: same beside a package that is, and "no" beside a foreign one
# (it needs the program of its own architecture); its Build-Ids are checked
# below.
expected_fields() {
  cat <<EOF
pelkam-charset-utf16 Depends libc6
pelkam-charset-utf16 Multi-Arch same
pelkam-charset-dev Depends pelkam-charset-utf16 (= $version)
pelkam-charset-dev Multi-Arch same
charset-convert Depends pelkam-charset-utf16 (= $version), libc6, libgcc-s1, libstdc++6
charset-convert Multi-Arch foreign
pelkam-charset-utf16-dbgsym Depends pelkam-charset-utf16 (= $version)
pelkam-charset-utf16-dbgsym Multi-Arch same
pelkam-charset-utf16-dbgsym Auto-Built-Package debug-symbols
charset-convert-dbgsym Depends charset-convert (= $version)
charset-convert-dbgsym Multi-Arch no
charset-convert-dbgsym Auto-Built-Package debug-symbols
EOF
  for package in $packages; do
    echo "$package Version $version"
    echo "$package Source pelkam-charset"
    [[ $package == *-dbgsym ]] || echo "$package Homepage $(sed -n 's/^Homepage: //p' debian/control)"
  done
}

for entry in "amd64 x86_64-linux-gnu" "arm64 aarch64-linux-gnu"; do
  read -r arch triplet <<<"$entry"
  echo "-- $arch: files and fields"
  for deb in "$out"/*_"$arch".deb; do
    name=$(basename "$deb")
    grep -qx "${name%%_*}" <<<"$packages" || fail "$name: a package the table does not know"
  done
  root=$work/root-$arch
  for package in $packages; do
    deb=$out/${package}_${version}_$arch.deb
    if [ ! -f "$deb" ]; then
      fail "$deb: not built"
      continue
    fi
    if ! diff <(expected_files "$package" "$triplet") <(files_of "$deb") >"$log"; then
      fail "$deb: files differ from $table (< expected, > packaged)"
      cat "$log"
    fi
    [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$deb: Architecture is not $arch"
    while read -r name key want; do
      [ "$name" = "$package" ] || continue
      got=$(field "$deb" "$key")
      [ "$got" = "$want" ] || fail "$deb: $key is '$got', not '$want'"
    done < <(expected_fields)
    dpkg -x "$deb" "$root"
  done

  echo "-- $arch: charset-convert from the scratch root, with its packaged plug-ins"
  run=()
  [ "$arch" = arm64 ] && run=("${qemu[@]}")
  printf 'caf\xc3\xa9 \xf0\x9f\x98\x80\n' >"$work/sample.txt"
  expected=$(printf '\xff\xfec\x00a\x00f\x00\xe9\x00 \x00\x3d\xd8\x00\xde\n\x00' | od -An -tx1)
  got=$("${run[@]}" "$root/usr/bin/charset-convert" -f UTF-8 -t UTF-16 "$work/sample.txt" | od -An -tx1) ||
    fail "$arch charset-convert failed"
  [ "$got" = "$expected" ] || fail "$arch charset-convert: wrong output:$got"
  printf '\x00c\x00a\x00f\x00\xe9' >"$work/sample.utf16be"
  got=$("${run[@]}" "$root/usr/bin/charset-convert" -f UTF-16BE -t UTF-8 "$work/sample.utf16be") ||
    fail "$arch charset-convert failed"
  [ "$got" = "$(printf 'caf\xc3\xa9')" ] || fail "$arch charset-convert: wrong output: $got"

  echo "-- $arch: the ELF test on the packaged plug-ins; stripped, nothing else changed"
  plugindir=$root/usr/lib/$triplet/pelkam-charset
  elf_test=$host/tests/elf_test
  [ "$arch" = arm64 ] && elf_test=$aarch64/tests/elf_test
  PELKAM_ELF_PLUGIN_DIR=$plugindir quietly "${run[@]}" "$elf_test" --gtest_brief=1
  ids=()
  for file in "$plugindir"/*.so "$root/usr/bin/charset-convert"; do
    sections=$(readelf -SW "$file")
    if grep -qE ' \.(symtab|debug_[a-z]+|comment) ' <<<"$sections"; then
      fail "$file: not stripped"
    fi
    id=$(build_id "$file")
    ids+=("$id")
    debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [ -z "$id" ] || ! readelf -SW "$debug" 2>/dev/null | grep -q ' \.debug_info '; then
      fail "$file: no debug information for build id '$id' in the -dbgsym package"
    fi
  done
  listed=$(for package in pelkam-charset-utf16-dbgsym charset-convert-dbgsym; do
    dpkg-deb --field "$out/${package}_${version}_$arch.deb" Build-Ids
  done | tr ' ' '\n' | sort)
  [ "$listed" = "$(printf '%s\n' "${ids[@]}" | sort)" ] ||
    fail "$arch: the dbgsym packages' Build-Ids are not the stripped files' build ids"
  # The packaged file against the unstripped one of the package build tree.
  tree=$work/one/$arch/pelkam-charset-$version/obj-$triplet
  for file in "$plugindir"/*.so; do
    built=$tree/plugins/$(basename "$file")
    if ! diff <(readelf -W -l -d --dyn-syms -n "$built") <(readelf -W -l -d --dyn-syms -n "$file") >"$log"; then
      fail "$file: segments, dynamic section, symbols or notes differ from $built"
      cat "$log"
    fi
  done
  ls -l "$plugindir" | awk 'NR > 1 { print "  ", $5, $9 }'
done

echo "-- Multi-Arch: same: the files both architectures ship are the same bytes"
for package in $packages; do
  [ "$(dpkg-deb --field "$out/${package}_${version}_amd64.deb" Multi-Arch)" = same ] || continue
  for arch in amd64 arm64; do
    mkdir -p "$work/ma-$arch"
    dpkg -x "$out/${package}_${version}_$arch.deb" "$work/ma-$arch/$package"
  done
  shared=0
  while IFS= read -r path; do
    one=$work/ma-amd64/$package/$path other=$work/ma-arm64/$package/$path
    if [ -L "$one" ] || [ -L "$other" ]; then
      [ "$(readlink "$one")" = "$(readlink "$other")" ] || fail "$package: link $path differs"
    elif [ -f "$other" ]; then
      cmp -s "$one" "$other" || fail "$package: $path differs between amd64 and arm64"
    else
      continue
    fi
    shared=$((shared + 1))
  done < <(cd "$work/ma-amd64/$package" && find . ! -type d)
  echo "   $package: $shared shared files"
done
# And dpkg agrees: both architectures of every Multi-Arch: same package go
# into one scratch database side by side, and the amd64 program installed
# with them converts.
admin=$work/dpkg-root
mkdir -p "$admin/var/lib/dpkg/info" "$admin/var/lib/dpkg/updates" "$admin/var/lib/dpkg/triggers"
touch "$admin/var/lib/dpkg/status" "$admin/var/lib/dpkg/available"
install_into() {
  quietly dpkg --root="$admin" --force-not-root --force-depends --force-script-chrootless \
    --log=/dev/null -i "$@"
}
dpkg --root="$admin" --force-not-root --add-architecture arm64
install_into "$out"/*_"$version"_amd64.deb
install_into "$out"/pelkam-charset-{utf16,dev,utf16-dbgsym}_"$version"_arm64.deb
for triplet in x86_64-linux-gnu aarch64-linux-gnu; do
  [ "$(ls "$admin/usr/lib/$triplet/pelkam-charset" | wc -l)" -eq 3 ] ||
    fail "installed side by side, $triplet's plug-ins are not all there"
done
got=$("$admin/usr/bin/charset-convert" -f UTF-16BE -t UTF-8 "$work/sample.utf16be") ||
  fail "charset-convert installed beside the arm64 plug-ins failed"
[ "$got" = "$(printf 'caf\xc3\xa9')" ] || fail "charset-convert beside the arm64 plug-ins: $got"

echo "-- amd64 charset-convert with /proc hidden: its compiled-in plug-in folder"
root=$work/root-amd64
plugins=/usr/lib/x86_64-linux-gnu/pelkam-charset
# The folder the manual page names, roff's "\-" read as "-".
named=$(zcat "$root/usr/share/man/man1/charset-convert.1.gz" |
  sed -n '/^\.SH FILES/,/^\.SH/{s/^\.I //p}' | head -1 | sed 's/\\-/-/g')
[ "$named" = "$plugins" ] || fail "the manual page's FILES names '$named', not $plugins"
[ -d "$root$plugins" ] || fail "$plugins is not where the package puts the plug-ins"
# A private mount namespace (a user namespace too where not root), /proc
# replaced by an empty tmpfs; the second run first lays the scratch root's
# library folder over the system's, so the fallback folder holds the
# packaged plug-ins.
namespace=(unshare --mount --propagation private)
"${namespace[@]}" true 2>/dev/null || namespace=(unshare --user --map-root-user --mount)
without_proc() {
  "${namespace[@]}" bash -c "$1"'
    mount -t tmpfs none /proc && exec "$@"' bash "$root/usr/bin/charset-convert" "${@:2}"
}
if [ -e "$plugins" ]; then
  echo "   (the system has $plugins: the run without it left out)"
else
  status=0
  without_proc : -f UTF-16BE -t UTF-8 "$work/sample.utf16be" >/dev/null 2>"$log" || status=$?
  [ "$status" -eq 3 ] && grep -qF " $plugins does not exist" "$log" ||
    fail "with /proc hidden and no $plugins: status $status, $(cat "$log")"
fi
got=$(without_proc "mount -t overlay overlay -o lowerdir=$root/usr/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu &&" \
  -f UTF-16BE -t UTF-8 "$work/sample.utf16be") || fail "charset-convert with /proc hidden failed"
[ "$got" = "$(printf 'caf\xc3\xa9')" ] || fail "charset-convert with /proc hidden: $got"

echo "-- lintian on the source and binary packages"
lintian --pedantic -I -E --fail-on none "$out"/*.dsc "$out"/*.deb >"$log" 2>&1 || fail "lintian did not run"
while read -r line; do
  fail "lintian: $line"
done < <(grep -E '^[EWIP]: ' "$log" || true)

echo "-- a host project against the amd64 development package (CMake package and pkg-config)"
consumer() {
  local build=$1 prefix=$2
  shift 2
  quietly env "$@" cmake -S tests/package/consumer -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
  quietly cmake --build "$build"
  for program in consumer_cmake consumer_pkgconfig; do
    got=$("$build/$program") || fail "$program failed"
    [ "${got#*: }" = "$prefix/lib/x86_64-linux-gnu/pelkam-charset" ] || fail "$program: $got"
    echo "   $got"
  done
}
consumer "$work/consumer-package" "$root/usr" \
  PKG_CONFIG_LIBDIR="$root/usr/lib/x86_64-linux-gnu/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
# And against cmake --install --prefix, which writes the pkg-config file for
# the prefix it installs into.
quietly cmake --install "$work/one/amd64/pelkam-charset-$version/obj-x86_64-linux-gnu" \
  --prefix "$work/installed"
consumer "$work/consumer-installed" "$work/installed" \
  PKG_CONFIG_LIBDIR="$work/installed/lib/x86_64-linux-gnu/pkgconfig"
# find_package without REQUIRED: found, and with the plug-in folder gone,
# not found while configuring goes on.
optional() {
  cmake -S tests/package/optional -B "$work/optional-$1" -DCMAKE_PREFIX_PATH="$work/installed" 2>&1 |
    sed -n 's/^-- PelkamCharset //p'
}
got=$(optional present)
[ "$got" = "found: $work/installed/lib/x86_64-linux-gnu/pelkam-charset" ] ||
  fail "find_package(PelkamCharset): $got"
rm -r "$work/installed/lib/x86_64-linux-gnu/pelkam-charset"
got=$(optional absent)
[ "$got" = "not found" ] || fail "find_package(PelkamCharset) without its plug-ins: '$got'"

[ "$failed" -eq 0 ] || exit 1
echo "packages: both architectures checked in $((SECONDS - started)) s"
