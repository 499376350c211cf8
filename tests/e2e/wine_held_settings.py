#!/usr/bin/python3
"""The Windows program under Wine with its settings file held by another
program all through a start, as virus scanners and sync tools hold files.

Runs inside scripts/wine-tests.sh (DISPLAY with Wine's virtual desktop,
WINEPREFIX, TMPDIR). The holder opens settings.json without read sharing,
with delete sharing or without; the program runs on the defaults, says the
file is in use, neither moves nor replaces it and has no first run (the Run
value stays as it was); the next start, with the file free, reads it.

  wine_held_settings.py --program TAVIK.EXE --holder FILE_HOLDER.EXE
"""
import json
import os
import shutil
import subprocess
import unittest

from wine_dictation_road import WINE, Lines, driver_arguments, roaming_app_data

ARGS = None
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def windows_path(path):
    """The prefix's name for a Unix path: Wine's drive Z: is the Unix root."""
    return "Z:" + path.replace("/", "\\")


def run_value_exists():
    query = subprocess.run([WINE, "reg", "query", RUN_KEY, "/v", "Tavik"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return query.returncode == 0


class HeldSettings(unittest.TestCase):
    def setUp(self):
        self.profile = os.path.join(roaming_app_data(), "com.tavik.desktop")
        if os.path.isdir(self.profile):
            shutil.rmtree(self.profile)
        os.makedirs(self.profile)
        self.addCleanup(shutil.rmtree, self.profile, True)
        self.settings = os.path.join(self.profile, "settings.json")
        subprocess.run([WINE, "reg", "delete", RUN_KEY, "/v", "Tavik", "/f"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def start_tavik(self):
        env = dict(os.environ, SPDLOG_LEVEL="tavik_lib=info")
        # The start before was ended by its id: until the wineserver has seen
        # it go, its guard is still held, and a start hands over to it.
        for _ in range(20):
            tavik = Lines([WINE, ARGS.program], stream="stderr", env=env)
            ready = tavik.wait_for(lambda line: "ready: hold" in line or "did not answer" in line, 90)
            tavik.stop()
            if ready is None or "did not answer" not in ready:
                break
        self.assertIsNotNone(ready, "the program did not start:\n" + tavik.text())
        self.assertIn("ready: hold", ready, tavik.text())
        return ready, tavik.text()

    def test_a_held_settings_file_is_left_as_it_is_and_read_by_the_next_start(self):
        for way in ("delete", "nothing"):
            with self.subTest(way=way):
                with open(self.settings, "w", encoding="utf-8") as f:
                    json.dump({"backend_url": "https://mine.example", "hotkey": "KEY_F9", "language": "",
                               "onboarded": True, "autostart_set": True}, f, indent=2)
                with open(self.settings, "rb") as f:
                    before = f.read()

                # It holds the file until its standard input ends.
                holder = subprocess.Popen([WINE, ARGS.holder, windows_path(self.settings), way, "0"],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    self.assertEqual(holder.stdout.read(1), b"h", "the holder could not hold the file")
                    ready, log = self.start_tavik()
                finally:
                    holder.stdin.close()
                    try:
                        holder.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        holder.kill()
                        holder.wait()
                self.assertIn("settings.json is in use by another program and was left as it is", log)
                self.assertIn("ready: hold Right Ctrl", ready, "the defaults")
                with open(self.settings, "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertFalse(os.path.exists(self.settings + ".bad"))
                self.assertFalse(run_value_exists(), "no first run")

                ready, log = self.start_tavik()
                self.assertNotIn("in use", log)
                self.assertIn("ready: hold F9", ready, "the user's settings")


def main():
    global ARGS
    ARGS, argv = driver_arguments(__doc__, ("--program", "--holder"), ("DISPLAY", "WINEPREFIX"))
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
