#!/usr/bin/env python3
"""The door's whole-process figures: the CPU share of `intro --door` serving
one caller, and of 50 doors serving 50 callers at once, each on its own
loopback TCP connection that socat accepts and hands to the door as
descriptor 7 through a DOOR32.SYS (as the end-to-end test does); and
whether any caller got fewer frames than a lone caller does.

The stream of frames is the same for every caller (frame k is frame k of
the intro): a door that skipped a frame sends another stream from there on,
and a door that fell behind the clock sends fewer frames, so fewer bytes,
in the same time.  Each caller's stream against the lone caller's tells
both: whether it is the same stream (up to the shorter one's end), and how
many of its bytes came in the same time.

    bench/door_cpu.py [INTRO [RUNS [SECONDS [DOORS]]]]
        (default: build/intro, 5 runs, 10 s, 50 doors)

Needs socat.  Prints min/median/max over the runs.
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

intro = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/intro")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
doors = int(sys.argv[4]) if len(sys.argv) > 4 else 50
ticks_per_second = os.sysconf("SC_CLK_TCK")
# What the door sends at its end (ansi/door_display.h), after the frames.
leave_bytes = b"\x1b[0m\x1b[2J\x1b[H\x1b[?25h"
warm_up = 1.0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def caller(port, got, index):
    """Connects (socat may not listen yet) and reads until the door ends."""
    for _ in range(200):
        try:
            connection = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.02)
    else:
        return
    chunks = []
    with connection:
        while data := connection.recv(65536):
            chunks.append(data)
    got[index] = b"".join(chunks)


def run(count, scratch):
    drop = os.path.join(scratch, "door32.sys")
    with open(drop, "w", newline="") as f:
        f.write("\r\n".join(["2", "7", "0", "bench", "1", "A Caller", "caller", "10", "60", "1", "1"]) + "\r\n")
    # The door's own time limit ends it; the figure is taken in between.
    limit = int(warm_up + seconds + 2)
    processes, threads, got = [], [], [b""] * count
    for i in range(count):
        port = free_port()
        processes.append(subprocess.Popen(
            ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
             f"EXEC:{intro} --door {drop} --seconds {limit},nofork,fdin=7,fdout=7"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        threads.append(threading.Thread(target=caller, args=(port, got, i)))
    for t in threads:
        t.start()
    time.sleep(warm_up)
    before = [cpu_ticks(p.pid) for p in processes]
    time.sleep(seconds)
    after = [cpu_ticks(p.pid) for p in processes]
    for t in threads:
        t.join(limit + 10)
    codes = [p.wait(10) for p in processes]
    shares = [100.0 * (a - b) / ticks_per_second / seconds for a, b in zip(after, before)]
    return shares, got, codes


def spread(values, unit=""):
    return (f"{min(values):.2f}{unit} / {statistics.median(values):.2f}{unit} / "
            f"{max(values):.2f}{unit}")


def main():
    if not os.access(intro, os.X_OK):
        sys.exit(f"door_cpu.py: no intro program at {intro} (build it first)")
    one_share, many_total, many_each, worst_ratio, same = [], [], [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(runs):
            shares, got, codes = run(1, scratch)
            assert codes == [0], codes
            alone = got[0]
            one_share.append(shares[0])
            shares, got, codes = run(doors, scratch)
            assert all(c == 0 for c in codes), codes
            many_total.append(sum(shares))
            many_each.append(statistics.median(shares))
            worst_ratio.append(100.0 * min(len(g) for g in got) / len(alone))
            frames = [g.removesuffix(leave_bytes) for g in got]
            alone_frames = alone.removesuffix(leave_bytes)
            same.append(sum(1 for f in frames if f[:len(alone_frames)] == alone_frames[:len(f)]))
    print(f"door CPU, min / median / max over {runs} runs of {seconds} s (share of one core):")
    print(f"  one door, one caller          {spread(one_share, ' %')}")
    print(f"  {doors} doors at once, all of them {spread(many_total, ' %')}")
    print(f"  {doors} doors at once, per door    {spread(many_each, ' %')}")
    print(f"  the worst of the {doors} callers' bytes against a lone caller's: {spread(worst_ratio, ' %')}")
    print(f"  callers whose stream is the lone caller's, frame for frame: {spread(same)} of {doors}")


main()
