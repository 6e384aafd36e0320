#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a Windows test program under Wine with two serial ports made of
Linux pseudo-terminals, linked into the Wine prefix as COM ports.

    pty_peer.py [--limit SECONDS] -- wine test_program.exe [args]

The data port echoes every byte it receives. The control port takes one
command per line and answers "ok":
    hangup  close the data port's far side, as an unplugged device would;
            its COM name then leads nowhere
    renew   a fresh data port under the same COM name
The program finds the names in SKELBO_TEST_PORT and SKELBO_TEST_CONTROL.
The run is bounded: after --limit seconds the program is killed and the run
fails. The links are removed however the run ends.
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import time
import tty


class Pty:
    def __init__(self):
        self.master, self.slave = os.openpty()
        # Raw until the program sets the line up: no echo, no translation.
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def remove_stale_links(dosdevices, first=20):
    """Links left by a run that was killed lead nowhere; a live run's links
    lead to its pseudo-terminals (or nowhere just after a hang-up, which its
    next renew replaces anyway)."""
    for n in range(first, 250):
        link = os.path.join(dosdevices, "com%d" % n)
        if os.path.islink(link) and not os.path.exists(link):
            try:
                os.unlink(link)
            except FileNotFoundError:
                pass


def link_free_com(dosdevices, target, first=20):
    """Links `target` as the first free comN; returns N."""
    for n in range(first, 250):
        try:
            os.symlink(target, os.path.join(dosdevices, "com%d" % n))
            return n
        except FileExistsError:
            continue
    raise RuntimeError("no free COM name in " + dosdevices)


def relink(dosdevices, n, target):
    link = os.path.join(dosdevices, "com%d" % n)
    tmp = link + ".new"
    try:
        os.unlink(tmp)
    except FileNotFoundError:
        pass
    os.symlink(target, tmp)
    os.replace(tmp, link)


def write_all(fd, data, deadline):
    while data and time.monotonic() < deadline:
        try:
            n = os.write(fd, data)
            data = data[n:]
        except BlockingIOError:
            select.select([], [fd], [], 0.05)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limit", type=float, default=120.0)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no program to run")

    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    dosdevices = os.path.join(prefix, "dosdevices")
    os.makedirs(dosdevices, exist_ok=True)
    remove_stale_links(dosdevices)

    data, control = Pty(), Pty()
    links = []
    child = None
    deadline = time.monotonic() + args.limit
    # A stop from ctest (time-out) or the shell still removes the links.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(124))
    try:
        data_n = link_free_com(dosdevices, data.path)
        links.append(os.path.join(dosdevices, "com%d" % data_n))
        control_n = link_free_com(dosdevices, control.path, data_n + 1)
        links.append(os.path.join(dosdevices, "com%d" % control_n))

        env = dict(os.environ, SKELBO_TEST_PORT="COM%d" % data_n, SKELBO_TEST_CONTROL="COM%d" % control_n)
        child = subprocess.Popen(command, env=env)
        pending = b""
        while child.poll() is None:
            if time.monotonic() > deadline:
                print("pty_peer: %s still running after %.0f s, stopped" % (command[-1], args.limit), flush=True)
                child.kill()
                child.wait()
                return 124
            fds = [control.master] + ([data.master] if data else [])
            readable, _, _ = select.select(fds, [], [], 0.05)
            if data and data.master in readable:
                try:
                    chunk = os.read(data.master, 4096)
                except (BlockingIOError, OSError):
                    chunk = b""
                write_all(data.master, chunk, deadline)
            if control.master in readable:
                try:
                    pending += os.read(control.master, 256)
                except (BlockingIOError, OSError):
                    pass
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    word = line.strip()
                    if word == b"hangup" and data:
                        data.close()
                        data = None
                    elif word == b"renew":
                        if data:
                            data.close()
                        data = Pty()
                        relink(dosdevices, data_n, data.path)
                    else:
                        write_all(control.master, b"?\n", deadline)
                        continue
                    write_all(control.master, b"ok\n", deadline)
        return child.returncode
    finally:
        if child and child.poll() is None:
            child.kill()
            child.wait()
        for link in links:
            try:
                os.unlink(link)
            except FileNotFoundError:
                pass
        if data:
            data.close()
        control.close()


if __name__ == "__main__":
    sys.exit(main())
