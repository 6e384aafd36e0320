#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Records what real programs send to an 80x24 terminal with
# TERM=xterm-256color: each session runs on a pseudo-terminal, gets its
# scripted keys at fixed pauses, and every byte it writes is kept in
# tests/data/xterm/<name>.bin. The xterm screen's tests replay these files
# (no program is needed at test time).
#
#   tools/record_xterm_session.py [NAME...]     (default: every session)
#
# The recordings are made once on a development machine and committed; the
# programs (bash, vim, nano, less, top, htop, dialog) are needed only here.
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data', 'xterm')

UP, DOWN, RIGHT, LEFT = b'\x1b[A', b'\x1b[B', b'\x1b[C', b'\x1b[D'
PROMPT = (r"\[\e]0;board: \w\a\]\[\e[1;32m\]root@board\[\e[0m\]:"
          r"\[\e[1;34m\]\w\[\e[0m\]\$ ")


def make_workdir():
    d = tempfile.mkdtemp(prefix='xrec')
    os.makedirs(os.path.join(d, 'src'))
    os.makedirs(os.path.join(d, 'docs'))
    with open(os.path.join(d, 'run.sh'), 'w') as f:
        f.write('#!/bin/sh\necho run\n')
    os.chmod(os.path.join(d, 'run.sh'), 0o755)
    os.symlink('run.sh', os.path.join(d, 'start'))
    for name in ('notes.txt', 'image.png', 'backup.tar.gz', 'README'):
        open(os.path.join(d, name), 'w').write('x\n')
    with open(os.path.join(d, 'main.c'), 'w') as f:
        f.write('#include <stdio.h>\n\n/* A small program. */\nint main(void) {\n'
                '  for (int i = 0; i < 3; i++) {\n    printf("hello %d\\n", i);\n  }\n'
                '  return 0;\n}\n')
    with open(os.path.join(d, 'long.txt'), 'w') as f:
        for i in range(200):
            f.write('Line %03d of a long text: the quick brown fox jumps over the lazy dog%s\n'
                    % (i, ' and keeps on running far past the right edge of the screen' if i % 7 == 0 else ''))
    with open(os.path.join(d, 'utf8.txt'), 'w', encoding='utf-8') as f:
        f.write('Latin: caf\u00e9 na\u00efve \u00c5ngstr\u00f6m, Greek: \u03b1\u03b2\u03b3 \u03a9, '
                'Cyrillic: \u041f\u0440\u0438\u0432\u0435\u0442\n')
        f.write('Combining: e\u0301 a\u0308 o\u0302\u0323 n\u0303 (decomposed)\n')
        f.write('CJK: \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \u4e2d\u6587 '
                '\ud55c\uad6d\uc5b4 \uff21\uff22\uff23 (fullwidth)\n')
        f.write('Mixed: a\u4e00b\u4e8cc\u4e09d \u2500\u2502\u250c\u2510\u2514\u2518 \u2588\u2591 \u00b0\u00b1\n')
        f.write('Wide at the edge: ' + 'x' * 61 + '\u6f22\u5b57\u304c\u6298\u308a\u8fd4\u3059\n')
        for i in range(6):
            f.write('\u6f22\u5b57' * 20 + '\n')
        f.write('Symbols: \u20ac \u2122 \u2190\u2191\u2192\u2193 \u221e \u2248 \u2260 \u00bd\n')
    return d


def bootlog_script():
    lines = []
    units = ['Journal Service', 'udev Kernel Device Manager', 'Network Manager', 'OpenSSH server',
             'Login Service', 'Serial Getty on ttyS0', 'Load Kernel Modules', 'Remount Root FS',
             'Create Volatile Files', 'Permit User Sessions', 'Getty on tty1', 'System Logging']
    for i in range(40):
        u = units[i % len(units)]
        if i % 9 == 4:
            lines.append(r"printf '[\e[0;1;31mFAILED\e[0m] Failed to start \e[0;1;39m%s\e[0m.\n'" % u)
        elif i % 5 == 2:
            lines.append(r"printf '         Starting \e[0;1;39m%s\e[0m...\n'" % u)
        else:
            lines.append(r"printf '[\e[0;32m  OK  \e[0m] Started \e[0;1;39m%s\e[0m.\n'" % u)
    lines.append(r"printf '\e[1;33mU-Boot 2024.01\e[0m  \e[38;5;208mDRAM: 1 GiB\e[0m \e[38;2;10;200;90mMMC ok\e[0m\n'")
    lines.append(r"printf '\e[7m Hit any key to stop autoboot: 3 \e[0m\r\e[K\e[4mbooting\e[24m \e[9mnow\e[29m\n'")
    lines.append(r"printf '\e[38:2:255:128:0morange\e[39m \e[48:5:19mblue bg\e[49m \e[3mitalic\e[23m \e[5mblink\e[25m\n'")
    return '; '.join(lines)


