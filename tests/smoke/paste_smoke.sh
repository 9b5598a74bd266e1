#!/usr/bin/env bash
# Pasting into the real program under Xvfb what another program holds on the clipboard: texts
# of 20 KB and 1 MB (handed over in increments, as programs hand over large selections) arrive
# whole in the note on disk; a text copied inside the program pastes as before; a holder that
# never answers leaves the note as it was and the window working.
#   paste_smoke.sh <pebblenotes> <pn_clipboard_owner>
set -euo pipefail
exe="$1"
owner_exe="$2"
work="$(mktemp -d)"
. "$(dirname "$0")/xvfb.sh"
owner=""
cleanup() {
  [ -n "$owner" ] && kill "$owner" 2>/dev/null || true
  end_smoke
}
trap cleanup EXIT
private_session
mkdir -p "$HOME/Documents" "$work/ws"

# Numbered lines in several scripts, about $1 bytes.
python3 - "$work" <<'EOF'
import sys
def text(n):
    out, i = [], 0
    while sum(map(len, out)) < n:
        out.append(f"{i} pasted ノートの本文です。 مرحبا بالعالم — café\n".encode())
        i += 1
    return b"".join(out)
open(sys.argv[1] + "/20k.txt", "wb").write(text(20000))
open(sys.argv[1] + "/1m.txt", "wb").write(text(1 << 20))
open(sys.argv[1] + "/other.txt", "wb").write(b"never handed over")
EOF

start_xvfb 1600x1000
start_program 3

# A chord pressed and let go at once: a press held longer than the toolkit's repeat delay (as
# a slow start of xdotool on a loaded machine makes it) would paste twice.
chord() { xdotool key "$1"; sleep 0.3; }
# Another program takes the clipboard with the text of file $1 ($2: mode, $3: increment size).
own() {
  [ -n "$owner" ] && { kill "$owner" 2>/dev/null || true; wait "$owner" 2>/dev/null || true; }
  coproc OWNER { exec "$owner_exe" "$1" "$2" "$3"; }
  owner=$OWNER_PID
  read -r -t 20 line <&"${OWNER[0]}" && [ "$line" = ready ] || { echo "the clipboard owner did not start"; exit 1; }
}
# Waits up to $2 s for the note file to hold, between "<<" and ">>", exactly the bytes of $1
# (an empty $1: nothing).
note_holds() {
  python3 - "$saved" "$1" "$2" <<'EOF'
import sys, time
want = open(sys.argv[2], "rb").read() if sys.argv[2] else b""
end = time.monotonic() + float(sys.argv[3])
while True:
    body = open(sys.argv[1], "rb").read()
    a, b = body.find(b"<<"), body.rfind(b">>")
    if a >= 0 and b > a and body[a + 2:b] == want:
        sys.exit(0)
    if time.monotonic() > end:
        sys.exit(1)
    time.sleep(0.2)
EOF
}

# A new note holding only "<<>>", the caret between the two marks.
xdotool key ctrl+n
sleep 2
chord ctrl+a
xdotool type --delay 40 "<<>>"
xdotool key Left Left
saved=""
for _ in $(seq 1 100); do
  saved=$(grep -l "<<>>" "$work"/ws/*.md 2>/dev/null || true)
  [ -n "$saved" ] && break
  sleep 0.1
done
[ -n "$saved" ] || { echo "the new note was not saved"; ls -la "$work/ws"; exit 1; }

# 20 KB from another program.
own "$work/20k.txt" utf8 4096
chord ctrl+v
note_holds "$work/20k.txt" 30 || { echo "20 KB from another program did not arrive whole"; head -c 300 "$saved"; exit 1; }
echo "20 KB pasted whole"

# 1 MB from another program, replacing the 20 KB: select back to the first mark.
chord ctrl+Home
xdotool key Right Right
chord shift+ctrl+End
xdotool key shift+Left shift+Left
own "$work/1m.txt" utf8 65536
chord ctrl+v
note_holds "$work/1m.txt" 90 || { echo "1 MB from another program did not arrive whole"; head -c 300 "$saved"; exit 1; }
echo "1 MB pasted whole"

# A holder that never answers: nothing changes, and the window still answers afterwards.
own "$work/other.txt" mute 0
chord ctrl+v
sleep 8
note_holds "$work/1m.txt" 1 || { echo "a clipboard that could not be read changed the note"; exit 1; }
kill "$owner"; wait "$owner" 2>/dev/null || true; owner=""

# Copied inside the program: the note's text, selected whole and copied, pasted at its end.
printf 'inside' >"$work/inside.txt"
chord ctrl+Home
xdotool key Right Right
chord shift+ctrl+End
xdotool key shift+Left shift+Left
xdotool type --delay 40 "inside"
note_holds "$work/inside.txt" 30 || { echo "typing after the failed paste did not arrive"; head -c 300 "$saved"; exit 1; }
xdotool key shift+Left shift+Left shift+Left shift+Left shift+Left shift+Left
chord ctrl+c
xdotool key Right
chord ctrl+v
printf 'insideinside' >"$work/twice.txt"
note_holds "$work/twice.txt" 30 || { echo "a text copied inside the program did not paste"; head -c 300 "$saved"; exit 1; }
echo "copied inside the program and pasted"

end_with_sigterm
echo "paste smoke: ok"
