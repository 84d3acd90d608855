#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the host and aarch64 trees into scratch prefixes and runs the
# installed charset-convert without --plugins: the install rules put the
# program and the plug-ins where it looks for them. Takes build/host and
# build/aarch64 (or PELKAM_HOST_BUILD / PELKAM_AARCH64_BUILD) as built.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'caf\xc3\xa9 \xf0\x9f\x98\x80\n' >"$work/sample.txt"
expected=$(printf '\xff\xfec\x00a\x00f\x00\xe9\x00 \x00\x3d\xd8\x00\xde\n\x00' | od -An -tx1)

check() {
  local name=$1 build=$2
  shift 2
  cmake --install "$build" --prefix "$work/$name" >/dev/null
  local got
  got=$("$@" "$work/$name/bin/charset-convert" -f UTF-8 -t UTF-16 "$work/sample.txt" | od -An -tx1)
  if [ "$got" != "$expected" ]; then
    echo "installed $name program: wrong output:$got" >&2
    exit 1
  fi
  "$@" "$work/$name/bin/charset-convert" -f UTF-16 -t UTF-8 <(printf '\xfe\xff\x00A') | grep -qx A
  # The manual page (compressed by the install, as packages have it) and the
  # completion where man and bash-completion look.
  for file in share/man/man1/charset-convert.1.gz share/bash-completion/completions/charset-convert; do
    [ -s "$work/$name/$file" ] || { echo "installed $name tree lacks $file" >&2; exit 1; }
  done
  echo "installed $name program converts with its installed plug-ins"
}

check host "${PELKAM_HOST_BUILD:-build/host}"
check aarch64 "${PELKAM_AARCH64_BUILD:-build/aarch64}" qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib
echo "charset-convert install check passed in $((SECONDS - started)) s"
