#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Counts what one idle wake-up of the terminal costs, in instructions, and
where they go: the event loop, the timers, the terminal's own tick, the
toolkit's repaint of what changed (paint events, flush to the display), and
the system calls. The machine here is shared and its clock times move by
half from one run to the next; instructions do not.

  xvfb-run -a -s "-screen 0 1280x1024x24" tools/wake_cost.py --skelbo build/skelbo
  ... --skelbo build/skelbo --connected      (connected to tools/skelbo_board.py)
  ... --floor build/tools/idle_floor repaint (the least a toolkit program does)

The program runs under valgrind's callgrind with its instrumentation off
while it starts and settles (--warm seconds; connected, the status ages
then show whole seconds only after a minute: --warm 70), then on; the
counts are zeroed after a few seconds more and dumped after --seconds. A
wake-up is one pass of the event loop (QEventLoop::processEvents): at rest
each is a timer's. The figures are per wake-up.

System calls are counted by callgrind; the clock reads that valgrind turns
into system calls (the kernel answers them without one natively) are left
out. Standard library only, besides valgrind.
"""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from idle_measure import holds_open  # noqa: E402  (one definition)


def parse(path):
    """Self costs per function, and per call edge (caller, callee) the
    number of calls and the inclusive cost of those calls; the object file
    of each function. Costs are lists in the order of the file's events."""
    names = {"fn": {}, "ob": {}, "fl": {}}
    events = []
    self_cost = {}
    calls = {}
    fn_obj = {}
    cur_fn = cur_ob = cob = cfn = None
    pending = None

    def name(kind, text):
        m = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        if m.group(2) is not None:
            names[kind][m.group(1)] = m.group(2)
            return m.group(2)
        return names[kind][m.group(1)]

    def add(table, key, vals):
        have = table.get(key)
        if have is None:
            table[key] = vals
        else:
            for i, v in enumerate(vals):
                have[i] += v

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("events:"):
                events = line.split()[1:]
                continue
            if line[0].isdigit() or line[0] in "+-*":
                vals = [int(x) for x in line.split()[1:]]
                vals += [0] * (len(events) - len(vals))
                if pending is not None:
                    edge = calls.get((cur_fn, cfn))
                    if edge is None:
                        calls[(cur_fn, cfn)] = [pending, vals]
                    else:
                        edge[0] += pending
                        for i, v in enumerate(vals):
                            edge[1][i] += v
                    pending = None
                else:
                    add(self_cost, cur_fn, vals)
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                cur_ob = name("ob", value)
            elif key == "fn":
                cur_fn = name("fn", value)
                fn_obj.setdefault(cur_fn, cur_ob)
                cob = None
            elif key in ("fl", "fi", "fe", "cfi", "cfl"):
                name("fl", value)
            elif key == "cob":
                cob = name("ob", value)
            elif key == "cfn":
                cfn = name("fn", value)
                fn_obj.setdefault(cfn, cob or cur_ob)
            elif key == "calls":
                pending = int(value.split()[0])
    return events, self_cost, calls, fn_obj


class Profile:
    def __init__(self, path):
        self.events, self.self_cost, self.calls, self.fn_obj = parse(path)
        self.total = [sum(v[i] for v in self.self_cost.values()) for i in range(len(self.events))]

    def base(self, fn):
        return re.sub(r"'\d+$", "", fn)

    def matching(self, pattern):
        rx = re.compile(pattern)
        return {fn for fn in set(self.self_cost) | {c for _, c in self.calls} if rx.search(self.base(fn))}

    def inclusive(self, pattern, event=0):
        """Calls and inclusive cost of the functions matching `pattern`,
        counted on the edges into them from functions that do not match
        (so that recursion is counted once)."""
        fns = self.matching(pattern)
        n = cost = 0
        for (caller, callee), (count, vals) in self.calls.items():
            if callee in fns and caller not in fns:
                n += count
                cost += vals[event]
        return n, cost

    def by_object(self, event=0):
        out = collections.Counter()
        for fn, vals in self.self_cost.items():
            out[os.path.basename(self.fn_obj.get(fn) or "?")] += vals[event]
        return out

    def syscalls(self):
        """System calls per calling libc function, without the clock reads."""
        if "sysCount" not in self.events:
            return {}
        i = self.events.index("sysCount")
        out = collections.Counter()
        for fn, vals in self.self_cost.items():
            if vals[i] and "clock_gettime" not in fn and "gettimeofday" not in fn:
                out[self.base(fn)] += vals[i]
        return out


# The parts of a wake-up, each an inclusive count of the functions named.
LOOP = r"^QEventLoop::processEvents\("
TIMERS = r"^QTimerInfoList::activateTimers\(\)$"
TICK = r"^TerminalSession::onReceiveTick\(\)$|^QtPrivate::QFunctorSlotObject<main::"
REPAINT_NOW = r"^QWidget::repaint\("
PAINT_AND_FLUSH = r"^QWidgetRepaintManager::paintAndFlush\(\)$"
PAINT_EVENTS = r"^QWidgetPrivate::sendPaintEvent\("
FLUSH = r"^QBackingStore::flush\("
# The terminal's own paint of the cursor cell into the backing store.
STRAIGHT = r"^ScreenPanel::paintStraight\("


