#!/usr/bin/python3
"""The whole dictation road of the Windows build under Wine.

Runs inside scripts/wine-tests.sh, which gives it DISPLAY (an Xvfb with Wine's
virtual desktop), PULSE_SERVER (a PulseAudio whose sink "feed" is what the
default source "mic" hears), WINEPREFIX, WINEDEBUG and TMPDIR. The real
program (built with plain windows in place of its web views) starts signed in
against the local test server; a Wine EDIT control has the focus; Right Ctrl
is held on the X server through XTest while espeak-ng's sentence plays into
the microphone; the server's answer has to arrive in the control exactly.

  wine_dictation_road.py --program TAVIK.EXE --edit-window EDIT.EXE --server tavik_test_server.py
"""
import argparse
import ctypes
import json
import os
import pwd
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

WINE = "/usr/lib/wine/wine64"
SENTENCE = "hello world this is a test"
TOKEN = "test-token-0123456789"
EMAIL = "tester@tavik.example"
X_KEY_RIGHT_CTRL = 105  # X keycode: evdev KEY_RIGHTCTRL (97) + 8
ARGS = None


class Lines:
    """A child process whose output stream is read line by line on a thread."""

    def __init__(self, argv, stream="stdout", env=None, stdin=subprocess.DEVNULL):
        kwargs = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        kwargs[stream] = subprocess.PIPE
        self.process = subprocess.Popen(argv, stdin=stdin, env=env, **kwargs)
        self.seen = []
        self._queue = queue.Queue()
        pipe = getattr(self.process, stream)
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        for raw in iter(pipe.readline, b""):
            self._queue.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self._queue.put(None)

    def wait_for(self, predicate, seconds):
        """The first line from now on that the predicate accepts, or None."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self._queue.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                self._queue.put(None)  # the stream ended: every later wait ends at once too
                return None
            self.seen.append(line)
            if predicate(line):
                return line

    def text(self):
        return "\n".join(self.seen)

    def stop(self):
        """Ends the process by its id when it has not ended by itself."""
        if self.process.stdin:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=10)


class XKeyboard:
    """Exact keycodes pressed on the X server through XTest, as a person would
    press them (xdotool's Control_R also presses Control_L)."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open the X display " + display_name)

    def key(self, keycode, down):
        self.xtst.XTestFakeKeyEvent(self.display, keycode, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def roaming_app_data():
    """%APPDATA% of the prefix's user: Wine names the user after the Unix one."""
    user = pwd.getpwuid(os.getuid()).pw_name
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", user, "AppData", "Roaming")


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2)


class WineDictationRoad(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="wine-road-", dir=os.environ.get("TMPDIR"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.record = os.path.join(self.work, "requests.jsonl")

        self.wav = os.path.join(self.work, "sentence.wav")
        subprocess.run(["espeak-ng", "-w", self.wav, SENTENCE], check=True, timeout=60)

        self.server = Lines([sys.executable, ARGS.server, "--record", self.record, "--token", TOKEN,
                             "--email", EMAIL])
        self.addCleanup(self.server.stop)
        port = self.server.wait_for(lambda line: line.isdigit(), 30)
        self.assertIsNotNone(port, "the test server did not start")

        # An onboarded, signed-in profile pointed at the test server.
        profile = os.path.join(roaming_app_data(), "com.tavik.desktop")
        if os.path.isdir(profile):
            shutil.rmtree(profile)
        os.makedirs(profile)
        self.addCleanup(shutil.rmtree, profile, True)
        write_json(os.path.join(profile, "settings.json"),
                   {"backend_url": "http://127.0.0.1:" + port, "hotkey": "KEY_RIGHTCTRL", "language": "",
                    "onboarded": True, "autostart_set": True})
        write_json(os.path.join(profile, "session.json"), {"token": TOKEN, "email": EMAIL})

        self.keys = XKeyboard(os.environ["DISPLAY"])
        self.addCleanup(self.keys.close)

    def start_edit_window(self):
        edit = Lines([WINE, ARGS.edit_window], stdin=subprocess.PIPE)
        self.addCleanup(edit.stop)
        self.assertIsNotNone(edit.wait_for(lambda line: line == "ready", 30), "the edit window: " + edit.text())
        if os.environ.get("TAVIK_WINE_DESKTOP") != "1":
            # Without Wine's desktop window, keys reach Wine only through a window with the X focus.
            subprocess.run(["xdotool", "search", "--name", "^Tavik test edit window$", "windowfocus", "--sync"],
                           timeout=10, stdout=subprocess.DEVNULL, check=False)
        return edit

    def start_tavik(self):
        env = dict(os.environ, SPDLOG_LEVEL="tavik_lib=info")
        tavik = Lines([WINE, ARGS.program], stream="stderr", env=env)
        self.addCleanup(tavik.stop)
        ready = tavik.wait_for(lambda line: "ready: hold" in line, 60)
        self.assertIsNotNone(ready, "the program did not start:\n" + tavik.text())
        self.assertIn("ready: hold Right Ctrl to talk (1 keyboard(s) readable, typing allowed)", ready)
        return tavik

    def transcriptions(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            requests = [json.loads(line) for line in f if line.strip()]
        return [r for r in requests if r["path"] == "/api/dictation/transcribe/"]

    def test_a_spoken_sentence_is_typed_into_the_focused_edit_control(self):
        edit = self.start_edit_window()
        tavik = self.start_tavik()

        self.keys.key(X_KEY_RIGHT_CTRL, True)
        try:
            listening = tavik.wait_for(lambda line: "listening (microphone opened in" in line, 15)
            self.assertIsNotNone(listening, "the key did not start a recording:\n" + tavik.text())
            subprocess.run(["paplay", "--device=feed", self.wav], check=True, timeout=60)
            time.sleep(0.15)
        finally:
            self.keys.key(X_KEY_RIGHT_CTRL, False)

        expected = (SENTENCE + " ").encode().hex()
        typed = edit.wait_for(lambda line: line == "text " + expected, 30)
        self.assertIsNotNone(typed, "the edit control saw:\n" + edit.text() + "\nthe program said:\n" + tavik.text())
        self.assertIsNotNone(tavik.wait_for(lambda line: "typed " in line, 10), tavik.text())

        sent = self.transcriptions()
        self.assertEqual(len(sent), 1, sent)
        self.assertEqual(sent[0]["headers"].get("Authorization"), "Token " + TOKEN)
        self.assertEqual(sent[0]["headers"].get("User-Agent"), "Tavik/0.1.0")
        self.assertEqual(sent[0]["wav"], {"rate": 16000, "channels": 1, "bits": 16,
                                          "samples": sent[0]["wav"]["samples"]})
        self.assertIsNone(sent[0]["language"], "an empty language sends no part")
        self.assertEqual(sent[0]["text"], SENTENCE)
        # Nothing but the answer reached the control: every change only added to it.
        texts = [bytes.fromhex(line[5:]).decode() for line in edit.seen if line.startswith("text ")]
        self.assertTrue(all((SENTENCE + " ").startswith(t) for t in texts), texts)


def driver_arguments(doc, options, needs):
    """A Wine driver's required options, and what is left for unittest; ends
    the driver when scripts/wine-tests.sh did not give it the variables it
    needs."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in options:
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    for name in needs:
        if not os.environ.get(name):
            sys.exit(name + " is not set: run this test through scripts/wine-tests.sh")
    return args, [sys.argv[0]] + rest


def main():
    global ARGS
    ARGS, argv = driver_arguments(__doc__, ("--program", "--edit-window", "--server"),
                                  ("DISPLAY", "PULSE_SERVER", "WINEPREFIX"))
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
