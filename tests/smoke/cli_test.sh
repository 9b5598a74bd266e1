#!/usr/bin/env bash
# The command-line jobs of the real executable, in English, Japanese and German, with HOME,
# XDG_CONFIG_HOME and PEBBLE_NOTES_LANG pointed at a temporary home. No window is opened.
set -euo pipefail
exe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0
fail() { echo "FAIL: $*"; exit 1; }
run() { PEBBLE_NOTES_LANG="$1" "$exe" "${@:2}"; }

# Help: English for every language but Japanese; the settings path is filled in.
out=$(run en --help)
[ "$(printf '%s\n' "$out" | head -n1)" = "Pebblenotes 1.0.2 — a local-first Markdown note editor" ] || fail "English help: $out"
printf '%s\n' "$out" | grep -qx "    Settings  $XDG_CONFIG_HOME/pebblenotes/config.json" || fail "help lacks the settings path"
out=$(run ja -h)
[ "$(printf '%s\n' "$out" | head -n1)" = "Pebblenotes 1.0.2 — ローカル Markdown ノートエディタ" ] || fail "Japanese help: $out"
out=$(run de --help)
[ "$(printf '%s\n' "$out" | head -n1)" = "Pebblenotes 1.0.2 — a local-first Markdown note editor" ] || fail "German help is English"

# A saved language wins over the environment.
mkdir -p "$XDG_CONFIG_HOME/pebblenotes"
printf '{"language": "ja"}' >"$XDG_CONFIG_HOME/pebblenotes/config.json"
out=$(run en --help)
[ "$(printf '%s\n' "$out" | head -n1)" = "Pebblenotes 1.0.2 — ローカル Markdown ノートエディタ" ] || fail "saved language ignored"
rm "$XDG_CONFIG_HOME/pebblenotes/config.json"

# Version, and warnings for unknown options before the job only.
[ "$(run en -V)" = "Pebblenotes 1.0.2" ] || fail "version"
err=$(run de --bogus -h 2>&1 >/dev/null)
[ "$err" = "pebblenotes: unknown option --bogus (see --help)" ] || fail "German warning: $err"
err=$(run ja --bogus -V 2>&1 >/dev/null)
[ "$err" = "pebblenotes: 不明なオプション --bogus（--help を参照）" ] || fail "Japanese warning: $err"
err=$(run en -h --bogus 2>&1 >/dev/null)
[ -z "$err" ] || fail "warning after the job: $err"

# Font report: headings in the interface language, pairings in their fixed order.
out=$(run en --fonts)
printf '%s\n' "$out" | head -n1 | grep -qx "Recommended font pairing per theme:" || fail "font report heading"
printf '%s\n' "$out" | grep -qx "  Keep Light → Sans" || fail "font report theme line"
printf '%s\n' "$out" | grep -qx "Fonts actually selected for each pairing:" || fail "font report second heading"
printf '%s\n' "$out" | grep -q "^    Mono    : " || fail "font report mono line"
out=$(run ja --fonts)
printf '%s\n' "$out" | head -n1 | grep -qx "テーマごとの推奨フォント:" || fail "Japanese font report"
printf '%s\n' "$out" | grep -q "^    日本語: " || fail "Japanese font report CJK line"

# One logo: clamped sizes, parent folders made, failures reported with exit code 1.
[ "$(run en --export-icon "$work/a/b/logo.png" 8)" = "Wrote a 16×16 logo to $work/a/b/logo.png" ] || fail "logo report"
[ "$(identify -format '%wx%h' "$work/a/b/logo.png")" = 16x16 ] || fail "logo size"
[ "$(run ja --export-icon "$work/j.png" +64)" = "$work/j.png に 64×64 のロゴを書き出しました" ] || fail "Japanese logo report"
touch "$work/file"
set +e
err=$(run en --export-icon "$work/file/x.png" 2>&1 >/dev/null)
rc=$?
set -e
[ "$rc" = 1 ] || fail "failed export exit code $rc"
case "$err" in "pebblenotes: couldn't write the logo: "*) ;; *) fail "failed export message: $err" ;; esac

# The icon folder: thirteen files in order.
out=$(run en --export-icons "$work/icons")
[ "$(printf '%s\n' "$out" | wc -l)" = 13 ] || fail "icon folder listing: $out"
[ "$(printf '%s\n' "$out" | head -n1)" = "$work/icons/png/16.png" ] || fail "first icon"
[ "$(printf '%s\n' "$out" | tail -n1)" = "$work/icons/header.bmp" ] || fail "last icon"
for f in icon.ico icon.icns wizard.bmp header.bmp png/1024.png; do [ -s "$work/icons/$f" ] || fail "missing $f"; done
set +e
run en --export-icons "$work/file" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 1 ] && [ ! -s "$work/out" ] || fail "failed icon folder export"
grep -q '^pebblenotes: ' "$work/err" || fail "icon folder error text"
echo "cli: ok"
