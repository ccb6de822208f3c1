# Shell functions of the benches that run the program in tmux, sourced by
# them; $sock names their tmux server.

# pane_pid SESSION: the pid of the program running in the pane.
pane_pid() { tmux -L $sock display -p -t "$1" '#{pane_pid}'; }

# wait_for SESSION PATTERN: poll the pane until PATTERN shows (5000 looks a
# millisecond apart; the pane is shown when it does not).
wait_for() {
  local i
  for i in $(seq 1 5000); do
    tmux -L $sock capture-pane -p -t "$1" 2>/dev/null | grep -q -- "$2" && return 0
    sleep 0.001
  done
  echo "timed out waiting for '$2' in $1" >&2
  tmux -L $sock capture-pane -p -t "$1" >&2 || true
  return 1
}

cpu_ns() {  # total CPU of all threads of PID, in ns
  local sum=0 f
  for f in /proc/"$1"/task/*/schedstat; do sum=$((sum + $(cut -d' ' -f1 "$f"))); done
  echo $sum
}

switches() {  # voluntary + involuntary context switches of all threads
  local sum=0 f
  for f in /proc/"$1"/task/*/status; do
    sum=$((sum + $(awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ {s+=$2} END {print s}' "$f")))
  done
  echo $sum
}

written() { awk '/^wchar/ {print $2}' /proc/"$1"/io; }  # bytes PID has written
