#!/usr/bin/env python3
"""From exec to the first screen: tidings' input screen against dialog's.

    bench/first_screen.py [TIDINGS [PAIRS [REPEATS]]]

Starts TIDINGS (build/tidings by default) on a pseudo-terminal of 80x25
cells (TERM=xterm-256color, LANG=C.UTF-8) on the example configuration,
and `dialog --inputbox` in the same place, in turn: the time from the
start of each to the moment the text near the end of its first screen
arrives ("HARBOR BBS team", on the input screen's last rows; the blanks of
dialog's input field, the last it draws; each screen comes in one write),
the process then ended.  The ratio is taken pair by pair; prints the
min/median/max over REPEATS repetitions (default 5) of the median of PAIRS
pairs (default 40), and the medians of the two times.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def first_screen(args, env, marker, cwd):
    """Seconds from the start of args to marker on its terminal."""
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.monotonic()
    child = subprocess.Popen(args, stdin=terminal, stdout=terminal, stderr=terminal, env=env, cwd=cwd,
                             start_new_session=True)
    os.close(terminal)
    seen, took = b"", None
    while took is None and time.monotonic() - start < 10:
        if select.select([controller], [], [], 1)[0]:
            try:
                seen += os.read(controller, 1 << 16)
            except OSError:
                break
            if marker in seen:
                took = time.monotonic() - start
    os.killpg(child.pid, signal.SIGKILL)
    child.wait()
    os.close(controller)
    if took is None:
        sys.exit("%s showed no %r: %r" % (args[0], marker, seen[-400:]))
    return took


def spread(values, form="%.2f"):
    values = sorted(values)
    return "/".join(form % v for v in (values[0], statistics.median(values), values[-1]))


def main():
    tidings = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tidings")
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    if not shutil.which("dialog"):
        sys.exit("dialog is not installed (tools/install-dependencies tools): nothing to compare with")
    work = tempfile.mkdtemp(prefix="first-screen-")
    try:
        os.makedirs(os.path.join(work, "c", "TRIBBS", "TXT"))
        shutil.copy(os.path.join(ROOT, "examples", "harbor.cfg"), work)
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", TIDINGS_DRIVE_C=os.path.join(work, "c"))
        env.pop("LC_ALL", None)
        ours = ([tidings, "harbor.cfg"], b"HARBOR BBS team")
        theirs = (["dialog", "--inputbox", "News line", "8", "60"], b"\x1b[54X")
        first_screen(ours[0], env, ours[1], work)
        first_screen(theirs[0], env, theirs[1], work)
        ratios, a_times, b_times = [], [], []
        for _ in range(repeats):
            pair_ratios = []
            for _ in range(pairs):
                a = first_screen(ours[0], env, ours[1], work)
                b = first_screen(theirs[0], env, theirs[1], work)
                pair_ratios.append(a / b)
                a_times.append(a)
                b_times.append(b)
            ratios.append(statistics.median(pair_ratios))
        print("exec to first screen, tidings / dialog --inputbox: %s (min/median/max of %d medians of %d pairs)"
              % (spread(ratios), repeats, pairs))
        print("  median times: tidings %.2f ms, dialog %.2f ms" % (1000 * statistics.median(a_times),
                                                                 1000 * statistics.median(b_times)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
