"""A Tk entry: python3 tk_entry.py OUT (see reply_files.py)."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from reply_files import Replies

import tkinter

replies = Replies(sys.argv[1])
root = tkinter.Tk()
root.title("typing target tk")
entry = tkinter.Entry(root, width=100)
entry.pack()


def entered(_):
    replies.text(entry.get())
    entry.delete(0, "end")
    return "break"


def focused(_):
    replies.ready()


# TAVIK_TK_KEYLOG=FILE: each key press as Tk reads it (monotonic time,
# keycode, keysym, the text Tk makes of it), to find which key a run lost.
keylog_path = os.environ.get("TAVIK_TK_KEYLOG")
if keylog_path:
    import time

    keylog = open(keylog_path, "a", encoding="utf-8", errors="surrogatepass")
    keylog.write("START %.6f\n" % time.monotonic())

    def logged(keycode, keysym, text, serial):
        keylog.write("%.6f %s %s %s %r\n" % (time.monotonic(), serial, keycode, keysym, text))
        keylog.flush()

    entry.bind("<KeyPress>", root.register(logged) + " %k %K %A %#")

entry.bind("<Return>", entered)
entry.bind("<FocusIn>", focused)
entry.focus_force()
root.mainloop()
