#!/usr/bin/env bash
# Figures of recording and playback:
#   - late and dropped ticks and CPU over a recording and a playback of
#     SECONDS each (bench_speech_ticks), with the machine otherwise idle and
#     with every core busy (stress-ng --cpu 0); busy once more without the
#     right to a higher scheduling priority (no capabilities, RLIMIT_RTPRIO
#     and RLIMIT_NICE 0), as for a user who may not raise it
#   - the real program in tmux after a playback has ended: CPU time and
#     wake-ups over 10 s once the audio device has closed (3 s after the
#     last sound), to compare with bench/idle.sh
# Usage: bench/speech.sh [SECONDS] [path/to/build]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$(realpath "${2:-$src/build}")
sock=ombrel-bench-speech-$$
work=$(mktemp -d)
stress=
trap '[ -n "$stress" ] && kill $stress 2>/dev/null; tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

echo "== idle machine"
"$build/bench_speech_ticks" "$seconds"
if command -v stress-ng >/dev/null; then
  stress-ng --cpu 0 --quiet --timeout $((seconds * 4 + 30)) &
  stress=$!
  sleep 1
  echo "== all $(nproc) cores busy (stress-ng --cpu 0)"
  "$build/bench_speech_ticks" "$seconds"
  if command -v setpriv >/dev/null && command -v prlimit >/dev/null; then
    echo "== all cores busy, no right to a higher priority (normal class)"
    prlimit --rtprio=0 --nice=0 setpriv --inh-caps=-all --bounding-set=-all -- "$build/bench_speech_ticks" "$seconds"
  fi
  kill $stress 2>/dev/null || true
  wait $stress 2>/dev/null || true
  stress=
else
  echo "stress-ng not installed: apt-get install stress-ng"
fi

# After a playback: record a few notes (F10, notes, Esc), play them (F9),
# wait for the end and the device's close, then count.
. "$src/bench/pane_figures.sh"
mkdir -p "$work/run"
tmux -L $sock -f /dev/null new-session -d -s run -x 80 -y 25 -c "$work/run" "exec $build/ombrel --no-banner"
wait_for run 'No Phone Book Entries'
tmux -L $sock send-keys -t run F10
wait_for run 'Recording:'
tmux -L $sock send-keys -t run -l 'ahvahvahv'
sleep 1
tmux -L $sock send-keys -t run Escape
wait_for run '  Stopped:'
tmux -L $sock send-keys -t run F9
wait_for run '  Playing:'
wait_for run '  Stopped:'
pid=$(pane_pid run)
sleep 4
c0=$(cpu_ns "$pid"); s0=$(switches "$pid")
sleep 10
c1=$(cpu_ns "$pid"); s1=$(switches "$pid")
printf 'after playback (device closed), idle 10 s: CPU %7.3f ms, %4d wake-ups (%.1f/s), threads %d\n' \
  "$(awk "BEGIN {print ($c1 - $c0) / 1000000}")" $((s1 - s0)) "$(awk "BEGIN {print ($s1 - $s0) / 10}")" \
  "$(ls /proc/"$pid"/task | wc -l)"
