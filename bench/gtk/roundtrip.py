"""Synchronous command round trip page -> native -> page: blocks of 2,000 sequential kv_get
calls, each block timed as a whole; prints the median block's time per call.

Usage: roundtrip.py <vyx_roundtrip_bench>
"""

import json
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "gui"))
from desktop import Desktop, wait_until  # noqa: E402


def main():
    desktop = Desktop()
    try:
        desktop.write_prefs({"bench.key": "x" * 64})
        program = desktop.launch(sys.argv[1])
        prefs = wait_until(lambda: (lambda p: p if "bench.roundtrip" in p or "bench.error" in p
                                    else None)(desktop.prefs()), timeout=120, interval=0.2,
                           what="the round-trip page")
        program.stop()
    finally:
        desktop.close()
    if "bench.error" in prefs:
        raise SystemExit(prefs["bench.error"])
    result = json.loads(prefs["bench.roundtrip"])
    per_call = result["perCall"]
    print(f"command round trip, {len(per_call)} blocks of {result['calls']} sequential calls:")
    print(f"  median per call  {statistics.median(per_call):.4f} ms   (goal: under 0.3 ms)")
    print(f"  blocks           {', '.join(f'{v:.4f}' for v in per_call)}")


if __name__ == "__main__":
    main()
