#!/usr/bin/env python3
"""A terminal window for the smoke scripts, as a terminal emulator runs a program: on a
pseudo-terminal of its own, as the leader of a new session whose controlling terminal it is.
What the program prints goes into a file. On SIGUSR1 the terminal closes its side of the
pseudo-terminal, as a terminal window that is closed does: the program's side hangs up (the
system sends it SIGHUP, and its writes to the terminal fail from then on). The terminal then
waits for the program and writes how it ended: "exit N" or "signal N".

    terminal.py OUTPUT STATUS PIDFILE PROGRAM [ARGS...]
"""
import os
import pty
import select
import signal
import sys

output, status_path, pid_path = sys.argv[1:4]
command = sys.argv[4:]

closing = False


def close_terminal(_signum, _frame):
    global closing
    closing = True


signal.signal(signal.SIGUSR1, close_terminal)
pid, terminal = pty.fork()
if pid == 0:
    signal.signal(signal.SIGUSR1, signal.SIG_DFL)
    os.execvp(command[0], command)
with open(pid_path + ".part", "w") as f:
    f.write(f"{pid}\n")
os.rename(pid_path + ".part", pid_path)

with open(output, "ab", buffering=0) as out:
    while not closing:
        try:
            ready, _, _ = select.select([terminal], [], [], 0.1)
            if ready:
                data = os.read(terminal, 65536)
                if not data:
                    break
                out.write(data)
        except InterruptedError:
            continue
        except OSError:
            break  # the program's side is closed: it ended
os.close(terminal)

_, status = os.waitpid(pid, 0)
ended = f"signal {os.WTERMSIG(status)}" if os.WIFSIGNALED(status) else f"exit {os.WEXITSTATUS(status)}"
with open(status_path + ".part", "w") as f:
    f.write(ended + "\n")
os.rename(status_path + ".part", status_path)
