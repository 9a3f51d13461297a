#!/bin/sh
# The shipped program on data folders where the single instance or the engine's folders could be fooled, on a
# display with a window manager. Each case runs in a fresh data and cache home of its own:
#   - a link (to a file of someone else's) or a folder planted as instance.lock: two starts give one window,
#     the second brings the first forward, and the link's target is untouched;
#   - a link planted as the engine's "webview" folder: nothing is written where it points;
#   - a relative XDG_DATA_HOME: it is ignored, so starts from two folders find the same list and one window;
# and, as root only (in a mount namespace of its own, for the file systems it mounts):
#   - a full disk, which leaves instance.lock empty: a second start still brings the first forward;
#   - a read-only data folder: the program runs, as nothing it could save could overwrite another copy's list,
#     and says that the engine's folder could not be made;
#   - a lock that cannot be claimed in a folder open to all (as the user nobody): the start ends with 101 and
#     says why instead of running beside a copy it cannot see.
# Run with "as-root <program>" it is the root cases alone, inside the mount namespace.
mode=all
if [ "$1" = as-root ]; then
  mode=as-root
  shift
fi
program=$(readlink -f "$1")
base=$(mktemp -d) || exit 2
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  [ -n "$first" ] && wait "$first" 2>/dev/null
  [ "$mode" = as-root ] && umount "$base/full" "$base/read-only/data/$identifier" 2>/dev/null
  rm -rf "$base"
}
trap cleanup EXIT
fail() {
  echo "$case: $*"
  [ -s "$base/first.out" ] && sed 's/^/  first: /' "$base/first.out"
  exit 1
}

identifier=org.quillet.tillet

. "$(dirname "$0")/program_windows.sh"

# A fresh data and cache home for the case named by $1.
fresh_homes() {
  case=$1
  XDG_DATA_HOME="$base/$case/data"
  XDG_CACHE_HOME="$base/$case/cache"
  export XDG_DATA_HOME XDG_CACHE_HOME
  folder="$XDG_DATA_HOME/$identifier"
  mkdir -p "$folder" "$XDG_CACHE_HOME"
}

start_first() {
  "$program" >"$base/first.out" 2>&1 &
  first=$!
  wait_for '[ -n "$(quillet_windows)" ] && [ "$(map_state "$(quillet_windows | head -n 1)")" = IsViewable ]' ||
    fail "the first start showed no window"
  window=$(quillet_windows | head -n 1)
}

