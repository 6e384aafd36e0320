#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Linux console on a pseudo-terminal, for trying the xterm emulation
without a board: a shell (bash by default) runs on one pseudo-terminal with
TERM=xterm-256color at 80x24, and its bytes are relayed to and from a second
pseudo-terminal, whose name is the port to give the terminal.

    tools/pty_shell.py [--path-file FILE] [--] [COMMAND ...]

The port's name is printed on the first line of standard output (and written
to FILE). Runs until the shell exits or the process is told to stop.
"""
import argparse
import os
import pty
import select
import signal
import struct
import sys
import termios
import tty
import fcntl


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--path-file", help="also write the port's name here")
    ap.add_argument("command", nargs="*", default=["bash", "--norc", "-i"])
    args = ap.parse_args()

    # The side the terminal opens as its serial port.
    port_master, port_slave = os.openpty()
    tty.setraw(port_slave)
    port_name = os.ttyname(port_slave)

    pid, shell = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ["PS1"] = r"\u@pty:\w\$ "
        os.environ.pop("COLUMNS", None)
        os.environ.pop("LINES", None)
        os.execvp(args.command[0], args.command)
    fcntl.ioctl(shell, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    print(port_name, flush=True)
    if args.path_file:
        with open(args.path_file, "w") as f:
            f.write(port_name + "\n")

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while True:
            ready, _, _ = select.select([port_master, shell], [], [])
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    return
                if not data:
                    return
                os.write(shell if fd == port_master else port_master, data)
    finally:
        try:
            os.kill(pid, signal.SIGHUP)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    main()
