#!/usr/bin/env bash
# The display going away under the real program (its X server ended, as a log-out, a crashed
# server or a dropped remote display does), with and without a SIGTERM at the same moment, at
# many timings: the words typed just before are on disk every time (in the note, or in the
# recovery folder when the note cannot be written), the program says the display was lost, and
# it ends with a status of its own, never a crash signal or a hang. A paste under way (the
# clipboard read on a connection of its own) does not end it first.
#   display_loss_smoke.sh <pebblenotes> <pn_clipboard_owner>
set -euo pipefail
exe="$1"
owner_exe="$2"
work="$(mktemp -d)"
# A clipboard owner left by a failed round ends with the X server it holds the clipboard on.
. "$(dirname "$0")/xvfb.sh"
private_session
mkdir -p "$HOME/Documents"
export PEBBLENOTES_FRAME_LOG="$work/frames.log"
recovered="$XDG_DATA_HOME/pebblenotes/recovered"
head -c 300000 /dev/zero | tr '\0' 'p' >"$work/clip.txt"

# The key presses the program's frames have handled so far, and whether they are at least $1.
keys_handled() { tail -n1 "$work/frames.log" 2>/dev/null | awk '{print $7 + 0}'; }
keys_handled_reach() { [ "$(keys_handled)" -ge "$1" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# round NAME SIGTERM GAP SERVER_SIGNAL [folder-gone|paste|long-note]: a new note in a workspace
# of the round's own (or a long note, whose automatic save writes on a thread of its own), a word
# typed into it and handled by the program, then after GAP seconds the X server ended by
# SERVER_SIGNAL; SIGTERM: none, "before" or "after" the server's end (a few milliseconds apart),
# or "same" (both at once).
round() {
  local name="$1" term="$2" gap="$3" server_signal="$4" extra="${5:-}"
  local ws="ws-$name" word="gone${RANDOM}x${RANDOM}"
  mkdir -p "$work/$ws" "$XDG_CONFIG_HOME/pebblenotes"
  if [ "$extra" = long-note ]; then
    seq -f '%g a line of the long note' 1 5000 >"$work/$ws/long.md"
    echo '{"last_open": "long.md", "pane": "edit"}' >"$XDG_CONFIG_HOME/pebblenotes/config.json"
  fi
  # The last round's server's number must not be read for this one's.
  rm -f "$work/xvfb.display"
  start_xvfb 1600x1000
  # Ended by the round itself: no job report from the shell.
  disown "$xvfb_pid"
  cd "$work"
  rm -f "$work/frames.log"
  "$exe" -w "$ws" >"$work/app.out" 2>"$work/app.err" &
  app=$!
  wait_for_window
  sleep 2
  xdotool windowfocus "$wid" || true
  if [ "$extra" = long-note ]; then
    # Into the editor, at the end of the note.
    xdotool mousemove --window "$wid" 700 450 click 1
    sleep 0.5
    xdotool key ctrl+End
  else
    xdotool key ctrl+n
  fi
  sleep 2
  local before
  before=$(keys_handled)
  xdotool type --delay 60 "$word"
  # Typed means handled: every key press of the word has been through a frame.
  wait_until keys_handled_reach $((before + ${#word})) || { echo "$name: the typing was not handled"; exit 1; }
  if [ "$extra" = folder-gone ]; then
    # The note's folder goes: its save fails, and the text goes to a recovery file.
    mv "$work/$ws" "$work/$ws-moved"
  elif [ "$extra" = paste ]; then
    coproc OWNER { exec "$owner_exe" "$work/clip.txt" slow 4096 1000; }
    read -r -t "$HANG_GUARD_SECONDS" line <&"${OWNER[0]}" && [ "$line" = ready ] || { echo "the clipboard owner did not start"; exit 1; }
    xdotool key ctrl+v
  fi
  sleep "$gap"
  case "$term" in
    before) kill -TERM "$app"; sleep 0.005; kill "-$server_signal" "$xvfb_pid" ;;
    after) kill "-$server_signal" "$xvfb_pid"; sleep 0.005; kill -TERM "$app" ;;
    same) kill -TERM "$app" & kill "-$server_signal" "$xvfb_pid"; wait $! ;;
    none) kill "-$server_signal" "$xvfb_pid" ;;
  esac
  local rc=hung
  wait_until gone "$app" || true
  if kill -0 "$app" 2>/dev/null; then
    kill -KILL "$app"
  else
    rc=0
    wait "$app" || rc=$?
  fi
  app=""
  if [ "$extra" = paste ]; then kill "$OWNER_PID" 2>/dev/null || true; wait "$OWNER_PID" 2>/dev/null || true; fi
  local where
  where=$(grep -rlF "$word" "$work/$ws" "$work/$ws-moved" "$recovered" 2>/dev/null | tr '\n' ' ' || true)
  echo "$name: exit $rc, word in: ${where:-nothing}"
  [ "$rc" != hung ] || { echo "$name: the program did not end"; cat "$work/app.err"; exit 1; }
  [ "$rc" -lt 128 ] || { echo "$name: the program ended by signal $((rc - 128))"; cat "$work/app.err"; exit 1; }
  if [ "$term" = none ]; then
    [ "$rc" = 1 ] || { echo "$name: exit $rc, expected 1"; cat "$work/app.err"; exit 1; }
    grep -q "the connection to the display was lost" "$work/app.err" ||
      { echo "$name: the loss was not reported"; cat "$work/app.err"; exit 1; }
  fi
  [ -n "$where" ] || { echo "$name: the typed word is not on disk"; cat "$work/app.err"; exit 1; }
  if [ "$extra" = folder-gone ]; then
    case "$where" in
      "$recovered"/*) ;;
      *) echo "$name: the text is not in the recovery folder"; exit 1 ;;
    esac
  fi
}

#     name          SIGTERM gap  server  extra
round at-once       none    0    KILL
round shortly       none    0.05 TERM
round a-moment      none    0.2  KILL
round later         none    0.4  TERM
round term-before   before  0.2  KILL
round term-after    after   0    KILL
round term-same     same    0.1  TERM
round term-same-2   same    0    KILL
round folder-gone   none    0.2  KILL folder-gone
round paste         none    0.3  KILL paste
# About when the automatic save of the long note starts (1.2 s after the last key).
round long-note     none    1.15 KILL long-note
round long-note-2   same    1.25 TERM long-note
echo "display loss smoke: ok"
