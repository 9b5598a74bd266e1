#!/usr/bin/env bash
# Pasting into the real program under Xvfb what another program holds on the clipboard: texts
# of 20 KB and 1 MB (handed over in increments, as programs hand over large selections) arrive
# whole in the note on disk; a holder that hands its text over slowly never holds up a frame,
# and Esc cancels its paste; a text copied inside the program pastes as before; a holder that
# never answers leaves the note as it was and the window working; a cut whose copy failed (the
# program's clipboard connection was ended) keeps its text.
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
open(sys.argv[1] + "/slow.txt", "wb").write(text(1 << 20).replace(b"pasted", b"slowly"))
# An image with NUL and control bytes, and a text of an older program: ISO 8859-1 ended by a NUL.
import random
r = random.Random(4)
open(sys.argv[1] + "/image.png", "wb").write(b"\x89PNG\r\n\x1a\n" + bytes(r.choice([0, r.randrange(256)]) for _ in range(1 << 20)))
open(sys.argv[1] + "/latin1.txt", "wb").write(b"caf\xe9 na\xefve\x00")
open(sys.argv[1] + "/latin1-pasted.txt", "wb").write("café naïve".encode())
EOF

start_xvfb 1600x1000
export PEBBLENOTES_FRAME_LOG="$work/frames.log"
start_program 3

