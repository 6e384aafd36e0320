#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures what the terminal costs while nobody uses it: wake-ups per second
summed over all its threads (voluntary plus involuntary context switches from
/proc/PID/task/*/status) and its share of one core, over three spells:

  first    the first minute after traffic (the board's banner on connecting),
           while the status line's ages still show tenths of seconds;
  idle     connected, after that minute, nothing arriving or typed;
  offline  a second terminal started without a port.

With --unmapped, the idle and offline spells are each measured a second
time with the window unmapped (as a minimised window is; xdotool), when
nothing of it can be seen ("idle-unseen", "offline-unseen").

  xvfb-run -a tools/idle_measure.py --skelbo build/skelbo [--seconds 60]

Wake-ups are counted thread by thread over the spell; voluntary_per_s is
the part where a thread went to sleep by itself (the rest are preemptions,
which other processes on a loaded machine cause). The share of a core
is given twice: cpu_pct from the clock ticks of /proc/PID/stat (10 ms each:
over 60 s one tick is 0.017%), and run_pct from the nanoseconds each thread
ran (/proc/PID/task/*/schedstat), the figure to read at these levels. Each line also gives the machine's load average, since
other processes on the machine disturb the figures; --threads adds the
wake-ups per thread.

With --floor build/tools/idle_floor, the least a program does per
wake-up is measured the same way over one spell, its modes side by side
(bare, xcb, timer, repaint, copy: see tools/idle_floor.cpp), each line with the
microseconds one wake-up ran (us_per_wake): what the terminal's wake-ups
cost beyond that floor is its own.

The terminal connects to the simulated board (tools/skelbo_board.py) on its
pseudo-terminal. With --xterm, xterm is measured idle on a pseudo-terminal of
its own the same way (when it is installed), with its steady cursor and with
a blinking one (-bc) as the terminal's. xterm blinks only while it has the
focus, which no window manager gives it under Xvfb: the tool gives it
(xdotool) where it can, and says when it cannot. Standard library only.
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
from outside_measure import idle_cost  # noqa: E402  (the clock-tick figure, one definition)


