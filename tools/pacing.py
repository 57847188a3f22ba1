#!/usr/bin/env python3
"""Frames and link use of the terminal intro behind a reader of fixed rate.

    tools/pacing.py [PROBE [SECONDS]]

Runs PROBE (intro-probe, the intro with its figures told, which the build
puts beside intro; build/intro-probe by default) on a pseudo-terminal whose
other side is read at a fixed rate (or as fast as it comes), answering the
intro's questions as a sixel and kitty terminal with 8x16-pixel cells
would, and prints for each display, size and rate the frames drawn per
second and the bytes taken as a share of what the link carries.
"""
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

# In the order a terminal answers the batch: kitty, cell size, DA1 last.
ANSWER = b"\x1b_Gi=7031;OK\x1b\\" b"\x1b[6;16;8t" b"\x1b[?62;4c"


def run(probe, display, cols, rows, rate, seconds):
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, cols * 8, rows * 16))
    stats = tempfile.mktemp(prefix="pacing-")
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", DISPLAY="", WAYLAND_DISPLAY="")
    child = subprocess.Popen([probe, "--stats=" + stats, "--display=" + display], stdin=terminal, stdout=terminal,
                             stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    os.close(terminal)
    start = time.monotonic()
    taken = 0
    seen = b""
    answered = False
    while time.monotonic() - start < seconds:
        now = time.monotonic() - start
        allowed = 1 << 20 if rate == 0 else int(rate * now) - taken
        if allowed <= 0:
            time.sleep(0.0005)
            continue
        ready, _, _ = select.select([controller], [], [], 0.002)
        if not ready:
            continue
        data = os.read(controller, min(allowed, 1 << 16))
        taken += len(data)
        if not answered:
            seen += data
            if b"\x1b[c" in seen:
                os.write(controller, ANSWER)
                answered = True
    os.write(controller, b"q")
    deadline = time.monotonic() + 5
    while child.poll() is None and time.monotonic() < deadline:
        if select.select([controller], [], [], 0.01)[0]:
            try:
                os.read(controller, 1 << 16)
            except OSError:
                break
    child.wait()
    os.close(controller)
    with open(stats) as f:
        words = f.read().split()
    os.remove(stats)
    drawn, written = int(words[1]), int(words[5])
    use = "" if rate == 0 else "  link use %.2f" % (taken / (rate * seconds))
    print("%-6s %3dx%-3d %-10s %5.1f frames/s  %8.0f bytes/frame%s" % (
        display, cols, rows, "fast" if rate == 0 else "%d kB/s" % (rate // 1000),
        drawn / seconds, written / max(drawn, 1), use))


def main():
    probe = sys.argv[1] if len(sys.argv) > 1 else "build/intro-probe"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3
    for display in ("cells", "sixel", "kitty"):
        for cols, rows in ((80, 24), (160, 50), (320, 100)):
            run(probe, display, cols, rows, 0, seconds)
        # 1 Mbit/s and 256 kbit/s
        for rate in (125_000, 32_000):
            run(probe, display, 320, 100, rate, seconds)


if __name__ == "__main__":
    main()