def linedraw_script():
    return (r"printf '\e(0lqqqqqqqqqqk\e(B\n\e(0x\e(B  menu    \e(0x\e(B\n\e(0tqqqqqqqqqqu\e(B\n"
            r"\e(0x\e(B \e[7mitem 1\e[0m   \e(0x\e(B\n\e(0mqqqqqqqqqqj\e(B\n';"
            r"printf '\e)0\x0elqwqk\x0f text \x0ex x x\x0f more \x0etqnqu\x0f\n';"
            r"printf '\e(0`abcdefghijklmnopqrstuvwxyz{|}~\e(B\n';"
            r"printf '\e#8'; sleep 0.2; printf '\e[5;10H\e[1;44m boxed \e[0m\e[10;1H'")


SESSIONS = {
    'shell': {
        'cmd': ['bash', '--norc', '--noprofile', '-i'],
        'env': {'PS1': PROMPT},
        'keys': [
            (0.5, b'echo hello wrold'), (0.2, LEFT * 3), (0.2, b'\x7f\x7fro'), (0.2, b'\x05 again\r'),
            (0.4, b'ls --color=always -la\r'), (0.5, b'ls --color=always -F\r'),
            (0.4, b'echo one two three'), (0.2, b'\x01'), (0.2, b'\x1bf\x1bf'), (0.2, b'\x0b\r'),
            (0.4, b'ech'), (0.3, b'\t'), (0.2, b' tab done\r'),
            (0.4, UP + UP), (0.3, b'\x15'), (0.2, b'for i in 1 2 3; do printf "%s:%s\\n" $i $((i*i)); done\r'),
            (0.5, b'printf "\\e]2;custom title\\a"; tput cols; tput lines\r'),
            (0.4, b'clear\r'), (0.4, b'echo after clear\r'), (0.3, b'exit\r'),
        ],
    },
    'vi': {
        'cmd': ['vim', '-u', 'DEFAULTS', '-i', 'NONE', '-N', '-c', 'syntax on', 'main.c'],
        'keys': [
            (1.0, b'jjj'), (0.3, b'o'), (0.2, b'  /* added line */'), (0.2, b'\x1b'),
            (0.3, b'G'), (0.3, b'dd'), (0.3, b'u'), (0.3, b'gg'), (0.3, b'/printf\r'), (0.3, b'cwputs\x1b'),
            (0.3, b':set number\r'), (0.4, b'10Gyyp'), (0.3, b'\x04'), (0.3, b'\x15'),
            (0.3, b':w! /dev/null\r'), (0.4, b':q!\r'),
        ],
    },
    'nano': {
        'cmd': ['nano', '--ignorercfiles', 'notes.txt'],
        'keys': [
            (1.0, b'Some text typed in nano.\r'), (0.2, b'Another line with more words.'),
            (0.3, UP), (0.2, b'\x1b[H'), (0.2, b'>> '), (0.3, b'\x0b'), (0.3, b'\x15'),
            (0.3, b'\x07'), (0.5, b'\x18'), (0.3, b'\x0f'), (0.3, b'\x18'),
            (0.4, b'n'),
        ],
    },
    'less': {
        'cmd': ['less', '-R', 'long.txt'],
        'keys': [
            (0.8, b' '), (0.3, b' '), (0.3, b'b'), (0.3, b'/fox\r'), (0.3, b'n'), (0.3, b'j' * 5),
            (0.3, b'G'), (0.3, b'g'), (0.3, b'-S'), (0.3, RIGHT), (0.3, b'q'),
        ],
    },
    'top': {
        'cmd': ['top', '-d', '0.7'],
        'keys': [(1.5, b''), (0.2, b'M'), (1.0, b'c'), (0.8, b'1'), (0.8, b'q')],
    },
    'htop': {
        'cmd': ['htop', '-d', '7'],
        'keys': [(1.5, DOWN * 3), (0.8, b'\x1bOR'), (0.8, b'\x1b'), (0.6, b't'), (0.8, b'q')],
    },
    'dialog': {
        'cmd': ['sh', '-c',
                'dialog --title "Boot menu" --menu "Choose an image:" 15 50 6 '
                '1 "Linux 6.1" 2 "Linux 5.15 (fallback)" 3 "Memory test" 4 "Firmware shell" '
                '5 "Network boot" 6 "Reboot" 7 "Power off" 2>/dev/null; '
                'dialog --checklist "Options" 12 40 4 a "Verbose" on b "Quiet" off c "Safe mode" off 2>/dev/null; '
                'dialog --yesno "Write changes?" 7 30; clear'],
        'keys': [(1.0, DOWN), (0.3, DOWN * 5), (0.3, UP), (0.3, b'\r'),
                 (0.8, DOWN), (0.3, b' '), (0.3, b'\r'), (0.8, b'\t'), (0.3, b'\r')],
    },
    'bootlog': {
        'cmd': ['bash', '-c', bootlog_script()],
        'keys': [(1.0, b'')],
    },
    'utf8': {
        'cmd': ['bash', '-c', 'cat utf8.txt; printf "\\e[31m\\u00e9\\u0301\\e[0m \\u4e00|\\n"'],
        'env': {'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8'},
        'keys': [(1.0, b'')],
    },
    'linedraw': {
        'cmd': ['bash', '-c', linedraw_script()],
        'keys': [(1.0, b'')],
    },
}

