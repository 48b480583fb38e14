#!/usr/bin/env python3
"""Our stand-in for the organisation server, for the organisation, device and page tests.

REST under /api/v1 with a small organisation behind it (configuration, password and device-code
sign-in, the user, department sites, assistants, messages, activity reports, sign-out), and the
device call endpoint: POST /api/v1/remote/<machine>/call with "Authorization: Bearer <token>"
answers each "op" from the folder <root>/<machine> on disk, the way the remote-access host would.
A machine name beginning with one of the MODES below answers every call with that canned reply.

Test controls (outside /api/v1):
  GET  /calls/<machine>      the request bodies that machine received, in order (JSON texts)
  GET  /_fake/requests       every /api/v1 request: method, path (with query), headers, body
  POST /_fake/script         queue answers: {"method", "path", "status", "body" (JSON) or "raw"
                             (text), "ctype", "delay" (s), "drop" (close without answering),
                             "times"}; the first match by method and exact path is used up
  POST /_fake/state          set "sites", "ai", "me", "config", "messages", "token_valid",
                             "offline_machines" (their device calls answer 503 "offline")
  POST /_fake/approve/<code> the device code is signed in
  POST /_fake/reset          forget requests, scripts and state
  live link (GET /api/v1/live?token=<token>): see live_route below
  relay (the remote-access host's WebSocket at GET /api/v1/remote/host?token=<token>):
  GET  /_fake/relay          {"hosts": {machine: hello}, "opened": n} (hosts connected now)
  POST /_fake/relay/<m>/calls  a list of calls ("type" "call" added), sent at once; answers their
                             replies in that order (a binary reply as {"id", "binary": base64})
  POST /_fake/relay/<m>/send {"text": t} or {"binary_size": n}: one frame, no wait
  POST /_fake/relay/<m>/close  closes that host's socket
  state "relay_status": the status that refuses the upgrade (e.g. 403); DELETE
  /api/v1/remote/host answers 200. A device call to a connected machine goes through the relay.

usage: fake_org_server.py PORT ROOT TOKEN [CERT KEY]   (with CERT and KEY: TLS)
"""
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, ROOT, TOKEN = int(sys.argv[1]), sys.argv[2], sys.argv[3]
CERT = sys.argv[4] if len(sys.argv) > 5 else None
KEY = sys.argv[5] if len(sys.argv) > 5 else None
CALLS = {}
LOCK = threading.Lock()


def fresh_state():
    return {
        "config": {"name": "Test Org", "email_login": True, "registration": True, "test_login": True},
        "me": {"user": {"id": "u1", "name": "Ann Member", "role": "member", "personal_sites": True},
               "department": {"name": "Design"}, "device": {"id": "dev-1"}},
        "sites": [], "ai": [], "messages": [], "activity": [], "requests": [], "scripts": [],
        "codes": {}, "token_valid": True, "next_id": 1, "relay_status": None,
    }


