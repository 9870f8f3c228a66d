#!/usr/bin/python3
"""A fake exchange for the tests: scriptable HTTP answers and a log of every request.

Started by tests/support/fake_exchange.cpp with /usr/bin/python3 (Debian's aiohttp). It listens on
127.0.0.1 with ports chosen by the OS and prints one JSON line on stdout once it is ready:
    {"port": <http>, "silent_port": <tcp>}
"silent_port" accepts connections and never answers a byte. The server stops on SIGTERM or when
its standard input closes (the test process went away).

Control endpoints (never recorded):
    POST /__fake/script    {"method": "GET" or "*", "path": "/api/v2/...", "responses": [answer...]}
                           answers are used in turn; the last one repeats
    GET  /__fake/requests  the recorded requests, oldest first
    POST /__fake/reset     forget scripts, recorded requests and released holds
    POST /__fake/release   {"name": "<hold>"}: answers held under that name go on, now and later

An answer: {"status": 200, "headers": [[name, value], ...], "body_b64": "...",
            "set_cookies": ["a=b; Path=/"], "delay_ms": 0, "body_delay_ms": 0,
            "cut_after": <bytes>, "hang": false, "drop": false, "reset": false,
            "raw_b64": "...", "close_after_ms": <ms>, "redirect": "<location>", "echo": false,
            "hold": "<name>"}
"drop" closes the connection after reading the request, "reset" resets it (RST) instead;
"raw_b64" writes these bytes in place of an HTTP response and closes; "close_after_ms" closes
the kept-alive connection that long after the answer, as a server's idle time-out would.
"echo" answers {"query": <the raw query text>} as JSON instead of "body_b64", so concurrent
callers can tell their answers apart.
"hold" keeps the request (already recorded) waiting until the test releases that name, then
answers as the rest of the answer says: a test orders events by what it sees, not by delays.
"headers" are sent as given. aiohttp's own Content-Type, Date and Server headers are left out
unless "omit_default_headers" is false.
"""

import argparse
import asyncio
import base64
import json
import logging
import signal
import socket
import ssl
import struct
import sys
from typing import Optional

from aiohttp import web

import fake_stream

CONTROL = "/__fake"
API_PREFIX = "/api/v2"
NOT_SCRIPTED = {
    "status": 404,
    "headers": [["Content-Type", "application/json"]],
    "body_b64": base64.b64encode(b'{"errors":["fake.not_scripted"]}').decode(),
}


class State:
    def __init__(self) -> None:
        self.stream = fake_stream.StreamState()  # the private stream at its own path
        self.scripts: dict = {}  # (method, path) -> list of answers
        self.requests: list = []
        self.holds: dict = {}  # name -> asyncio.Event, set once released

    def hold(self, name: str) -> asyncio.Event:
        return self.holds.setdefault(name, asyncio.Event())

    def next_answer(self, method: str, path: str) -> dict:
        for key in ((method, path), ("*", path)):
            queue = self.scripts.get(key)
            if queue:
                return queue.pop(0) if len(queue) > 1 else queue[0]
        return NOT_SCRIPTED


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


async def record(state: State, request: web.Request) -> None:
    body = await request.read()
    path, sep, query = request.raw_path.partition("?")
    state.requests.append({
        "method": request.method,
        "path": path,
        "has_query": sep == "?",
        "query": query,
        "headers": [[k.decode("latin-1"), v.decode("latin-1")] for k, v in request.raw_headers],
        "cookies": dict(request.cookies),
        "body_b64": b64(body),
    })


class ExactResponse(web.StreamResponse):
    """A response that can leave out aiohttp's default headers."""

    def __init__(self, omit: set, **kwargs) -> None:
        super().__init__(**kwargs)
        self._omit = omit

    async def _prepare_headers(self) -> None:
        await super()._prepare_headers()
        for name in self._omit:
            self.headers.popall(name, None)