# vttest's menus, each screen followed by RETURN; the report screens need
# answers from a terminal and are left out.
for menu, screens in (('1', 8), ('2', 16), ('8', 12)):
    SESSIONS['vttest_' + menu] = {
        'cmd': ['vttest', '24x80.80'],
        'answer_da': True,
        'keys': [(1.5, menu.encode() + b'\r')] + [(0.6, b'\r')] * screens + [(0.6, b'0\r')],
    }
# The character-set menu: the VT100 sets and SI/SO. (The VT220 locking and
# single shift screens send 8-bit GR bytes, which a UTF-8 terminal shows as
# replacement characters: left out.)
SESSIONS['vttest_3'] = {
    'cmd': ['vttest', '24x80.80'],
    'answer_da': True,
    'keys': [(1.5, b'3\r')] + [k for n in (8, 9) for k in ((0.6, b'%d\r' % n), (0.6, b'\r'), (0.6, b'\r'))]
            + [(0.6, b'0\r'), (0.6, b'0\r')],
}


def record(name, workdir):
    session = SESSIONS[name]
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))
        env = {'TERM': 'xterm-256color', 'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8', 'HOME': workdir,
               'PATH': '/usr/local/bin:/usr/bin:/bin', 'COLUMNS': '80', 'LINES': '24'}
        env.update(session.get('env', {}))
        os.execvpe(session['cmd'][0], session['cmd'], env)
    out = bytearray()

    def drain(seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return True
            r, _, _ = select.select([fd], [], [], left)
            if r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                out.extend(data)
                # Answer a primary device attributes request as the xterm
                # emulation does, so that programs that wait for it go on.
                if session.get('answer_da') and (b'\x1b[0c' in data or b'\x1b[c' in data):
                    os.write(fd, b'\x1b[?62;22c')

    alive = True
    for pause, keys in session['keys']:
        alive = drain(pause)
        if not alive:
            break
        if keys:
            os.write(fd, keys)
    if alive:
        drain(1.5)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name + '.bin')
    with open(path, 'wb') as f:
        f.write(bytes(out))
    print('%s: %d bytes' % (path, len(out)))


def main():
    names = sys.argv[1:] or list(SESSIONS)
    workdir = make_workdir()
    try:
        for n in names:
            record(n, workdir)
    finally:
        shutil.rmtree(workdir)


if __name__ == '__main__':
    main()
