"""Serves page.html on loopback for a browser and writes what it posts (see
reply_files.py): python3 page_server.py OUT PORT_FILE. The port it listens
on is written to PORT_FILE."""
import http.server
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from reply_files import Replies

replies = Replies(sys.argv[1])
page = open(os.path.join(os.path.dirname(__file__), "page.html"), "rb").read()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/ready":
            replies.ready()
        elif self.path == "/text":
            replies.text(body)
        self.send_response(204)
        self.end_headers()


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
tmp = sys.argv[2] + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.server_address[1]))
os.rename(tmp, sys.argv[2])
server.serve_forever()
