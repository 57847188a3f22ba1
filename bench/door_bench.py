"""What the door's benchmarks (door_cpu.py, door_callers.py) share: a free
loopback port, a caller's connection made as soon as the door listens, the
CPU time of a process, and a figure's spread over the runs."""
import socket
import statistics
import time

# What the door sends at its end, after the frames (kDoorLeaveBytes,
# intro_screen/ansi/door_display.h).
LEAVE_BYTES = b"\x1b[0m\x1b[25H\x1b[?25h"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def connect(port, tries=200):
    """A connection to the door's port, retried while nothing listens there
    yet (socat or systemd-socket-activate still starting); None if it never
    does."""
    for _ in range(tries):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            time.sleep(0.02)
    return None


def cpu_seconds(pid):
    """The CPU time the process has used, from the scheduler's count in
    nanoseconds (finer than /proc/PID/stat's ticks); None once it is gone."""
    try:
        with open(f"/proc/{pid}/schedstat") as stat:
            return int(stat.read().split()[0]) / 1e9
    except OSError:
        return None


def spread(values, unit=""):
    return (f"{min(values):.2f}{unit} / {statistics.median(values):.2f}{unit} / "
            f"{max(values):.2f}{unit}")
