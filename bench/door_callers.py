#!/usr/bin/env python3
"""The door as the package's systemd units run it: the CPU share of each
caller's `intro --door` when 1, 10, 50 and 100 callers are served at once
through `systemd-socket-activate --inetd -a` (one door a connection, the
socket its standard input and output, as harbor-intro-door@.service has it).

Each caller is a loopback TCP connection that reads all the door sends.
Once every door runs, their CPU time is read from /proc/PID/schedstat
over SECONDS; the figure of a run is the median caller's
share of one core, and the sum over all of them.

    bench/door_callers.py [INTRO [RUNS [SECONDS [COUNTS]]]]
        (default: build/intro, 5 runs, 10 s, 1,10,50,100 callers)

Needs systemd-socket-activate (package systemd).  Prints min/median/max
over the runs.
"""
import os
import statistics
import subprocess
import sys
import threading
import time

from door_bench import connect, cpu_seconds, free_port, spread

intro = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/intro")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
counts = [int(c) for c in (sys.argv[4] if len(sys.argv) > 4 else "1,10,50,100").split(",")]
warm_up = 1.0


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(p) for p in f.read().split()]


def caller(port, ready):
    connection = connect(port)
    if connection is None:
        return
    ready.release()
    with connection:
        while connection.recv(65536):
            pass


def run(count):
    port = free_port()
    limit = int(warm_up + seconds + 3)
    activate = subprocess.Popen(
        ["systemd-socket-activate", "--inetd", "-a", "-l", f"127.0.0.1:{port}",
         intro, "--door", "--seconds", str(limit)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ready = threading.Semaphore(0)
        threads = [threading.Thread(target=caller, args=(port, ready)) for _ in range(count)]
        for t in threads:
            t.start()
        for _ in range(count):
            ready.acquire()
        deadline = time.monotonic() + 10
        while len(children(activate.pid)) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        doors = children(activate.pid)
        if len(doors) != count:
            raise SystemExit(f"{len(doors)} doors of {count} started")
        time.sleep(warm_up)
        before = {pid: cpu_seconds(pid) for pid in doors}
        start = time.monotonic()
        time.sleep(seconds)
        after = {pid: cpu_seconds(pid) for pid in doors}
        elapsed = time.monotonic() - start
        shares = [100.0 * (after[p] - before[p]) / elapsed
                  for p in doors if before[p] is not None and after[p] is not None]
        for t in threads:
            t.join()
        return statistics.median(shares), sum(shares)
    finally:
        activate.terminate()
        activate.wait()


print(f"intro: {intro}; {runs} runs of {seconds} s; load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
for count in counts:
    results = [run(count) for _ in range(runs)]
    print(f"{count:4d} callers: per caller {spread([r[0] for r in results], ' %')},"
          f" all of them {spread([r[1] for r in results], ' %')} of one core")
