#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures what the terminal costs while nobody uses it: wake-ups per second
summed over all its threads (voluntary plus involuntary context switches from
/proc/PID/task/*/status) and its share of one core, over three spells:

  first    the first minute after traffic (the board's banner on connecting),
           while the status line's ages still show tenths of seconds;
  idle     connected, after that minute, nothing arriving or typed;
  offline  a second terminal started without a port.

  xvfb-run -a tools/idle_measure.py --skelbo build/skelbo [--seconds 60]

The terminal connects to the simulated board (tools/skelbo_board.py) on its
pseudo-terminal. With --xterm, xterm is measured idle on a pseudo-terminal of
its own the same way (when it is installed). Standard library only.
"""

import argparse
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from outside_measure import idle_cost  # noqa: E402  (the same count, one definition)


def spell(pid, seconds):
    """Wake-ups per second and per cent of one core over `seconds`."""
    wakeups, cpu = idle_cost(pid, seconds)
    return round(wakeups, 2), round(cpu, 3)


def holds_open(pid, path):
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def report(name, figures):
    print("%-8s %-8s wakeups_per_s=%s cpu_pct=%s" % (name, figures[0], figures[1][0], figures[1][1]), flush=True)


def measure_skelbo(exe, seconds, settle):
    config_dir = tempfile.mkdtemp(prefix="skelbo-idle-")
    board = subprocess.Popen([sys.executable, os.path.join(HERE, "skelbo_board.py")],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    term = None
    try:
        path = board.stdout.readline().strip()
        term = subprocess.Popen([exe, "--config-dir", config_dir, path, "-b", "115200"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while not holds_open(term.pid, path):
            if time.monotonic() > end:
                sys.exit("skelbo: did not open %s" % path)
            time.sleep(0.1)
        # The banner arrives now; the first spell starts once it is drawn.
        time.sleep(settle)
        first = spell(term.pid, seconds)
        report("skelbo", ("first", first))
        # The ages show whole seconds from a minute after the last traffic.
        rest = 61.0 - (settle + seconds)
        if rest > 0:
            time.sleep(rest)
        report("skelbo", ("idle", spell(term.pid, seconds)))
        stop(term)
        term = subprocess.Popen([exe, "--config-dir", config_dir],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(max(settle, 3.0))
        report("skelbo", ("offline", spell(term.pid, seconds)))
    finally:
        if term is not None:
            stop(term)
        stop(board)
        shutil.rmtree(config_dir, ignore_errors=True)


def measure_xterm(seconds, settle):
    master, slave = pty.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    os.set_inheritable(slave, True)
    proc = subprocess.Popen(["xterm", "-geometry", "80x24", "-S%s/%d" % (os.ttyname(slave), slave)],
                            pass_fds=(slave,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        os.write(master, b"banner\r\n> ")
        time.sleep(settle)
        report("xterm", ("idle", spell(proc.pid, seconds)))
    finally:
        stop(proc)
        os.close(master)
        os.close(slave)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--skelbo", help="the terminal's executable")
    ap.add_argument("--xterm", action="store_true", help="also measure xterm, if installed")
    ap.add_argument("--seconds", type=float, default=60.0, help="the length of each spell")
    ap.add_argument("--settle", type=float, default=2.0, help="seconds after connecting before counting")
    args = ap.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: start Xvfb first (xvfb-run -a)")
    if args.skelbo:
        measure_skelbo(args.skelbo, args.seconds, args.settle)
    if args.xterm:
        if shutil.which("xterm"):
            measure_xterm(args.seconds, args.settle)
        else:
            print("xterm    not installed", flush=True)


if __name__ == "__main__":
    main()
