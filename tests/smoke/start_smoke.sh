#!/usr/bin/env bash
# Starts the real program several times at once under Xvfb, with no desktop bus set (as on a
# machine without a session, where SDL's start tries to launch one) and a workspace large
# enough that reading it is still going on while SDL starts: every start must show its window.
set -euo pipefail
exe="$1"
runs=6
work="$(mktemp -d)"
. "$(dirname "$0")/xvfb.sh"
pids=()
cleanup() {
  exec 2>/dev/null
  # A start that hangs does not take SIGTERM (its signal is turned into an event it never reads),
  # nor does the helper it forked.
  for p in "${pids[@]}"; do pkill -9 -P "$p" 2>/dev/null || true; kill -9 "$p" 2>/dev/null || true; done
  end_smoke
}
trap cleanup EXIT
unset PEBBLE_NOTES_LANG DBUS_SESSION_BUS_ADDRESS
export LANGUAGE=en LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0

mkdir -p "$work/ws"
for d in $(seq 1 400); do
  mkdir -p "$work/ws/folder$d"
  for n in $(seq 1 5); do
    printf '# Note %s of folder %s\n\nSome words to read, **bold** and a [link](https://example.com).\n' \
      "$n" "$d" >"$work/ws/folder$d/note$n.md"
  done
done

start_xvfb 1600x1000

for i in $(seq 1 "$runs"); do
  home="$work/home$i"
  mkdir -p "$home/Documents"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    "$exe" -w "$work/ws" >"$work/app$i.out" 2>"$work/app$i.err" &
  pids+=("$!")
done

# Each process has a window of its own; wait for all of them (up to the hang guard).
shown=0
all_shown() {
  shown=0
  for p in "${pids[@]}"; do
    [ -n "$(xdotool search --all --onlyvisible --pid "$p" --name '^Pebblenotes$' 2>/dev/null | head -n1)" ] && shown=$((shown + 1))
  done
  [ "$shown" = "$runs" ]
}
wait_until all_shown || true
echo "windows shown: $shown of $runs"
[ "$shown" = "$runs" ] || { echo "a start never showed its window"; exit 1; }
