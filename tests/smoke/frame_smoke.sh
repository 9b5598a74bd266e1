#!/usr/bin/env bash
# The real program on a small workspace under Xvfb: it draws its panels, stays idle without
# input, saves a new note by itself shortly after typing stops (no further input), follows the
# pointer and the keys after a click on the settings button, and on SIGTERM writes the settings
# file with the workspace given as a relative folder made absolute.
set -euo pipefail
exe="$1"
work="$(mktemp -d)"
. "$(dirname "$0")/xvfb.sh"
private_session
mkdir -p "$HOME/Documents" "$work/ws/sub"
printf -- '---\ntitle: Groceries\ncolor: mint\ntags: [home]\n---\n\n- milk\n- bread\n' >"$work/ws/groceries.md"
printf '# Meeting notes\n\nDiscuss the roadmap.\n' >"$work/ws/sub/meeting.md"

# Command-line jobs end the program without a window; unknown options before them warn first.
out=$(env -u DISPLAY "$exe" --bogus -V 2>"$work/cli.err")
[ "$out" = "Pebblenotes 1.0.2" ] || { echo "unexpected version output: $out"; exit 1; }
grep -q '^pebblenotes: unknown option --bogus (see --help)$' "$work/cli.err" || { echo "no warning"; cat "$work/cli.err"; exit 1; }
env -u DISPLAY "$exe" --export-icon "$work/icons/logo.png" 40 >"$work/cli.out"
grep -q "^Wrote a 40×40 logo to $work/icons/logo.png$" "$work/cli.out" || { echo "no logo report"; cat "$work/cli.out"; exit 1; }
[ "$(identify -format '%wx%h' "$work/icons/logo.png")" = 40x40 ] || { echo "logo size wrong"; exit 1; }

start_xvfb 1600x1000

cd "$work"
"$exe" -w ws >"$work/app.out" 2>"$work/app.err" &
app=$!
wait_for_window
# Idle: once start-up has settled (the font atlas is built as texts appear), no frames without
# input beyond the periodic workspace check (at most one such frame in the measured time).
wait_until quiet_for_2s "$app" 15 || { echo "window is busy while idle ($busy_ticks ticks over 2 s)"; exit 1; }
echo "idle CPU ticks over 2 s: $busy_ticks"
import -window root "$work/shot.png"
colours=$(convert "$work/shot.png" -format '%k' info:)
[ "$colours" -gt 2 ] || { echo "screenshot is blank ($colours colours)"; exit 1; }
if [ -n "${PN_FRAME_SCREENSHOT:-}" ]; then cp "$work/shot.png" "$PN_FRAME_SCREENSHOT"; fi

# The pointer alone drives hover: resting on ⚙ shows its tooltip, and after a click on it (the
# settings are not drawn yet) moving away, or out of the window, takes the tooltip off again;
# Esc closes the settings.
xdotool windowfocus "$wid" || true
shot() { import -window root "$work/$1.png"; }
same() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" = 0 ]; }
# Each step waits for the window to show the one before, however slow the build and the machine.
differs_from() { shot now; ! same "$1" now; }
changed_from() { wait_until differs_from "$1"; }
width=$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^WIDTH=//p')
xdotool mousemove --window "$wid" 700 600
sleep 1; shot away
xdotool mousemove --window "$wid" $((width - 31)) 30
changed_from away || { echo "no tooltip while the pointer rests on the settings button"; exit 1; }
sleep 1; shot gear
xdotool click 1
changed_from gear || { echo "a click on the settings button changed nothing"; exit 1; }
sleep 1
xdotool mousemove --window "$wid" 700 600
sleep 1; shot moved
# Back on the settings button its hover shows again: the window still follows the pointer.
xdotool mousemove --window "$wid" $((width - 31)) 30
changed_from moved || { echo "the window did not follow the pointer after a click on the settings button"; exit 1; }
sleep 1; shot gear_again
xdotool mousemove 0 0
changed_from gear_again || { echo "the tooltip stayed after the pointer left the window"; exit 1; }
xdotool key Escape
sleep 0.3

# A new note, some words, then no input at all: the automatic save must still happen.
xdotool key ctrl+n
sleep 2
xdotool type --delay 40 "smoke words"
saved=""
saved_note() {
  saved=$(grep -l "smoke words" "$work"/ws/*.md 2>/dev/null || true)
  [ -n "$saved" ]
}
wait_until saved_note || { echo "the new note was not saved by itself"; ls -la "$work/ws"; cat "$work/app.err"; exit 1; }
echo "saved by itself: $saved"

# A shortcut pressed and let go before a frame has seen it (a quick Ctrl+V while a frame is slow;
# xdotool's key does it within a millisecond) still acts: the frame reads Ctrl as it was when V
# went down, not as it is by the time the frame runs.
hold() { xdotool keydown "$1" keydown "$2"; sleep 0.1; xdotool keyup "$2" keyup "$1"; sleep 0.3; }
hold ctrl a
hold ctrl c
hold ctrl End
# Waits for the saved note to hold "smoke words" $1 times (up to the hang guard).
holds_times() { [ "$(grep -o "smoke words" "$saved" | wc -l)" = "$1" ]; }
saved_times() { wait_until holds_times "$1"; }
xdotool key ctrl+v
saved_times 2 || { echo "a quick Ctrl+V pasted nothing"; cat "$saved"; exit 1; }
# And a quick Ctrl+Z undoes it.
xdotool key ctrl+z
saved_times 1 || { echo "a quick Ctrl+Z undid nothing"; cat "$saved"; exit 1; }
if [ -n "${PN_FRAME_SCREENSHOT_NOTE:-}" ]; then import -window root "$PN_FRAME_SCREENSHOT_NOTE"; fi

# Keys still reach the window: Ctrl+F, a query and Enter open the note it finds.
shot note
xdotool key ctrl+f
changed_from note || { echo "Ctrl+F changed nothing"; exit 1; }
sleep 0.5; shot focused
xdotool type --delay 40 "milk"
changed_from focused || { echo "typing into the search box changed nothing"; exit 1; }
sleep 0.5; shot results
xdotool key Return
changed_from results || { echo "Enter on the search results changed nothing"; exit 1; }
sleep 0.5

end_with_sigterm
config="$XDG_CONFIG_HOME/pebblenotes/config.json"
[ -f "$config" ] || { echo "no settings file after SIGTERM"; exit 1; }
[ "$(stat -c %a "$config")" = 600 ] || { echo "settings file mode $(stat -c %a "$config")"; exit 1; }
grep -q "\"workspace\": \"$work/ws\"" "$config" || { echo "workspace not stored as an absolute folder"; cat "$config"; exit 1; }
grep -q '"last_open": "groceries.md"' "$config" || { echo "the note found by the search was not opened"; cat "$config"; exit 1; }
echo "frame smoke: ok"
