"""A GTK 4 entry: python3 gtk4_entry.py OUT (see reply_files.py)."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from reply_files import Replies

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk

replies = Replies(sys.argv[1])
loop = GLib.MainLoop()
window = Gtk.Window(title="typing target gtk4")
window.set_default_size(900, 60)
entry = Gtk.Entry()
window.set_child(entry)


def entered(e):
    replies.text(e.get_text())
    e.set_text("")


def focus_seen(*_):
    focus = window.get_focus()
    if window.is_active() and focus is not None and (focus is entry or focus.is_ancestor(entry)):
        replies.ready()


entry.connect("activate", entered)
window.connect("notify::is-active", focus_seen)
focus = Gtk.EventControllerFocus()
focus.connect("enter", focus_seen)
entry.add_controller(focus)
window.connect("close-request", lambda *_: loop.quit())
window.connect("notify::focus-widget", focus_seen)
window.present()
entry.grab_focus()
loop.run()
