#!/usr/bin/env bash
# make_omsg's names: the header it writes beside o.msg names each named
# prompt and message once, and a name given twice or one that is no name
# stops the build with the file and the line.
#
# Usage: make_omsg_test.sh MAKE_OMSG
set -u
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-make-omsg.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

printf '0: a\n1 Yes: b2  # yes\n2: c\n' > "$work/prompts.txt"
printf '@2000 DosPrompt: DOS command prompt\n line\n@2001 Exit to DOS: Are you sure?\n line\n' > "$work/help.txt"
if ! "$tool" "$work/prompts.txt" "$work/help.txt" "$work/o.msg" "$work/names.h" 2> "$work/err"; then
  echo "sound sources refused: $(cat "$work/err")"
  failures=$((failures + 1))
fi
for line in 'inline constexpr int kSpokenYes = 1;' 'inline constexpr int kHelpDosPrompt = 2000;'; do
  grep -qxF "$line" "$work/names.h" || { echo "missing from the header: $line"; failures=$((failures + 1)); }
done
# A title with a colon after words is no name.
if grep -q 'kHelpExit' "$work/names.h"; then
  echo "a title was taken for a name"
  failures=$((failures + 1))
fi

# refused PROMPTS HELP EXPECTED: the build stops with EXPECTED and writes nothing.
refused() {
  rm -f "$work/o.msg" "$work/names.h"
  printf "$1" > "$work/p.txt"
  printf "$2" > "$work/h.txt"
  if "$tool" "$work/p.txt" "$work/h.txt" "$work/o.msg" "$work/names.h" 2> "$work/err"; then
    echo "accepted: $3"
    failures=$((failures + 1))
  elif ! grep -qF "$3" "$work/err"; then
    echo "refused without '$3': $(cat "$work/err")"
    failures=$((failures + 1))
  elif [ -e "$work/o.msg" ] || [ -e "$work/names.h" ]; then
    echo "written although refused: $3"
    failures=$((failures + 1))
  fi
}
refused '0 Yes: a\n1 Yes: b\n' '@2000 T\n' 'p.txt:2: the name Yes is given twice'
refused '0: a\n' '@2000 Find: a\n x\n@2001 Find: b\n' 'h.txt:3: the name Find is given twice'
refused '0 yes no: a\n' '@2000 T\n' "p.txt:1: 'yes no' is not a name"

if [ "$failures" -gt 0 ]; then
  echo "make_omsg_test: $failures failed"
  exit 1
fi
echo "make_omsg_test: names written once, faults refused"
