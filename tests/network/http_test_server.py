#!/usr/bin/env python3
"""A small HTTP/1.1 server on loopback for the network add-on's tests.

Prints the port it listens on as its first line, then serves until its standard input closes.
With "--tls CERT KEY" it speaks HTTPS with that certificate.

  /echo             answers a JSON object with the method, path, query, headers and body
  /status/<code>    answers that status with two extra headers and a short body
  /gzip, /deflate   answers a compressed text with the matching Content-Encoding
  /rawdeflate       a deflate body without its zlib wrapper
  /corrupt-gzip     claims gzip but is not
  /cut-gzip         a complete answer whose gzip stream stops short
  /large?size=N     streams N bytes (byte i is i % 251) in small flushed chunks
  /truncated        promises 1000 bytes, sends 10 and hangs up
  /slow?ms=N        waits N ms before answering
"""
import base64
import gzip
import json
import ssl
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

COMPRESSED_TEXT = ("kpallex " * 400).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query, keep_blank_values=True)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if url.path == "/echo":
            echo = {
                "method": self.command,
                "path": url.path,
                "version": self.request_version,
                "query": {k: v[0] for k, v in query.items()},
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": base64.b64encode(body).decode(),
            }
            self.answer(200, json.dumps(echo).encode(), [("Content-Type", "application/json")])
        elif url.path.startswith("/status/"):
            code = int(url.path.split("/")[2])
            self.answer(code, b"status %d" % code, [("Retry-After", "7"), ("X-Test-Header", "kept")])
        elif url.path == "/gzip":
            self.answer(200, gzip.compress(COMPRESSED_TEXT), [("Content-Encoding", "gzip")])
        elif url.path == "/deflate":
            self.answer(200, zlib.compress(COMPRESSED_TEXT), [("Content-Encoding", "deflate")])
        elif url.path == "/rawdeflate":
            raw = zlib.compressobj(wbits=-15)
            body = raw.compress(COMPRESSED_TEXT) + raw.flush()
            self.answer(200, body, [("Content-Encoding", "deflate")])
        elif url.path == "/corrupt-gzip":
            self.answer(200, b"this is not gzip at all", [("Content-Encoding", "gzip")])
        elif url.path == "/cut-gzip":
            self.answer(200, gzip.compress(COMPRESSED_TEXT)[:-12], [("Content-Encoding", "gzip")])
        elif url.path == "/large":
            size = int(query.get("size", ["1048576"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            data = (bytes(range(251)) * (size // 251 + 1))[:size]
            chunk = 16384
            for start in range(0, size, chunk):
                self.wfile.write(data[start:start + chunk])
                self.wfile.flush()
                time.sleep(0.002)
        elif url.path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"only ten b")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif url.path == "/slow":
            time.sleep(int(query.get("ms", ["1000"])[0]) / 1000.0)
            self.answer(200, b"late")
        else:
            self.answer(404, b"no such path")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (the release tests do) are part of the job.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