STATE = fresh_state()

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
    disable_nagle_algorithm = True  # headers and body go as separate writes

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status, value):
        self.reply(status, json.dumps(value).encode())

    def read_body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")

    def handle_any(self, method):
        body = self.read_body()
        path = self.path
        if path.startswith("/_fake/live") or path.split("?")[0] == "/api/v1/live":
            return live_route(self, method, path, body)
        if path.startswith("/calls/") and method == "GET":
            with LOCK:
                seen = list(CALLS.get(path[len("/calls/"):], []))
            return self.send_json(200, seen)
        if path.startswith("/_fake/relay"):
            return relay_control(self, method, path[len("/_fake/relay"):], body)
        if path.startswith("/_fake/"):
            return self.control(method, path[len("/_fake/"):], body)
        if not path.startswith("/api/v1/"):
            return self.reply(404, b'{"message":"no such page"}')
        parts = path.split("?")[0].strip("/").split("/")
        if method == "POST" and len(parts) == 5 and parts[2] == "remote" and parts[4] == "call":
            return self.device_call(parts[3], body)
        with LOCK:
            STATE["requests"].append({"method": method, "path": path,
                                      "headers": {k: v for k, v in self.headers.items()},
                                      "body": body.decode("utf-8", "replace")})
            script = None
            for s in STATE["scripts"]:
                if s.get("method", "GET") == method and s["path"] == path:
                    script = s
                    s["times"] = s.get("times", 1) - 1
                    if s["times"] <= 0:
                        STATE["scripts"].remove(s)
                    break
        if script is not None:
            return self.scripted(script)
        if method == "GET" and path.split("?")[0] == "/api/v1/remote/host":
            return relay_accept(self, path)
        self.api(method, path[len("/api/v1"):], body)

    def scripted(self, script):
        if script.get("delay"):
            time.sleep(script["delay"])
        if script.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "raw" in script:
            data = script["raw"].encode()
        else:
            data = json.dumps(script.get("body")).encode() if "body" in script else b""
        self.reply(script.get("status", 200), data, script.get("ctype", "application/json"))

    def control(self, method, what, body):
        with LOCK:
            if what == "requests":
                return self.send_json(200, STATE["requests"])
            if what == "reset":
                STATE.clear()
                STATE.update(fresh_state())
                return self.send_json(200, None)
            if what == "script":
                given = json.loads(body)
                STATE["scripts"].extend(given if isinstance(given, list) else [given])
                return self.send_json(200, None)
            if what == "state":
                STATE.update(json.loads(body))
                return self.send_json(200, None)
            if what.startswith("approve/"):
                STATE["codes"][what[len("approve/"):]] = "done"
                return self.send_json(200, None)
            if what == "activity":
                return self.send_json(200, STATE["activity"])
        self.reply(404, b'{"message":"no such control"}')

    def signed_in(self):
        return STATE["token_valid"] and self.headers.get("Authorization") == "Bearer " + TOKEN

    def session(self):
        return {"token": TOKEN, "device": {"id": "dev-1"}}

    def api(self, method, path, body):
        route = path.split("?")[0]
        query = path[len(route) + 1:] if "?" in path else ""
        try:
            given = json.loads(body) if body else None
        except ValueError:
            return self.send_json(400, {"message": "the body is not JSON"})
        with LOCK:
            if method == "GET" and route == "/config":
                return self.send_json(200, STATE["config"])
            if method == "POST" and route == "/auth/password":
                if isinstance(given, dict) and given.get("password") == "right horse":
                    return self.send_json(200, self.session())
                return self.send_json(401, {"message": "wrong e-mail or password"})
            if method == "POST" and route == "/auth/test":
                return self.send_json(200, self.session())
            if method == "POST" and route == "/auth/register":
                return self.send_json(200, {"name": (given or {}).get("name", "")})
            if method == "POST" and route == "/auth/device":
                code = "WXYZ-%d" % len(STATE["codes"])
                STATE["codes"][code] = "pending"
                return self.send_json(200, {"code": code, "url": "/device?code=" + code})
            if method == "GET" and route.startswith("/auth/device/"):
                code = urllib.parse.unquote(route[len("/auth/device/"):])
                status = STATE["codes"].get(code, "expired")
                if status == "done":
                    del STATE["codes"][code]
                    return self.send_json(200, {"status": "done", "session": self.session()})
                return self.send_json(200, {"status": status})
            if not self.signed_in():
                return self.send_json(401, {"message": "your session has ended"})
            if method == "POST" and route == "/auth/logout":
                return self.send_json(200, None)
            if method == "GET" and route in ("/me", "/sites", "/ai"):
                return self.send_json(200, STATE[route[1:]])
            if method == "GET" and route == "/remote":
                return self.send_json(200, [])
            if method == "DELETE" and route == "/remote/host":
                return self.send_json(200, None)
            if method == "POST" and route == "/activity":
                STATE["activity"].extend(given)
                return self.send_json(200, {"ok": True})
            if method == "GET" and route == "/messages":
                messages = STATE["messages"]
                if query.startswith("since="):
                    since = int(query[len("since="):])
                    messages = [m for m in messages if m["id"] > since]
                return self.send_json(200, {"messages": messages,
                                            "unread": sum(1 for m in messages if not m["read"])})
            if method == "POST" and route == "/messages":
                message = {"id": 1000 + STATE["next_id"], "from_user_id": "u1", "from_name": "Ann Member",
                           "audience": "admins", "body": given["body"], "at": int(time.time()), "read": True}
                STATE["next_id"] += 1
                STATE["messages"].append(message)
                return self.send_json(200, message)
            if method == "POST" and route == "/messages/read":
                for m in STATE["messages"]:
                    if m["id"] in given["ids"]:
                        m["read"] = True
                return self.send_json(200, {"ok": True})
            if method == "PUT" and route == "/presence":
                return self.send_json(200, {"ok": True})
        self.send_json(404, {"message": "not found: " + route})

    def device_call(self, machine, body):
        with LOCK:
            CALLS.setdefault(machine, []).append(body.decode("utf-8", "replace"))
        if self.headers.get("Authorization") != "Bearer " + TOKEN or self.headers.get(
                "Content-Type") != "application/json":
            return self.reply(401, b'{"message":"session expired"}')
        with LOCK:
            offline = machine in STATE.get("offline_machines", ())
        if offline:
            return self.reply(503, b'{"message":"the computer is offline"}')
        if machine.startswith("redirect"):
            self.send_response(302)
            self.send_header("Location", "/api/v1/remote/elsewhere/call")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        for prefix, status, ctype, canned in MODES:
            if machine.startswith(prefix):
                return self.reply(status, canned, ctype)
        host = relay_host(machine)
        if host is not None:
            return relay_device_call(self, host, body)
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


