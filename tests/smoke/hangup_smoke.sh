#!/usr/bin/env bash
# SIGHUP, as a terminal that closes sends it, ends the real program the way SIGTERM does: the
# words typed just before are on disk (in the note, or in the recovery folder when the note
# cannot be written), the assistant's command-line tool and everything it started are ended, and
# so is the opener of a print page nobody loaded; the program ends with a status of its own,
# never by the signal. The same with its X server going away at the same moment, and when the
# program runs in a terminal window that is closed (its writes to that terminal fail afterwards).
# A program started with SIGHUP ignored (nohup) keeps running.
#   hangup_smoke.sh <pebblenotes>
set -euo pipefail
exe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
. "$here/xvfb.sh"
private_session
mkdir -p "$HOME/Documents" "$work/bin"
recovered="$XDG_DATA_HOME/pebblenotes/recovered"

# The programs the window starts, found first on PATH: each writes its own number and that of a
# child it waits for into a file, and never ends by itself. The print page's opener is xdg-open,
# or, as root, the browser itself.
export PN_STARTED="$work/started"
for tool in claude xdg-open chromium; do
  cat >"$work/bin/$tool" <<'EOF'
#!/bin/sh
sleep 3600 &
echo "$(basename "$0") $$ $!" >>"$PN_STARTED"
wait
EOF
  chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"

# Ends whatever a failed round left running (the program, the terminal, the tools).
terminal_pid=""
end_hangup_smoke() {
  [ -n "$terminal_pid" ] && kill "$terminal_pid" 2>/dev/null || true
  if [ -s "$PN_STARTED" ]; then
    while read -r _ pid child; do kill -KILL "$pid" "$child" 2>/dev/null || true; done <"$PN_STARTED"
  fi
  end_smoke
}
trap end_hangup_smoke EXIT

keys_handled() { tail -n1 "$work/frames.log" 2>/dev/null | awk '{print $7 + 0}'; }
keys_handled_reach() { [ "$(keys_handled)" -ge "$1" ]; }
started_count_reach() { [ "$(wc -l <"$PN_STARTED" 2>/dev/null || echo 0)" -ge "$1" ]; }

# Whether process `pid` still runs (an ended child not yet reaped does not count), or has ended.
runs() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null || true)
  [ -n "$state" ] && [ "$state" != Z ]
}
ended_run() { ! runs "$1"; }

# Whether every process the tool and the opener started has ended; those still running are named
# in `left`.
nothing_started_runs() {
  left=""
  while read -r what pid child; do
    if runs "$pid"; then left="$left $what($pid)"; fi
    if runs "$child"; then left="$left $what's child($child)"; fi
  done <"$PN_STARTED"
  [ -z "$left" ]
}

