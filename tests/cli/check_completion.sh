#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers the options, the charsets and the values of
# --invalid and --bom, also in the "--name=value" form bash splits in three;
# and typed into an interactive bash, a Tab completes the line as it should
# ("--invalid=" with nothing escaped, a file name quoted).
set -uo pipefail
completion=$(realpath "$1")
source "$completion"
status=0

# expect "WORDS TO COMPLETE" "EXPECTED REPLIES" (the last word is completed)
expect() {
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _charset_convert 2>/dev/null  # compopt works only inside a real completion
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
expect "charset-convert --from = UTF-8" "UTF-8"
expect "charset-convert --to UTF-16L" "UTF-16LE"
expect "charset-convert --invalid =" "stop skip replace"
expect "charset-convert --invalid = re" "replace"
expect "charset-convert --bom = s" "strip"
expect "charset-convert --inv" "--invalid="
expect "charset-convert --ver" "--verbose --version"
expect "charset-convert --s" "--silent"
expect "charset-convert --pro" "--progress"
expect "charset-convert --buffer-size " ""
expect "charset-convert --fr" "--from-code= --from="
expect "charset-convert -" "-f -t -c -o -l -s -h -? -V --from-code= --to-code= --from= --to= \
--output= --invalid= --bom= --plugins= --buffer-size= --progress --silent --verbose --list \
--help --usage --version"

# What a Tab does to the line in an interactive bash, in a pseudo-terminal:
# the line typed, then the line readline leaves after completing it.
fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
# "-z" would be what an unquoted "-?" matches as a pattern.
touch "$fixture/my file.txt" "$fixture/-z"
mkdir "$fixture/plugdir"
python3 - "$completion" "$fixture" <<'EOF' || status=1
import os, pty, re, select, sys

completion, fixture = sys.argv[1:]
cases = [
    ("charset-convert --inv", "charset-convert --invalid="),
    ("charset-convert --invalid=re", "charset-convert --invalid=replace "),
    ("charset-convert --from=UTF-16B", "charset-convert --from=UTF-16BE "),
    ("charset-convert --bom=k", "charset-convert --bom=keep "),
    ("charset-convert --verb", "charset-convert --verbose "),
    ("charset-convert -?", "charset-convert -? "),
    ("charset-convert -o my", "charset-convert -o my\\ file.txt "),
    ("charset-convert --output=my", "charset-convert --output=my\\ file.txt "),
    ("charset-convert --plugins plu", "charset-convert --plugins plugdir/"),
    ("charset-convert -f UTF-8 -t UTF-16 my", "charset-convert -f UTF-8 -t UTF-16 my\\ file.txt "),
]

env = dict(PATH=os.environ["PATH"], HOME=fixture, TERM="dumb", INPUTRC="/dev/null", PS1="$ ")
pid, fd = pty.fork()
if pid == 0:
    os.chdir(fixture)
    os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)

output = b""
def read_until(pattern):
    global output
    while True:
        found = re.search(pattern, output)
        if found:
            output = output[found.end():]
            return found
        ready, _, _ = select.select([fd], [], [], 10)
        if not ready:
            sys.exit("interactive bash: no answer; it said: %r" % output[-300:])
        output += os.read(fd, 4096)

# Ctrl-X p prints the line being edited between markers.
os.write(fd, ("bind 'set enable-bracketed-paste off'; source '%s'; "
              "bind -x '\"\\C-xp\": printf \"\\n<<%%s>>\\n\" \"$READLINE_LINE\"'; echo ready\n"
              % completion).encode())
read_until(rb"\nready\r?\n")
failed = False
for typed, want in cases:
    os.write(fd, typed.encode() + b"\t")
    os.write(fd, b"\x18p")      # Ctrl-X p: show the line
    got = read_until(rb"<<(.*?)>>\r?\n").group(1).decode()
    os.write(fd, b"\x15")       # Ctrl-U: empty it for the next case
    if got != want:
        print("Tab after %r: the line is %r, expected %r" % (typed, got, want))
        failed = True
os.write(fd, b"exit\n")
os.waitpid(pid, 0)
sys.exit(1 if failed else 0)
EOF
exit $status
