#!/bin/sh
# Starts the program without any display and expects status 101 with exactly one line on standard error,
# "error while running tillet: " followed by the reason, and nothing on standard output.
program=$1
err=$(mktemp) && out=$(mktemp) || exit 2
trap 'rm -f "$err" "$out"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" >"$out" 2>"$err"
status=$?
cat "$err"
[ "$status" -eq 101 ] || { echo "exit status $status, expected 101"; exit 1; }
[ ! -s "$out" ] || { echo "unexpected standard output"; exit 1; }
[ "$(wc -l <"$err")" -eq 1 ] || { echo "expected exactly one line on standard error"; exit 1; }
grep -q '^error while running tillet: .' "$err" || { echo "expected the line 'error while running tillet: <reason>'"; exit 1; }
