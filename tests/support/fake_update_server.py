#!/usr/bin/python3
"""A fake of the vendor's update server (manifests and packages) over HTTPS, for the updater tests.

/usr/bin/python3 fake_update_server.py --tls DIR
listens on 127.0.0.1, port 0, with a server certificate for "localhost" and 127.0.0.1 from a
test CA made in DIR, and writes one JSON line {"port": N, "ca": PATH} to stdout. It then reads
one JSON command per line from stdin and answers each with one JSON line; it ends when stdin
closes.

Commands:
  {"cmd": "route", "path": "/x.json", "answers": [answer, ...]}  used in turn, the last repeats
  {"cmd": "requests"}   every request so far: {"path", "headers"}
  {"cmd": "reset"}      forget routes and requests
An answer: {"status": 200, "headers": [[name, value]], "body": "text" or "body_file": PATH,
            "chunked": false (true: no Content-Length, chunks of 65536 bytes),
            "redirect": "https://...", "hang": false,
            "trickle": {"size": N, "piece": P, "every_ms": M}: N bytes "x" (with Content-Length),
            P at a time, M ms apart, until done or the client is gone}
Requests to other paths get 404.
"""

import argparse
import asyncio
import json
import logging

from aiohttp import web

import fake_stream
from command_channel import answer_commands


class State:
    def __init__(self):
        self.routes = {}
        self.requests = []


async def until_client_gone(request):
    while request.transport is not None and not request.transport.is_closing():
        await asyncio.sleep(0.01)


async def trickle(request, spec):
    resp = web.StreamResponse(status=200)
    resp.content_length = spec["size"]
    await resp.prepare(request)
    left = spec["size"]
    while left > 0 and request.transport is not None and not request.transport.is_closing():
        n = min(left, spec["piece"])
        await resp.write(b"x" * n)
        left -= n
        await asyncio.sleep(spec["every_ms"] / 1000)
    return resp


def handler(state):
    async def handle(request):
        state.requests.append({"path": request.path,
                               "headers": [[k, v] for k, v in request.headers.items()]})
        answers = state.routes.get(request.path)
        if not answers:
            return web.Response(status=404, text="not found")
        spec = answers.pop(0) if len(answers) > 1 else answers[0]
        if spec.get("hang"):
            await until_client_gone(request)
            return web.Response(status=500)
        if "trickle" in spec:
            return await trickle(request, spec["trickle"])
        if "body_file" in spec:
            with open(spec["body_file"], "rb") as f:
                body = f.read()
        else:
            body = spec.get("body", "").encode()
        resp = web.StreamResponse(status=spec.get("status", 200))
        for name, value in spec.get("headers", []):
            resp.headers.add(name, value)
        if spec.get("redirect"):
            resp.headers["Location"] = spec["redirect"]
        if spec.get("chunked"):
            resp.enable_chunked_encoding()
        else:
            resp.content_length = len(body)
        await resp.prepare(request)
        for start in range(0, len(body), 65536):
            await resp.write(body[start:start + 65536])
        await resp.write_eof()
        return resp

    return handle


def command(state, cmd):
    name = cmd.get("cmd")
    if name == "route":
        state.routes[cmd["path"]] = list(cmd["answers"])
    elif name == "requests":
        return {"ok": True, "requests": state.requests}
    elif name == "reset":
        state.routes.clear()
        state.requests.clear()
    else:
        return {"ok": False, "error": "unknown command"}
    return {"ok": True}


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", metavar="DIR", required=True)
    args = parser.parse_args()
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    logging.getLogger("aiohttp.server").setLevel(logging.CRITICAL)

    ca, tls = fake_stream.make_server_tls(args.tls, ["localhost", "127.0.0.1"])

    state = State()
    app = web.Application()
    app.router.add_route("*", "/{tail:.*}", handler(state))
    runner = web.AppRunner(app, access_log=None, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=tls)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(json.dumps({"port": port, "ca": ca}), flush=True)

    await answer_commands(lambda cmd: command(state, cmd))
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