def thread_counts(pid):
    """{thread: (name, context switches, nanoseconds run, voluntary
    switches)} of the process."""
    out = {}
    for task in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, task)
        try:
            with open(base + "comm") as f:
                name = f.read().strip()
            switches = voluntary = 0
            with open(base + "status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
                    if line.startswith("voluntary_ctxt_switches"):
                        voluntary += int(line.split()[1])
            with open(base + "schedstat") as f:
                ran = int(f.read().split()[0])
            out[task] = (name, switches, ran, voluntary)
        except (OSError, ValueError, IndexError):
            pass
    return out


SHOW_THREADS = False


def spell(pid, seconds):
    """Wake-ups per second, per cent of one core (clock ticks, then run
    time) over `seconds`, and the load average meanwhile.

    Wake-ups and run time are summed thread by thread as the change over
    the spell: a thread that ends during it (Qt's pool threads end after 30
    idle seconds) would otherwise take all its earlier counts off the sum.
    The clock-tick figure is the process's own, which keeps ended threads."""
    before = thread_counts(pid)
    t0 = time.monotonic()
    _, cpu = idle_cost(pid, seconds)
    after = thread_counts(pid)
    span = time.monotonic() - t0
    per = {}
    for task, (name, switches, ran, voluntary) in after.items():
        _, s0, r0, v0 = before.get(task, (name, 0, 0, 0))
        per[task] = (name, (switches - s0) / span, (ran - r0) / span / 1e7, (voluntary - v0) / span)
    wakeups = sum(p[1] for p in per.values())
    run = sum(p[2] for p in per.values())
    own = sum(p[3] for p in per.values())
    figures = [round(wakeups, 2), round(cpu, 3), round(run, 4), os.getloadavg()[0], round(own, 2)]
    if SHOW_THREADS:
        figures.append(" ".join("%s/%s=%.2f" % (p[0], task, p[1]) for task, p in sorted(per.items())))
    return figures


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
    f = figures[1]
    line = "%-8s %-8s wakeups_per_s=%s voluntary_per_s=%s cpu_pct=%s run_pct=%s load=%.2f" % (
        name, figures[0], f[0], f[4], f[1], f[2], f[3])
    if len(f) > 5:
        line += " threads: " + f[5]
    print(line, flush=True)


def windows_of(pid, only_visible=False):
    """The X window ids of a process (xdotool)."""
    return subprocess.run(["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + ["--pid", str(pid)],
                          capture_output=True, text=True).stdout.split()


def unmap_windows(pid):
    """Unmaps the process's shown windows, as a window manager does when it
    minimises one."""
    ids = windows_of(pid, only_visible=True)
    if not ids:
        sys.exit("skelbo: no window of process %d to unmap" % pid)
    for wid in ids:
        subprocess.run(["xdotool", "windowunmap", wid], check=True)
    time.sleep(1.0)


def measure_skelbo(exe, seconds, settle, unmapped=False):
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
        if unmapped:
            unmap_windows(term.pid)
            report("skelbo", ("idle-unseen", spell(term.pid, seconds)))
        stop(term)
        term = subprocess.Popen([exe, "--config-dir", config_dir],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(max(settle, 3.0))
        report("skelbo", ("offline", spell(term.pid, seconds)))
        if unmapped:
            unmap_windows(term.pid)
            report("skelbo", ("offline-unseen", spell(term.pid, seconds)))
    finally:
        if term is not None:
            stop(term)
        stop(board)
        shutil.rmtree(config_dir, ignore_errors=True)


def measure_xterm(seconds, settle, blink=False):
    master, slave = pty.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    os.set_inheritable(slave, True)
    # -bc: a blinking cursor, as the terminal's own (xterm's is steady by default).
    proc = subprocess.Popen(["xterm", "-geometry", "80x24"] + (["-bc"] if blink else []) +
                            ["-S%s/%d" % (os.ttyname(slave), slave)],
                            pass_fds=(slave,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        os.write(master, b"banner\r\n> ")
        name = "blinking" if blink else "idle"
        if not focus_windows(proc.pid):
            name += "-unfocused"
        time.sleep(settle)
        report("xterm", (name, spell(proc.pid, seconds)))
    finally:
        stop(proc)
        os.close(master)
        os.close(slave)


def focus_windows(pid):
    """Gives the process's windows the input focus; false where xdotool
    is missing or finds none."""
    if not shutil.which("xdotool"):
        return False
    ids = windows_of(pid)
    for wid in ids:
        subprocess.run(["xdotool", "windowfocus", wid], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return bool(ids)


def measure_floor(exe, seconds, settle):
    """The floor's modes side by side, two wake-ups a second each, as the
    terminal's blink."""
    procs = [(mode, subprocess.Popen([exe, mode, "500"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
             for mode in ("bare", "xcb", "timer", "repaint", "copy")]
    try:
        time.sleep(max(settle, 3.0))
        before = {mode: thread_counts(p.pid) for mode, p in procs}
        t0 = time.monotonic()
        time.sleep(seconds)
        after = {mode: thread_counts(p.pid) for mode, p in procs}
        span = time.monotonic() - t0
        for mode, _ in procs:
            switches = ran = own = 0
            for task, (name, s1, r1, v1) in after[mode].items():
                _, s0, r0, v0 = before[mode].get(task, (name, 0, 0, 0))
                switches, ran, own = switches + s1 - s0, ran + r1 - r0, own + v1 - v0
            print("floor    %-8s wakeups_per_s=%.2f voluntary_per_s=%.2f run_pct=%.4f us_per_wake=%.0f load=%.2f" % (
                mode, switches / span, own / span, ran / span / 1e7, ran / 1e3 / max(own, 1), os.getloadavg()[0]),
                flush=True)
    finally:
        for _, p in procs:
            stop(p)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--skelbo", help="the terminal's executable")
    ap.add_argument("--xterm", action="store_true", help="also measure xterm, if installed")
    ap.add_argument("--floor", help="tools/idle_floor's executable: also measure the floor")
    ap.add_argument("--seconds", type=float, default=60.0, help="the length of each spell")
    ap.add_argument("--settle", type=float, default=2.0, help="seconds after connecting before counting")
    ap.add_argument("--threads", action="store_true", help="also the wake-ups of each thread")
    ap.add_argument("--unmapped", action="store_true",
                    help="also the idle and offline spells with the window unmapped (needs xdotool)")
    args = ap.parse_args()
    global SHOW_THREADS
    SHOW_THREADS = args.threads
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: start Xvfb first (xvfb-run -a)")
    if args.unmapped and not shutil.which("xdotool"):
        sys.exit("--unmapped needs xdotool")
    if args.skelbo:
        measure_skelbo(args.skelbo, args.seconds, args.settle, args.unmapped)
    if args.floor:
        measure_floor(args.floor, args.seconds, args.settle)
    if args.xterm:
        if shutil.which("xterm"):
            measure_xterm(args.seconds, args.settle)
            measure_xterm(args.seconds, args.settle, blink=True)
        else:
            print("xterm    not installed", flush=True)


if __name__ == "__main__":
    main()
