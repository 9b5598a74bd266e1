# Sourced by the smoke scripts: a private Xvfb display, the program's window on it, and a
# private session for it. All expect `work` (the script's temporary folder, holding xvfb.log
# and the program's app.err).

# How long a step waits for what must come (the server, the window, a file, the program's end)
# before the script calls it hung: a guard against a hang, not a speed figure. A sanitizer build
# on a busy machine takes many times as long as on an idle one; a passing run never waits it out.
HANG_GUARD_SECONDS=300

# wait_until COMMAND [ARGS...]: runs the command every 0.1 s until it succeeds, or fails once the
# hang guard is over.
wait_until() {
  local end=$((SECONDS + HANG_GUARD_SECONDS))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# At exit: the program (`app`, when a script started it), the X server and the temporary folder
# go. A script with helper programs of its own ends them in its own trap, then calls this.
app=""
end_smoke() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "${xvfb_pid:-0}" 2>/dev/null || true
  rm -rf "$work"
}
trap end_smoke EXIT

# start_xvfb [WIDTHxHEIGHT]: starts Xvfb on a display it finds free itself (scripts run side by
# side), exports DISPLAY, sets xvfb_pid (for the script's clean-up) and waits until the display
# answers. -noreset: the server does not start over each time its last client leaves (the probes
# below, a helper program between steps), which a connection in that moment would find closed.
start_xvfb() {
  Xvfb -displayfd 3 -noreset -screen 0 "${1:-1600x1000}x24" -nolisten tcp 3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_until test -s "$work/xvfb.display" || true
  export DISPLAY=":$(head -n1 "$work/xvfb.display")"
  wait_until xdpyinfo_answers || true
}
xdpyinfo_answers() { xdpyinfo >/dev/null 2>&1; }

# quiet_for_2s PID TICKS: whether process PID used at most TICKS clock ticks of processor time
# over the next 2 s (the ticks it used are left in `busy_ticks`). With wait_until: an idle window
# uses no processor time once its start-up (the font atlas built as the first texts appear) is
# over, however long that takes on a busy machine; one that keeps drawing never gets there.
quiet_for_2s() {
  local t0 t1
  t0=$(awk '{print $14 + $15}' "/proc/$1/stat")
  sleep 2
  t1=$(awk '{print $14 + $15}' "/proc/$1/stat")
  busy_ticks=$((t1 - t0))
  [ "$busy_ticks" -le "$2" ]
}

# end_with_sigterm: ends the program as closing its window does (SIGTERM) and expects a clean
# exit; any other ends the script as a failure, with the program's error output.
end_with_sigterm() {
  kill -TERM "$app"
  local rc=0
  wait "$app" || rc=$?
  app=""
  [ "$rc" = 0 ] || { echo "exit code $rc after SIGTERM"; cat "$work/app.err"; exit 1; }
}

# wait_for_window: sets wid to the program's visible window, waiting up to the hang guard (a
# loaded machine can take well over 15 s to start the sanitizer build); none by then ends the
# script as a failure, with the program's error output.
window_shown() {
  wid=$(xdotool search --onlyvisible --name '^Pebblenotes$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ]
}
wait_for_window() {
  wid=""
  wait_until window_shown && return 0
  echo "no window appeared"
  cat "$work/app.err"
  kill "${app:-0}" 2>/dev/null || true
  exit 1
}

# start_program [SECONDS]: starts the program (`exe`) on the workspace folder ws inside `work`,
# waits for its window, lets it settle for SECONDS (3) and gives it the focus.
start_program() {
  cd "$work"
  "$exe" -w ws >"$work/app.out" 2>"$work/app.err" &
  app=$!
  wait_for_window
  sleep "${1:-3}"
  xdotool windowfocus "$wid" || true
}

# private_session: the program's home and XDG folders inside `work`, English texts, software
# OpenGL, and no leak report from the sanitizer build at exit.
private_session() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  unset PEBBLE_NOTES_LANG
  export LANGUAGE=en LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0
}
