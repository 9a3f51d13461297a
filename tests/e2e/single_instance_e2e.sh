#!/bin/sh
# The shipped program twice on one data folder, on a display with a window manager: the second start brings
# the first one's window forward and ends with status 0 without a window of its own; the first keeps running.
# The data folder's path is 200 characters long, more than a socket's path can hold.
program=$1
log=$(mktemp -d) || exit 2
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  [ -n "$first" ] && wait "$first" 2>/dev/null
  rm -rf "$log"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }

identifier=org.quillet.tillet
pad=$((200 - ${#XDG_DATA_HOME} - 1 - ${#identifier} - 1))
[ "$pad" -gt 0 ] || fail "XDG_DATA_HOME is too long for the test: $XDG_DATA_HOME"
XDG_DATA_HOME="$XDG_DATA_HOME/$(printf "%${pad}s" '' | tr ' ' 'l')"
export XDG_DATA_HOME
folder="$XDG_DATA_HOME/$identifier"
[ ${#folder} -eq 200 ] || fail "the data folder's path has ${#folder} characters, not 200"

. "$(dirname "$0")/program_windows.sh"

"$program" >"$log/first.out" 2>&1 &
first=$!
wait_for '[ -n "$(quillet_windows)" ] && [ "$(map_state "$(quillet_windows | head -n 1)")" = IsViewable ]' ||
  fail "the first start showed no window"
window=$(quillet_windows | head -n 1)
[ -e "$folder/instance.lock" ] || fail "no instance lock in the data folder"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the data folder is not private: mode $(stat -c %a "$folder")"

# Out of sight, so that coming forward shows.
xdotool windowminimize "$window"
wait_for '[ "$(map_state "$window")" != IsViewable ]' || fail "the window could not be minimised"

timeout 30 "$program" >"$log/second.out" 2>&1
status=$?
cat "$log/second.out"
[ "$status" -eq 0 ] || fail "the second start ended with status $status, expected 0"
[ "$(quillet_windows | wc -l)" -eq 1 ] || fail "expected exactly one window Quillet: $(quillet_windows | tr '\n' ' ')"
kill -0 "$first" 2>/dev/null || fail "the first start ended"

wait_for '[ "$(map_state "$window")" = IsViewable ]' || fail "the first window did not come forward"
wait_for '[ "$(($(xprop -root _NET_ACTIVE_WINDOW | sed -n "s/^.*# //p")))" = "$window" ]' || fail "the first window did not get the focus"
kill -0 "$first" 2>/dev/null || fail "the first start ended"
echo "one instance: the second start handed over"
