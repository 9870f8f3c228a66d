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

    loop = asyncio.get_running_loop()
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    while True:
        line = await stdin.readline()
        if not line:
            break
        cmd = json.loads(line)
        if cmd.get("cmd") == "requests":
            answer = {"requests": seen}
        else:
            answer = {"error": "unknown command"}
        print(json.dumps(answer), flush=True)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
