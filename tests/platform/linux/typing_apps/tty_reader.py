"""Runs in a terminal (xterm, urxvt): python3 tty_reader.py OUT. Reads the
terminal raw; every line (ended by Enter: a carriage return) is a text (see
reply_files.py). Ready once the terminal is raw."""
import os
import sys
import termios
import tty

sys.path.insert(0, os.path.dirname(__file__))
from reply_files import Replies

replies = Replies(sys.argv[1])
fd = sys.stdin.fileno()
tty.setraw(fd)
replies.ready()
line = b""
while True:
    chunk = os.read(fd, 4096)
    if not chunk:
        break
    line += chunk
    while True:
        end = min([i for i in (line.find(b"\r"), line.find(b"\n")) if i >= 0], default=-1)
        if end < 0:
            break
        replies.text(line[:end])
        line = line[end + 1:]
