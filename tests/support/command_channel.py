"""The command channel of the Python fakes: one JSON command per line on stdin, one JSON answer
per line on stdout."""

import asyncio
import inspect
import json
import sys


async def answer_commands(answer):
    """Answers each command with answer(command), a dict or an awaitable of one, until stdin
    closes."""
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while line := await reader.readline():
        reply = answer(json.loads(line))
        if inspect.isawaitable(reply):
            reply = await reply
        print(json.dumps(reply), flush=True)
