#!/usr/bin/python3
"""A loopback HTTP/1.1 server for the transports' tests (under Wine, too).

  http_test_server.py PORTS_FILE [--tls DIR]

Writes one line, "PORTS <port> <other port> <full-queue port> <pid> <tls port>",
into PORTS_FILE (Wine gives a Unix program no pipe of the Windows test's),
then serves until the process that started it is gone or it is killed. The
other port serves the same paths (another origin, for redirects). The
full-queue port accepts no connection: its backlog is filled, so a connect
there never completes. With --tls, a third server speaks HTTPS with a
certificate for "localhost" and 127.0.0.1, issued by a test authority that is
written into DIR as ca.pem and ca.der (for the test to trust); without it the
TLS port is 0.

  /count             the number of requests this server (port) served before this one

  /status/N          status N, header X-Kind: canned, body "status N"
  /echo              200, the request as JSON: method, path, headers, body (hex)
  /redirect?code=N&to=URL   status N with Location URL (no Location when "to" is absent)
  /hop/N             307 to /hop/N+1 with X-Hop: N, up to /hop/11, which answers 200
  /loop              308 to itself
  /bytes/N           200 with N bytes "x"
  /endless           announces 1000000000 bytes, sends 100000, then nothing
  /stall             201 with X-Kind: stalled, announces 10 bytes, sends 4, then nothing
  /never             reads the request and never answers
"""
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

FOREVER = 120  # seconds a stalled reply holds its connection; the test ends long before


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=(), length=None):
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def handle_any(self):
        if self.path == "/count":
            self.reply(200, str(self.server.served).encode())
            return
        with self.server.served_lock:
            self.server.served += 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        path = url.path
        if path.startswith("/status/"):
            status = int(path[len("/status/"):])
            self.reply(status, b"status %d" % status, [("X-Kind", "canned")])
        elif path == "/echo":
            record = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.hex(),
            }
            self.reply(200, json.dumps(record).encode(), [("Content-Type", "application/json")])
        elif path == "/redirect":
            headers = [("Location", query["to"][0])] if "to" in query else []
            self.reply(int(query["code"][0]), b"redirect", headers)
        elif path.startswith("/hop/"):
            n = int(path[len("/hop/"):])
            if n >= 11:
                self.reply(200, b"hop end")
            else:
                self.reply(307, b"", [("Location", "/hop/%d" % (n + 1)), ("X-Hop", str(n))])
        elif path == "/loop":
            self.reply(308, b"", [("Location", "/loop")])
        elif path.startswith("/bytes/"):
            self.reply(200, b"x" * int(path[len("/bytes/"):]))
        elif path == "/endless":
            self.reply(200, b"x" * 100000, length=1000000000)
            time.sleep(FOREVER)
        elif path == "/stall":
            self.reply(201, b"0123", [("X-Kind", "stalled")], length=10)
            time.sleep(FOREVER)
        elif path == "/never":
            time.sleep(FOREVER)
        else:
            self.reply(404, b"no such path")

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, *args):
        super().__init__(*args)
        self.served = 0
        self.served_lock = threading.Lock()

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early (a body left unread) is no fault here


def full_listen_queue():
    """A listener whose accept queue is full: further connects never complete."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(8):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(s)
    time.sleep(0.1)
    return listener, fillers


def make_certificates(folder):
    """A test authority (ca.pem, ca.der) and a server certificate it issued."""

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    f = lambda name: os.path.join(folder, name)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f("ca.key"), "-out", f("ca.pem"),
            "-days", "2", "-subj", "/CN=Tavik test authority %d" % os.getpid(),
            # No key usage: Wine's chain check misreads it on an authority.
            "-addext", "basicConstraints=critical,CA:TRUE")
    openssl("x509", "-in", f("ca.pem"), "-outform", "DER", "-out", f("ca.der"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f("server.key"), "-out", f("server.csr"),
            "-subj", "/CN=localhost")
    with open(f("server.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", f("server.csr"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"), "-CAcreateserial",
            "-days", "2", "-extfile", f("server.ext"), "-out", f("server.pem"))
    return f("server.pem"), f("server.key")


def tls_server(folder):
    cert, key = make_certificates(folder)
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # Wine's Schannel (GnuTLS underneath) is surest with TLS 1.2.
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    # Each connection's handshake runs on its own thread, not in accept():
    # a client that never finishes one must not stop the server.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server


def main():
    servers = [Server(("127.0.0.1", 0), Handler) for _ in range(2)]
    tls_port = 0
    if len(sys.argv) > 3 and sys.argv[2] == "--tls":
        servers.append(tls_server(sys.argv[3]))
        tls_port = servers[-1].server_address[1]
    queue = full_listen_queue()
    ports = [s.server_address[1] for s in servers[:2]] + [queue[0].getsockname()[1], os.getpid(), tls_port]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(sys.argv[1] + ".part", "w") as f:
        f.write("PORTS %d %d %d %d %d\n" % tuple(ports))
    os.rename(sys.argv[1] + ".part", sys.argv[1])
    # Wine starts a Unix program as a child of the Windows process: when that
    # ends, even by a crash, the server is handed to another parent and stops.
    parent = os.getppid()
    deadline = time.monotonic() + 900
    while os.getppid() == parent and time.monotonic() < deadline:
        time.sleep(0.2)
    os._exit(0)


if __name__ == "__main__":
    main()
