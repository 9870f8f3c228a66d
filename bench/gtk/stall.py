"""The main loop's longest stall while large messages reach the bridge: a sub-frame posting a
64 MiB text without the window's secret, the page's own 64 MiB invoke (refused as too large), a
16 MiB invoke that is read, and a small one. A 1 ms timer on the main loop measures the longest
gap; prints the median and the worst of five rounds per case.

Usage: stall.py <vyx_stall_bench>
"""

import json
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "gui"))
from desktop import Desktop, wait_until  # noqa: E402

# Goals for the longest stall, in ms (median of the rounds). A text without the secret, and one
# above the limit, cost only what WebKit spends handing the message over before the handler
# runs: 170-300 ms on the machines measured so far, against under 5 ms in the handler itself.
GOALS = {"tokenlessFrame64MiB": 400, "invokeTooLarge64MiB": 400}


def main():
    desktop = Desktop()
    try:
        desktop.write_prefs({"bench.key": "x" * 64})
        program = desktop.launch(sys.argv[1])
        prefs = wait_until(lambda: (lambda p: p if "bench.stall" in p or "bench.error" in p
                                    else None)(desktop.prefs()), timeout=300, interval=0.2,
                           what="the stall page")
        program.stop()
    finally:
        desktop.close()
    if "bench.error" in prefs:
        raise SystemExit(prefs["bench.error"])
    result = json.loads(prefs["bench.stall"])
    print("main loop's longest stall per message (ms), median and worst of "
          f"{len(next(iter(result.values())))} rounds:")
    for name, rounds in result.items():
        stalls = [r["maxMs"] for r in rounds]
        took = [r["tookMs"] for r in rounds]
        goal = f"   (goal: under {GOALS[name]} ms)" if name in GOALS else ""
        print(f"  {name:22} stall {statistics.median(stalls):8.1f} / {max(stalls):8.1f}"
              f"   answered after {statistics.median(took):8.1f}{goal}")
        print(f"  {'':22} answer {rounds[0]['answer']}")


if __name__ == "__main__":
    main()
