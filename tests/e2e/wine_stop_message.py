#!/usr/bin/python3
"""A stop of the Windows program (exit code 101) under Wine, where it has no
WebView2 runtime and so always stops at start.

Runs inside scripts/wine-tests.sh (DISPLAY with Wine's virtual desktop,
WINEPREFIX, TMPDIR). Started with a standard error that someone reads, the
program writes the stop's message there and ends at once. Started with
`wine start`, as Explorer or the Run value at login start it (no console, no
standard error), it shows the same message in a message box, found here by
its window, and ends once the box's OK is pressed.

  wine_stop_message.py --program TAVIK.EXE --finder MESSAGE_BOX_FINDER.EXE
"""
import subprocess
import unittest

from wine_dictation_road import driver_arguments

WINE = "/usr/lib/wine/wine64"
STOP_EXIT_CODE = 101
ARGS = None


def last_line(raw):
    lines = [line.strip() for line in raw.decode("utf-8", "replace").splitlines()]
    lines = [line for line in lines if line]
    return lines[-1] if lines else ""


class StopMessage(unittest.TestCase):
    def test_a_stop_that_no_console_would_show_is_shown_in_a_message_box(self):
        # Someone reads standard error: the message goes there, and nothing waits.
        piped = subprocess.run([WINE, ARGS.program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(piped.returncode, STOP_EXIT_CODE, piped.stderr)
        message = last_line(piped.stderr)
        self.assertIn("WebView2", message)

        started = subprocess.Popen([WINE, "start", "/wait", "/unix", ARGS.program], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            finder = subprocess.run([WINE, ARGS.finder, "Tavik", "60"], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
            self.assertEqual(finder.returncode, 0, "no message box appeared")
            shown = bytes.fromhex(last_line(finder.stdout).split()[1]).decode()
            self.assertEqual(shown, message)
            # Pressing OK ends the program, with the stop's exit code.
            self.assertEqual(started.wait(timeout=60), STOP_EXIT_CODE)
        finally:
            if started.poll() is None:
                started.kill()
                started.wait()


def main():
    global ARGS
    ARGS, argv = driver_arguments(__doc__, ("--program", "--finder"), ("DISPLAY", "WINEPREFIX"))
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
