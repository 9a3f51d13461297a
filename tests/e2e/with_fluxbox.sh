#!/bin/sh
# Runs a command under fluxbox, a window manager whose frames do not pass a window's input shape on (on a display
# of with-display, started without its own window manager); stops fluxbox afterwards.
fluxbox >/dev/null 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1))
  if [ $i -gt 300 ] || ! kill -0 $wm 2>/dev/null; then
    echo "with_fluxbox: fluxbox did not start" >&2
    kill $wm 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
kill $wm 2>/dev/null
wait $wm 2>/dev/null
exit $status
