#!/usr/bin/env bash
# Figures of the running program on a real terminal (tmux, 80 x 25), side by
# side with abook and calcurse in the same run (each skipped when it is not
# installed):
#   - time from launch to the first full screen
#   - CPU time and wake-ups over 10 s without input (after 2 s of quiet)
#   - the same over the 10 s right after a key (ombrel: the Right arrow)
#   - the floor: the cost of one wake-up of a program that sleeps in
#     select() and wakes once a second
#   - peak resident memory
#   - bytes sent to the terminal for one clock-minute update (ombrel only)
# Usage: bench/idle.sh [path/to/ombrel]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# The figures are of the card screen: the start skips the banner.
export OMBREL_NO_BANNER=1
bin=$(realpath "${1:-$src/build/ombrel}")
sock=ombrel-bench-$$
work=$(mktemp -d)
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

now_ms() { date +%s%3N; }

. "$src/bench/pane_figures.sh"

idle_figures() {  # idle_figures PID: "CPU ms, wake-ups" over the next 10 s
  local c0 c1 s0 s1
  c0=$(cpu_ns "$1"); s0=$(switches "$1")
  sleep 10
  c1=$(cpu_ns "$1"); s1=$(switches "$1")
  printf 'CPU %7.3f ms, %4d wake-ups' "$(awk "BEGIN {print ($c1 - $c0) / 1000000}")" $((s1 - s0))
}

measure() {  # measure NAME COMMAND PATTERN [KEY]
  local name=$1 cmd=$2 pattern=$3 key=${4:-} t0 t1 pid rss first quiet after=""
  # First, on a pseudo-terminal of its own (before the tmux copy runs: a
  # second calcurse on the same data directory would refuse to start).
  first=$(python3 "$src/bench/first_screen.py" "$pattern" $cmd)
  t0=$(now_ms)
  tmux -L $sock -f /dev/null new-session -d -s "$name" -x 80 -y 25 -c "$work/$name" "exec $cmd"
  wait_for "$name" "$pattern"
  t1=$(now_ms)
  pid=$(pane_pid "$name")
  sleep 2
  quiet=$(idle_figures "$pid")
  if [ -n "$key" ]; then
    tmux -L $sock send-keys -t "$name" "$key"
    after="   after a key: $(idle_figures "$pid")"
  fi
  rss=$(awk '/^VmHWM/ {print $2}' /proc/"$pid"/status)
  printf '%-9s first screen %5s ms (pty, median of 15; %d ms seen through tmux)   idle 10 s: %s%s   peak RSS %6.1f MiB\n' \
    "$name" "$first" $((t1 - t0)) "$quiet" "$after" "$(awk "BEGIN {print $rss / 1024}")"
}

mkdir -p "$work/ombrel" "$work/calcurse" "$work/abook" "$work/minute" "$work/home"

# The method's own cost: tmux starting a pane and this script seeing its
# first text. Subtract it from the figures below to get the program's part.
tmux -L $sock -f /dev/null new-session -d -s warm -x 80 -y 25 "exec sleep 60"  # server up first
t0=$(now_ms)
tmux -L $sock -f /dev/null new-session -d -s baseline -x 80 -y 25 "printf READY; exec sleep 30"
wait_for baseline READY
echo "baseline  a pane that prints one word: $(( $(now_ms) - t0 )) ms (tmux and polling overhead)"

# The floor: one wake-up a second of a program asleep in select().
tmux -L $sock -f /dev/null new-session -d -s floor -x 80 -y 25 \
  "exec perl -e '\$| = 1; print qq(READY); select(undef, undef, undef, 1) while 1'"
wait_for floor READY
sleep 1
echo "floor     a program waking once a second: idle 10 s: $(idle_figures "$(pane_pid floor)")"

measure ombrel "$bin" 'No Phone Book Entries' Right
if command -v abook >/dev/null; then
  : > "$work/abook/addressbook"
  measure abook "env HOME=$work/home abook --datafile $work/abook/addressbook" 'abook' Down
else
  echo "abook not installed: apt-get install abook"
fi
if command -v calcurse >/dev/null; then
  measure calcurse "env HOME=$work/home calcurse -D $work/calcurse" 'Appointments' Down
else
  echo "calcurse not installed: apt-get install calcurse"
fi

# Bytes for one clock-minute update: start just before a minute ends under
# faketime and count what the pane receives while the minute turns.
if command -v faketime >/dev/null; then
  tmux -L $sock -f /dev/null new-session -d -s minute -x 80 -y 25 -c "$work/minute" \
    "exec faketime '1985-05-15 10:00:57' $bin"
  wait_for minute '10:00am'
  sleep 0.5
  tmux -L $sock pipe-pane -o -t minute "cat > $work/minute.bytes"
  sleep 0.2
  wait_for minute '10:01am'
  sleep 0.5
  tmux -L $sock pipe-pane -t minute
  printf 'minute    one clock-minute update: %d bytes to the terminal: ' "$(wc -c < "$work/minute.bytes")"
  od -An -c "$work/minute.bytes" | tr -s ' ' | tr -d '\n' | cut -c1-160
  echo
fi
