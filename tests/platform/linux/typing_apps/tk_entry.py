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


entry.bind("<Return>", entered)
entry.bind("<FocusIn>", focused)
entry.focus_force()
root.mainloop()
