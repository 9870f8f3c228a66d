#!/usr/bin/python3
"""A fake of the exchange's private WebSocket stream, for the tests of the stream task.

The routes can be mounted into another aiohttp application with add_stream_routes(app, state);
handle_command(state, command) runs one control command on that state.

Standalone: /usr/bin/python3 fake_stream.py [--tls DIR] [--cert-name NAME ...]
listens on 127.0.0.1, port 0, and writes one JSON line {"port": N, "ca": PATH-or-null} to
stdout. It then reads one JSON command per line from stdin and answers each with one JSON line.
It ends when stdin closes.

A connection follows a plan, taken from the queue (push_plan) or else the default plan:
  {"mode": "accept", "actions": [...]}   upgrade, run the actions, then read until closed
                                         ("answer_close": false: a Close frame goes unanswered;
                                         "read": false: nothing is read after the upgrade)
  {"mode": "refuse", "status": 403}      answer without upgrading
  {"mode": "stall"}                      never answer the upgrade request
Actions: {"text": s}, {"binary": s}, {"ping": s}, {"pong": s}, {"close": code},
{"drop": true} (cut the TCP connection without a Close frame), {"raw": hex} (bytes written as
they are, e.g. a malformed frame), {"sleep_ms": n}, {"repeat": {"text": s, "every_ms": n}} (s
every n ms until the connection ends; "{index}" in s becomes the connection's index),
{"ping_flood": true} (125-byte pings as fast as the connection takes them, until it ends).
"""

import argparse
import asyncio
import json
import logging
import os
import ssl
import subprocess

from aiohttp import WSMsgType, web

from command_channel import answer_commands

STREAM_PATH = "/api/v2/ranger/private/"


class StreamState:
    def __init__(self):
        self.expected_cookie = None  # None: any Cookie header, or none
        self.plans = []
        self.default_plan = {"mode": "accept", "actions": []}
        self.connections = []  # one record per request to the stream path
        self.sockets = {}  # index -> (WebSocketResponse, request) while open
        self.changed = asyncio.Condition()

    async def notify(self):
        async with self.changed:
            self.changed.notify_all()

    async def wait_for(self, predicate, timeout_ms):
        try:
            async with self.changed:
                await asyncio.wait_for(self.changed.wait_for(predicate), timeout_ms / 1000)
            return True
        except asyncio.TimeoutError:
            return False

    def connection(self, index):
        if not self.connections:
            return None
        if index < 0:
            index += len(self.connections)
        return self.connections[index] if 0 <= index < len(self.connections) else None


async def run_actions(state, ws, request, record, actions):
    for action in actions:
        if "text" in action:
            await ws.send_str(action["text"])
        elif "binary" in action:
            await ws.send_bytes(action["binary"].encode())
        elif "ping" in action:
            await ws.ping(action["ping"].encode())
        elif "pong" in action:
            await ws.pong(action["pong"].encode())
        elif "close" in action:
            await ws.close(code=action["close"] or 1000)
            return
        elif "drop" in action:
            request.transport.abort()
            return
        elif "raw" in action:  # bytes in hex, written as they are
            request.transport.write(bytes.fromhex(action["raw"]))
        elif "sleep_ms" in action:
            await asyncio.sleep(action["sleep_ms"] / 1000)
        elif "repeat" in action:
            text = action["repeat"]["text"].replace("{index}", str(record["index"]))
            try:
                while not ws.closed and not request.transport.is_closing():
                    await ws.send_str(text)
                    await asyncio.sleep(action["repeat"]["every_ms"] / 1000)
            except (ConnectionError, RuntimeError):
                pass  # the client went away between two messages
            return
        elif "ping_flood" in action:
            frames = (bytes([0x89, 125]) + b"p" * 125) * 256
            transport = request.transport
            while transport is not None and not transport.is_closing():
                # Queued only while little waits: a client that reads nothing backs it up.
                if transport.get_write_buffer_size() < 256 * 1024:
                    transport.write(frames)
                    await asyncio.sleep(0)
                else:
                    await asyncio.sleep(0.002)
            return


async def until_client_gone(request):
    # This aiohttp does not cancel a handler when its client goes away: watch for it.
    while request.transport is not None and not request.transport.is_closing():
        await asyncio.sleep(0.01)


async def read_frames(state, ws, request, record, answer_close):
    while True:
        msg = await ws.receive()
        if msg.type == WSMsgType.TEXT:
            record["received"].append({"type": "text", "data": msg.data})
        elif msg.type == WSMsgType.BINARY:
            record["received"].append({"type": "binary", "data": msg.data.decode("latin-1")})
        elif msg.type == WSMsgType.PING:
            record["received"].append({"type": "ping", "data": msg.data.decode("latin-1")})
        elif msg.type == WSMsgType.PONG:
            record["received"].append({"type": "pong", "data": msg.data.decode("latin-1")})
        elif msg.type == WSMsgType.CLOSE:
            # aiohttp reports a Close frame without status code as code 0.
            record["received"].append({"type": "close", "code": msg.data or None})
            await state.notify()
            if not answer_close:
                await until_client_gone(request)
            return
        else:  # CLOSING, CLOSED, ERROR
            return
        await state.notify()


