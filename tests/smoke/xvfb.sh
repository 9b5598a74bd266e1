# Sourced by the smoke scripts: a private Xvfb display, the program's window on it, and a
# private session for it. All expect `work` (the script's temporary folder, holding xvfb.log
# and the program's app.err).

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
  for _ in $(seq 1 100); do [ -s "$work/xvfb.display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/xvfb.display")"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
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

# wait_for_window [TENTHS]: sets wid to the program's visible window, waiting up to TENTHS
# tenths of a second (a loaded machine can take well over 15 s to start the sanitizer build);
# none by then ends the script as a failure, with the program's error output.
wait_for_window() {
  wid=""
  for _ in $(seq 1 "${1:-600}"); do
    wid=$(xdotool search --onlyvisible --name '^Pebblenotes$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && return 0
    sleep 0.1
  done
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
  wait_for_window 600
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
