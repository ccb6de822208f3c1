#!/usr/bin/env bash
# The program's folders form a stack of floors (docs/architecture.md). A
# file may include the headers of its own floor and of the floors below it,
# never one of a floor above. This check reads every #include "..." line of
# the program's sources and fails when one goes up a floor, when a source
# or an included header has no floor, or when an exception below is no
# longer needed. Inside a floor the modules (a header with its source) must
# not include each other in a circle: the include graph between modules is
# sorted topologically (tsort), and every circle it finds is a failure.
#
# Usage: check_layers.sh [SOURCE_DIR]   (default: the directory above this one)
set -u

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root" || exit 2

# Floors, bottom (1) to top. A module is a path without its extension
# (core/poll for core/poll.h and core/poll.cpp) or a whole folder (pc/).
# The longest matching entry gives the floor.
floors='
1 pc/
1 data/omsg_names
2 system/dos
2 system/console_hooks
2 system/tick_hook
3 core/keys
3 core/timeofday
3 core/loop_state
3 core/screen
3 core/beep
3 core/system_error
3 core/startup
3 system/board
3 system/config
3 system/shell_screen
3 system/program_switch
3 system/program_run
3 system/var_cnf
4 cards/
4 dates/date_value
4 dates/date_parse
4 dates/date_format
4 dates/date_repeat
5 dates/
5 speech/
5 phone/number_usable
5 core/help
5 core/help_text
5 phone/number_interpret
5 phone/billing
6 core/poll
6 core/status_clock
6 speech/speech_player
7 cardui/
7 dates/periodic
7 dates/alarm
7 phone/settings
7 core/banner
7 phone/modem_dial
8 core/main_loop
8 core/card_commands
8 core/find_command
8 core/dos_command
8 core/card_operation_commands
8 core/help_commands
8 core/billing_command
8 core/quick_menu
8 core/phone_commands
8 core/speech_commands
8 core/run
8 core/main
8 system/startup_checks
8 system/startup_stage
8 system/shutdown
8 system/var_menu
8 exchange/
'
floor_names=(- "pc" "DOS layer" "core primitives" "card files" "dates and speech" "input poll" "card screen" "command loop and run")

# Includes that go up a floor: FILE HEADER, with the reason. Each one must
# still be in the code; remove it together with the include. There are none.
exceptions='
'

folders='pc system core cards cardui dates speech phone exchange'

# floor_of FILE sets `found` to the floor of FILE (0: none).
declare -A floor_cache
floor_of() {
  local module=${1%.*} best=0 best_len=0 floor entry
  if [ -n "${floor_cache[$module]:-}" ]; then
    found=${floor_cache[$module]}
    return
  fi
  while read -r floor entry; do
    [ -n "$entry" ] || continue
    if [ "$module" = "$entry" ] || { [ "${entry%/}" != "$entry" ] && [ "${module#"$entry"}" != "$module" ]; }; then
      if [ ${#entry} -gt $best_len ]; then
        best=$floor
        best_len=${#entry}
      fi
    fi
  done <<< "$floors"
  floor_cache[$module]=$best
  found=$best
}

is_exception() {
  grep -qxF "$1 $2" <<< "$exceptions"
}

failures=0
used_exceptions=''
checked=0
edges=''
for folder in $folders; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$file" ] || continue
    checked=$((checked + 1))
    floor_of "$file"
    own=$found
    if [ "$own" = 0 ]; then
      echo "$file: no floor; add it to the floors of $0 and docs/architecture.md"
      failures=$((failures + 1))
      continue
    fi
    while IFS= read -r header; do
      [ -n "$header" ] || continue
      # data/omsg_names.h is built from data/ by tools/make_omsg.
      if [ ! -e "$header" ] && ! { [ "$header" = data/omsg_names.h ] && [ -e data/prompts.txt ]; }; then
        echo "$file: includes \"$header\", which is not in the program"
        failures=$((failures + 1))
        continue
      fi
      [ "${header%.*}" = "${file%.*}" ] || edges+="${file%.*} ${header%.*}"$'\n'
      floor_of "$header"
      theirs=$found
      if [ "$theirs" = 0 ]; then
        echo "$file: includes \"$header\", which has no floor"
        failures=$((failures + 1))
      elif [ "$theirs" -gt "$own" ]; then
        if is_exception "$file" "$header"; then
          used_exceptions+="$file $header"$'\n'
        else
          echo "$file (${floor_names[$own]}) includes \"$header\" (${floor_names[$theirs]}), a floor above"
          failures=$((failures + 1))
        fi
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done
done

while read -r file header; do
  [ -n "$file" ] || continue
  if ! grep -qxF "$file $header" <<< "$used_exceptions"; then
    echo "exception \"$file $header\" is no longer needed: remove it from $0"
    failures=$((failures + 1))
  fi
done <<< "$exceptions"

# Circles between modules: tsort names the modules of each circle it meets.
circle=''
while IFS= read -r line; do
  case $line in
    *"input contains a loop:"*)
      [ -n "$circle" ] && echo "circle between modules:$circle" && failures=$((failures + 1))
      circle='' ;;
    tsort:\ *) circle+=" ${line#tsort: }" ;;
  esac
done < <(printf "%s" "$edges" | sort -u | tsort 2>&1 >/dev/null)
if [ -n "$circle" ]; then
  echo "circle between modules:$circle"
  failures=$((failures + 1))
fi

if [ "$checked" = 0 ]; then
  echo "no sources found under $root"
  exit 2
fi
if [ "$failures" -gt 0 ]; then
  echo "layers: $failures problem(s) in $checked files"
  exit 1
fi
echo "layers: $checked files keep to their floors"
