#!/usr/bin/env bash
# Figures of the greeting and the banner on a real terminal (tmux, 80 x 25):
#   - launch to the banner's first full frame, and the key that leaves the
#     introduction page to the card screen (bench/greeting.py, on a pty),
#     and the card screen without the greeting
#   - CPU time, wake-ups and bytes sent to the terminal while the banner
#     animates for 60 s, against the idle card screen for 60 s
#   - bytes a second sent while the banner animates with the logo as a kitty
#     image against braille (bench/banner_graphics.py, on a pty: tmux shows
#     no kitty images)
# Usage: bench/banner.sh [path/to/ombrel]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$src/build/ombrel}")
sock=ombrel-banner-$$
work=$(mktemp -d)
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export OMBREL_AUDIO=none
unset OMBREL_NO_BANNER

python3 "$src/bench/greeting.py" "$bin"
python3 "$src/bench/banner_graphics.py" "$bin" 20
# The same start without the greeting, for comparison: most of the time is
# the creation of the five card files in the empty directory.
printf 'launch to the card screen with --no-banner: %s ms\n' \
  "$(OMBREL_NO_BANNER=1 python3 "$src/bench/first_screen.py" 'No Phone Book Entries' "$bin")"

. "$src/bench/pane_figures.sh"

measure() {  # measure NAME PATTERN ARGS...
  local name=$1 pattern=$2 pid c0 c1 s0 s1 w0 w1
  shift 2
  mkdir -p "$work/$name"
  tmux -L $sock -f /dev/null new-session -d -s "$name" -x 80 -y 25 -c "$work/$name" "exec $bin $*"
  wait_for "$name" "$pattern"
  pid=$(tmux -L $sock display -p -t "$name" '#{pane_pid}')
  sleep 1
  c0=$(cpu_ns "$pid"); s0=$(switches "$pid"); w0=$(written "$pid")
  sleep 60
  c1=$(cpu_ns "$pid"); s1=$(switches "$pid"); w1=$(written "$pid")
  printf '%-22s 60 s: CPU %8.1f ms (%.2f %% of a core), %5d wake-ups (%.1f/s), %8d bytes to the terminal\n' \
    "$name" "$(awk "BEGIN {print ($c1 - $c0) / 1000000}")" "$(awk "BEGIN {print ($c1 - $c0) / 600000000}")" \
    $((s1 - s0)) "$(awk "BEGIN {print ($s1 - $s0) / 60}")" $((w1 - w0))
  tmux -L $sock kill-session -t "$name"
}

tmux -L $sock -f /dev/null new-session -d -s warm -x 80 -y 25 "exec sleep 200"
measure banner 'Press any key to continue'
measure "idle card screen" 'No Phone Book Entries' --no-banner
