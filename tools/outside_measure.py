#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures terminals from the outside, as a board on a pseudo-terminal sees
them: the time from ESC[6n to the cursor report (p50/p90), and a BASIC
listing written as fast as the terminal takes it, end to end (the report to
an ESC[6n sent after the last byte marks the end). For the terminal under
test it also counts, over an idle spell while connected, its wake-ups (the
context switches of all its threads) and its share of one core.

  tools/outside_measure.py --skelbo build/skelbo [--xterm] [--listing-mb 4]

Needs a display ($DISPLAY, e.g. Xvfb). Each terminal is started on its own
pseudo-terminal: the terminal opens the device as its serial port, or, for
xterm, takes the already opened slave side with -S. Standard library only.
"""

import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

REPORT = re.compile(rb"\x1b\[(\d+);(\d+)R")


def basic_listing(size):
    """80-column numbered program lines ending CR LF, as LIST prints them."""
    out = bytearray()
    n = 10
    while len(out) < size:
        text = '%d PRINT "LINE %d OF THE LISTING"; A$(%d) : GOSUB 1000' % (n, n, n % 97)
        out += text.ljust(78).encode() + b"\r\n"
        n += 10
    return bytes(out[:size])


class Board:
    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)
        self.pending = b""

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    os.read(self.master, 65536)
                except OSError:
                    return

    def ask_report(self, timeout):
        """Sends ESC[6n; returns the seconds until the report, or None."""
        self.pending = b""
        start = time.perf_counter()
        os.write(self.master, b"\x1b[6n")
        end = start + timeout
        while True:
            left = end - time.perf_counter()
            if left <= 0:
                return None
            r, _, _ = select.select([self.master], [], [], left)
            if not r:
                continue
            try:
                self.pending += os.read(self.master, 4096)
            except OSError:
                return None
            if REPORT.search(self.pending):
                return time.perf_counter() - start

    def wait_ready(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.ask_report(0.5) is not None:
                return True
        return False

    def write_all(self, data):
        view = memoryview(data)
        while view:
            _, w, _ = select.select([], [self.master], [], 5)
            if not w:
                raise RuntimeError("the terminal stopped taking bytes")
            n = os.write(self.master, view[:65536])
            view = view[n:]
            # Its own bytes (none expected) must not fill the other way.
            r, _, _ = select.select([self.master], [], [], 0)
            if r:
                os.read(self.master, 65536)


def percentile(values, p):
    values = sorted(values)
    k = (len(values) - 1) * p / 100.0
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def round_trip(board, count):
    times = []
    for _ in range(count):
        t = board.ask_report(2.0)
        if t is not None:
            times.append(t * 1000.0)
        board.drain(0.02)  # a typist's pace, the terminal idle in between
    return times


def throughput(board, data):
    board.drain(0.2)
    start = time.perf_counter()
    board.write_all(data)
    done = board.ask_report(120.0)
    if done is None:
        return None
    return len(data) / (time.perf_counter() - start) / 1e6


def proc_counts(pid):
    """(context switches of all threads, CPU seconds) of a process."""
    switches = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return switches, (int(fields[11]) + int(fields[12])) / ticks


def idle_cost(pid, seconds):
    s0, c0 = proc_counts(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    s1, c1 = proc_counts(pid)
    span = time.monotonic() - t0
    return (s1 - s0) / span, (c1 - c0) / span * 100.0


def start_skelbo(exe, board, config_dir):
    return subprocess.Popen([exe, "--config-dir", config_dir, board.path, "-b", "115200"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_xterm(board):
    # xterm writes its window id to the device first; the board drains it.
    fd = board.slave
    os.set_inheritable(fd, True)
    return subprocess.Popen(["xterm", "-geometry", "80x24", "-S%s/%d" % (board.path, fd)],
                            pass_fds=(fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def measure(name, start, args, listing, idle):
    board = Board()
    proc = start(board)
    try:
        if not board.wait_ready(30):
            print("%s: no answer to ESC[6n" % name)
            return
        board.drain(1.0)
        line = {"terminal": name}
        if idle:
            # The ages on the status line show tenths of seconds for the
            # first minute after traffic, whole seconds after that.
            time.sleep(args.idle_wait)
            wakeups, cpu = idle_cost(proc.pid, args.idle_seconds)
            line["idle_wakeups_per_s"] = round(wakeups, 1)
            line["idle_cpu_pct"] = round(cpu, 2)
        times = round_trip(board, args.round_trips)
        line["round_trip_p50_ms"] = round(percentile(times, 50), 3)
        line["round_trip_p90_ms"] = round(percentile(times, 90), 3)
        rates = [throughput(board, listing) for _ in range(args.listing_runs)]
        rates = [r for r in rates if r is not None]
        line["listing_MB_per_s"] = round(max(rates), 2) if rates else None
        print(" ".join("%s=%s" % kv for kv in line.items()), flush=True)
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
        os.close(board.master)
        os.close(board.slave)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--skelbo", help="the terminal's executable")
    ap.add_argument("--xterm", action="store_true", help="measure xterm the same way")
    ap.add_argument("--listing-mb", type=float, default=4.0)
    ap.add_argument("--listing-runs", type=int, default=3)
    ap.add_argument("--round-trips", type=int, default=200)
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    ap.add_argument("--idle-wait", type=float, default=0.0, help="quiet seconds before the idle count")
    ap.add_argument("--rounds", type=int, default=1, help="alternate the terminals this often")
    args = ap.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: start Xvfb first")
    listing = basic_listing(int(args.listing_mb * 1e6))
    config_dir = tempfile.mkdtemp(prefix="skelbo-measure-")
    try:
        for _ in range(args.rounds):
            if args.skelbo:
                measure("skelbo", lambda b: start_skelbo(args.skelbo, b, config_dir), args, listing, True)
            if args.xterm:
                if not shutil.which("xterm"):
                    sys.exit("xterm is not installed")
                measure("xterm", start_xterm, args, listing, False)
    finally:
        shutil.rmtree(config_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
