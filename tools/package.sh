#!/usr/bin/env bash
# Builds the Debian packages: arm64 from the aarch64 tree (the tree whose
# plug-ins the tests run under qemu-user), amd64 from the package-amd64 tree
# (the host tree is built under ASan and UBSan, which nothing ships). Leaves
# them in build/packages/ (or PELKAM_PACKAGE_DIR). An existing tree is
# reused as it stands; PELKAM_AARCH64_BUILD and PELKAM_PACKAGE_AMD64_BUILD
# name other trees of those presets.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PELKAM_JOBS:-$(nproc)}
out=${PELKAM_PACKAGE_DIR:-build/packages}

tools/deps.sh
mkdir -p "$out"
# Only this project's packages of an earlier run go; nothing else there.
rm -f "$out"/pelkam-charset-*_*.deb "$out"/charset-convert_*.deb "$out"/charset-convert-dbgsym_*.deb
for entry in "aarch64 ${PELKAM_AARCH64_BUILD:-build/aarch64}" \
  "package-amd64 ${PELKAM_PACKAGE_AMD64_BUILD:-build/package-amd64}"; do
  read -r preset tree <<<"$entry"
  echo "== $preset ($tree) =="
  cmake --preset "$preset" -B "$tree" >/dev/null
  cmake --build "$tree" -j "$jobs"
  rm -rf "$tree/packages"
  (cd "$tree" && cpack -G DEB >/dev/null)
  cp "$tree"/packages/*.deb "$out"/
done
echo
ls -l "$out"