# round NAME HOW SERVER [tools]: a workspace of the round's own with one note, open in the editor;
# with "tools", the assistant's tool started on it and its print page opened (neither finishes);
# a word typed at the note's end and handled by the program; with "tools", the workspace folder
# then moved away, so the save at the end fails and the text goes to the recovery folder (and
# the program says so on its standard error). Then, 0.3 s after the last key:
# HOW "signal" sends the program SIGHUP, "terminal" closes the terminal window it runs in,
# "ignored" sends SIGHUP to a program started with it ignored (nohup) and then SIGTERM; SERVER
# "kill" ends the X server at the same moment, "keep" leaves it.
round() {
  local name="$1" how="$2" server="$3" extra="${4:-}"
  local ws="ws-$name" word="hup${RANDOM}x${RANDOM}"
  mkdir -p "$work/$ws" "$XDG_CONFIG_HOME/pebblenotes"
  printf -- '---\ntitle: A\n---\nsome words\n' >"$work/$ws/a.md"
  printf '{"last_open": "a.md", "pane": "edit", "provider": "claude-subscription", "claude_cli": "%s", "llm_panel_open": true}\n' \
    "$work/bin/claude" >"$XDG_CONFIG_HOME/pebblenotes/config.json"
  rm -f "$work/xvfb.display" "$work/frames.log" "$PN_STARTED" "$work/terminal.status" "$work/terminal.pid"
  start_xvfb 1600x1000
  disown "$xvfb_pid"
  cd "$work"
  export PEBBLENOTES_FRAME_LOG="$work/frames.log"
  if [ "$how" = terminal ]; then
    python3 "$here/terminal.py" "$work/terminal.out" "$work/terminal.status" "$work/terminal.pid" "$exe" -w "$ws" &
    terminal_pid=$!
    wait_until test -s "$work/terminal.pid" || { echo "$name: the terminal did not start the program"; exit 1; }
    app=$(cat "$work/terminal.pid")
  elif [ "$how" = ignored ]; then
    # Started as nohup starts a program: SIGHUP ignored.
    (trap '' HUP; exec "$exe" -w "$ws" >"$work/app.out" 2>"$work/app.err") &
    app=$!
  else
    "$exe" -w "$ws" >"$work/app.out" 2>"$work/app.err" &
    app=$!
  fi
  wait_for_window
  sleep 2
  xdotool windowfocus "$wid" || true
  if [ "$extra" = tools ]; then
    # The assistant's Run (its first action is chosen), then the print dialog and its Print.
    xdotool mousemove --window "$wid" 1053 620 click 1
    sleep 1
    xdotool key ctrl+alt+p
    sleep 1
    xdotool key Return
    wait_until started_count_reach 2 || { echo "$name: the tool and the opener did not start"; exit 1; }
  fi
  # Into the editor, at the end of the note.
  xdotool mousemove --window "$wid" 500 300 click 1
  sleep 0.5
  xdotool key ctrl+End
  local before
  before=$(keys_handled)
  xdotool type --delay 60 " $word"
  wait_until keys_handled_reach $((before + ${#word} + 1)) || { echo "$name: the typing was not handled"; exit 1; }
  [ "$extra" != tools ] || mv "$work/$ws" "$work/$ws-moved"
  sleep 0.3
  case "$how-$server" in
    signal-keep) kill -HUP "$app" ;;
    signal-kill) kill -HUP "$app" & kill -KILL "$xvfb_pid"; wait $! ;;
    terminal-keep) kill -USR1 "$terminal_pid" ;;
    terminal-kill) kill -USR1 "$terminal_pid" & kill -KILL "$xvfb_pid"; wait $! ;;
    ignored-keep)
      # The hang-up changes nothing; SIGTERM then ends the program.
      kill -HUP "$app"
      sleep 2
      runs "$app" || { echo "$name: a SIGHUP the program was started ignoring ended it"; exit 1; }
      kill -TERM "$app" ;;
  esac
  local ended=hung
  wait_until ended_run "$app" || true
  if runs "$app"; then
    kill -KILL "$app"
  elif [ "$how" = terminal ]; then
    wait_until test -s "$work/terminal.status" || true
    ended=$(cat "$work/terminal.status" 2>/dev/null || echo "unknown")
    wait "$terminal_pid" || true
  else
    local rc=0
    wait "$app" || rc=$?
    ended="exit $rc"
    [ "$rc" -lt 128 ] || ended="signal $((rc - 128))"
  fi
  app=""
  terminal_pid=""
  [ "$server" = kill ] || kill "$xvfb_pid" 2>/dev/null || true
  local where
  where=$(grep -rlF "$word" "$work/$ws" "$work/$ws-moved" "$recovered" 2>/dev/null | tr '\n' ' ' || true)
  echo "$name: $ended, word in: ${where:-nothing}"
  [ "$ended" != hung ] || { echo "$name: the program did not end"; cat "$work/app.err" 2>/dev/null || true; exit 1; }
  case "$ended" in
    "exit 0") ;;
    "exit 1") [ "$server" = kill ] || { echo "$name: exit 1 with the display still there"; exit 1; } ;;
    *) echo "$name: the program ended by $ended"; cat "$work/app.err" 2>/dev/null || true; exit 1 ;;
  esac
  [ -n "$where" ] || { echo "$name: the typed word is not on disk"; cat "$work/app.err" 2>/dev/null || true; exit 1; }
  if [ "$extra" = tools ]; then
    case "$where" in
      "$recovered"/*) ;;
      *) echo "$name: the text is not in the recovery folder"; exit 1 ;;
    esac
    # Everything the tool and the opener started has ended.
    wait_until nothing_started_runs || { echo "$name: still running:$left"; exit 1; }
  fi
  return 0
}

#     name             how       server  extra
round signal-1         signal    keep
round signal-2         signal    keep
round signal-3         signal    keep
round with-server-1    signal    kill
round with-server-2    signal    kill
round with-server-3    signal    kill
round tools            signal    keep    tools
round terminal         terminal  keep    tools
round terminal-server  terminal  kill    tools
round nohup            ignored   keep
echo "hangup smoke: ok"
