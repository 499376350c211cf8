#!/usr/bin/python3
"""A local Tavik server for tests and for trying the program by hand.

Serves the three endpoints of the Tavik web API on 127.0.0.1, recognises
speech with pocketsphinx restricted to the sentences of sentences.jsgf, and
appends one JSON line per request to the record file (--record), so that tests
can check what the program sent.

  POST /api/accounts/signin/       {"client","email","password"} -> {"token","email"}
  POST /api/accounts/signout/      Authorization: Token ...      -> {}
  POST /api/dictation/transcribe/  multipart audio (+language)   -> {"text"}

The sign-in body must be exactly {"client":"desktop","email","password"} as
JSON and the sign-out must have no body; anything else is answered 400.

The first line on standard output is the port it listens on. --reject-token
answers every transcription with 401, as a server that revoked the session.
--silent-email names an account whose sign-in is refused with an empty message.
"""
import argparse
import array
import json
import math
import os
import re
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODEL = "/usr/share/pocketsphinx/model/en-us"
BOUNDARY = re.compile(r"^[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}$")


# Frames of 20 ms at 16 kHz, and the 0.3 s kept around the speech: its quiet
# onsets and endings (the "h" of "hello") lie below the threshold.
FRAME = 320
MARGIN = 15


def make_decoder(grammar):
    from pocketsphinx import Decoder
    config = Decoder.default_config()
    config.set_string("-hmm", os.path.join(MODEL, "en-us"))
    config.set_string("-dict", os.path.join(MODEL, "cmudict-en-us.dict"))
    config.set_string("-jsgf", grammar)
    config.set_string("-logfn", "/dev/null")
    # A microphone that hears nothing may give exact zeros, whose log
    # energies wreck the features: a little noise under every sample, from a
    # fixed seed so that the same clips give the same texts run after run.
    config.set_boolean("-dither", True)
    config.set_int("-seed", 1)
    return Decoder(config)


