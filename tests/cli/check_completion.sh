#!/usr/bin/env bash
# The bash completion offers the options, the charsets and the values of
# --invalid and --bom, also in the "--name=value" form bash splits in three.
set -uo pipefail
source "$1"
status=0

# expect "WORDS TO COMPLETE" "EXPECTED REPLIES" (the last word is completed)
expect() {
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _charset_convert
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "completing '$1': got '$got', expected '$2'"
    status=1
  fi
}

[[ $(complete -p charset-convert) == *"-F _charset_convert"* ]] || {
  echo "charset-convert has no completion"
  status=1
}
expect "charset-convert -f " "UTF-8 UTF-16 UTF-16BE UTF-16LE"
expect "charset-convert -f UTF-8 -t UTF-16" "UTF-16 UTF-16BE UTF-16LE"
expect "charset-convert --from-code = utf" ""
expect "charset-convert --from-code = UTF-16B" "UTF-16BE"
expect "charset-convert --to-code =" "UTF-8 UTF-16 UTF-16BE UTF-16LE"
expect "charset-convert --invalid =" "stop skip replace"
expect "charset-convert --invalid = re" "replace"
expect "charset-convert --bom = s" "strip"
expect "charset-convert --inv" "--invalid="
expect "charset-convert --ver" "--version"
expect "charset-convert --pro" "--progress"
expect "charset-convert --buffer-size " ""
exit $status