# ---- The relay: remote-access hosts connected over WebSocket (python3-websockets, sans-I/O, on
# the socket http.server accepted). One thread per host does all of its socket's I/O (an SSL
# socket is not shared between threads); callers queue frames and wait for replies by id.

RELAY = {"hosts": {}, "opened": 0}


class RelayHost:
    def __init__(self, handler, conn):
        self.handler, self.conn, self.sock = handler, conn, handler.connection
        self.hello, self.outgoing, self.waiting, self.next_id = None, [], {}, 0
        self.lock = threading.Lock()
        self.wake_r, self.wake_w = socket.socketpair()
        self.closed = False

    def queue(self, fn):
        with self.lock:
            self.outgoing.append(fn)
        self.wake_w.send(b"x")

    def call_all(self, calls, limit=60):
        events = []
        with self.lock:
            ids = []
            for c in calls:
                self.next_id += 1
                ids.append(self.next_id)
                self.waiting[self.next_id] = [threading.Event(), None]
        for i, c in zip(ids, calls):
            text = json.dumps(dict({"type": "call"}, **c, id=i))
            self.queue(lambda t=text: self.conn.send_text(t.encode()))
        out = []
        for i in ids:
            slot = self.waiting[i]
            if not slot[0].wait(limit):
                out.append({"id": i, "timeout": True})
            else:
                out.append(slot[1])
            with self.lock:
                self.waiting.pop(i, None)
        return out

    def answered(self, reply_id, value):
        with self.lock:
            slot = self.waiting.get(reply_id)
        if slot is not None:
            slot[1] = value
            slot[0].set()

    def frame(self, f):
        from websockets.frames import Opcode
        if f.opcode == Opcode.TEXT:
            try:
                message = json.loads(f.data.decode())
            except ValueError:
                return
            if not isinstance(message, dict):
                return
            if message.get("type") == "hello" and self.hello is None:
                self.hello = message
                with LOCK:
                    RELAY["hosts"][str(message.get("machine"))] = self
            elif message.get("type") == "reply" and isinstance(message.get("id"), int):
                self.answered(message["id"], message)
            elif message.get("type") == "pong":
                with LOCK:
                    RELAY.setdefault("pongs", 0)
                    RELAY["pongs"] += 1
        elif f.opcode == Opcode.BINARY and len(f.data) >= 8:
            reply_id = int.from_bytes(f.data[:8], "big")
            self.answered(reply_id, {"id": reply_id, "bytes": f.data[8:]})

    def flush(self):
        with self.lock:
            todo, self.outgoing = self.outgoing, []
        for fn in todo:
            fn()
        for chunk in self.conn.data_to_send():
            if chunk:
                self.sock.sendall(chunk)
            else:
                self.closed = True

    def run(self):
        import select
        self.flush()
        try:
            while not self.closed:
                pending = getattr(self.sock, "pending", lambda: 0)()
                if not pending:
                    ready, _, _ = select.select([self.sock, self.wake_r], [], [], 60)
                    if self.wake_r in ready:
                        self.wake_r.recv(4096)
                    if self.sock not in ready:
                        self.flush()
                        continue
                data = self.sock.recv(1 << 20)
                if not data:
                    self.conn.receive_eof()
                else:
                    self.conn.receive_data(data)
                for f in self.conn.events_received():
                    self.frame(f)
                self.flush()
                if not data:
                    break
        except (OSError, ValueError):
            pass
        finally:
            self.closed = True
            with LOCK:
                if self.hello is not None and RELAY["hosts"].get(str(self.hello.get("machine"))) is self:
                    del RELAY["hosts"][str(self.hello.get("machine"))]
            with self.lock:
                for slot in self.waiting.values():
                    slot[0].set()
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def relay_host(machine):
    with LOCK:
        return RELAY["hosts"].get(machine)


def relay_accept(handler, path):
    from websockets.datastructures import Headers
    from websockets.http11 import Request
    from websockets.server import ServerConnection
    query = urllib.parse.parse_qs(path.partition("?")[2])
    with LOCK:
        refuse = STATE.get("relay_status")
        valid = STATE["token_valid"] and query.get("token") == [TOKEN]
    if refuse or not valid:
        handler.close_connection = True
        return handler.send_json(refuse or 401, {"message": "remote access refused"})
    conn = ServerConnection(max_size=None)
    response = conn.accept(Request(path, Headers(list(handler.headers.items()))))
    conn.send_response(response)
    handler.close_connection = True
    host = RelayHost(handler, conn)
    if response.status_code != 101:
        return host.flush()
    # The request was read by http.server: start the parser again, now at the frames.
    conn.parser = conn.parse()
    next(conn.parser)
    with LOCK:
        RELAY["opened"] += 1
    host.run()


