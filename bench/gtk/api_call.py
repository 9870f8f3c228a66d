"""End-to-end api_call: 1,000 calls from a page through the real bridge (1 and 50 in flight) to
the fake exchange, next to the same GETs made by raw curl and to as many bare command round trips
(kv_get) through the bridge. Goal: api_call within 1.2x of raw curl plus the bare round trip.

The program and raw curl take turns on the one fake exchange: before each of the page's rounds
the page hands the turn over (it stores "bench.turn" and waits for the fake exchange to answer
that number under GO_PATH), and raw curl runs one round of each load meanwhile. The page also
times api_calls that the session gate refuses at once: the asynchronous command road without the
network. Medians over the rounds, min-max.

Usage: api_call.py <vyx_api_call_bench> <raw_curl_load>
"""

import base64
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "gui"))
from desktop import Desktop, FakeExchange  # noqa: E402

PATH = "/peatio/public/currencies"
GO_PATH = "/peatio/public/withdraw_limits"
BODY = b'{"currencies":["btc","eth","usdt"]}'
CALLS = 1000
LOADS = (1, 50)
TIMEOUT_S = 900


def json_answer(body):
    return {"status": 200, "headers": [["Content-Type", "application/json"]],
            "body_b64": base64.b64encode(body).decode()}


def raw_curl(tool, url, load):
    """Milliseconds per request of one timed round (after a warm-up round)."""
    done = subprocess.run([str(tool), url, str(load), str(CALLS), "1"],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)["seconds"][0] * 1000 / CALLS


def summary(values):
    return f"{statistics.median(values):7.4f} ({min(values):.4f}-{max(values):.4f})"


def run(program_binary, curl_tool, exchange):
    exchange.script("GET", PATH, json_answer(BODY))
    exchange.script("GET", GO_PATH, json_answer(b'{"go":-1}'))
    url = exchange.api_base + PATH
    curl_ms = {load: [] for load in LOADS}
    desktop = Desktop()
    try:
        desktop.write_prefs({"bench.key": "x" * 64})
        program = desktop.launch(program_binary, env={"VYX_API_BASE": exchange.api_base})
        deadline = time.monotonic() + TIMEOUT_S
        turn = 0
        while True:
            prefs = desktop.prefs()
            if "bench.api_call" in prefs or "bench.error" in prefs:
                break
            if not program.running():
                raise SystemExit(f"the program ended: {program.stderr()[-2000:]}")
            if time.monotonic() > deadline:
                raise SystemExit("timed out waiting for the api_call page")
            if prefs.get("bench.turn") == str(turn):
                for load in LOADS:
                    curl_ms[load].append(raw_curl(curl_tool, url, load))
                exchange.script("GET", GO_PATH, json_answer(json.dumps({"go": turn}).encode()))
                turn += 1
            time.sleep(0.05)
        program.stop()
    finally:
        desktop.close()
    if "bench.error" in prefs:
        raise SystemExit(prefs["bench.error"])
    return json.loads(prefs["bench.api_call"]), curl_ms


def main():
    exchange = FakeExchange()
    try:
        page, curl_ms = run(sys.argv[1], sys.argv[2], exchange)
    finally:
        exchange.close()

    calls = page["calls"]
    print(f"api_call end to end, {calls} calls per block, ms per call, median (min-max):")
    print(f"{'in flight':>9}  {'api_call':>22}  {'raw curl':>22}  {'bare echo':>22}  "
          f"{'ratio':>17}  {'refused api_call':>22}")
    for load in LOADS:
        rounds = [r for r in page["rounds"] if r["load"] == load]
        api = [r["apiMs"] / calls for r in rounds]
        echo = [r["echoMs"] / calls for r in rounds]
        refused = [r["refusedMs"] / calls for r in rounds]
        # Each round's api_call block against its own echo block and the raw curl run just before.
        ratios = [a / (e + c) for a, e, c in zip(api, echo, curl_ms[load])]
        print(f"{load:>9}  {summary(api)}  {summary(curl_ms[load])}  {summary(echo)}  "
              f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})  "
              f"{summary(refused)}")
    print("goal: ratio at most 1.2 (api_call / (raw curl + bare echo)); a refused api_call is "
          "the asynchronous command road without the network")


if __name__ == "__main__":
    main()
