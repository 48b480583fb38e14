#!/usr/bin/env python3
"""A small stand-in for the organisation server's device call endpoint, for the device tests.

POST /api/v1/remote/<machine>/call with "Authorization: Bearer <token>" answers each "op" from the
folder <root>/<machine> on disk, the way the remote-access host would. A machine name beginning
with one of the MODES below answers every call with that canned reply instead. GET
/calls/<machine> gives the request bodies that machine received, in order (a JSON array of texts).

usage: fake_org_server.py PORT ROOT TOKEN
"""
import base64
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, ROOT, TOKEN = int(sys.argv[1]), sys.argv[2], sys.argv[3]
CALLS = {}
LOCK = threading.Lock()

MODES = [  # prefix, status, content type, body
    ("offline", 503, "application/json", b'{"message":"the computer is offline"}'),
    ("Offline", 503, "application/json", b'{"message":"The computer is Offline"}'),
    ("gateway", 502, "application/json", b'{"message":"bad gateway"}'),
    ("html", 500, "text/html", b"<html><body>Internal error</body></html>"),
    ("number", 500, "application/json", b'{"message":42}'),
    ("gone", 404, "application/json", b'{"message":"not found: /x/y"}'),
    ("bare404", 404, "application/json", b'{"message":"not found: "}'),
    ("forbidden", 403, "application/json", b'{"message":"sharing is off"}'),
    ("teapot", 418, "application/json", b'{"message":"odd"}'),
    ("empty", 200, "application/json", b""),
    ("nullreply", 200, "application/json", b"null"),
    ("homenum", 200, "application/json", b"42"),
    ("listobj", 200, "application/json", b'{"a":1}'),
    ("badentry", 200, "application/json", b'[{"name":"a","path":"/a","kind":"pipe","size":1,"hidden":false}]'),
    ("oversize", 200, "application/octet-stream", b"x" * (1048576 + 4096)),
]


class Failure(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status, self.message = status, message


def entry(path, disk):
    st = os.lstat(disk)
    kind = "dir" if os.path.isdir(disk) and not os.path.islink(disk) else "file"
    name = os.path.basename(path.rstrip("/"))
    return {"name": name, "path": path, "kind": kind, "size": 0 if kind == "dir" else st.st_size,
            "modified": int(st.st_mtime), "permissions": None, "hidden": name.startswith("."),
            "owner": None, "group": None}


def join(folder, name):
    return folder + name if folder.endswith("/") else folder + "/" + name


def run_op(base, req):
    op, path = req.get("op"), req.get("path", "")
    disk = os.path.join(base, path.lstrip("/"))
    missing = Failure(404, "not found: " + path)
    if op == "home":
        return "/"
    if op == "stat":
        return entry(path, disk) if os.path.lexists(disk) else None
    if op == "list":
        if not os.path.lexists(disk):
            raise missing
        if not os.path.isdir(disk):
            raise Failure(400, "not a folder: " + path)
        return [entry(join(path, n), os.path.join(disk, n)) for n in sorted(os.listdir(disk))]
    if op == "mkdir":
        if os.path.lexists(disk):
            raise Failure(409, "already exists: " + path)
        if not os.path.isdir(os.path.dirname(disk.rstrip("/"))):
            raise missing
        os.mkdir(disk)
        return None
    if op == "remove_file":
        if not os.path.lexists(disk):
            raise missing
        if os.path.isdir(disk):
            raise Failure(400, "is a folder: " + path)
        os.remove(disk)
        return None
    if op == "remove_dir":
        if not os.path.lexists(disk):
            raise missing
        if os.listdir(disk):
            raise Failure(409, "folder not empty: " + path)
        os.rmdir(disk)
        return None
    if op == "rename":
        if not os.path.lexists(disk):
            raise missing
        os.replace(disk, os.path.join(base, req["to"].lstrip("/")))
        return None
    if op == "read":
        if not os.path.isfile(disk):
            raise missing
        with open(disk, "rb") as f:
            f.seek(req["offset"])
            return f.read(req["len"])
    if op == "write":
        data = base64.b64decode(req.get("data", ""), validate=True)
        offset = req.get("offset", 0)
        if req.get("truncate") is True:
            with open(disk, "wb") as f:
                f.write(data)
            return None
        if not os.path.isfile(disk):
            if offset:
                raise missing
            open(disk, "wb").close()
        if offset > os.path.getsize(disk):
            raise Failure(400, "offset beyond the end of " + path)
        with open(disk, "r+b") as f:
            f.truncate(offset)
            f.seek(offset)
            f.write(data)
        return None
    raise Failure(400, "unknown operation")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] == "calls":
            with LOCK:
                seen = list(CALLS.get(parts[1], []))
            return self.reply(200, json.dumps(seen).encode())
        self.reply(404, b'{"message":"no such page"}')

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        parts = self.path.strip("/").split("/")
        if len(parts) != 5 or parts[:3] != ["api", "v1", "remote"] or parts[4] != "call":
            return self.reply(404, b'{"message":"no such page"}')
        machine = parts[3]
        with LOCK:
            CALLS.setdefault(machine, []).append(body.decode("utf-8", "replace"))
        if self.headers.get("Authorization") != "Bearer " + TOKEN or self.headers.get(
                "Content-Type") != "application/json":
            return self.reply(401, b'{"message":"session expired"}')
        for prefix, status, ctype, canned in MODES:
            if machine.startswith(prefix):
                return self.reply(status, canned, ctype)
        base = os.path.join(ROOT, machine)
        os.makedirs(base, exist_ok=True)
        try:
            result = run_op(base, json.loads(body))
        except Failure as f:
            return self.reply(f.status, json.dumps({"message": f.message}).encode())
        except (OSError, ValueError, KeyError) as e:
            return self.reply(400, json.dumps({"message": str(e)}).encode())
        if isinstance(result, bytes):
            return self.reply(200, result, "application/octet-stream")
        self.reply(200, json.dumps(result).encode())


ThreadingHTTPServer.daemon_threads = True
ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
