#!/usr/bin/env bash
# Alarm figures of the running program:
#   - the next-alarm search over 750 index entries (bench_alarms)
#   - idle with an alarm armed for the next hour: CPU time and wake-ups
#     over 10 s without input (after 2 s of quiet), on a real terminal (tmux)
#   - how late an alarm rings after its minute begins, over 20 alarms
#     (bench/alarm_late.py, on a pseudo-terminal)
# The clock is libfaketime's, starting on 15 May 1985.
# Usage: bench/alarms.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build}")
bin=$build/ombrel
lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -e "$lib" ] || { echo "alarms.sh: libfaketime is needed (apt-get install faketime)" >&2; exit 1; }
sock=ombrel-alarms-$$
work=$(mktemp -d)
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/bench_alarms" --benchmark_filter=NextAlarmSearch750 2>/dev/null | grep NextAlarm

# Idle, the next alarm at 11:00 and the clock at 10:00.
mkdir -p "$work/idle" "$work/late"
"$build/bench_alarms" --write-calendar "$work/idle" 11 0 1
tmux -L $sock -f /dev/null new-session -d -s idle -x 80 -y 25 -c "$work/idle" \
  "exec env HOME=$work/idle OMBREL_NO_BANNER=1 OMBREL_AUDIO=none LD_PRELOAD=$lib FAKETIME='@1985-05-15 10:00:00' $bin"
for i in $(seq 1 500); do
  tmux -L $sock capture-pane -p -t idle | grep -q "Phone Book" && break
  sleep 0.01
done
pid=$(tmux -L $sock display -p -t idle '#{pane_pid}')
. "$src/bench/pane_figures.sh"
sleep 2
c0=$(cpu_ns "$pid"); s0=$(switches "$pid")
sleep 10
c1=$(cpu_ns "$pid"); s1=$(switches "$pid")
awk -v c=$((c1 - c0)) -v s=$((s1 - s0)) \
  'BEGIN { printf "idle 10 s, alarm armed for 11:00 at 10:00: CPU %.3f ms, %.2f wake-ups a second\n", c / 1e6, s / 10 }'
tmux -L $sock kill-session -t idle

# Late: the 10:01 alarm, 20 starts at 10:00:58.
"$build/bench_alarms" --write-calendar "$work/late" 10 1 1
python3 "$src/bench/alarm_late.py" "$lib" "$work/late" 20 "$bin"
