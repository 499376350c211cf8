"""Runs in a terminal (xterm, urxvt): python3 tty_reader.py OUT. Reads the
terminal raw; every line (ended by Enter: a carriage return) is a text (see
reply_files.py). Ready once the terminal reports focus (focus events on)."""
import os
import sys
import termios
import tty

sys.path.insert(0, os.path.dirname(__file__))
from reply_files import Replies

replies = Replies(sys.argv[1])
fd = sys.stdin.fileno()
tty.setraw(fd)
# Focus in/out reports: ESC [ I and ESC [ O.
os.write(sys.stdout.fileno(), b"\x1b[?1004h")
line = b""
while True:
    chunk = os.read(fd, 4096)
    if not chunk:
        break
    line += chunk
    while True:
        if b"\x1b[I" in line:
            line = line.replace(b"\x1b[I", b"", 1)
            replies.ready()
            continue
        if b"\x1b[O" in line:
            line = line.replace(b"\x1b[O", b"", 1)
            continue
        end = min([i for i in (line.find(b"\r"), line.find(b"\n")) if i >= 0], default=-1)
        if end < 0:
            break
        replies.text(line[:end])
        line = line[end + 1:]
