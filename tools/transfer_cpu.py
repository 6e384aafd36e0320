#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures the terminal's share of one core while a file transfer runs at
115200 baud: the simulated board (tools/skelbo_board.py) sends a long
program with XMODEM at the pace of a real line after F12 (the board's own
flow), and the terminal's CPU time over the middle of the transfer is
counted from /proc/PID/stat (all its threads).

  xvfb-run -a -s "-screen 0 1280x1024x24" tools/transfer_cpu.py --skelbo build/skelbo

Needs xdotool to press F12 in the window. Standard library otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from idle_measure import holds_open, stop  # noqa: E402
from outside_measure import idle_cost  # noqa: E402


def window_of(pid, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.1)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--skelbo", required=True, help="the terminal's executable")
    ap.add_argument("--baud", type=int, default=115200, help="the line's rate")
    ap.add_argument("--seconds", type=float, default=8.0, help="how long to count")
    ap.add_argument("--limit", type=float, default=30.0, help="the most per cent of one core allowed")
    ap.add_argument("--screenshot", help="also save a picture of the screen after counting")
    args = ap.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: start Xvfb first (xvfb-run -a)")
    if not shutil.which("xdotool"):
        sys.exit("xdotool is not installed")

    work = tempfile.mkdtemp(prefix="skelbo-transfer-cpu-")
    # Enough program for the counting spell plus a margin at each end.
    size = int(args.baud / 10 * (args.seconds + 6))
    program = os.path.join(work, "long.bas")
    with open(program, "w") as f:
        n, written = 10, 0
        while written < size:
            line = '%d PRINT "LINE %d OF A LONG PROGRAM"\n' % (n, n)
            f.write(line)
            written += len(line) + 1
            n += 10
    board = subprocess.Popen([sys.executable, os.path.join(HERE, "skelbo_board.py"), "--program", program,
                              "--baud", str(args.baud)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    term = None
    try:
        path = board.stdout.readline().strip()
        term = subprocess.Popen([args.skelbo, "--config-dir", work, path, "-b", str(args.baud)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while not holds_open(term.pid, path):
            if time.monotonic() > end:
                sys.exit("skelbo: did not open %s" % path)
            time.sleep(0.1)
        window = window_of(term.pid, 30)
        if window is None:
            sys.exit("skelbo: no window")
        time.sleep(3.0)  # the banner, the fade-in
        subprocess.run(["xdotool", "windowfocus", "--sync", window])
        subprocess.run(["xdotool", "key", "--window", window, "F12"])
        time.sleep(2.0)  # the transfer under way
        wakeups, cpu = idle_cost(term.pid, args.seconds)
        print("transfer at %d baud: cpu_pct=%.1f wakeups_per_s=%.0f (limit %.0f%%)"
              % (args.baud, cpu, wakeups, args.limit), flush=True)
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot])
        return 0 if cpu < args.limit else 1
    finally:
        if term is not None:
            stop(term)
        stop(board)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
