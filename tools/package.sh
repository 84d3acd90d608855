#!/usr/bin/env bash
# Builds the Debian binary packages from debian/ with dpkg-buildpackage:
# amd64 natively (dh_auto_test runs the test suite unless DEB_BUILD_OPTIONS
# has nocheck) and arm64 cross-built. The checkout's files are copied into a
# scratch source folder first, so that the build leaves the checkout, and
# the folder above it, untouched. Leaves the packages in build/packages/ (or
# PELKAM_PACKAGE_DIR); PELKAM_PACKAGE_ARCHS names the architectures
# (default "amd64 arm64"), PELKAM_PACKAGE_WORK the scratch folder
# (default build/debian, emptied first).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PELKAM_JOBS:-$(nproc)}
out=${PELKAM_PACKAGE_DIR:-build/packages}
work=${PELKAM_PACKAGE_WORK:-build/debian}
archs=${PELKAM_PACKAGE_ARCHS:-amd64 arm64}

tools/deps.sh
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
source=$work/pelkam-charset-$version
rm -rf "$work"
mkdir -p "$source" "$out"
# What the source package holds: the files git knows of (tracked, or new and
# not ignored) as they are in the checkout; outside git, all but build/.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$source"
else
  tar --exclude=./build -cf - . | tar -xf - -C "$source"
fi

# Only this project's packages of an earlier run go; nothing else there.
rm -f "$out"/pelkam-charset-*_*.deb "$out"/charset-convert_*.deb "$out"/charset-convert-dbgsym_*.deb
for arch in $archs; do
  echo "== $arch =="
  cross=()
  [ "$arch" = "$(dpkg --print-architecture)" ] || cross=(-a "$arch")
  (cd "$source" && dpkg-buildpackage -us -uc -b -j"$jobs" "${cross[@]}")
  mv "$work"/*_"$arch".deb "$out"/
done
echo
ls -l "$out"
