#!/usr/bin/env bash
# The layer check itself: on copies of the program's sources it must pass
# as they are and fail, naming the fault, when an include goes up a floor,
# when a source has no floor, when an exception is no longer needed, and
# when modules of one floor include each other in a circle.
#
# Usage: check_layers_test.sh [SOURCE_DIR]
set -u

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
check="$root/tests/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A fresh copy of the program's folders in $work/tree.
fresh_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tests"
  for folder in pc system core cards cardui dates speech phone exchange data; do
    [ -d "$root/$folder" ] && cp -r "$root/$folder" "$work/tree/"
  done
  cp "$check" "$work/tree/tests/"
}

# expect NAME STATUS TEXT: the check on the tree ends with STATUS and, when
# TEXT is given, prints it.
expect() {
  local name=$1 want=$2 text=${3:-} out status
  out=$(bash "$work/tree/tests/check_layers.sh" "$work/tree" 2>&1)
  status=$?
  if [ "$status" != "$want" ]; then
    echo "FAIL $name: status $status, expected $want"
    echo "$out"
    failures=$((failures + 1))
  elif [ -n "$text" ] && ! grep -qF -- "$text" <<< "$out"; then
    echo "FAIL $name: output lacks '$text'"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

fresh_tree
expect "the sources as they are" 0

fresh_tree
echo '#include "core/main_loop.h"' >> "$work/tree/cards/card_text.h"
expect "card text including the command loop" 1 \
  'cards/card_text.h (card files) includes "core/main_loop.h" (command loop and run), a floor above'

fresh_tree
echo '#include "cardui/card_editor.h"' >> "$work/tree/core/poll.cpp"
expect "input poll including the card editor" 1 'core/poll.cpp (input poll) includes "cardui/card_editor.h"'

fresh_tree
echo '  #  include "core/poll.h"  // indented' >> "$work/tree/core/screen.cpp"
expect "an indented include is read too" 1 'core/screen.cpp (core primitives) includes "core/poll.h"'

fresh_tree
mkdir -p "$work/tree/phone"
printf '#include "core/keys.h"\n' > "$work/tree/phone/modem.cpp"
expect "a source without a floor" 1 'phone/modem.cpp: no floor'

fresh_tree
echo '#include "core/nothing.h"' >> "$work/tree/core/keys.cpp"
expect "a header that does not exist" 1 'includes "core/nothing.h", which is not in the program'

# Two modules of one floor that include each other, and a circle of three
# through a source file.
fresh_tree
echo '#include "cards/card_file.h"' >> "$work/tree/cards/card_text.h"
expect "card text and card file including each other" 1 'circle between modules:'
fresh_tree
echo '#include "core/poll.h"' >> "$work/tree/core/status_clock.cpp"
echo '#include "speech/speech_player.h"' >> "$work/tree/core/poll.h"
echo '#include "core/status_clock.h"' >> "$work/tree/speech/speech_player.cpp"
expect "a circle of three modules" 1 'circle between modules:'
out=$(bash "$work/tree/tests/check_layers.sh" "$work/tree" 2>&1)
if grep 'circle between modules:' <<< "$out" | grep -q 'core/poll' &&
   grep 'circle between modules:' <<< "$out" | grep -q 'core/status_clock' &&
   grep 'circle between modules:' <<< "$out" | grep -q 'speech/speech_player'; then
  echo "ok   the circle names its modules"
else
  echo "FAIL the circle names its modules"
  echo "$out"
  failures=$((failures + 1))
fi

# Every listed exception must still be an include of the code.
fresh_tree
first=$(sed -n "/^exceptions='/,/^'/p" "$check" | sed -n '2p')
if [ -n "$first" ] && [ "$first" != "'" ]; then
  file=${first%% *}
  header=${first#* }
  grep -vF "#include \"$header\"" "$work/tree/$file" > "$work/tree/$file.new"
  mv "$work/tree/$file.new" "$work/tree/$file"
  expect "an exception no longer needed" 1 "exception \"$file $header\" is no longer needed"
fi

echo "check_layers_test: $failures failed"
[ "$failures" = 0 ]
