#!/usr/bin/env bash
# The real program under Xvfb: Ctrl+Shift+S then Enter writes the open note as a PDF into the
# Downloads folder; a second export to the same path asks before replacing it; the printers
# dialog lists a stand-in lpstat's printers with the default first; Ctrl+Alt+P then Enter
# hands the print page to the desktop's opener, and the page is served; an opener that forks a
# browser that never loads the page has that browser ended when the program quits.
# Screenshots go to $PN_SMOKE_SHOTS when it is set.
set -euo pipefail
exe="$1"
work="$(mktemp -d)"
. "$(dirname "$0")/xvfb.sh"
private_session
mkdir -p "$HOME/Downloads" "$work/ws" "$work/bin"

# Stand-ins first on PATH: lpstat with three printers (the default listed last), xdg-open that
# records what it is handed, and no save dialog program. As root the print page is opened by the
# browser itself: a stand-in browser records it the same way, and hands a PDF export (headless)
# to the real one.
real_browser="$(command -v chromium || command -v chromium-browser || true)"
cat >"$work/bin/lpstat" <<'SH'
#!/bin/sh
case "$1" in
  -e) printf 'zebra\nOffice\nlab\n' ;;
  -d) printf 'system default destination: lab\n' ;;
esac
SH
# With "$work/fork" present the opener forks a child that never loads the page and outlives the
# hang guard, and exits, as an opener handing the address to a browser that hangs.
cat >"$work/bin/xdg-open" <<SH
#!/bin/sh
[ -e "$work/fork" ] && { sleep $((3 * HANG_GUARD_SECONDS)) & echo \$! >"$work/forked"; exit 0; }
printf '%s\n' "\$1" >>"$work/opened"
SH
if [ -n "$real_browser" ]; then
  cat >"$work/bin/microsoft-edge" <<SH
#!/bin/sh
case " \$* " in *" --headless=new "*) exec "$real_browser" "\$@" ;; esac
[ -e "$work/fork" ] && { sleep $((3 * HANG_GUARD_SECONDS)) & echo \$! >"$work/forked"; exit 0; }
for a in "\$@"; do last="\$a"; done
printf '%s\n' "\$last" >>"$work/opened"
SH
  chmod +x "$work/bin/microsoft-edge"
fi
chmod +x "$work/bin/lpstat" "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

start_xvfb 1400x900

# The export format PDF is remembered in the settings.
mkdir -p "$XDG_CONFIG_HOME/pebblenotes"
printf '{"export_format": "Pdf"}\n' >"$XDG_CONFIG_HOME/pebblenotes/config.json"

# An empty workspace opens its welcome note.
"$exe" -w "$work/ws" >"$work/app.out" 2>"$work/app.err" &
app=$!
wait_for_window
# Let start-up settle (the font atlas is built as texts appear), then give the window the keys.
sleep 6
xdotool windowfocus "$wid" || true
sleep 0.5
shot() {
  import -window root "$work/$1.png"
  if [ -n "${PN_SMOKE_SHOTS:-}" ]; then mkdir -p "$PN_SMOKE_SHOTS" && cp "$work/$1.png" "$PN_SMOKE_SHOTS/"; fi
}
key() { xdotool keydown "$@"; sleep 0.1; xdotool keyup "$@"; sleep 0.4; }
wait_for() { wait_until test -s "$1"; }

# Export: Ctrl+Shift+S, then Enter in the proposed path.
key ctrl+shift+s
sleep 1; shot export_open
key Return
pdfs() { find "$HOME/Downloads" -maxdepth 1 -name '*.pdf' ! -name '*.part-*' | head -n1; }
pdf_written() { [ -n "$(pdfs)" ]; }
wait_until pdf_written || true
pdf="$(pdfs)"
[ -n "$pdf" ] || { echo "no PDF in Downloads"; ls -la "$HOME/Downloads"; cat "$work/app.err"; exit 1; }
sleep 1; shot export_done
[ "$(head -c 5 "$pdf")" = "%PDF-" ] || { echo "not a PDF"; exit 1; }
pdftotext "$pdf" "$work/pdf.txt"
grep -q 'Welcome' "$work/pdf.txt" || { echo "the PDF lacks the note's text"; cat "$work/pdf.txt"; exit 1; }
echo "export: wrote $(basename "$pdf") ($(stat -c %s "$pdf") bytes)"

# Second export to the same path: the question comes first and nothing is replaced.
before=$(stat -c %Y.%s "$pdf")
key Escape
key ctrl+shift+s
key Return
sleep 2; shot export_again
[ "$(stat -c %Y.%s "$pdf")" = "$before" ] || { echo "the second export replaced the file without asking"; exit 1; }
key Escape

# Print: Ctrl+Alt+P shows the print dialog with the stand-in's default printer; Enter prints:
# the print page's address goes to the opener and the page is served once.
key ctrl+alt+p
sleep 1; shot print_open
key Return
wait_for "$work/opened" || { echo "the print page was not handed to the opener"; exit 1; }
url=$(tail -n1 "$work/opened")
case "$url" in http://127.0.0.1:*/print/*) ;; *) echo "unexpected address: $url"; exit 1 ;; esac
code=$(curl -s -o "$work/page.html" -w '%{http_code}' "$url")
[ "$code" = 200 ] || { echo "the print page answered $code"; exit 1; }
grep -q 'Getting started with Pebblenotes' "$work/page.html" || { echo "the print page lacks the note"; exit 1; }
[ "$(curl -s -o /dev/null -w '%{http_code}' "$url")" = 410 ] || { echo "the print page was served twice"; exit 1; }

# A print whose opener forks a browser that never loads the page: quitting (the page's server
# goes with the program) ends what the opener started.
touch "$work/fork"
key ctrl+alt+p
sleep 1
key Return
wait_for "$work/forked" || { echo "the forking opener did not run"; exit 1; }
forked=$(cat "$work/forked")
[ -d "/proc/$forked" ] || { echo "the opener's child ended by itself"; exit 1; }
end_with_sigterm
ended() { [ ! -d "/proc/$forked" ] || grep -q ') Z' "/proc/$forked/stat" 2>/dev/null; }
wait_until ended || { kill -9 "$forked"; echo "the opener's child outlived the program"; exit 1; }
echo "smoke: export, overwrite question, print page and the end of an opener that never loaded it checked"
