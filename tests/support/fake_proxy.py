#!/usr/bin/python3
"""A plain-HTTP forward proxy that answers every request itself, for the tests of the proxy
settings.

/usr/bin/python3 fake_proxy.py NAME
listens on 127.0.0.1, port 0, and writes one JSON line {"port": N} to stdout. Every request it
receives is answered 200 with the JSON body {"proxy": NAME, "target": <the request target>}, and
recorded. It then reads one JSON command per line from stdin and answers each with one JSON line:
  {"cmd": "requests"}   {"requests": [request lines, oldest first]}
It ends when stdin closes.
"""

import asyncio
import json
import sys

from command_channel import answer_commands


async def main():
    name = sys.argv[1]
    seen = []

    async def serve(reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            writer.close()
            return
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        seen.append(line)
        parts = line.split(" ")
        body = json.dumps({"proxy": name, "target": parts[1] if len(parts) > 1 else ""}).encode()
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        await writer.drain()
        writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(json.dumps({"port": server.sockets[0].getsockname()[1]}), flush=True)

    def answer(cmd):
        if cmd.get("cmd") == "requests":
            return {"requests": seen}
        return {"error": "unknown command"}

    await answer_commands(answer)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