def relay_control(handler, method, what, body):
    if what in ("", "/") and method == "GET":
        with LOCK:
            hosts = {m: h.hello for m, h in RELAY["hosts"].items()}
            return handler.send_json(200, {"hosts": hosts, "opened": RELAY["opened"],
                                           "pongs": RELAY.get("pongs", 0)})
    parts = what.strip("/").split("/")
    host = relay_host(parts[0]) if len(parts) == 2 else None
    if host is None:
        return handler.send_json(404, {"message": "no such host"})
    given = json.loads(body) if body else None
    if parts[1] == "calls":
        replies = host.call_all(given)
        for r in replies:
            if r is not None and "bytes" in r:
                r["binary"] = base64.b64encode(r.pop("bytes")).decode()
        return handler.send_json(200, replies)
    if parts[1] == "send":
        if "text" in given:
            host.queue(lambda: host.conn.send_text(given["text"].encode()))
        else:
            host.queue(lambda: host.conn.send_binary(b"z" * given["binary_size"]))
        return handler.send_json(200, None)
    if parts[1] == "close":
        host.queue(lambda: host.sock.shutdown(socket.SHUT_RDWR))
        return handler.send_json(200, None)
    handler.send_json(404, {"message": "no such control"})


def relay_device_call(handler, host, body):
    try:
        call = json.loads(body)
    except ValueError:
        return handler.reply(400, b'{"message":"the body is not JSON"}')
    reply = host.call_all([call])[0]
    if reply is None or reply.get("timeout"):
        return handler.reply(504, b'{"message":"the computer did not answer"}')
    if "bytes" in reply:
        return handler.reply(200, reply["bytes"], "application/octet-stream")
    if "error" in reply:
        status = {"not_found": 404, "permission": 403}.get(reply["error"].get("kind"), 400)
        return handler.reply(status, json.dumps({"message": reply["error"].get("message")}).encode())
    handler.reply(200, json.dumps(reply.get("result")).encode())


# ---- The live link: the server's notices to signed-in programs (GET /api/v1/live?token=<token>),
# on the relay's socket loop. Not recorded in /_fake/requests; the links and their count live in
# STATE, so a reset forgets them.
#   GET  /_fake/live        {"open": n, "opened": total}
#   POST /_fake/live/send   {"text": t}: one text frame to every open link
#   POST /_fake/live/drop   closes every open link's socket without a close frame
#   state "live_status": the status that refuses the upgrade (e.g. 503)

class LiveLink(RelayHost):
    def frame(self, f):
        pass  # the program sends nothing on the link

    def run(self):
        try:
            super().run()
        finally:
            with LOCK:
                if self in STATE.get("live_links", []):
                    STATE["live_links"].remove(self)


def live_route(handler, method, path, body):
    if path.startswith("/_fake/live"):
        what = path[len("/_fake/live"):].strip("/")
        with LOCK:
            links = list(STATE.get("live_links", []))
            if what == "" and method == "GET":
                return handler.send_json(200, {"open": len(links), "opened": STATE.get("live_opened", 0)})
        if what == "send":
            text = json.loads(body)["text"].encode()
            for link in links:
                link.queue(lambda link=link: link.conn.send_text(text))
            return handler.send_json(200, None)
        if what == "drop":
            for link in links:
                link.queue(lambda link=link: link.sock.shutdown(socket.SHUT_RDWR))
            return handler.send_json(200, None)
        return handler.send_json(404, {"message": "no such control"})
    from websockets.datastructures import Headers
    from websockets.http11 import Request
    from websockets.server import ServerConnection
    query = urllib.parse.parse_qs(path.partition("?")[2])
    with LOCK:
        refuse = STATE.get("live_status")
        valid = STATE["token_valid"] and query.get("token") == [TOKEN]
    if refuse or not valid:
        handler.close_connection = True
        return handler.send_json(refuse or 401, {"message": "live link refused"})
    conn = ServerConnection(max_size=None)
    response = conn.accept(Request(path, Headers(list(handler.headers.items()))))
    conn.send_response(response)
    handler.close_connection = True
    link = LiveLink(handler, conn)
    if response.status_code != 101:
        return link.flush()
    # The request was read by http.server: start the parser again, now at the frames.
    conn.parser = conn.parse()
    next(conn.parser)
    with LOCK:
        STATE.setdefault("live_links", []).append(link)
        STATE["live_opened"] = STATE.get("live_opened", 0) + 1
    link.run()


ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
if CERT:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
