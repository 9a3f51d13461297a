#!/usr/bin/env bash
# The cursor watcher's cost: CPU time and wake-ups of the program's UI process while mouse pass-through is on.
#
#   shell/testing/with-display --wm -- bench/watcher_cost.sh PROGRAM [SECONDS] [RUNS]
#
# Starts PROGRAM (the built quillet) on the current display with a fresh data folder, waits 3 s, moves the
# pointer onto a transparent corner of its window (the page then switches pass-through on and the watcher polls
# every 24 ms), checks that the pointer now reaches the root window through it, and measures over SECONDS
# (default 10): utime+stime of the UI process (/proc/<pid>/stat) and the voluntary and involuntary context
# switches of all its threads (/proc/<pid>/task/*/status) per second. One line per run (RUNS, default 5), then
# the medians.
set -euo pipefail

program=${1:?usage: watcher_cost.sh PROGRAM [SECONDS] [RUNS]}
seconds=${2:-10}
runs=${3:-5}
hz=$(getconf CLK_TCK)

cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

pid=
data=
stop() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=
  if [ -n "$data" ]; then rm -rf "$data"; fi
  data=
}
trap stop EXIT

root=$(( $(xwininfo -root | sed -n 's/^.*Window id: \(0x[0-9a-f]*\).*$/\1/p') ))
cpu_list= wake_list=
for run in $(seq 1 "$runs"); do
  data=$(mktemp -d)
  xdotool mousemove 1 1
  XDG_DATA_HOME=$data/data XDG_CACHE_HOME=$data/cache "$program" >/dev/null 2>&1 &
  pid=$!
  window=
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^Quillet$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "run $run: no window" >&2; exit 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + 440)) $((Y + 840))
  sleep 0.2
  xdotool mousemove $((X + 445)) $((Y + 845))
  sleep 1
  eval "$(xdotool getmouselocation --shell | sed 's/^WINDOW=/UNDER=/')"
  [ "$UNDER" -eq "$root" ] || { echo "run $run: pass-through is not on (pointer over window $UNDER)" >&2; exit 1; }

  cpu0=$(cpu_ticks "$pid") wake0=$(switches "$pid")
  sleep "$seconds"
  cpu1=$(cpu_ticks "$pid") wake1=$(switches "$pid")
  cpu_ms=$(( (cpu1 - cpu0) * 1000 / hz ))
  wake=$(awk -v a="$wake0" -v b="$wake1" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }')
  echo "run $run: CPU ${cpu_ms} ms / ${seconds} s, wake-ups ${wake} /s"
  cpu_list="$cpu_list $cpu_ms" wake_list="$wake_list $wake"
  stop
done
echo "median: CPU $(tr ' ' '\n' <<<"$cpu_list" | sed '/^$/d' | median) ms / ${seconds} s," \
     "wake-ups $(tr ' ' '\n' <<<"$wake_list" | sed '/^$/d' | median) /s (UI process, pass-through on, $runs runs)"
