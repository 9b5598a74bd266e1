#!/bin/sh
# Stands in for an assistant command-line tool. Records how it was started into the folder
# $PN_FAKE_RECORD (arguments separated by NUL bytes, current folder and its mode, environment,
# standard input, the system prompt file when one is passed) and then runs the shell snippet
# $PN_FAKE_PLAY, which prints the scripted output lines, writes to standard error, starts
# grandchildren and exits.
rec="${PN_FAKE_RECORD:-}"
if [ -n "$rec" ]; then
    mkdir -p "$rec"
    : > "$rec/argv"
    for a in "$@"; do printf '%s\0' "$a" >> "$rec/argv"; done
    pwd -P > "$rec/cwd"
    stat -c %a . > "$rec/mode"
    env -0 > "$rec/env"
    echo $$ > "$rec/pid"
    prev=""
    for a in "$@"; do
        if [ "$prev" = "--system-prompt-file" ]; then cat "$a" > "$rec/system"; fi
        prev="$a"
    done
    cat > "$rec/stdin"
fi
if [ -n "${PN_FAKE_PLAY:-}" ]; then . "$PN_FAKE_PLAY"; fi
