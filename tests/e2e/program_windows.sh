# What the shell-script tests of the shipped program share, sourced by them: finding its windows on the display
# and waiting for a condition.

# The windows the window manager manages (minimised ones too) that are titled "Quillet"; GTK's own hidden
# leader window carries the name as well and is not one of them.
quillet_windows() {
  for id in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/^.*# //p' | tr -d ','); do
    [ "$(xprop -id "$id" _NET_WM_NAME 2>/dev/null)" = '_NET_WM_NAME(UTF8_STRING) = "Quillet"' ] && echo $((id))
  done
}
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: //p'; }
wait_for() {  # tries a condition for up to 30 s
  i=0
  while [ $i -lt 300 ]; do
    eval "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
