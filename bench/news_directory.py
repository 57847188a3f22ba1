#!/usr/bin/env python3
"""A batch run of tidings in a crowded news directory, against find -iname.

    bench/news_directory.py [TIDINGS [FILES [PAIRS [REPEATS]]]]

Makes a drive C in a temporary directory whose news directory
(C:\\TRIBBS\\TXT, as examples/harbor.cfg names it) holds FILES empty files
(default 20000) beside NEWS.TXT, then runs TIDINGS (build/tidings by
default) in batch mode on the example configuration, and `find DIR
-maxdepth 1 -iname NEWS.TXT` on the news directory, in turn: PAIRS pairs
(default 40), the ratio of their CPU times (user + system, from wait4) and
wall times taken pair by pair.  Prints the min/median/max over REPEATS
repetitions (default 5) of each repetition's median ratio, and, where
strace is installed, how often one run opens the news directory for
listing and calls getdents64.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
LINES = b"".join(b"line %d\n" % n for n in range(1, 10))


def timed(args, env, stdin):
    """CPU and wall seconds of one run of args."""
    with open(stdin, "rb") as lines, open(os.devnull, "wb") as null:
        start = time.monotonic()
        child = subprocess.Popen(args, env=env, stdin=lines, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s ended with %d" % (args[0], os.waitstatus_to_exitcode(status)))
    return usage.ru_utime + usage.ru_stime, wall


def spread(values):
    values = sorted(values)
    return "%.2f / %.2f / %.2f" % (values[0], statistics.median(values), values[-1])


def main():
    tidings = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tidings")
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    work = tempfile.mkdtemp(prefix="news-directory-")
    try:
        news = os.path.join(work, "c", "TRIBBS", "TXT")
        os.makedirs(news)
        for n in range(files):
            open(os.path.join(news, "FILE%05d.TXT" % n), "w").close()
        with open(os.path.join(news, "NEWS.TXT"), "w") as f:
            f.write("old news\n")
        config = os.path.join(work, "harbor.cfg")
        shutil.copy(os.path.join(ROOT, "examples", "harbor.cfg"), config)
        lines = os.path.join(work, "lines")
        with open(lines, "wb") as f:
            f.write(LINES)
        env = dict(os.environ, TIDINGS_DRIVE_C=os.path.join(work, "c"))
        run = [tidings, config]
        find = ["find", news, "-maxdepth", "1", "-iname", "NEWS.TXT"]
        timed(run, env, lines)  # the backup made once: every run after it alike
        cpu, wall = [], []
        for _ in range(repeats):
            cpu_ratios, wall_ratios = [], []
            for _ in range(pairs):
                a = timed(run, env, lines)
                b = timed(find, env, lines)
                cpu_ratios.append(a[0] / max(b[0], 1e-6))
                wall_ratios.append(a[1] / b[1])
            cpu.append(statistics.median(cpu_ratios))
            wall.append(statistics.median(wall_ratios))
        print("tidings batch run / find -iname, %d files, min/median/max of %d medians of %d pairs"
              % (files, repeats, pairs))
        print("  cpu  %s" % spread(cpu))
        print("  wall %s" % spread(wall))
        if shutil.which("strace"):
            trace = os.path.join(work, "trace")
            with open(lines, "rb") as stdin, open(os.devnull, "wb") as null:
                subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=openat,getdents64"] + run,
                               env=env, stdin=stdin, stdout=null, stderr=null, check=True)
            with open(trace) as f:
                traced = f.read().splitlines()
            listed = sum('"%s"' % news in line and "O_DIRECTORY" in line and "O_NONBLOCK" in line
                         for line in traced)
            print("  listings of the news directory in one run: %d; getdents64 calls: %d"
                  % (listed, sum("getdents64(" in line for line in traced)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
