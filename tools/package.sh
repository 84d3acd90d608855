#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/: the source package
# (dpkg-source), the amd64 binary packages natively (dh_auto_test runs the
# test suite unless DEB_BUILD_OPTIONS has nocheck) and the arm64 ones
# cross-built (dpkg-buildpackage -a arm64). Each build runs in a copy of the
# checkout of its own, so that the checkout, and the folder above it that
# dpkg-buildpackage writes into, stay untouched; the copy keeps its build
# tree (obj-<triplet>) for a look afterwards.
#
# Leaves the packages in build/packages/ (or PELKAM_PACKAGE_DIR).
# PELKAM_PACKAGE_ARCHS: the architectures (default "amd64 arm64");
# PELKAM_PACKAGE_WORK: the scratch folder (default build/debian, emptied).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PELKAM_JOBS:-$(nproc)}
out=${PELKAM_PACKAGE_DIR:-build/packages}
work=${PELKAM_PACKAGE_WORK:-build/debian}
archs=${PELKAM_PACKAGE_ARCHS:-amd64 arm64}

tools/deps.sh --package
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
folder=pelkam-charset-$version

# What the source package holds: the files git knows of (tracked, or new and
# not ignored) as they are in the checkout; outside git, all but build/.
# Modes as git gives them under umask 022 (0644, 0755 for programs and
# folders) whatever the umask, as the source package holds them.
copy_checkout() {
  mkdir -p "$1"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
      tar --null -T - -cf -
  else
    tar --exclude=./build -cf - .
  fi | tar -xf - -C "$1"
  chmod -R u=rwX,go=rX "$1"
}

rm -rf "$work"
mkdir -p "$out"
# Only this project's files of an earlier run go; nothing else there.
rm -f "$out"/pelkam-charset-*_*.deb "$out"/charset-convert_*.deb \
  "$out"/charset-convert-dbgsym_*.deb "$out"/pelkam-charset_*

echo "== source =="
copy_checkout "$work/source/$folder"
(cd "$work/source" && dpkg-source -b "$folder")
mv "$work/source"/pelkam-charset_"$version"* "$out"/

for arch in $archs; do
  echo "== $arch =="
  cross=()
  [ "$arch" = "$(dpkg --print-architecture)" ] || cross=(-a "$arch")
  copy_checkout "$work/$arch/$folder"
  (cd "$work/$arch/$folder" && dpkg-buildpackage -us -uc -b -j"$jobs" "${cross[@]}")
  mv "$work/$arch"/*_"$arch".deb "$out"/
done
echo
ls -l "$out"