def stream_handler(state):
    async def handle(request):
        record = {
            "index": len(state.connections),
            "path": request.path,
            "query": [[k, v] for k, v in request.query.items()],
            "headers": [[k, v] for k, v in request.headers.items()],
            "outcome": "pending",
            "received": [],
            "ended": False,
        }
        state.connections.append(record)
        plan = state.plans.pop(0) if state.plans else state.default_plan
        try:
            await state.notify()
            if state.expected_cookie is not None and request.headers.get("Cookie") != state.expected_cookie:
                record["outcome"] = "cookie_refused"
                return web.Response(status=401, text="no session")
            mode = plan.get("mode", "accept")
            if mode == "refuse":
                record["outcome"] = "refused"
                return web.Response(status=plan.get("status", 403), text="refused")
            if mode == "stall":
                record["outcome"] = "stalled"
                await state.notify()
                await until_client_gone(request)
                return web.Response(status=500)

            answer_close = plan.get("answer_close", True)
            ws = web.WebSocketResponse(autoping=False, autoclose=answer_close, max_msg_size=0)
            await ws.prepare(request)
            record["outcome"] = "open"
            state.sockets[record["index"]] = (ws, request)
            await state.notify()
            if plan.get("read", True):
                reader = asyncio.ensure_future(read_frames(state, ws, request, record, answer_close))
            else:
                # The receive window fills, and then the client's send buffer. Paused through
                # the protocol, whose flow control would otherwise resume it.
                request.protocol.pause_reading()
                reader = asyncio.ensure_future(until_client_gone(request))
            await run_actions(state, ws, request, record, plan.get("actions", []))
            await reader
            return ws
        finally:
            state.sockets.pop(record["index"], None)
            record["ended"] = True
            await state.notify()

    return handle


def add_stream_routes(app, state):
    app.router.add_get(STREAM_PATH, stream_handler(state))


async def handle_command(state, cmd):
    """One control command; answers a JSON-able dict."""
    name = cmd.get("cmd")
    timeout_ms = cmd.get("timeout_ms", 10000)
    if name == "set_cookie":
        state.expected_cookie = cmd.get("cookie")
    elif name == "push_plan":
        state.plans.append(cmd["plan"])
    elif name == "set_default_plan":
        state.default_plan = cmd["plan"]
    elif name == "connections":
        return {"ok": True, "connections": state.connections}
    elif name == "wait_connections":
        ok = await state.wait_for(lambda: len(state.connections) >= cmd["count"], timeout_ms)
        return {"ok": ok, "count": len(state.connections)}
    elif name == "wait_open":
        ok = await state.wait_for(lambda: (c := state.connection(cmd["conn"])) is not None
                                  and c["outcome"] == "open", timeout_ms)
        return {"ok": ok}
    elif name == "wait_received":
        ok = await state.wait_for(lambda: (c := state.connection(cmd["conn"])) is not None
                                  and len(c["received"]) >= cmd["count"], timeout_ms)
        c = state.connection(cmd["conn"])
        return {"ok": ok, "received": c["received"] if c else []}
    elif name == "wait_ended":
        ok = await state.wait_for(lambda: (c := state.connection(cmd["conn"])) is not None
                                  and c["ended"], timeout_ms)
        return {"ok": ok}
    elif name == "send":
        c = state.connection(cmd["conn"])
        live = state.sockets.get(c["index"]) if c else None
        if live is None:
            return {"ok": False, "error": "no open connection"}
        # The actions run beside the handler; the answer does not wait for them.
        asyncio.ensure_future(run_actions(state, live[0], live[1], c, cmd["actions"]))
    else:
        return {"ok": False, "error": "unknown command"}
    return {"ok": True}


def make_test_pki(folder, names):
    """A test CA and a server certificate for `names`, made with the openssl tool."""
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=VYX Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=" + names[0])
    alt = ",".join(("IP:" if n.replace(".", "").isdigit() or ":" in n else "DNS:") + n for n in names)
    with open(path("server.ext"), "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n" % alt)
    run("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
        "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("server.ext"))
    return path("ca.pem"), path("server.pem"), path("server.key")


def make_server_tls(folder, names):
    """The test CA's PEM file, and a server TLS context with a certificate for `names` from it."""
    ca, cert, key = make_test_pki(folder, names)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(cert, key)
    return ca, tls


class Listener:
    """The listening socket, which the tests can close and open again on the same port."""

    def __init__(self, runner, tls):
        self.runner = runner
        self.tls = tls
        self.server = None
        self.port = 0

    async def start(self):
        loop = asyncio.get_running_loop()
        self.server = await loop.create_server(self.runner.server, "127.0.0.1", self.port,
                                               ssl=self.tls, reuse_address=True)
        self.port = self.server.sockets[0].getsockname()[1]

    def stop(self):
        if self.server is not None:
            self.server.close()
            self.server = None


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", metavar="DIR", help="serve TLS with a test CA made in DIR")
    parser.add_argument("--cert-name", action="append", help="name in the server certificate")
    args = parser.parse_args()
    # Refused TLS handshakes are part of the tests; keep them off the test output.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)

    ca = None
    tls = None
    if args.tls:
        ca, tls = make_server_tls(args.tls, args.cert_name or ["localhost"])

    state = StreamState()
    app = web.Application()
    add_stream_routes(app, state)
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    listener = Listener(runner, tls)
    await listener.start()
    print(json.dumps({"port": listener.port, "ca": ca}), flush=True)

    async def answer(cmd):
        if cmd.get("cmd") == "stop_listening":
            listener.stop()
            return {"ok": True}
        if cmd.get("cmd") == "start_listening":
            await listener.start()
            return {"ok": True}
        return await handle_command(state, cmd)

    await answer_commands(answer)
    listener.stop()


if __name__ == "__main__":
    asyncio.run(main())
