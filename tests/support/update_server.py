#!/usr/bin/env python3
"""An https file server for the updater's tests (python3's http.server behind TLS).

usage: update_server.py PORT ROOT CERT KEY

GET /NAME          the file ROOT/NAME with its Content-Length
GET /cut/NAME      the same head, then half of the file, then the connection is closed
GET /nolength/NAME no Content-Length: the file in 64 KiB pieces 0.15 s apart, ended by closing
Every request's path is printed on its own line ("GET /NAME"), so a test can count them.
"""
import http.server
import os
import ssl
import sys
import time

PORT, ROOT, CERT, KEY = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print(f"GET {self.path}", flush=True)
        mode, name = "whole", self.path.lstrip("/")
        for prefix in ("cut", "nolength"):
            if name.startswith(prefix + "/"):
                mode, name = prefix, name[len(prefix) + 1:]
        path = os.path.join(ROOT, name)
        if "/" in name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "nolength":
            self.send_header("Connection", "close")
            self.end_headers()
            for at in range(0, len(data), 65536):
                self.wfile.write(data[at:at + 65536])
                self.wfile.flush()
                time.sleep(0.15)
            self.close_connection = True
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if mode == "cut":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.wfile.write(data)


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
