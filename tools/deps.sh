#!/usr/bin/env bash
# Makes sure the Debian packages that the build and the tests need are there:
# installs the missing ones when run as root, otherwise names them.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  g++-aarch64-linux-gnu qemu-user   # the target build and its emulator
  googletest libbenchmark-dev        # tests (built from source) and benchmarks
  clang-14 libclang-rt-14-dev llvm-14 valgrind   # fuzzing and sanitizers
  libicu-dev libunistring-dev libutfcpp-dev gnuplot-nox   # benchmark peers, chart
  dpkg-dev lintian file binutils pkgconf xz-utils   # the Debian packages and their checks
  groff-base man-db                  # checking the manual page
)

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
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