def report(path, label):
    p = Profile(path)
    wakes, loop = p.inclusive(LOOP)
    timer_events, _ = p.inclusive(r"^QTimer::timerEvent\(")
    if wakes == 0:
        sys.exit("%s: no pass of the event loop in the dump" % path)
    per = lambda x: x / wakes  # noqa: E731
    print("%s: %d wake-ups (%d timer events), %.0f instructions each" % (label, wakes, timer_events, per(p.total[0])))
    timers = p.inclusive(TIMERS)[1]
    tick = p.inclusive(TICK)[1]
    now_calls, now = p.inclusive(REPAINT_NOW)
    # A repaint is painted at once (repaint(), inside the tick) or when the
    # event loop takes a posted request (update()); each paints and flushes
    # once.
    pf_calls, pf = p.inclusive(PAINT_AND_FLUSH)
    posted = pf * max(pf_calls - now_calls, 0) / pf_calls if pf_calls else 0
    paint_events = p.inclusive(PAINT_EVENTS)[1]
    flush = p.inclusive(FLUSH)[1]
    straight_calls, straight = p.inclusive(STRAIGHT)
    straight_fns, flush_fns = p.matching(STRAIGHT), p.matching(FLUSH)
    straight_flush = sum(v[0] for (a, b), (n, v) in p.calls.items() if a in straight_fns and b in flush_fns)
    # The floor's own paint into the backing store: its slot flushes.
    tick_fns = p.matching(TICK)
    slot_flush = sum(v[0] for (a, b), (n, v) in p.calls.items() if a in tick_fns and b in flush_fns)
    rows = [
        ("outside the event loop (other threads)", p.total[0] - loop),
        ("event loop: dispatcher, poll set-up, posted events", loop - timers - posted),
        ("timers: the timer list, QTimer, signal to slot", timers - tick),
        ("the tick without painting (the floor's slot without its flush)", tick - now - straight - slot_flush),
        ("repaint: the toolkit's walk over the widgets", now + posted - paint_events - (flush - straight_flush - slot_flush)),
        ("paint: paint events, or the cell painted straight", paint_events + straight - straight_flush),
        ("flush to the display (backing store, xcb)", flush),
    ]
    for text, cost in rows:
        print("  %8.0f  %s" % (per(cost), text))
    print("  by library (own instructions):")
    for obj, cost in p.by_object().most_common(12):
        if per(cost) >= 20:
            print("  %8.0f  %s" % (per(cost), obj))
    calls = p.syscalls()
    if calls:
        print("  system calls per wake-up under valgrind: " + ", ".join(
            "%s %.2f" % (fn.split(":")[-1], n / wakes) for fn, n in calls.most_common() if n / wakes >= 0.02))
    return per(p.total[0])


def run(cmd, seconds, warm, settle, out_dir, board_path=None):
    prefix = os.path.join(out_dir, "callgrind.out")
    vg = ["valgrind", "--tool=callgrind", "--callgrind-out-file=%s.%%p" % prefix, "--instr-atstart=no",
          "--collect-systime=nsec"] + cmd
    proc = subprocess.Popen(vg, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if board_path:
            end = time.monotonic() + 120
            while not holds_open(proc.pid, board_path):
                if time.monotonic() > end or proc.poll() is not None:
                    sys.exit("the terminal did not open %s" % board_path)
                time.sleep(0.2)
        time.sleep(warm)
        for args in (["-i", "on"], None, ["-z"], None, ["-d"]):
            if args is None:
                time.sleep(settle if settle else 0)
                settle = seconds
                continue
            subprocess.run(["callgrind_control"] + args + [str(proc.pid)], stdout=subprocess.DEVNULL, check=True)
        time.sleep(1)
    finally:
        proc.terminate()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    dumps = [f for f in os.listdir(out_dir) if re.match(r"callgrind\.out\.%d\.\d+$" % proc.pid, f)]
    if not dumps:
        sys.exit("no dump from callgrind")
    return os.path.join(out_dir, sorted(dumps)[0])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    what = ap.add_mutually_exclusive_group(required=True)
    what.add_argument("--skelbo", help="the terminal's executable")
    what.add_argument("--floor", nargs="+", metavar=("EXE", "ARG"),
                      help="tools/idle_floor and its mode (bare, xcb, timer, repaint, update, direct, copy) and interval")
    what.add_argument("--dump", help="only report on a callgrind dump already made")
    ap.add_argument("--connected", action="store_true", help="the terminal connected to the simulated board")
    ap.add_argument("--seconds", type=float, default=20.0, help="how long to count")
    ap.add_argument("--warm", type=float, default=15.0, help="seconds uninstrumented after the start")
    ap.add_argument("--keep", help="a folder to keep the dump in")
    args = ap.parse_args()
    if args.dump:
        report(args.dump, os.path.basename(args.dump))
        return
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: start Xvfb first (xvfb-run -a)")
    if not shutil.which("valgrind") or not shutil.which("callgrind_control"):
        sys.exit("valgrind is not installed")
    out_dir = args.keep or tempfile.mkdtemp(prefix="wake-cost-")
    os.makedirs(out_dir, exist_ok=True)
    config_dir = tempfile.mkdtemp(prefix="wake-cost-config-")
    board = None
    try:
        if args.floor:
            cmd, label, path = args.floor, "floor " + " ".join(args.floor[1:]), None
        else:
            cmd, label, path = [args.skelbo, "--config-dir", config_dir], "skelbo offline", None
            if args.connected:
                board = subprocess.Popen([sys.executable, os.path.join(HERE, "skelbo_board.py")],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                path = board.stdout.readline().strip()
                cmd += [path, "-b", "115200"]
                label = "skelbo connected"
        dump = run(cmd, args.seconds, args.warm, 5.0, out_dir, path)
        report(dump, label)
    finally:
        if board is not None:
            board.terminate()
            board.wait()
        shutil.rmtree(config_dir, ignore_errors=True)
        if not args.keep:
            shutil.rmtree(out_dir, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
