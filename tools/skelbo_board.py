#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A simulated BASIC board on a pseudo-terminal, for tests and for trying the
terminal without hardware.

The board opens a pseudo-terminal, prints the path of its device (the slave
side) as the first line on stdout, and waits for a program to open it. On each
connection it prints a banner and a "> " prompt, echoes typed characters with
CR LF line ends and runs a few demo commands (type HELP). It answers the
terminal's F11/F12 keys with the XMODEM announcements, so transfers can be
tried end to end. Closing the board makes the device vanish, as an unplugged
USB bridge does.

Standard library only; nothing the terminal sends may crash it.
"""

import argparse
import errno
import math
import os
import select
import signal
import sys
import termios
import time
import tty

NUL, SOH, EOT, ENQ, ACK, BS, DLE, NAK, CAN, ESC, DEL = 0, 1, 4, 5, 6, 8, 16, 21, 24, 27, 127
CTRL_C = 3

MAX_LINE = 250
MAX_FILE = 1 << 20  # bytes kept from one XMODEM upload

DEMO_PROGRAM = [
    '10 REM skelbo demo program',
    '20 CLS',
    '30 FOR I = 1 TO 10',
    '40 PRINT "Hello from the board"; I',
    '50 NEXT I',
    '60 GRAPHICS LINE 0, 0, 639, 383',
    '70 END',
]

COLOUR_NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]

HELP_TEXT = [
    "Commands:",
    "  HELP             this list",
    "  COLORS           the eight colours, normal, dim, bold, reverse, underline",
    "  CURSOR           moves the cursor around and asks for its position",
    "  GRAPHICS         draws with the graphics command lines (GCLEAR clears)",
    "  MOUSE            reports mouse clicks and the wheel until q or Ctrl-C",
    "  LIST             prints the program; NEW empties it",
    "  10 PRINT \"x\"     enters a program line (a bare number deletes it)",
    "  PRINT text       prints the text",
    "  PING             sends ENQ and reports whether ACK came back",
    "  STATUS           counters of this connection",
    "  LOAD  (or F11)   receives a program by XMODEM",
    "  SAVE  (or F12)   sends the program by XMODEM",
    "  CLS              clears the screen",
]


class Disconnected(Exception):
    """The program on the device side closed it."""


class Finished(Exception):
    """Time to stop the board."""


class Board:
    def __init__(self, master, program, exit_at, enq_every, save_received, verbose):
        self.master = master
        self.program = list(program)
        self.exit_at = exit_at
        self.enq_every = enq_every
        self.save_received = save_received
        self.verbose = verbose
        self.line_rate = 0.0  # bytes a second the board sends at most; 0: no limit
        self.pace_next = 0.0
        self.inbuf = bytearray()
        self.poller = select.poll()
        self.poller.register(master, select.POLLIN)
        self.stopping = False
        self.reset_counters()

    def reset_counters(self):
        self.enq_sent = 0
        self.ack_seen = 0
        self.last_enq = time.monotonic()
        self.gfx_size = None

    def log(self, text):
        if self.verbose:
            sys.stderr.write("board: %s\n" % text)
            sys.stderr.flush()

    # --- the line ---------------------------------------------------------

    def check_time(self):
        if self.stopping or (self.exit_at is not None and time.monotonic() >= self.exit_at):
            raise Finished()

    def wait_input(self, timeout):
        """Poll the master for up to `timeout` seconds; True when bytes arrived."""
        end = time.monotonic() + max(0.0, timeout)
        while True:
            self.check_time()
            left = end - time.monotonic()
            step = min(max(left, 0.0), 0.1)
            try:
                events = self.poller.poll(int(step * 1000))
            except InterruptedError:
                events = []
            for _, ev in events:
                if ev & select.POLLIN:
                    try:
                        data = os.read(self.master, 4096)
                    except BlockingIOError:
                        data = None
                    except OSError as e:
                        if e.errno == errno.EIO:
                            raise Disconnected()
                        raise
                    if data == b"":
                        raise Disconnected()
                    if data:
                        self.inbuf.extend(data)
                        return True
                elif ev & (select.POLLHUP | select.POLLERR):
                    raise Disconnected()
            if left <= 0:
                return False

    def read_byte(self, timeout):
        """The next received byte, or None after `timeout` seconds."""
        if not self.inbuf and not self.wait_input(timeout):
            return None
        b = self.inbuf[0]
        del self.inbuf[0]
        return b

    def unread(self, data):
        self.inbuf[0:0] = data

    def write(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1", "replace")
        view = memoryview(data)
        while view:
            self.check_time()
            chunk = view
            if self.line_rate:
                # A real line: at most line_rate bytes a second, in short runs.
                chunk = view[:16]
                wait = self.pace_next - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                self.pace_next = max(self.pace_next, time.monotonic()) + len(chunk) / self.line_rate
            try:
                n = os.write(self.master, chunk)
                view = view[n:]
            except BlockingIOError:
                # The program is not reading: wait, but keep an eye on the clock.
                select.select([], [self.master], [], 0.1)
            except OSError as e:
                if e.errno == errno.EIO:
                    raise Disconnected()
                raise

    def line(self, text=""):
        self.write(text + "\r\n")

    # --- connection life ----------------------------------------------------

    def run(self):
        while True:
            try:
                self.wait_for_program()
                self.session()
            except Disconnected:
                self.log("program closed the device")
            except Finished:
                return
            except Exception as e:  # never die on odd input: report and wait for the next connection
                self.log("error: %r" % (e,))
                time.sleep(0.1)
            self.inbuf.clear()

    def wait_for_program(self):
        """While nobody holds the device open, the master reports a hang-up."""
        while True:
            self.check_time()
            events = self.poller.poll(0)
            if not any(ev & select.POLLHUP for _, ev in events):
                return
            time.sleep(0.05)

    def session(self):
        self.reset_counters()
        # A program often flushes the line right after opening it: let it.
        time.sleep(0.15)
        self.log("program connected")
        self.line()
        self.line("Skelbo BASIC board simulator 1.0")
        self.line("%d bytes free. Type HELP for the commands." % 30000)
        self.prompt()
        self.repl()

    def prompt(self):
        self.write("> ")

    # --- keyboard input -----------------------------------------------------

    def next_event(self, timeout):
        """One keystroke: ('char', byte), ('seq', bytes) for an escape sequence,
        or None after `timeout`."""
        b = self.read_byte(timeout)
        if b is None:
            return None
        if b != ESC:
            return ("char", b)
        b2 = self.read_byte(0.1)
        if b2 is None:
            return ("char", ESC)
        if b2 == ESC:  # a lone Esc key, then the next sequence
            self.unread(bytes([ESC]))
            return ("seq", bytes([ESC]))
        if b2 == ord("O"):  # SS3: one more byte names the key
            b3 = self.read_byte(0.1)
            return ("seq", bytes([ESC, b2] + ([b3] if b3 is not None else [])))
        if b2 != ord("["):
            return ("seq", bytes([ESC, b2]))
        seq = bytearray([ESC, b2])
        while len(seq) < 40:
            c = self.read_byte(0.1)
            if c is None:
                return ("seq", bytes(seq))
            seq.append(c)
            if 0x40 <= c <= 0x7E:
                if c == ord("M") and len(seq) == 3:
                    # X10 mouse report: three raw bytes follow
                    for _ in range(3):
                        d = self.read_byte(0.1)
                        if d is None:
                            break
                        seq.append(d)
                return ("seq", bytes(seq))
            if not 0x20 <= c <= 0x3F:
                # A broken sequence is dropped; an ESC inside it starts the next one.
                if c == ESC:
                    self.unread(bytes([ESC]))
                    seq.pop()
                return ("seq", bytes(seq))
        return ("seq", bytes(seq))

    def repl(self):
        text = bytearray()
        while True:
            timeout = 1.0
            if self.enq_every > 0:
                timeout = max(0.0, min(1.0, self.last_enq + self.enq_every - time.monotonic()))
                if timeout == 0.0:
                    self.send_enq()
                    continue
            ev = self.next_event(timeout)
            if ev is None:
                continue
            kind, value = ev
            if kind == "seq":
                # F11 and F12: the terminal watches for an announcement for a
                # moment after sending these, so they start the transfers.
                if value in (b"\x1b[23~", b"\x1b[24~"):
                    self.write("\r\n")
                    text.clear()
                    if value == b"\x1b[23~":
                        self.cmd_load([])
                    else:
                        self.cmd_save([])
                    self.prompt()
                continue
            b = value
            if b == ACK:
                self.ack_seen += 1
            elif b == CAN:
                # A terminal checks that the board listens before a transfer.
                self.write(bytes([ACK]))
            elif b == CTRL_C:
                self.write("^C\r\n")
                text.clear()
                self.prompt()
            elif b in (BS, DEL):
                if text:
                    del text[-1]
                    self.write("\b \b")
            elif b == 13:
                self.write("\r\n")
                line = text.decode("latin-1")
                text.clear()
                try:
                    self.execute(line)
                except (Disconnected, Finished):
                    raise
                except Exception as e:  # a fault in a demo command must not end the session
                    self.log("command failed: %r" % (e,))
                    self.line("?INTERNAL ERROR")
                self.prompt()
            elif b == 9 or 32 <= b < 127:
                if len(text) < MAX_LINE:
                    text.append(32 if b == 9 else b)
                    self.write(bytes([text[-1]]))
            # LF, other control bytes and 8-bit bytes are ignored

    # --- commands -----------------------------------------------------------

    def execute(self, line):
        stripped = line.strip()
        if not stripped:
            return
        if stripped[0].isdigit():
            self.enter_program_line(stripped)
            return
        words = stripped.split()
        word = words[0].upper()
        args = words[1:]
        if word == "XMODEM" and args:
            mode = args[0].upper()
            if mode == "RECEIVE":
                self.xmodem_receive()
                return
            if mode == "SEND":
                self.xmodem_send(wait_first=30.0)
                return
        handler = {
            "HELP": self.cmd_help,
            "?": self.cmd_help,
            "COLORS": self.cmd_colors,
            "COLOURS": self.cmd_colors,
            "CURSOR": self.cmd_cursor,
            "GRAPHICS": self.cmd_graphics,
            "GCLEAR": self.cmd_gclear,
            "MOUSE": self.cmd_mouse,
            "LIST": self.cmd_list,
            "NEW": self.cmd_new,
            "PRINT": None,
            "PING": self.cmd_ping,
            "STATUS": self.cmd_status,
            "LOAD": self.cmd_load,
            "SAVE": self.cmd_save,
            "CLS": self.cmd_cls,
            "RUN": self.cmd_run,
        }.get(word, "unknown")
        if handler == "unknown":
            self.line("?SYNTAX ERROR")
        elif handler is None:
            self.line(stripped[len(words[0]):].strip().strip('"'))
        else:
            handler(args)

    def cmd_help(self, args):
        for text in HELP_TEXT:
            self.line(text)

    def cmd_cls(self, args):
        self.write("\x1b[2J\x1b[H")

    def cmd_run(self, args):
        self.line("RUN is not simulated; LIST shows the program.")

    def cmd_status(self, args):
        self.line("ENQ sent: %d, ACK received: %d, program lines: %d"
                  % (self.enq_sent, self.ack_seen, len(self.program)))

    def cmd_colors(self, args):
        self.line("colour    normal   dim      bold     reverse  underline  on colour")
        for i, name in enumerate(COLOUR_NAMES):
            self.line("%-8s  \x1b[0;3%dmnormal\x1b[0m   \x1b[2;3%dmdim\x1b[0m      "
                      "\x1b[1;3%dmbold\x1b[0m     \x1b[7;3%dmreverse\x1b[0m  "
                      "\x1b[4;3%dmunderline\x1b[0m  \x1b[3%d;4%dm %-7s \x1b[0m"
                      % (name, i, i, i, i, i, 7 if i == 0 else 0, i, name))

    def cmd_cursor(self, args):
        top, bottom, left, right = 3, 12, 10, 70
        self.write("\x1b[2J")
        for row in range(top, bottom + 1):
            if row in (top, bottom):
                self.write("\x1b[%d;%dH+%s+" % (row, left, "-" * (right - left - 1)))
            else:
                self.write("\x1b[%d;%dH|\x1b[%d;%dH|" % (row, left, row, right))
        self.write("\x1b[5;14HCSI 5;14 H put this text here")
        self.write("\x1b[2B\x1b[5Cdown 2, right 5")
        self.write("\x1b7")  # save
        self.write("\x1b[1;1Htop-left corner")
        self.write("\x1b8 <- saved and restored")
        self.write("\x1b[10;14H\x1b[33mabcdefghij\x1b[0m\x1b[5D\x1b[2P\x1b[3@")  # delete 2, insert 3
        # Ask where the cursor is: the terminal answers ESC [ row ; col R.
        self.write("\x1b[6n")
        report = self.read_report(ord("R"), 0.5)
        self.write("\x1b[14;1H")
        if report:
            self.line("cursor position report: " + report[2:-1].decode("latin-1", "replace").replace(";", ", "))
        else:
            self.line("no cursor position report came back")

    def read_report(self, final, timeout):
        """Reads an ESC [ ... <final> reply; bytes that are not part of it are
        kept for the line editor."""
        end = time.monotonic() + timeout
        other = bytearray()
        reply = None
        while reply is None:
            b = self.read_byte(max(0.0, end - time.monotonic()))
            if b is None:
                break
            if b != ESC:
                other.append(b)
                continue
            seq = bytearray([b])
            while len(seq) < 24:
                c = self.read_byte(0.2)
                if c is None:
                    break
                seq.append(c)
                if c == final or (0x40 <= c <= 0x7E and c != ord("[")):
                    break
            if seq[-1] == final:
                reply = bytes(seq)
            else:
                other.extend(seq)
        self.unread(other)
        return reply

    def query_gfx_size(self):
        """Asks the terminal for the graphics layer's size ("W, H\\r")."""
        self.write(bytes([DLE]) + b"?\r\n")
        end = time.monotonic() + 0.5
        got = bytearray()
        while time.monotonic() < end:
            b = self.read_byte(max(0.0, end - time.monotonic()))
            if b is None:
                break
            if b == 13:
                try:
                    w, h = (int(x) for x in got.decode("ascii").split(","))
                    if 8 <= w <= 10000 and 8 <= h <= 10000:
                        return w, h
                except ValueError:
                    pass
                break
            got.append(b)
        return 640, 384

    def gfx(self, command):
        self.write(bytes([DLE]) + command.encode("ascii") + b"\r\n")

    def cmd_gclear(self, args):
        w, h = self.gfx_size or self.query_gfx_size()
        self.gfx("CLEAR 0 0 %d %d" % (w - 1, h - 1))

    def cmd_graphics(self, args):
        w, h = self.query_gfx_size()
        self.gfx_size = (w, h)
        self.gfx("CLEAR 0 0 %d %d" % (w - 1, h - 1))
        # A frame drawn with MOVETO and DRAWTO.
        self.gfx("INK 255 255 0 1")
        self.gfx("MOVETO 2 2")
        for x, y in ((w - 3, 2), (w - 3, h - 3), (2, h - 3), (2, 2)):
            self.gfx("DRAWTO %d %d" % (x, y))
        # A star of lines around the left half's centre.
        cx, cy, r = w // 4, h // 2, min(w, h) // 4
        self.gfx("INK 0 255 255 2")
        for k in range(12):
            a = k * math.pi / 6
            self.gfx("LINE %d %d %d %d" % (cx, cy, cx + int(r * math.cos(a)), cy + int(r * math.sin(a))))
        # A circle, and a filled disc inside its own border.
        self.gfx("INK 255 0 255 1")
        self.gfx("ARC %d %d %d %d 0 360" % (cx - r - 6, cy - r - 6, cx + r + 6, cy + r + 6))
        dx, dy, dr = 3 * w // 4, h // 4, min(w, h) // 8
        self.gfx("INK 255 128 0 1")
        self.gfx("ARC %d %d %d %d 0 360" % (dx - dr, dy - dr, dx + dr, dy + dr))
        self.gfx("FILL %d %d" % (dx, dy))
        # A sine wave of single pixels.
        self.gfx("INK 0 255 0 1")
        x0, x1 = w // 2 + 10, w - 12
        for x in range(x0, x1, 2):
            y = int(3 * h // 4 + (h // 10) * math.sin((x - x0) / 12.0))
            self.gfx("PLOT %d,%d" % (x, y))
        self.gfx("INK 255 0 0 1")  # the pen colour the terminal starts with
        self.line("graphics drawn on %d x %d pixels (GCLEAR clears them)" % (w, h))

    def cmd_mouse(self, args):
        self.write("\x1b[?1000h\x1b[?1006h")
        self.line("mouse reporting on: click or turn the wheel; q or Ctrl-C ends")
        end = time.monotonic() + 300
        try:
            while time.monotonic() < end:
                ev = self.next_event(1.0)
                if ev is None:
                    continue
                kind, value = ev
                if kind == "char":
                    if value in (CTRL_C, ord("q"), ord("Q")):
                        break
                    if value == ACK:
                        self.ack_seen += 1
                    continue
                self.line(describe_mouse(value))
        finally:
            try:
                self.write("\x1b[?1000l\x1b[?1006l")
            except (Disconnected, Finished):
                pass
        self.line("mouse reporting off")

    def cmd_list(self, args):
        for text in self.program:
            self.line(text)

    def cmd_new(self, args):
        self.program = []

    def enter_program_line(self, text):
        digits = ""
        for ch in text:
            if not ch.isdigit():
                break
            digits += ch
        number = int(digits)
        rest = text[len(digits):].strip()
        kept = [ln for ln in self.program if line_number(ln) != number]
        if rest:
            new = "%d %s" % (number, rest)
            at = len(kept)
            for i, ln in enumerate(kept):
                n = line_number(ln)
                if n is not None and n > number:
                    at = i
                    break
            kept.insert(at, new)
        self.program = kept

    def send_enq(self):
        self.write(bytes([ENQ]))
        self.enq_sent += 1
        self.last_enq = time.monotonic()

    def cmd_ping(self, args):
        self.send_enq()
        start = time.monotonic()
        other = bytearray()
        got = False
        while time.monotonic() - start < 1.0:
            b = self.read_byte(max(0.0, start + 1.0 - time.monotonic()))
            if b is None:
                break
            if b == ACK:
                got = True
                self.ack_seen += 1
                break
            other.append(b)
        self.unread(other)
        if got:
            self.line("ACK received after %d ms" % int((time.monotonic() - start) * 1000))
        else:
            self.line("no ACK within 1000 ms")

    # --- XMODEM -------------------------------------------------------------

    def cmd_load(self, args):
        """Announces an upload; the terminal checks with CAN (answered ACK) and
        then sends the command line "XMODEM RECEIVE" back, which starts it."""
        self.write("XMODEM RECEIVE\r\n")
        wanted = b"XMODEM RECEIVE\r"
        got = bytearray()
        end = time.monotonic() + 120  # the user is choosing a file
        while time.monotonic() < end:
            b = self.read_byte(max(0.0, end - time.monotonic()))
            if b is None:
                break
            if b == CAN:
                self.write(bytes([ACK]))
                got.clear()
                continue
            if b == 10 and not got:
                continue
            got.append(b)
            if got == wanted:
                self.xmodem_receive()
                return
            if not wanted.startswith(bytes(got)):
                # Something else was typed: back to the command line with it.
                self.line("?load cancelled")
                self.unread(got)
                return
        self.line("?load timed out")

    def cmd_save(self, args):
        self.write("XMODEM SEND\r\n")
        self.xmodem_send(wait_first=120.0)

    def xmodem_receive(self):
        data = bytearray()
        expected = 1
        nak_tries = 0
        self.write(bytes([NAK]))
        while True:
            b = self.read_byte(3.0 if expected == 1 else 10.0)
            if b is None:
                if expected == 1 and nak_tries < 10:
                    nak_tries += 1
                    self.write(bytes([NAK]))
                    continue
                self.line("\r\n?load failed: time-out")
                return
            if b == EOT:
                self.write(bytes([ACK]))
                break
            if b in (CAN, CTRL_C):
                self.line("\r\n?load cancelled")
                return
            if b != SOH:
                continue  # noise between blocks
            block = bytearray()
            while len(block) < 131:
                c = self.read_byte(1.0)
                if c is None:
                    break
                block.append(c)
            if len(block) < 131:
                self.write(bytes([NAK]))
                continue
            number, complement, payload, checksum = block[0], block[1], block[2:130], block[130]
            if (number + complement) != 255 or (sum(payload) & 0xFF) != checksum:
                self.drain(0.1)
                self.write(bytes([NAK]))
                continue
            if number == (expected - 1) & 0xFF:
                self.write(bytes([ACK]))  # a repeat of the last block
                continue
            if number != expected & 0xFF:
                self.write(bytes([CAN, CAN]))
                self.line("\r\n?load failed: block out of order")
                return
            if len(data) < MAX_FILE:
                data.extend(payload)
            expected += 1
            self.write(bytes([ACK]))
        text = bytes(data).rstrip(b"\x00\x1a")
        if self.save_received:
            try:
                with open(self.save_received, "wb") as f:
                    f.write(text)
            except OSError as e:
                self.log("cannot store the upload: %s" % e)
        lines = [ln for ln in text.decode("latin-1").replace("\r\n", "\r").replace("\n", "\r").split("\r")]
        while lines and lines[-1] == "":
            lines.pop()
        self.program = lines
        # Let the terminal finish its transfer before the text arrives.
        time.sleep(0.3)
        self.line("\r\nloaded %d bytes, %d lines" % (len(text), len(lines)))

    def xmodem_send(self, wait_first):
        text = "".join(ln + "\r\n" for ln in self.program).encode("latin-1", "replace")
        if len(text) % 128:
            text += bytes(128 - len(text) % 128)
        # Wait for the receiver's start: NAK for checksums, "C" for CRC.
        crc = False
        end = time.monotonic() + wait_first
        while True:
            b = self.read_byte(max(0.0, end - time.monotonic()))
            if b is None:
                self.line("?save timed out")
                return
            if b == NAK:
                break
            if b == ord("C"):
                crc = True
                break
            if b in (CAN, CTRL_C):
                self.line("?save cancelled")
                return
            if b == ACK:
                self.ack_seen += 1
                continue
            # Someone typed instead: the transfer is off and the key counts.
            self.unread(bytes([b]))
            self.line("?save cancelled")
            return
        number = 1
        for at in range(0, len(text), 128):
            payload = text[at:at + 128]
            block = bytes([SOH, number & 0xFF, 255 - (number & 0xFF)]) + payload
            block += crc16(payload).to_bytes(2, "big") if crc else bytes([sum(payload) & 0xFF])
            if not self.send_block(block):
                time.sleep(0.3)
                self.line("\r\n?save failed")
                return
            number += 1
        for _ in range(10):
            self.write(bytes([EOT]))
            reply = self.await_reply(10.0)
            if reply == ACK:
                break
            if reply in (None, CAN):
                break
        time.sleep(0.3)
        self.line("\r\nsaved %d bytes" % len(text))

    def send_block(self, block):
        for _ in range(10):
            self.write(block)
            reply = self.await_reply(10.0)
            if reply == ACK:
                return True
            if reply in (None, CAN):
                return False
            # NAK: send it again
        return False

    def await_reply(self, timeout):
        end = time.monotonic() + timeout
        while True:
            b = self.read_byte(max(0.0, end - time.monotonic()))
            if b is None or b in (ACK, NAK, CAN, CTRL_C):
                return CAN if b == CTRL_C else b

    def drain(self, quiet):
        while self.read_byte(quiet) is not None:
            pass


def line_number(text):
    digits = ""
    for ch in text:
        if not ch.isdigit():
            break
        digits += ch
    return int(digits) if digits else None


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def describe_mouse(seq):
    """Readable text for a mouse report or a key sequence."""
    try:
        if seq.startswith(b"\x1b[<") and seq[-1:] in (b"M", b"m"):
            b, x, y = (int(v) for v in seq[3:-1].split(b";"))
            return "mouse: button %d at column %d, row %d, %s" % (
                b, x, y, "pressed" if seq[-1:] == b"M" else "released")
        if seq.startswith(b"\x1b[M") and len(seq) == 6:
            return "mouse: button %d at column %d, row %d" % (seq[3] - 32, seq[4] - 32, seq[5] - 32)
    except ValueError:
        pass
    return "key: " + " ".join("ESC" if c == ESC else chr(c) if 32 < c < 127 else "%02X" % c for c in seq)


def open_device():
    master, slave = os.openpty()
    path = os.ttyname(slave)
    tty.setraw(slave, termios.TCSANOW)
    # The board keeps no slave handle: the master then reports a hang-up
    # whenever no program holds the device open, which is how connections
    # are noticed.
    os.close(slave)
    os.set_blocking(master, False)
    return master, path


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--path-file", help="also write the device path to this file")
    ap.add_argument("--exit-after-seconds", type=float, default=None, help="stop after this long")
    ap.add_argument("--enq-every", type=float, default=0.0,
                    help="send an ENQ every this many seconds while connected (0: only on PING)")
    ap.add_argument("--program", help="a text file to start with as the program")
    ap.add_argument("--save-received", help="also store every uploaded file here")
    ap.add_argument("--verbose", action="store_true", help="report connections on stderr")
    ap.add_argument("--baud", type=int, default=0,
                    help="send no faster than a serial line at this rate (8N1); 0: as fast as the device takes")
    args = ap.parse_args()

    program = DEMO_PROGRAM
    if args.program:
        try:
            with open(args.program, "rb") as f:
                program = f.read().decode("latin-1").replace("\r\n", "\n").splitlines()
        except OSError as e:
            sys.stderr.write("board: cannot read %s: %s\n" % (args.program, e))

    master, path = open_device()
    if args.path_file:
        with open(args.path_file + ".tmp", "w") as f:
            f.write(path + "\n")
        os.replace(args.path_file + ".tmp", args.path_file)
    sys.stdout.write(path + "\n")
    sys.stdout.flush()

    exit_at = None if args.exit_after_seconds is None else time.monotonic() + args.exit_after_seconds
    board = Board(master, program, exit_at, args.enq_every, args.save_received, args.verbose)
    board.line_rate = args.baud / 10.0

    def stop(signum, frame):
        board.stopping = True

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGHUP, stop)
    try:
        board.run()
    finally:
        os.close(master)
    return 0


if __name__ == "__main__":
    sys.exit(main())