# A chord pressed and let go at once: a press held longer than the toolkit's repeat delay (as
# a slow start of xdotool on a loaded machine makes it) would paste twice.
chord() { xdotool key "$1"; sleep 0.3; }
# Another program takes the clipboard with the text of file $1 ($2: mode, $3: increment size,
# $4: the pause before each increment of the slow mode, in ms).
own() {
  [ -n "$owner" ] && { kill "$owner" 2>/dev/null || true; wait "$owner" 2>/dev/null || true; }
  coproc OWNER { exec "$owner_exe" "$@"; }
  owner=$OWNER_PID
  read -r -t "$HANG_GUARD_SECONDS" line <&"${OWNER[0]}" && [ "$line" = ready ] || { echo "the clipboard owner did not start"; exit 1; }
}
# Waits up to $2 s (by default the hang guard) for the note file to hold, between "<<" and ">>",
# exactly the bytes of $1 (an empty $1: nothing).
note_holds() {
  python3 - "$saved" "$1" "${2:-$HANG_GUARD_SECONDS}" <<'EOF'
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
saved_note() {
  saved=$(grep -l "<<>>" "$work"/ws/*.md 2>/dev/null || true)
  [ -n "$saved" ]
}
wait_until saved_note || { echo "the new note was not saved"; ls -la "$work/ws"; exit 1; }

# 20 KB from another program.
own "$work/20k.txt" utf8 4096
chord ctrl+v
note_holds "$work/20k.txt" || { echo "20 KB from another program did not arrive whole"; head -c 300 "$saved"; exit 1; }
echo "20 KB pasted whole"

# 1 MB from another program, replacing the 20 KB: select back to the first mark.
chord ctrl+Home
xdotool key Right Right
chord shift+ctrl+End
xdotool key shift+Left shift+Left
own "$work/1m.txt" utf8 65536
chord ctrl+v
note_holds "$work/1m.txt" || { echo "1 MB from another program did not arrive whole"; head -c 300 "$saved"; exit 1; }
echo "1 MB pasted whole"

# The frames drawn from line $1 of the frame log on: how many, and the longest one in ms.
frames_from() {
  awk -v from="$1" 'NR > from { n++; d = ($5 - $3) / 1e6; if (d > m) m = d } END { printf "%d %.0f\n", n, m }' "$work/frames.log"
}
select_between_marks() {
  chord ctrl+Home
  xdotool key Right Right
  chord shift+ctrl+End
  xdotool key shift+Left shift+Left
}

# A slow holder: 1 MB in increments of 64 KiB, each 1 s after it was asked for (16 s in all). The
# window goes on drawing while the text comes: the mouse moved meanwhile draws a frame for each
# move, and none of them waits for the text (a frame that did would take the whole transfer; half
# of it is the bound, however slow the machine). Then the text goes in whole.
select_between_marks
own "$work/slow.txt" slow 65536 1000
mark=$(wc -l <"$work/frames.log")
chord ctrl+v
for x in 300 500 700 900 1100 300; do xdotool mousemove --window "$wid" "$x" 600; sleep 0.4; done
drawn_after_mark() { [ "$(frames_from "$mark" | cut -d' ' -f1)" -ge "$1" ]; }
wait_until drawn_after_mark 6 || { echo "the window did not draw while the text came"; exit 1; }
during=$(frames_from "$mark")
note_holds "$work/slow.txt" || { echo "1 MB from a slow holder did not arrive whole"; head -c 300 "$saved"; exit 1; }
after=$(frames_from "$mark")
echo "slow 1 MB paste: ${during% *} frames drawn while it came, the longest ${during#* } ms;" \
  "the longest with the one it went in ${after#* } ms"
[ "${during#* }" -lt 8000 ] || { echo "a frame of ${during#* } ms while the text came"; exit 1; }

# Esc cancels a slow paste: the note keeps its text after the holder would have finished.
select_between_marks
own "$work/20k.txt" slow 4096 1500
chord ctrl+v
sleep 1
mark=$(wc -l <"$work/frames.log")
xdotool key Escape
sleep 10
note_holds "$work/slow.txt" 1 || { echo "a cancelled paste changed the note"; head -c 300 "$saved"; exit 1; }
echo "Esc cancelled a slow paste: longest frame after it $(frames_from "$mark" | cut -d' ' -f2) ms"

# A holder that never answers: nothing changes, and the window still answers afterwards.
own "$work/other.txt" mute 0
chord ctrl+v
sleep 8
note_holds "$work/slow.txt" 1 || { echo "a clipboard that could not be read changed the note"; exit 1; }
kill "$owner"; wait "$owner" 2>/dev/null || true; owner=""

# A holder that answers a request for text with an image (1 MiB with NUL bytes), at once and in
# increments: nothing is pasted and the note stays as it was on disk. Then an older program's
# ISO 8859-1 text ended by a NUL byte: it goes in as UTF-8, without the NUL.
for chunk in 0 65536; do
  select_between_marks
  own "$work/image.png" as:image/png "$chunk"
  chord ctrl+v
  sleep 4
  note_holds "$work/slow.txt" 1 || { echo "an image answered for text changed the note"; head -c 300 "$saved" | od -c | head; exit 1; }
done
echo "an image answered for text pasted nothing"
select_between_marks
own "$work/latin1.txt" as:STRING 0
chord ctrl+v
note_holds "$work/latin1-pasted.txt" || { echo "an ISO 8859-1 text did not arrive as UTF-8"; head -c 300 "$saved" | od -c | head; exit 1; }
kill "$owner"; wait "$owner" 2>/dev/null || true; owner=""
echo "an ISO 8859-1 text ended by a NUL pasted as UTF-8"

# Copied inside the program: the note's text, selected whole and copied, pasted at its end.
printf 'inside' >"$work/inside.txt"
chord ctrl+Home
xdotool key Right Right
chord shift+ctrl+End
xdotool key shift+Left shift+Left
xdotool type --delay 40 "inside"
note_holds "$work/inside.txt" || { echo "typing after the failed paste did not arrive"; head -c 300 "$saved"; exit 1; }
xdotool key shift+Left shift+Left shift+Left shift+Left shift+Left shift+Left
chord ctrl+c
xdotool key Right
chord ctrl+v
printf 'insideinside' >"$work/twice.txt"
note_holds "$work/twice.txt" || { echo "a text copied inside the program did not paste"; head -c 300 "$saved"; exit 1; }
echo "copied inside the program and pasted"

# The program's clipboard connection ended by the X server (xkill of its holding window): a cut
# cannot reach the clipboard, and keeps its text.
holder=$(python3 - <<'EOF'
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
print(hex(x.XGetSelectionOwner(d, x.XInternAtom(d, b"CLIPBOARD", 0))))
EOF
)
[ "$holder" != 0x0 ] || { echo "nobody holds the clipboard after the program's copy"; exit 1; }
xkill -id "$holder" >/dev/null
sleep 1
xdotool key shift+Left shift+Left shift+Left shift+Left shift+Left shift+Left
chord ctrl+x
sleep 2
note_holds "$work/twice.txt" 1 || { echo "a cut whose copy failed lost its text"; head -c 300 "$saved"; exit 1; }
kill -0 "$app" || { echo "the program ended after its clipboard connection did"; exit 1; }
echo "a cut whose copy failed kept its text"

end_with_sigterm
echo "paste smoke: ok"
