#!/usr/bin/env python3
"""A scripted web server on 127.0.0.1 for the icon download tests and benchmarks.

Usage: icons_https_server.py FOLDER [trusted|foreign|misnamed]

Makes two test certificate authorities in FOLDER when they are missing, "trusted" and
"foreign", and three server certificates: "trusted" and "foreign" for 127.0.0.1 and
localhost, each signed by its authority, and "misnamed", signed by the trusted authority
for another host only. Serves HTTPS with the server certificate named (trusted when none).
Prints one line "HTTPS_PORT HTTP_PORT SILENT_PORT" once it is ready: HTTPS and plain HTTP
serve the same routes, and the silent port accepts connections and never says a word.

It then reads commands on standard input, one a line, and answers each on one line of
standard output: "log" gives the requests received so far as a JSON array of
{"method", "target", "version", "headers": [[name, value], ...], "client_port"};
"reset" forgets them and answers "ok". It ends when standard input closes, so it never
outlives the program that started it.

Routes (the path decides, the query carries parameters):
  /empty                  200 with an empty body
  /missing                404
  /status?code=N          status N with a short body and no Location
  /redirect?to=TARGET     302 to TARGET
  /loop                   302 to itself
  /short                  announces 1000 bytes, sends 10, closes
  /hang                   reads the request, then never answers
  /bytes?count=N          200 with N bytes; &length=none sends no Content-Length and
                          closes after the body; &image=png makes the first 8 bytes a PNG
                          signature
  /binary                 200 with the 256 byte values in order
  /hex?bytes=HEX          200 with the bytes HEX spells
  /trickle?count=N&gap=S  200 announcing N bytes, each sent S seconds after the one before
                          (the first S seconds after the headers)
  /endless?gap=S          200 with no length, one byte every S seconds until the client
                          goes away
  /icon..., /th, /store_item_assets/...
                          200 with an image as the image services send one: a PNG
                          signature (JPEG for /store_item_assets/) and "served " + the
                          request target
  anything else           200 with the body "served " + the request target
"""

import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import urllib.parse

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
JPEG_SIGNATURE = b"\xff\xd8\xff"

requests = []
requests_lock = threading.Lock()
stopping = threading.Event()


QUIET = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def make_authority(folder, name):
    """Creates NAME-ca.pem and NAME-ca.key in FOLDER."""
    subprocess.run(["openssl", "req", "-x509", *NEW_KEY,
                    "-keyout", os.path.join(folder, name + "-ca.key"),
                    "-out", os.path.join(folder, name + "-ca.pem"),
                    "-days", "2", "-subj", "/CN=Spindrel test authority " + name,
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **QUIET)


def make_server_certificate(folder, name, authority, names):
    """Creates NAME-server.pem and NAME-server.key, signed by AUTHORITY, for NAMES."""
    base = os.path.join(folder, name + "-server")
    with open(base + ".ext", "w") as out:
        out.write("subjectAltName=" + names + "\n"
                  "basicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "req", *NEW_KEY, "-keyout", base + ".key", "-out", base + ".csr",
                    "-subj", "/CN=Spindrel test server " + name], **QUIET)
    subprocess.run(["openssl", "x509", "-req", "-in", base + ".csr",
                    "-CA", os.path.join(folder, authority + "-ca.pem"),
                    "-CAkey", os.path.join(folder, authority + "-ca.key"),
                    "-CAcreateserial", "-days", "2", "-extfile", base + ".ext",
                    "-out", base + ".pem"], **QUIET)


def signature_numbers_are_full_length(pem):
    """True when both numbers of the certificate's ECDSA signature (r and s) take all 32
    bytes of P-256. Wine's crypt32 refuses a valid signature with a shorter one (chain
    status 0x8), which openssl makes about once in 128 certificates."""
    text = subprocess.run(["openssl", "x509", "-in", pem, "-noout", "-text"], capture_output=True,
                          text=True, check=True).stdout
    hex_digits = "".join(text.split("Signature Value:")[-1].split()).replace(":", "")
    signature = bytes.fromhex(hex_digits)
    lengths, at = [], 2  # past the SEQUENCE's tag and length
    for _ in range(2):
        size = signature[at + 1]
        lengths.append(len(signature[at + 2:at + 2 + size].lstrip(b"\0")))
        at += 2 + size
    return lengths == [32, 32]


def made_for_wine(make, pem):
    """Runs `make` again until the certificate it writes at `pem` has a signature that
    Wine can check (see signature_numbers_are_full_length)."""
    make()
    while not signature_numbers_are_full_length(pem):
        make()


