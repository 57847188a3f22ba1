#!/usr/bin/env python3
"""Wakeups of the terminal intro at rest: a frame held on the screen.

    bench/intro_wakeups.py [PROBE [SECONDS]]

Runs PROBE (build/intro-probe by default) on a pseudo-terminal that answers
its questions as tools/pacing.py's does (sixel and kitty, 8x16-pixel
cells) and is read as fast as it comes, at 160x50 cells, with
--hold-frame=35: the intro draws frame 35 and then should sleep until a
key, a signal or a resize.  For each kind of picture it prints the
voluntary context switches (/proc/PID/status) over SECONDS seconds
(default 10), counted from 2 s after the start; then the same for the
intro running (no frame held), which wakes for every frame, and for the
intro running behind a reader that stops reading 1 s after the start
(a stalled terminal), which should sleep until the reader reads again.
"""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from pacing import ANSWER  # noqa: E402


def switches(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def count(probe, display, hold, seconds, stall=False):
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 160 * 8, 50 * 16))
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", DISPLAY="", WAYLAND_DISPLAY="")
    args = [probe, "--display=" + display] + (["--hold-frame=%d" % hold] if hold is not None else [])
    child = subprocess.Popen(args, stdin=terminal, stdout=terminal, stderr=subprocess.DEVNULL, env=env,
                             start_new_session=True)
    os.close(terminal)
    seen, answered, before = b"", False, None
    start = time.monotonic()
    while time.monotonic() - start < seconds + 2:
        if before is None and time.monotonic() - start >= 2:
            before = switches(child.pid)
        if stall and time.monotonic() - start >= 1:
            time.sleep(0.05)  # the reader has stopped
            continue
        if select.select([controller], [], [], 0.05)[0]:
            data = os.read(controller, 1 << 16)
            if not answered:
                seen += data
                if b"\x1b[c" in seen:
                    os.write(controller, ANSWER)
                    answered = True
    woken = switches(child.pid) - before
    os.write(controller, b"q")
    deadline = time.monotonic() + 5
    while child.poll() is None and time.monotonic() < deadline:
        if select.select([controller], [], [], 0.05)[0]:
            try:
                os.read(controller, 1 << 16)
            except OSError:
                break
    child.wait()
    os.close(controller)
    what = "frame 35 held" if hold is not None else "stalled reader" if stall else "running"
    print("%-6s 160x50 %-14s %6d wakeups in %g s (%.1f a second)" % (display, what, woken, seconds,
                                                                     woken / seconds), flush=True)


def main():
    probe = sys.argv[1] if len(sys.argv) > 1 else "build/intro-probe"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    for display in ("cells", "sixel", "kitty"):
        count(probe, display, 35, seconds)
    count(probe, "cells", None, seconds)
    count(probe, "cells", None, seconds, stall=True)


if __name__ == "__main__":
    main()
