#!/ usr / bin / env python3
"""Our stand-in for the AI providers, for the assistant tests: both wire formats (messages at
/v1/messages, chat completions at /chat/completions, model lists at /models and /v1/models).

Every address begins with /s/<scenario>: a test picks a scenario name of its own and scripts it in
<dir>/<scenario>/replies.json, a JSON array of replies taken in turn (the last one repeats):
  {
  "status" : 200, "headers" : {"Retry-After" : "7"}, "json" : {
    ...
  }
}
a JSON body
  {"status": 500, "body": "plain text"}                            a body as it is
  {"delay": 3}                                                     wait before the head goes out
  {"truncate": true, ...}                                          announce more than is sent, close 1 s later
A scenario without a script gets the default answer of the path's format. Each request is recorded
before it is answered, as one JSON line in <dir>/<scenario>/requests.jsonl: method, path (with the
query, after the scenario), headers (names in lower case) and the body text.

usage: fake_ai_provider.py PORT DIR [TLS_PORT CERT KEY]
"""
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, DIR = int(sys.argv[1]), sys.argv[2]
TLS = sys.argv[3:6] if len(sys.argv) >= 6 else None
LOCK = threading.Lock()
TURNS = {}

DEFAULTS = {
    "/v1/messages": {"json": {"id": "msg_1", "type": "message", "role": "assistant", "model": "fake-claude-1",
                              "stop_reason": "end_turn",
                              "content": [{"type": "text", "text": " connected "}]}},
    "/chat/completions": {"json": {"id": "c1", "model": "fake-gpt-1",
                                   "choices": [{"index": 0, "finish_reason": "stop",
                                                "message": {"role": "assistant", "content": "connected"}}]}},
    "/models": {"json": {"object": "list",
                         "data": [{"id": "zeta-large"}, {"id": "alpha-small"}, {"id": "mid-7b"}]}},
    "/v1/models": {"json": {"data": [{"id": "claude-b", "type": "model"}, {"id": "claude-a", "type": "model"}],
                            "has_more": True, "first_id": "claude-b", "last_id": "claude-a"}},
}


def reply_for(scenario, rest):
    path = rest.split("?", 1)[0]
    script = os.path.join(DIR, scenario, "replies.json")
    if os.path.exists(script):
        with open(script) as f:
            replies = json.load(f)
        with LOCK:
            turn = TURNS.get(scenario, 0)
            TURNS[scenario] = turn + 1
        return replies[min(turn, len(replies) - 1)]
    return DEFAULTS.get(path, {"status": 404, "json": {"error": {"message": "no such path " + path}}})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        parts = self.path.split("/", 3)
        if len(parts) < 4 or parts[1] != "s" or not parts[2] or "." in parts[2]:
            self.send_error(400)
            return
        scenario, rest = parts[2], "/" + parts[3]
        os.makedirs(os.path.join(DIR, scenario), exist_ok=True)
        record = {"method": self.command, "path": rest,
                  "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body}
        with LOCK, open(os.path.join(DIR, scenario, "requests.jsonl"), "a") as f:
            f.write(json.dumps(record) + "\n")
        reply = reply_for(scenario, rest)
        if reply.get("delay"):
            time.sleep(reply["delay"])
        if "json" in reply:
            data, kind = json.dumps(reply["json"]).encode(), "application/json"
        else:
            data, kind = reply.get("body", "").encode(), reply.get("type", "text/plain")
        self.send_response(reply.get("status", 200))
        self.send_header("Content-Type", kind)
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data) * 2 if reply.get("truncate") else len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if reply.get("truncate"):
            # The head and the part are read well before the connection closes, so the client
            # meets the cut while reading the body, not while waiting for the head.
            time.sleep(1)
            self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any


def serve(server):
    server.daemon_threads = True
    server.serve_forever()


plain = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
threads = [threading.Thread(target=serve, args=(plain,), daemon=True)]
if TLS:
    secure = ThreadingHTTPServer(("127.0.0.1", int(TLS[0])), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(TLS[1], TLS[2])
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    threads.append(threading.Thread(target=serve, args=(secure,), daemon=True))
for t in threads:
    t.start()
for t in threads:
    t.join()
