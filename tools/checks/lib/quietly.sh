# SPDX-License-Identifier: MIT
# Sourced by the checks. `quietly CMD...` runs CMD with its output kept back
# in "$log" (for the caller to read afterwards) and shows it only when CMD
# fails, which ends the check.
log=$(mktemp)
trap 'rm -f "$log"' EXIT

quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "FAILED: $*" >&2
    exit 1
  fi
}