async def answer(request: web.Request) -> web.StreamResponse:
    state: State = request.app["state"]
    await record(state, request)
    spec = state.next_answer(request.method, request.path)

    if spec.get("hold"):
        await state.hold(spec["hold"]).wait()
    if spec.get("drop"):
        # Accepted, read, and closed without a response.
        request.transport.close()
        raise asyncio.CancelledError()
    if spec.get("reset"):
        # Accepted, read, and reset: no linger, so the close sends RST.
        sock = request.transport.get_extra_info("socket")
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        request.transport.abort()
        raise asyncio.CancelledError()
    if "raw_b64" in spec:
        # Bytes that need not be HTTP at all, then the end of the connection.
        request.transport.write(base64.b64decode(spec["raw_b64"]))
        request.transport.close()
        raise asyncio.CancelledError()
    if spec.get("hang"):
        # Accepted and never answered; ends when the client gives up.
        await asyncio.sleep(3600)
    if spec.get("delay_ms"):
        await asyncio.sleep(spec["delay_ms"] / 1000)

    headers = [(n, v) for n, v in spec.get("headers", [])]
    if spec.get("redirect"):
        headers.append(("Location", spec["redirect"]))
    for cookie in spec.get("set_cookies", []):
        headers.append(("Set-Cookie", cookie))
    body = base64.b64decode(spec.get("body_b64", ""))
    if spec.get("echo"):
        body = json.dumps({"query": request.raw_path.partition("?")[2]}).encode()
        headers.append(("Content-Type", "application/json"))
    named = {n.lower() for n, _ in headers}
    omit = set()
    if spec.get("omit_default_headers", True):
        omit = {h for h in ("Content-Type", "Date", "Server") if h.lower() not in named}

    resp = ExactResponse(omit, status=spec.get("status", 200))
    for name, value in headers:
        resp.headers.add(name, value)
    resp.content_length = len(body)
    await resp.prepare(request)

    if spec.get("body_delay_ms"):
        await asyncio.sleep(spec["body_delay_ms"] / 1000)
    cut = spec.get("cut_after")
    if cut is not None:
        await resp.write(body[:cut])
        # The promised length never arrives: the connection just ends.
        request.transport.close()
        raise asyncio.CancelledError()
    if request.method != "HEAD":
        await resp.write(body)
    await resp.write_eof()
    if spec.get("close_after_ms"):
        transport = request.transport
        asyncio.get_running_loop().call_later(spec["close_after_ms"] / 1000, transport.close)
    return resp


async def control_script(request: web.Request) -> web.Response:
    state: State = request.app["state"]
    spec = await request.json()
    responses = spec["responses"]
    if not responses:
        raise web.HTTPBadRequest(text="responses must not be empty")
    state.scripts[(spec.get("method", "*").upper(), spec["path"])] = list(responses)
    return web.json_response({"ok": True})


async def control_requests(request: web.Request) -> web.Response:
    return web.json_response(request.app["state"].requests)


async def control_release(request: web.Request) -> web.Response:
    state: State = request.app["state"]
    state.hold((await request.json())["name"]).set()
    return web.json_response({"ok": True})


async def control_reset(request: web.Request) -> web.Response:
    state: State = request.app["state"]
    state.scripts.clear()
    state.requests.clear()
    for held in state.holds.values():
        held.set()  # nothing stays stuck behind a forgotten hold
    state.holds.clear()
    state.stream.__init__()
    return web.json_response({"ok": True})


async def control_stream(request: web.Request) -> web.Response:
    state: State = request.app["state"]
    return web.json_response(await fake_stream.handle_command(state.stream, await request.json()))


def build_app(state: State) -> web.Application:
    """Every route of the fake in one place."""
    app = web.Application(client_max_size=64 * 1024 * 1024)
    app["state"] = state
    app.router.add_post(CONTROL + "/script", control_script)
    app.router.add_get(CONTROL + "/requests", control_requests)
    app.router.add_post(CONTROL + "/reset", control_reset)
    app.router.add_post(CONTROL + "/release", control_release)
    app.router.add_post(CONTROL + "/stream", control_stream)
    # Routes with a behaviour of their own go here, before the catch-all.
    fake_stream.add_stream_routes(app, state.stream)
    app.router.add_route("*", "/{tail:.*}", answer)
    return app


async def start_http(state: State, host: str = "127.0.0.1", port: int = 0,
                     ssl_context: Optional[ssl.SSLContext] = None):
    """Starts the HTTP (or, with a context, HTTPS) server; answers the runner and the port."""
    runner = web.AppRunner(build_app(state), access_log=None, handle_signals=False)
    await runner.setup()
    # Room for bursts of several hundred connections at once.
    site = web.TCPSite(runner, host, port, ssl_context=ssl_context, reuse_address=True,
                       backlog=1024)
    await site.start()
    bound = site._server.sockets[0].getsockname()[1]
    return runner, bound


async def start_silent(host: str = "127.0.0.1"):
    """A TCP port that accepts and reads but never answers."""

    async def swallow(reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
        try:
            while await reader.read(65536):
                pass
        finally:
            writer.close()

    server = await asyncio.start_server(swallow, host, 0)
    return server, server.sockets[0].getsockname()[1]


async def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--cert", help="server certificate chain (PEM) for TLS")
    parser.add_argument("--key", help="its private key (PEM)")
    args = parser.parse_args()
    # Tests send garbage on purpose (a TLS hello to the plain port); keep stderr quiet.
    logging.getLogger("aiohttp.server").setLevel(logging.CRITICAL)

    ssl_context = None
    if args.cert:
        ssl_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ssl_context.load_cert_chain(args.cert, args.key)

    state = State()
    runner, port = await start_http(state, args.host, 0, ssl_context)
    silent, silent_port = await start_silent(args.host)
    print(json.dumps({"port": port, "silent_port": silent_port}), flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)

    def on_stdin() -> None:
        if not sys.stdin.buffer.read1(1):
            stop.set()

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    await stop.wait()
    silent.close()
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