# A second start, with the first one's window minimised: it must come forward, and the second start end with
# status 0 and no window of its own.
second_start_hands_over() {
  xdotool windowminimize "$window"
  wait_for '[ "$(map_state "$window")" != IsViewable ]' || fail "the window could not be minimised"
  timeout 15 "$program" >"$base/second.out" 2>&1
  status=$?
  [ "$status" -ne 124 ] || fail "the second start kept running: a second copy on the same list"
  [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$base/second.out")"
  [ "$(quillet_windows | wc -l)" -eq 1 ] || fail "two copies run: windows $(quillet_windows | tr '\n' ' ')"
  kill -0 "$first" 2>/dev/null || fail "the first start ended"
  wait_for '[ "$(map_state "$window")" = IsViewable ]' || fail "the first window did not come forward"
}

stop_first() {
  kill "$first" 2>/dev/null
  wait "$first" 2>/dev/null
  first=
  wait_for '[ -z "$(quillet_windows)" ]' || fail "the window stayed after its program ended"
}

if [ "$mode" = as-root ]; then
  fresh_homes full-disk
  mkdir -p "$base/full"
  mount -t tmpfs -o size=64k tmpfs "$base/full" || fail "could not mount a small file system"
  XDG_DATA_HOME="$base/full"
  folder="$XDG_DATA_HOME/$identifier"
  dd if=/dev/zero of="$base/full/filler" bs=4096 2>/dev/null
  start_first
  [ -f "$folder/instance.lock" ] && [ ! -s "$folder/instance.lock" ] || fail "the lock file is not empty"
  second_start_hands_over
  stop_first
  umount "$base/full"
  echo "full disk: an empty lock file still hands over"

  fresh_homes read-only
  echo '{"version":1}' >"$folder/tillet.json"
  mount --bind -o ro "$folder" "$folder" || fail "could not mount the data folder read-only"
  start_first
  sleep 1
  kill -0 "$first" 2>/dev/null || fail "the program ended"
  grep -q "the web engine's folder $folder/webview could not be made private (Read-only file system)" \
    "$base/first.out" || fail "the engine's folder that could not be made was not reported"
  stop_first
  umount "$folder"
  echo "a read-only data folder: the program runs"

  fresh_homes unclaimable
  chmod 755 "$base" "$base/unclaimable" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  chmod 1777 "$folder"
  mkfifo -m 666 "$folder/instance.lock"
  mkdir -p "$base/unclaimable/home"
  chown 65534:65534 "$base/unclaimable/home" "$XDG_CACHE_HOME"
  HOME="$base/unclaimable/home" timeout 30 setpriv --reuid 65534 --regid 65534 --clear-groups \
    "$program" >"$base/first.out" 2>&1
  status=$?
  [ "$status" -eq 101 ] || fail "the start ended with status $status, expected 101"
  grep -q "could not make sure that no other copy of tillet runs on $folder: " "$base/first.out" ||
    fail "the start did not say why it ended"
  [ -z "$(quillet_windows)" ] || fail "a window showed"
  echo "a lock that cannot be claimed where the list could be saved: the start ends, saying why"
  exit 0
fi

for planted in link folder; do
  fresh_homes "planted-lock-$planted"
  chmod 777 "$folder"
  if [ $planted = link ]; then
    echo precious >"$base/someone-elses-file"
    ln -s "$base/someone-elses-file" "$folder/instance.lock"
  else
    mkdir "$folder/instance.lock"
  fi
  start_first
  second_start_hands_over
  [ -f "$folder/instance.lock" ] && [ ! -L "$folder/instance.lock" ] || fail "no lock file was made afresh"
  [ $planted = folder ] || [ "$(cat "$base/someone-elses-file")" = precious ] || fail "the link's target changed"
  [ $planted = link ] || [ -d "$folder/instance.lock.aside.1" ] || fail "the planted folder was not kept aside"
  [ "$(stat -c %a "$folder")" = 700 ] || fail "the data folder is not private: mode $(stat -c %a "$folder")"
  stop_first
  echo "a $planted planted as the lock: one window"
done

fresh_homes planted-webview
chmod 777 "$folder"
mkdir -p "$base/elsewhere"
chmod 777 "$base/elsewhere"
ln -s "$base/elsewhere" "$folder/webview"
start_first
# The engine writes its first files as the page loads and saves its first list.
wait_for '[ -s "$folder/tillet.json" ]' || fail "the first list was not saved"
sleep 1
[ -z "$(ls -A "$base/elsewhere")" ] || fail "the engine wrote through the link: $(ls -A "$base/elsewhere")"
[ -d "$folder/webview" ] && [ ! -L "$folder/webview" ] || fail "no folder of its own for the engine"
[ "$(stat -c %a "$folder/webview")" = 700 ] || fail "the engine's folder is not private"
stop_first
echo "a link planted as the engine's folder: its target untouched"

fresh_homes relative-data-home
HOME="$base/relative-data-home/home"
export HOME
mkdir -p "$HOME" "$base/relative-data-home/a" "$base/relative-data-home/b"
XDG_DATA_HOME=rel/data
folder="$HOME/.local/share/$identifier"
cd "$base/relative-data-home/a" || exit 2
start_first
wait_for '[ -s "$folder/tillet.json" ]' || fail "the list is not under the home's data folder"
[ ! -e rel ] || fail "the list went under the folder the program was started from"
cd "$base/relative-data-home/b" || exit 2
second_start_hands_over
[ ! -e rel ] || fail "the second start made a data folder where it was started"
stop_first
echo "a relative XDG_DATA_HOME: ignored"

if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  unshare --mount --propagation private sh "$0" as-root "$program" || exit 1
else
  echo "full disk, read-only and unclaimable folders: skipped (they need root)"
fi
