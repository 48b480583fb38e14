#!/usr/bin/python3
"""A WebSocket server for the client's tests (python3-websockets), on 127.0.0.1.

Paths: /echo answers each message as it came (text as text, binary as binary); /close closes at
once with 4000 "bye"; /big sends one binary message of the size in its query (?n=BYTES);
/late waits 1.5 s, pinging every 0.2 s (a client that does not answer is dropped), then sends "late";
/refuse answers the upgrade with 403; /headers sends the request's User-Agent.

usage: ws_test_server.py PORT [CERT KEY]
"""
import asyncio
import http
import ssl
import sys
import urllib.parse

import websockets

PORT = int(sys.argv[1])
CERT = sys.argv[2] if len(sys.argv) > 3 else None
KEY = sys.argv[3] if len(sys.argv) > 3 else None


async def refuse(path, headers):
    if path.startswith("/refuse"):
        return http.HTTPStatus.FORBIDDEN, [], b"no\n"
    return None


async def handler(ws, path):
    route, _, query = path.partition("?")
    if route == "/echo":
        async for message in ws:
            await ws.send(message)
    elif route == "/close":
        await ws.close(4000, "bye")
    elif route == "/big":
        n = int(urllib.parse.parse_qs(query)["n"][0])
        await ws.send(b"x" * n)
        await ws.wait_closed()
    elif route == "/late":
        for _ in range(8):
            await asyncio.sleep(0.2)
            waiter = await ws.ping()
            await asyncio.wait_for(waiter, 1.0)
        await ws.send("late")
        await ws.wait_closed()
    elif route == "/headers":
        await ws.send(ws.request_headers.get("User-Agent", ""))
        await ws.wait_closed()


async def main():
    context = None
    if CERT:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERT, KEY)
    async with websockets.serve(handler, "127.0.0.1", PORT, ssl=context, process_request=refuse,
                                max_size=None, ping_interval=None):
        await asyncio.Future()


asyncio.run(main())
