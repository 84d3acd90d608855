#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page has the usual sections and formats without a warning.
set -euo pipefail
page=$1

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  if ! grep -qx "\.SH $section" "$page"; then
    echo "$page: no section $section"
    exit 1
  fi
done

warnings=$(LC_ALL=C.UTF-8 groff -ww -man -z "$page" 2>&1)
if [[ -n $warnings ]]; then
  echo "groff -ww -man -z $page:"
  echo "$warnings"
  exit 1
fi
# man's own run, as a reader would see it.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
  echo "man --warnings -l $page:"
  echo "$warnings"
  exit 1
fi
echo "$page: no warnings"
