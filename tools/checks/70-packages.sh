#!/usr/bin/env bash
# The Debian packages (tools/package.sh: arm64 from the aarch64 tree, amd64
# from the package-amd64 tree): their files and fields against
# tests/package/contents.txt, lintian, each architecture's charset-convert
# converting with its packaged plug-ins out of a scratch root (arm64 under
# qemu-user), the ELF test on the packaged stripped plug-ins, their debug
# information found by build id, and an out-of-tree host project
# (tests/package/consumer) built against the amd64 development package.
# Reuses build/aarch64 and build/host (or PELKAM_AARCH64_BUILD,
# PELKAM_HOST_BUILD) as tools/test.sh leaves them.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
source tools/checks/lib/quietly.sh

aarch64=${PELKAM_AARCH64_BUILD:-build/aarch64}
host=${PELKAM_HOST_BUILD:-build/host}
amd64=${PELKAM_PACKAGE_AMD64_BUILD:-build/package-amd64}
work=$(mktemp -d)
trap 'rm -rf "$work" "$log"' EXIT
out=$work/packages
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)

echo "-- tools/package.sh"
PELKAM_PACKAGE_DIR=$out PELKAM_AARCH64_BUILD=$aarch64 PELKAM_PACKAGE_AMD64_BUILD=$amd64 \
  quietly tools/package.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$amd64/CMakeCache.txt")
table=tests/package/contents.txt
packages=$(grep -v '^#' "$table" | awk 'NF { print $1 }' | sort -u)
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# The Depends field of each package. charset-convert's comes from
# dpkg-shlibdeps for amd64 and from cmake/DebianPackages.cmake for arm64.
declare -A depends=(
  [pelkam-charset-utf16]="libc6"
  [pelkam-charset-utf16-dbgsym]="pelkam-charset-utf16 (= $version)"
  [pelkam-charset-dev]="pelkam-charset-utf16 (= $version)"
  [charset-convert]="pelkam-charset-utf16 (= $version), libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 9)"
  [charset-convert-dbgsym]="charset-convert (= $version)"
)

# "mode path" of every file of a package, build ids written as @build-id@;
# a folder that is not drwxr-xr-x and anything not owned by root show up as
# lines of their own.
files_of() {
  dpkg-deb --contents "$1" | while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || echo "owner $owner ${path#./}"
    if [ "${mode:0:1}" = d ]; then
      [ "$mode" = drwxr-xr-x ] || echo "$mode ${path#./}"
      continue
    fi
    echo "$mode ${path#./}"
  done | sed -E 's#usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$#usr/lib/debug/.build-id/@build-id@.debug#' |
    sort
}

expected_files() {
  local package=$1 triplet=$2
  {
    awk -v p="$package" '!/^#/ && $1 == p { print $2, $3 }' "$table"
    echo "-rw-r--r-- usr/share/doc/$package/changelog.gz"
    echo "-rw-r--r-- usr/share/doc/$package/copyright"
  } | sed "s/@triplet@/$triplet/g" | sort
}

build_id() { readelf -n "$1" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p'; }

for entry in "amd64 x86_64-linux-gnu $amd64" "arm64 aarch64-linux-gnu $aarch64"; do
  read -r arch triplet tree <<<"$entry"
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
    for field in Package Version Architecture Depends; do
      case $field in
        Package) want=$package ;;
        Version) want=$version ;;
        Architecture) want=$arch ;;
        Depends) want=${depends[$package]:-} ;;
      esac
      got=$(dpkg-deb --field "$deb" "$field")
      [ "$got" = "$want" ] || fail "$deb: $field is '$got', not '$want'"
    done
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
  dbgsym=$work/dbgsym-$arch
  for package in pelkam-charset-utf16-dbgsym charset-convert-dbgsym; do
    dpkg -x "$out/${package}_${version}_$arch.deb" "$dbgsym"
  done
  for file in "$plugindir"/*.so "$root/usr/bin/charset-convert"; do
    sections=$(readelf -SW "$file")
    if grep -qE ' \.(symtab|debug_[a-z]+|comment) ' <<<"$sections"; then
      fail "$file: not stripped"
    fi
    id=$(build_id "$file")
    debug=$dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [ -z "$id" ] || ! readelf -SW "$debug" 2>/dev/null | grep -q ' \.debug_info '; then
      fail "$file: no debug information for build id '$id' in the -dbgsym package"
    fi
  done
  for file in "$plugindir"/*.so; do
    built=$tree/plugins/$(basename "$file")
    if ! diff <(readelf -W -l -d --dyn-syms -n "$built") <(readelf -W -l -d --dyn-syms -n "$file") >"$log"; then
      fail "$file: segments, dynamic section, symbols or notes differ from $built"
      cat "$log"
    fi
  done
  ls -l "$plugindir" | awk 'NR > 1 { print "  ", $5, $9 }'
done

echo "-- charset-convert: the Debian packages of the libraries it needs, the same for both"
for arch in amd64 arm64; do
  readelf -d "$work/root-$arch/usr/bin/charset-convert" |
    sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' |
    sed -E 's/^(libc\.so\.6|libm\.so\.6|ld-linux.*)$/libc6/; s/^libgcc_s\.so\.1$/libgcc-s1/; s/^libstdc\+\+\.so\.6$/libstdc++6/' |
    sort -u | tr '\n' ' '
  echo
done | uniq >"$log"
[ "$(cat "$log")" = "libc6 libgcc-s1 libstdc++6 " ] || fail "charset-convert needs: $(cat "$log")"

echo "-- lintian"
lintian --pedantic --fail-on none "$out"/*.deb >"$log" 2>&1 || fail "lintian did not run"
grep -v '^running with root privileges' "$log" || true
while read -r line; do
  fail "lintian: $line"
done < <(grep -E '^[EW]: ' "$log" || true)

echo "-- a host project against the amd64 development package (CMake package and pkg-config)"
root=$work/root-amd64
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
quietly cmake --install "$amd64" --prefix "$work/installed"
consumer "$work/consumer-installed" "$work/installed" \
  PKG_CONFIG_LIBDIR="$work/installed/lib/x86_64-linux-gnu/pkgconfig"

[ "$failed" -eq 0 ] || exit 1
echo "packages: both architectures checked in $((SECONDS - started)) s"
