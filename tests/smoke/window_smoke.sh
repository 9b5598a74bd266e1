#!/usr/bin/env bash
# Starts the real program under Xvfb with software OpenGL, lets it draw, takes a screenshot,
# checks that the window is not blank, then ends it with SIGTERM and expects a clean exit.
set -euo pipefail
exe="$1"
work="$(mktemp -d)"
. "$(dirname "$0")/xvfb.sh"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME/Documents/work"
unset PEBBLE_NOTES_LANG
export LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0

# Without a display the window cannot start: "Error: ..." and exit code 1.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$exe" >"$work/nodisplay.out" 2>"$work/nodisplay.err"
rc=$?
set -e
[ "$rc" = 1 ] || { echo "expected exit 1 without a display, got $rc"; cat "$work/nodisplay.err"; exit 1; }
grep -q '^Error: ' "$work/nodisplay.err" || { echo "no 'Error: ' line"; cat "$work/nodisplay.err"; exit 1; }
# Nor without naming a video driver: the off-screen fallback is no window for anybody.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout "$HANG_GUARD_SECONDS" "$exe" >"$work/nodriver.out" 2>"$work/nodriver.err"
rc=$?
set -e
[ "$rc" = 1 ] || { echo "expected exit 1 without a display or driver, got $rc"; cat "$work/nodriver.err"; exit 1; }
grep -q '^Error: ' "$work/nodriver.err" || { echo "no 'Error: ' line"; cat "$work/nodriver.err"; exit 1; }

start_xvfb 1600x1000

"$exe" >"$work/app.out" 2>"$work/app.err" &
app=$!
wait_for_window
wid=$(xdotool search --onlyvisible --name '^Pebblenotes$' | head -n1)
geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1380x900" ] || { echo "unexpected window size $geometry"; kill "$app"; exit 1; }
# The first frame comes once fonts are installed; wait for the window to show something.
colours=0
shows_something() {
  import -window root "$work/shot.png"
  colours=$(convert "$work/shot.png" -format '%k' info:)
  [ "$colours" -gt 2 ]
}
wait_until shows_something || { echo "screenshot is blank ($colours colours)"; kill "$app"; exit 1; }
sleep 1
if [ -n "${PN_SCREENSHOT:-}" ]; then cp "$work/shot.png" "$PN_SCREENSHOT"; fi

# Idle: the program must not keep drawing. Its CPU ticks over two seconds, once start-up (the
# font atlas is built as the first texts appear) has settled.
wait_until quiet_for_2s "$app" 10 || { echo "window is busy while idle ($busy_ticks ticks over 2 s)"; kill "$app"; exit 1; }
echo "idle CPU ticks over 2 s: $busy_ticks"

# The HTTP library (and the TLS libraries under it) is loaded with the first assistant request,
# not at start.
if grep -q 'libcurl' "/proc/$app/maps"; then echo "libcurl is loaded at start"; kill "$app"; exit 1; fi

end_with_sigterm
echo "smoke: ok"
