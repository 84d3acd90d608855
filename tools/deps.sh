#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the Debian packages that the build and the tests need are there:
# installs the missing ones when run as root, otherwise names them.
# With --package, only what building the Debian packages needs
# (tools/package.sh): debian/control's Build-Depends and the cross
# toolchain with the arm64 libraries that dpkg-shlibdeps reads.
set -euo pipefail

package_build=(
  dpkg-dev debhelper cmake ninja-build g++   # dpkg-buildpackage on amd64
  googletest groff-base man-db python3      # and its tests (not under nocheck)
  crossbuild-essential-arm64 libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64   # -a arm64
)
if [ "${1:-}" = --package ]; then
  packages=("${package_build[@]}")
else
  packages=(
    "${package_build[@]}"
    python3                            # scripts
    g++-aarch64-linux-gnu qemu-user    # the aarch64 tree and its emulator
    libbenchmark-dev                   # benchmarks
    clang-14 libclang-rt-14-dev llvm-14 valgrind   # fuzzing and sanitizers
    libicu-dev libunistring-dev libutfcpp-dev gnuplot-nox   # benchmark peers, chart
    lintian file binutils pkgconf xz-utils   # the Debian packages' checks
    groff-base man-db                  # checking the manual page
  )
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The arm64 libraries come from the arm64 side of the archive.
  if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "First add the arm64 architecture: sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
  fi
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
