#!/usr/bin/env bash
# Copying large texts out of the real program under Xvfb and pasting them in another program
# (xclip): the assistant's "Copy" on an answer of 50 MB (larger than the X server's largest
# request) and the editor's Ctrl+C on a whole note of 3.5 MB arrive byte for byte, and the
# program keeps running. The answer comes from a stand-in for the assistant's command-line tool.
#   copy_smoke.sh <pebblenotes>
set -euo pipefail
exe="$1"
work="$(mktemp -d)"
. "$(dirname "$0")/xvfb.sh"
private_session
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME/pebblenotes" "$work/ws"

# The answer, and the note, as numbered lines in several scripts; the tool prints the answer
# as the command-line tool streams one, in pieces of about 1 MB.
python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
def text(n):
    out, size, i = [], 0, 0
    while size < n:
        line = f"{i} answer line ノート — café مرحبا\n"
        out.append(line)
        size += len(line.encode())
        i += 1
    return "".join(out)
answer = text(50 << 20)
open(work + "/answer.txt", "wb").write(answer.encode())
with open(work + "/answer.jsonl", "w", encoding="utf-8") as f:
    def line(obj):
        f.write(json.dumps(obj, ensure_ascii=False) + "\n")
    line({"type": "stream_event", "event": {"type": "content_block_start", "content_block": {"type": "text"}}})
    step = 1 << 19
    for k in range(0, len(answer), step):
        line({"type": "stream_event",
              "event": {"type": "content_block_delta", "delta": {"type": "text_delta", "text": answer[k:k + step]}}})
    line({"type": "result", "result": "", "usage": {"input_tokens": 1, "output_tokens": 2}, "stop_reason": "end_turn"})
open(work + "/ws/big.md", "wb").write(("# Big\n\n" + text(3500000)).encode())
EOF
cat >"$work/claude" <<EOF
#!/bin/sh
cat >/dev/null
cat "$work/answer.jsonl"
touch "$work/answered"
EOF
chmod +x "$work/claude"
cat >"$XDG_CONFIG_HOME/pebblenotes/config.json" <<EOF
{"provider": "claude-subscription", "claude_cli": "$work/claude", "llm_panel_open": true,
 "last_open": "big.md", "pane": "edit"}
EOF

start_xvfb 1600x1000
start_program 5

alive() { kill -0 "$app" 2>/dev/null || { echo "the program ended: $1"; tail -n 20 "$work/app.err"; exit 1; }; }
# Waits (up to the hang guard) until another program (xclip) pastes exactly the bytes of file $1.
pastes_whole() {
  timeout "$HANG_GUARD_SECONDS" xclip -o -selection clipboard >"$work/pasted" 2>/dev/null && cmp -s "$work/pasted" "$1"
}
pastes() {
  wait_until pastes_whole "$1" && return 0
  echo "xclip pasted $(stat -c %s "$work/pasted") bytes, not the $(stat -c %s "$1") copied"
  return 1
}
# Waits until the window shows the same picture twice, a second apart (at most $1 s).
settled() {
  import -window root "$work/a.png"
  for _ in $(seq 1 "$1"); do
    sleep 1
    import -window root "$work/b.png"
    [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)" = 0 ] && return 0
    mv "$work/b.png" "$work/a.png"
  done
  return 1
}

# The editor: the whole note selected and copied.
xdotool mousemove --window "$wid" 500 400 click 1
sleep 1
xdotool key ctrl+a
sleep 0.5
xdotool key ctrl+c
sleep 1
alive "after the editor's copy"
python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read())' "$work/ws/big.md" >"$work/note.txt"
pastes "$work/note.txt" || { echo "the editor's copy of 3.5 MB did not paste whole"; exit 1; }
alive "after another program pasted the editor's copy"
echo "the editor's copy of 3.5 MB pasted whole in another program"

# The assistant: Run, wait for the whole answer, then "Copy" at the panel's bottom.
xdotool mousemove --window "$wid" 1052 620 click 1
wait_until test -e "$work/answered" || { echo "the assistant's tool did not run"; exit 1; }
settled "$HANG_GUARD_SECONDS" || { echo "the answer did not settle"; exit 1; }
xdotool mousemove --window "$wid" 1157 180
for _ in $(seq 1 20); do xdotool click 5; sleep 0.05; done
settled 30 || true
import -window root "$work/before-copy.png"
xdotool mousemove --window "$wid" 1298 821 click 1
sleep 2
alive "after Copy of a 50 MB answer"
pastes "$work/answer.txt" || { cp "$work/before-copy.png" /tmp/copy-smoke-before-copy.png 2>/dev/null || true
                                  echo "the 50 MB answer did not paste whole"; exit 1; }
alive "after another program pasted the 50 MB answer"
echo "the assistant's Copy of 50 MB pasted whole in another program"

end_with_sigterm
echo "copy smoke: ok"