def trim_silence(pcm):
    """The 16-bit mono samples with the silence or low noise before and after the speech cut off.

    A microphone's own noise before the speech can make the recogniser miss
    a listed sentence, or take an unknown one for a listed one. Speech is
    where a frame is over four times as loud as the quietest tenth and
    within 26 dB of the loudest.
    """
    samples = array.array("h", pcm[: len(pcm) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    levels = []
    for start in range(0, len(samples), FRAME):
        frame = samples[start : start + FRAME]
        levels.append(math.sqrt(sum(x * x for x in frame) / len(frame)))
    if not levels:
        return pcm
    floor = sorted(levels)[len(levels) // 10]
    threshold = max(4 * floor, max(levels) / 20, 1)
    loud = [i for i, level in enumerate(levels) if level > threshold]
    if not loud:
        return pcm
    first = max(0, loud[0] - MARGIN) * FRAME
    last = min(len(levels), loud[-1] + 1 + MARGIN) * FRAME
    return pcm[first * 2 : last * 2]


def parse_multipart(body, boundary):
    """The parts of a multipart/form-data body as {name: (headers, content)}, or an error text."""
    delimiter = b"--" + boundary.encode()
    if not body.startswith(delimiter + b"\r\n") or not body.endswith(delimiter + b"--\r\n"):
        return None, "body does not start and end with the boundary"
    parts = {}
    for chunk in body[: -len(delimiter) - 4].split(delimiter + b"\r\n")[1:]:
        if not chunk.endswith(b"\r\n"):
            return None, "part does not end with CR LF"
        head, sep, content = chunk[:-2].partition(b"\r\n\r\n")
        if not sep:
            return None, "part without headers"
        headers = head.decode("utf-8").split("\r\n")
        match = re.match(r'^Content-Disposition: form-data; name="([^"]+)"', headers[0])
        if not match:
            return None, "part without a form-data disposition"
        parts[match.group(1)] = (headers, content)
    return parts, None


def wav_format(data):
    """(rate, channels, bits, samples) of a canonical 44-byte-header PCM WAV, or None."""
    if len(data) < 44 or data[0:4] != b"RIFF" or data[8:16] != b"WAVEfmt " or data[36:40] != b"data":
        return None
    riff_size, fmt_size, pcm, channels, rate, byte_rate, align, bits = struct.unpack("<I I H H I I H H", data[4:8] + data[16:36])
    data_size = struct.unpack("<I", data[40:44])[0]
    if riff_size != 36 + data_size or fmt_size != 16 or pcm != 1 or data_size != len(data) - 44:
        return None
    if byte_rate != rate * channels * bits // 8 or align != channels * bits // 8:
        return None
    return rate, channels, bits, data_size // align


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", args.port), Handler)
        self.args = args
        self.decoder = make_decoder(args.grammar)
        self.decode_lock = threading.Lock()
        self.record_lock = threading.Lock()
        self.clips = 0

    def next_clip(self):
        with self.record_lock:
            self.clips += 1
            return self.clips

    def record(self, entry):
        if not self.args.record:
            return
        with self.record_lock, open(self.args.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def recognise(self, pcm):
        with self.decode_lock:
            self.decoder.start_utt()
            self.decoder.process_raw(trim_silence(pcm), False, True)
            self.decoder.end_utt()
            hyp = self.decoder.hyp()
            return hyp.hypstr if hyp else ""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A reply is written in two pieces (head, then body); with Nagle's
    # algorithm on, the body of a reply on a kept-alive connection waits for
    # the client's delayed acknowledgement of the head (up to 40 ms). Servers
    # in front of the real backend send without that delay.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, status, payload):
        body = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        entry = {
            "method": "POST",
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body_length": len(body),
        }
        began = time.monotonic()
        status, payload = self.route(body, entry)
        # The server's own share of the exchange, for measurements beside it.
        entry["handled_ms"] = round((time.monotonic() - began) * 1000, 2)
        entry["status"] = status
        self.server.record(entry)
        self.reply(status, payload)

    def route(self, body, entry):
        args = self.server.args
        if self.path == "/api/accounts/signin/":
            try:
                request = json.loads(body)
            except ValueError:
                return 400, {"detail": "The request body is not JSON."}
            if not isinstance(request, dict):
                return 400, {"detail": "The request body is not an object."}
            entry["signin"] = {"client": request.get("client"), "email": request.get("email"),
                               "keys": list(request.keys())}
            if not self.headers.get("Content-Type", "").startswith("application/json"):
                return 400, {"detail": "The request body is not declared as JSON."}
            if list(request.keys()) != ["client", "email", "password"] or request["client"] != "desktop":
                return 400, {"detail": "Expected client, email and password."}
            if not all(isinstance(request[k], str) for k in ("email", "password")):
                return 400, {"detail": "The e-mail and the password are texts."}
            if args.silent_email and request["email"] == args.silent_email:
                return 400, {"detail": ""}
            if request.get("email") == args.email and request.get("password") == args.password:
                return 200, {"token": args.token, "email": args.email}
            return 400, {"detail": "Unable to sign in with the given credentials."}
        if self.headers.get("Authorization") != "Token " + args.token:
            return 401, {"detail": "Invalid token."}
        if self.path == "/api/accounts/signout/":
            if body:
                return 400, {"detail": "The sign-out takes no body."}
            return 200, {}
        if self.path == "/api/dictation/transcribe/":
            # Keeps the program transcribing until the test lets it go.
            while args.hold_transcription and not os.path.exists(args.hold_transcription):
                time.sleep(0.05)
            if args.reject_token:
                return 401, {"detail": "Invalid token."}
            match = re.match(r"^multipart/form-data; boundary=(.+)$", self.headers.get("Content-Type", ""))
            if not match or not BOUNDARY.match(match.group(1)):
                return 400, {"detail": "Expected multipart/form-data with a boundary."}
            parts, error = parse_multipart(body, match.group(1))
            if error:
                entry["multipart_error"] = error
                return 400, {"detail": error}
            if "audio" not in parts:
                return 400, {"detail": "No audio part."}
            headers, audio = parts["audio"]
            entry["audio_headers"] = headers
            entry["language"] = parts["language"][1].decode() if "language" in parts else None
            fmt = wav_format(audio)
            if not fmt:
                entry["wav_error"] = "not a canonical PCM WAV"
                return 400, {"detail": "The audio is not a PCM WAV file."}
            entry["wav"] = {"rate": fmt[0], "channels": fmt[1], "bits": fmt[2], "samples": fmt[3]}
            if args.save_audio:
                os.makedirs(args.save_audio, exist_ok=True)
                with open(os.path.join(args.save_audio, "clip-%d.wav" % self.server.next_clip()), "wb") as f:
                    f.write(audio)
            text = self.server.recognise(audio[44:]) if fmt == (16000, 1, 16, fmt[3]) else ""
            if args.reply_text is not None:
                text = args.reply_text
            entry["text"] = text
            return 200, {"text": text}
        return 404, {"detail": "Not found."}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--email", default="tester@tavik.example")
    parser.add_argument("--password", default="let-me-in")
    parser.add_argument("--token", default="test-token-0123456789")
    parser.add_argument("--grammar", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "sentences.jsgf"))
    parser.add_argument("--record", help="append one JSON line per request to this file")
    parser.add_argument("--save-audio", help="keep every received WAV in this folder")
    parser.add_argument("--silent-email", help="refuse this account's sign-in with an empty message")
    parser.add_argument("--reject-token", action="store_true", help="answer every transcription with 401")
    parser.add_argument("--hold-transcription", help="answer no transcription until this file exists")
    parser.add_argument("--reply-text", help="answer every transcription with this text, whatever was said")
    args = parser.parse_args()
    server = Server(args)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
