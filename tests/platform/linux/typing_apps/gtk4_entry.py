"""A GTK 4 entry: python3 gtk4_entry.py OUT (see reply_files.py)."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from reply_files import Replies

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, GLib, Gtk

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


def key_pressed(controller, keyval, keycode, state):
    # Enter with Shift held (the typist's line break) does not activate an
    # entry in GTK 4: take every Enter here, before the entry.
    if keyval in (Gdk.KEY_Return, Gdk.KEY_KP_Enter, Gdk.KEY_ISO_Enter):
        entered(entry)
        return True
    return False


keys = Gtk.EventControllerKey()
keys.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
keys.connect("key-pressed", key_pressed)
window.add_controller(keys)
window.connect("notify::is-active", focus_seen)
focus = Gtk.EventControllerFocus()
focus.connect("enter", focus_seen)
entry.add_controller(focus)
window.connect("close-request", lambda *_: loop.quit())
window.connect("notify::focus-widget", focus_seen)
window.present()
entry.grab_focus()
loop.run()
