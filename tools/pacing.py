#!/usr/bin/env python3
"""Frames and link use of the terminal intro behind a reader of fixed rate.

    tools/pacing.py [PROBE [SECONDS [RUNS]]]
    tools/pacing.py --over-time [PROBE [RUNS]]

Runs PROBE (intro-probe, the intro with its figures told, which the build
puts beside intro; build/intro-probe by default) on a pseudo-terminal whose
other side is read at a fixed rate (or as fast as it comes), answering the
intro's questions as a sixel and kitty terminal with 8x16-pixel cells
would, and prints for each display, size and rate the frames drawn per
second and the bytes taken as a share of what the link carries: the
minimum, median and maximum over RUNS runs (default 5) of SECONDS seconds
(default 3) each.  Both figures are taken from the moment the picture
starts (the alternate screen) to its end after the key.  Beside them, the
intro's wakeups a second (voluntary context switches, /proc/PID/status)
over the same time.

--over-time plays half blocks at 160x50 and 320x100 behind 1 Mbit/s for
21 s and prints the frames drawn a second from 0 to 1 s, 1 to 6 s and 6
to 21 s, and the wakeups a second against the frames a second over the
whole run (min/median/max of RUNS runs, default 5).
"""
import fcntl
import os
import pty
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

# In the order a terminal answers the batch: kitty, cell size, DA1 last.
ANSWER = b"\x1b_Gi=7031;OK\x1b\\" b"\x1b[6;16;8t" b"\x1b[?62;4c"
ENTER, LEAVE = b"\x1b[?1049h", b"\x1b[?1049l"
SIZES = ((80, 24), (160, 50), (320, 100))
RATES = (125_000, 32_000)  # bytes a second: 1 Mbit/s and 256 kbit/s


def switches(pid):
    """The voluntary context switches of process PID so far: its wakeups."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(probe, display, cols, rows, rate, seconds):
    """One run: frames drawn per second, the share of the link used, bytes a
    frame, wakeups a second and the times of the frames drawn (ms)."""
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, cols * 8, rows * 16))
    stats = tempfile.mktemp(prefix="pacing-")
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", DISPLAY="", WAYLAND_DISPLAY="")
    child = subprocess.Popen([probe, "--stats=" + stats, "--display=" + display], stdin=terminal,
                             stdout=terminal, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    os.close(terminal)
    seen = b""
    answered = False
    entered = None  # when the picture started
    taken = 0       # bytes read since then
    give_up = time.monotonic() + seconds + 10
    while time.monotonic() < give_up:
        now = time.monotonic()
        if entered is not None and now - entered >= seconds:
            break
        allowed = 1 << 16
        if entered is not None and rate != 0:
            allowed = min(allowed, int(rate * (now - entered)) - taken)
        if allowed <= 0:
            time.sleep(0.0005)
            continue
        if not select.select([controller], [], [], 0.002)[0]:
            continue
        data = os.read(controller, allowed)
        if entered is None:
            seen += data
            if not answered and b"\x1b[c" in seen:
                os.write(controller, ANSWER)
                answered = True
            at = seen.find(ENTER)
            if at >= 0:
                entered = time.monotonic()
                taken = len(seen) - at
                woken = switches(child.pid)
        else:
            taken += len(data)
    woke = (switches(child.pid) - woken) / (time.monotonic() - entered) if entered is not None else 0
    os.write(controller, b"q")
    # The frames are counted up to the picture's end, the key's frame with them.
    ended = None
    tail = b""
    deadline = time.monotonic() + 5
    while child.poll() is None and time.monotonic() < deadline:
        if select.select([controller], [], [], 0.01)[0]:
            try:
                tail = tail[-16:] + os.read(controller, 1 << 16)
            except OSError:
                break
            if ended is None and LEAVE in tail:
                ended = time.monotonic()
    child.wait()
    start = entered if entered is not None else time.monotonic()
    elapsed = (ended if ended is not None else time.monotonic()) - start
    os.close(controller)
    with open(stats) as f:
        lines = f.read().split("\n")
    os.remove(stats)
    words = lines[0].split()
    times = [int(t) for t in lines[1].split()[1:]] if len(lines) > 1 and lines[1] else []
    drawn = int(words[1])
    use = taken / (rate * (seconds if entered is not None else elapsed)) if rate else None
    return drawn / elapsed, use, int(words[5]) / max(drawn, 1), woke, times


def spread(values, form):
    values = sorted(values)
    return "/".join(form % v for v in (values[0], statistics.median(values), values[-1]))


def measure(probe, display, cols, rows, rate, seconds, runs):
    results = [run(probe, display, cols, rows, rate, seconds) for _ in range(runs)]
    link = "" if rate == 0 else "  link use %s" % spread([r[1] for r in results], "%.2f")
    print("%-6s %3dx%-3d %-9s %s frames/s  %6.0f bytes/frame%s  %s wakeups/s" % (
        display, cols, rows, "fast" if rate == 0 else "%d kB/s" % (rate // 1000),
        spread([r[0] for r in results], "%.1f"), statistics.median(r[2] for r in results), link,
        spread([r[3] for r in results], "%.0f")), flush=True)


def over_time(probe, runs):
    print("half blocks behind 1 Mbit/s for 21 s: frames/s over time and wakeups/s, min/median/max of %d runs"
          % runs)
    for cols, rows in ((160, 50), (320, 100)):
        results = [run(probe, "cells", cols, rows, RATES[0], 21) for _ in range(runs)]
        windows = []
        for start, end in ((0, 1), (1, 6), (6, 21)):
            windows.append(spread([sum(start * 1000 <= t < end * 1000 for t in r[4]) / (end - start)
                                   for r in results], "%.1f"))
        print("cells  %3dx%-3d  0-1 s %s  1-6 s %s  6-21 s %s frames/s;  %s wakeups/s against %s frames/s" % (
            cols, rows, windows[0], windows[1], windows[2], spread([r[3] for r in results], "%.1f"),
            spread([r[0] for r in results], "%.1f")), flush=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--over-time":
        over_time(sys.argv[2] if len(sys.argv) > 2 else "build/intro-probe",
                  int(sys.argv[3]) if len(sys.argv) > 3 else 5)
        return
    probe = sys.argv[1] if len(sys.argv) > 1 else "build/intro-probe"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    print("frames/s and link use: min/median/max of %d runs of %g s" % (runs, seconds))
    for display in ("cells", "sixel", "kitty"):
        for cols, rows in SIZES:
            measure(probe, display, cols, rows, 0, seconds, runs)
        for cols, rows in SIZES:
            measure(probe, display, cols, rows, RATES[0], seconds, runs)
        measure(probe, display, 320, 100, RATES[1], seconds, runs)


if __name__ == "__main__":
    main()
