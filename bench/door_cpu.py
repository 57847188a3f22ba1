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

    bench/door_cpu.py --paced BPS [INTRO [RUNS [SECONDS]]]
        the door at BPS (--bps) against a paced `cat` of the same animation
        as an .ans file (`pv -q -L BPS/10`, which socat runs in the door's
        place), at 1, 10, 50 and 100 callers at once: CPU and wakeups
        (voluntary context switches) a second per caller, and their ratio

    bench/door_cpu.py --flood [INTRO [RUNS]]
        a caller sending IAC NOP as fast as loopback takes it: how long
        after SIGTERM the door is gone, and when `--seconds 3` ends it

Needs socat (and pv for --paced).  Prints min/median/max over the runs.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from door_bench import LEAVE_BYTES, connect, cpu_seconds, free_port, spread

paced_bps = 0
flood = len(sys.argv) > 1 and sys.argv[1] == "--flood"
if flood:
    del sys.argv[1]
if len(sys.argv) > 2 and sys.argv[1] == "--paced":
    paced_bps = int(sys.argv[2])
    del sys.argv[1:3]
intro = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/intro")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
doors = int(sys.argv[4]) if len(sys.argv) > 4 else 50
warm_up = 1.0


def wakeups(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def caller(port, got, index):
    """Connects (socat may not listen yet) and reads until the door ends."""
    connection = connect(port)
    if connection is None:
        return
    chunks = []
    with connection:
        while data := connection.recv(65536):
            chunks.append(data)
    got[index] = b"".join(chunks)


def run(count, scratch, bps=0, ans=None):
    """`count` callers at once, of the door (at `bps` when not 0) or, with
    `ans`, of a paced cat of that file; the CPU shares and wakeups a second
    of each, what each caller got and the exit codes."""
    drop = os.path.join(scratch, "door32.sys")
    with open(drop, "w", newline="") as f:
        f.write("\r\n".join(["2", "7", "0", "bench", "1", "A Caller", "caller", "10", "60", "1", "1"]) + "\r\n")
    # The door's own time limit ends it; the figure is taken in between.
    limit = int(warm_up + seconds + 2)
    speed = f" --bps {bps}" if bps else ""
    processes, threads, got = [], [], [b""] * count
    for i in range(count):
        port = free_port()
        if ans:
            served = f"EXEC:pv -q -L {bps // 10} {ans},nofork"
        else:
            served = f"EXEC:{intro} --door {drop} --seconds {limit}{speed},nofork,fdin=7,fdout=7"
        processes.append(subprocess.Popen(
            ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr", served],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        threads.append(threading.Thread(target=caller, args=(port, got, i)))
    for t in threads:
        t.start()
    time.sleep(warm_up)
    before = [cpu_seconds(p.pid) for p in processes]
    woken_before = [wakeups(p.pid) for p in processes]
    time.sleep(seconds)
    after = [cpu_seconds(p.pid) for p in processes]
    woken_after = [wakeups(p.pid) for p in processes]
    if ans:
        for p in processes:
            p.terminate()
    for t in threads:
        t.join(limit + 10)
    codes = [p.wait(10) for p in processes]
    shares = [100.0 * (a - b) / seconds for a, b in zip(after, before)]
    woken = [(a - b) / seconds for a, b in zip(woken_after, woken_before)]
    return shares, got, codes, woken


def paced():
    """The door at a line speed against a paced cat of the .ans file."""
    print(f"door at {paced_bps} bps against pv -L {paced_bps // 10} of the .ans file, "
          f"min / median / max over {runs} runs of {seconds} s, per caller:", flush=True)
    with tempfile.TemporaryDirectory() as scratch:
        ans = os.path.join(scratch, "intro.ans")
        frames = int(70 * (warm_up + seconds + 5))
        subprocess.run([intro, "--ans", ans, "--frames", str(frames)], check=True)
        for count in (1, 10, 50, 100):
            door_cpu, cat_cpu, door_woken, cat_woken, ratio = [], [], [], [], []
            for _ in range(runs):
                shares, _, codes, woken = run(count, scratch, paced_bps)
                assert all(c == 4 for c in codes), codes  # the time ran out
                cat_shares, _, _, cat_woke = run(count, scratch, paced_bps, ans)
                door_cpu.append(statistics.median(shares))
                cat_cpu.append(statistics.median(cat_shares))
                door_woken.append(statistics.median(woken))
                cat_woken.append(statistics.median(cat_woke))
                ratio.append(sum(shares) / sum(cat_shares))
            print(f"  {count:3d} callers: door {spread(door_cpu, ' %')}, {spread(door_woken)} wakeups/s; "
                  f"paced cat {spread(cat_cpu, ' %')}, {spread(cat_woken)} wakeups/s; "
                  f"door/cat CPU {spread(ratio, 'x')}", flush=True)


def flooded_door(scratch, options, signal_after):
    """A door under a flood of IAC NOP; the seconds from the signal (or
    from the start) until it is gone."""
    drop = os.path.join(scratch, "door32.sys")
    with open(drop, "w", newline="") as f:
        f.write("\r\n".join(["2", "7", "0", "bench", "1", "A Caller", "caller", "10", "60", "1", "1"]) + "\r\n")
    port = free_port()
    door = subprocess.Popen(
        ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
         f"EXEC:{intro} --door {drop} {options},nofork,fdin=7,fdout=7"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    connection = connect(port)
    stop = threading.Event()

    def reader():
        while not stop.is_set():
            try:
                if not connection.recv(65536):
                    return
            except OSError:
                return

    def flooder():
        nops = b"\xff\xf1" * 32768
        while not stop.is_set():
            try:
                connection.sendall(nops)
            except OSError:
                return

    threads = [threading.Thread(target=reader), threading.Thread(target=flooder)]
    for t in threads:
        t.start()
    started = time.monotonic()
    if signal_after:
        time.sleep(signal_after)
        started = time.monotonic()
        door.terminate()
    door.wait(60)
    gone = time.monotonic() - started
    stop.set()
    connection.close()
    for t in threads:
        t.join(5)
    return gone, door.returncode


def flood_figures():
    answers, ends = [], []
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(runs):
            gone, code = flooded_door(scratch, "--seconds 60", 1.0)
            assert code == 143, code
            answers.append(gone * 1000)
            gone, code = flooded_door(scratch, "--seconds 3", 0)
            assert code == 4, code
            ends.append(gone)
    print(f"door under a flood of IAC NOP, min / median / max over {runs} runs:")
    print(f"  SIGTERM to the door gone        {spread(answers, ' ms')}")
    print(f"  --seconds 3, start to the end   {spread(ends, ' s')}")


def main():
    if flood:
        return flood_figures()
    if paced_bps:
        return paced()
    if not os.access(intro, os.X_OK):
        sys.exit(f"door_cpu.py: no intro program at {intro} (build it first)")
    one_share, many_total, many_each, worst_ratio, same = [], [], [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(runs):
            shares, got, codes, _ = run(1, scratch)
            assert codes == [4], codes  # the time ran out
            alone = got[0]
            one_share.append(shares[0])
            shares, got, codes, _ = run(doors, scratch)
            assert all(c == 4 for c in codes), codes
            many_total.append(sum(shares))
            many_each.append(statistics.median(shares))
            worst_ratio.append(100.0 * min(len(g) for g in got) / len(alone))
            frames = [g.removesuffix(LEAVE_BYTES) for g in got]
            alone_frames = alone.removesuffix(LEAVE_BYTES)
            same.append(sum(1 for f in frames if f[:len(alone_frames)] == alone_frames[:len(f)]))
    print(f"door CPU, min / median / max over {runs} runs of {seconds} s (share of one core):")
    print(f"  one door, one caller          {spread(one_share, ' %')}")
    print(f"  {doors} doors at once, all of them {spread(many_total, ' %')}")
    print(f"  {doors} doors at once, per door    {spread(many_each, ' %')}")
    print(f"  the worst of the {doors} callers' bytes against a lone caller's: {spread(worst_ratio, ' %')}")
    print(f"  callers whose stream is the lone caller's, frame for frame: {spread(same)} of {doors}")


main()
