"""What every typing-app helper shares: each text that arrives (ended by
Enter) is written to OUT/text-N (N counting from 1) in one step, and
OUT/ready appears once the window has the keyboard focus."""
import os


class Replies:
    def __init__(self, out):
        self.out = out
        self.count = 0
        self.ready_written = False

    def _write(self, name, data):
        tmp = os.path.join(self.out, "." + name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.rename(tmp, os.path.join(self.out, name))

    def ready(self):
        if not self.ready_written:
            self.ready_written = True
            self._write("ready", b"")

    def text(self, value):
        self.count += 1
        data = value if isinstance(value, bytes) else value.encode("utf-8", "surrogatepass")
        self._write("text-%d" % self.count, data)
