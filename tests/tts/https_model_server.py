#!/usr/bin/env python3
"""A small HTTPS file server for the model download tests, on 127.0.0.1 only.

Serves ROOT/<path> for GET /<path>, with Range requests (206), and follows per-path rules from
the JSON file RULES, re-read on every request, so a test can change them between installs:
  {"<path>": {"status": 404, "body": "text"}}      answer that status and body
  {"<path>": {"short": 10}}                         announce and send only the first 10 bytes
  {"<path>": {"drop_after": 10}}                    announce all, send 10 bytes, close the connection
  {"<path>": {"hold_after": 10, "release": F}}      send 10 bytes, then wait (at most 60 s) until the
                                                    file F exists or the client has gone, then the rest
  {"<path>": {"redirect": "/other/path"}}           302 to another path on this server
Each request is appended to LOG as one JSON line: {"path": …, "range": … or null}.
The chosen port is written to PORT_FILE once the server listens. Ends on SIGTERM.
"""
import http.server
import json
import os
import signal
import socketserver
import ssl
import sys
import time
import urllib.parse


def main():
    root, cert, key, port_file, rules_file, log_file = sys.argv[1:7]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def rules(self, path):
            try:
                with open(rules_file, encoding="utf-8") as f:
                    return json.load(f).get(path, {})
            except (OSError, ValueError):
                return {}

        def send_body(self, status, body, headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = urllib.parse.unquote(self.path.lstrip("/"))
            with open(log_file, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": path, "range": self.headers.get("Range")}) + "\n")
            rule = self.rules(path)
            if "status" in rule:
                self.send_body(rule["status"], rule.get("body", "").encode("latin-1"))
                return
            if "redirect" in rule:
                self.send_body(302, b"", [("Location", rule["redirect"])])
                return
            file = os.path.realpath(os.path.join(root, path))
            if not file.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(file):
                self.send_body(404, b"no such file")
                return
            with open(file, "rb") as f:
                data = f.read()
            start = 0
            status = 200
            headers = []
            requested = self.headers.get("Range")
            if requested and requested.startswith("bytes=") and requested.endswith("-"):
                start = int(requested[len("bytes="):-1])
                if start >= len(data):
                    self.send_body(416, b"", [("Content-Range", "bytes */%d" % len(data))])
                    return
                status = 206
                headers.append(("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))))
            body = data[start:]
            if "short" in rule:
                body = body[: rule["short"]]
                self.send_body(status, body, headers)
                return
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if "drop_after" in rule:
                self.wfile.write(body[: rule["drop_after"]])
                self.wfile.flush()
                self.close_connection = True
                return
            if "hold_after" in rule:
                first = body[: rule["hold_after"]]
                self.wfile.write(first)
                self.wfile.flush()
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and not os.path.exists(rule["release"]):
                    time.sleep(0.02)
                body = body[len(first):]
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    with open(port_file + ".part", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