def make_certificates(folder):
    """Makes every certificate once; the last file made tells that all are there."""
    done = os.path.join(folder, "certificates-made")
    if os.path.exists(done):
        return
    local = "IP:127.0.0.1,DNS:localhost"
    for name in ("trusted", "foreign"):
        made_for_wine(lambda: make_authority(folder, name), os.path.join(folder, name + "-ca.pem"))
        made_for_wine(lambda: make_server_certificate(folder, name, name, local),
                      os.path.join(folder, name + "-server.pem"))
    made_for_wine(lambda: make_server_certificate(folder, "misnamed", "trusted", "DNS:elsewhere.test"),
                  os.path.join(folder, "misnamed-server.pem"))
    open(done, "w").close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # small answers go out at once, not after a delayed ACK

    def log_message(self, *args):
        pass

    def do_GET(self):
        with requests_lock:
            requests.append({
                "method": self.command,
                "target": self.path,
                "version": self.request_version,
                "headers": [[name, value] for name, value in self.headers.items()],
                "client_port": self.client_address[1],
            })
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        route = {
            "/empty": lambda: self.answer(200, b""),
            "/missing": lambda: self.answer(404, b"not here"),
            "/status": lambda: self.answer(int(query.get("code", "500")), b"status"),
            "/redirect": lambda: self.answer(302, b"", [("Location", query.get("to", "/"))]),
            "/loop": lambda: self.answer(302, b"", [("Location", "/loop")]),
            "/short": self.cut_short,
            "/hang": self.hang,
            "/bytes": lambda: self.send_bytes(int(query["count"]), query.get("length") != "none",
                                              query.get("image") == "png"),
            "/binary": lambda: self.answer(200, bytes(range(256))),
            "/hex": lambda: self.answer(200, bytes.fromhex(query.get("bytes", ""))),
            "/trickle": lambda: self.trickle(int(query["count"]), float(query["gap"])),
            "/endless": lambda: self.trickle(None, float(query["gap"])),
        }.get(url.path, lambda: self.answer(200, self.image_prefix(url.path) + b"served " + self.path.encode()))
        route()

    @staticmethod
    def image_prefix(path):
        if path.startswith("/store_item_assets/"):
            return JPEG_SIGNATURE
        if path == "/th" or path.startswith("/icon"):
            return PNG_SIGNATURE
        return b""

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def cut_short(self):
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b"0123456789")
        self.wfile.flush()
        self.close_connection = True

    def hang(self):
        stopping.wait(60)
        self.close_connection = True

    def trickle(self, count, gap):
        """COUNT bytes (None: without end), one every GAP seconds."""
        self.send_response(200)
        if count is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(count))
        self.end_headers()
        self.wfile.flush()
        sent = 0
        while (count is None or sent < count) and not stopping.wait(gap):
            try:
                self.wfile.write(b"x")
                self.wfile.flush()
            except OSError:
                return  # the client gave up
            sent += 1

    def send_bytes(self, count, announce_length, image=False):
        self.send_response(200)
        if announce_length:
            self.send_header("Content-Length", str(count))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        chunk = b"x" * 65536
        if image:
            head = PNG_SIGNATURE[:count]
            self.wfile.write(head)
            count -= len(head)
        while count > 0:
            piece = chunk[:count]
            try:
                self.wfile.write(piece)
            except OSError:
                return  # the client stopped reading: it refused the body
            count -= len(piece)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, tls):
        super().__init__(("127.0.0.1", 0), Handler)
        self.tls = tls

    def finish_request(self, request, client_address):
        # The handshake happens here, on the connection's own thread, so a client that
        # never completes one holds up nobody else.
        if self.tls is not None:
            request.settimeout(30)
            request = self.tls.wrap_socket(request, server_side=True)
            request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # refused certificates and cut connections are what the tests provoke


def silent_listener():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []

    def accept_forever():
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    threading.Thread(target=accept_forever, daemon=True).start()
    return listener


def main():
    folder = sys.argv[1]
    certificate = sys.argv[2] if len(sys.argv) > 2 else "trusted"
    make_certificates(folder)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(folder, certificate + "-server.pem"),
                        os.path.join(folder, certificate + "-server.key"))

    secure, plain, silent = Server(tls), Server(None), silent_listener()
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(secure.server_address[1], plain.server_address[1], silent.getsockname()[1], flush=True)

    for line in sys.stdin:
        command = line.strip()
        with requests_lock:
            if command == "log":
                answer = json.dumps(requests)
            elif command == "reset":
                requests.clear()
                answer = "ok"
            else:
                answer = json.dumps({"error": "unknown command " + command})
        print(answer, flush=True)
    stopping.set()


if __name__ == "__main__":
    main()
