"""Start-up to the main page's load-finished: the program's start-up probe (ready_ms) against a
bare GTK + WebKitGTK program on the same page, run alternately in one private desktop.

Usage: startup.py <vyx-wallet-desktop> <bare_webkit_startup> [runs]
"""

import json
import re
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "gui"))
from desktop import Desktop  # noqa: E402


def fresh_home(desktop, n):
    home = desktop.root / f"home{n}"
    env = {"HOME": str(home), "XDG_DATA_HOME": str(home / ".local/share"),
           "XDG_CONFIG_HOME": str(home / ".config"), "XDG_CACHE_HOME": str(home / ".cache")}
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        Path(env[key]).mkdir(parents=True)
    return env


def main():
    app, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    desktop = Desktop()
    ours, baseline = [], []
    try:
        for n in range(runs + 1):  # the first pair warms the caches and is not counted
            result = desktop.root / f"probe{n}.json"
            p = desktop.launch(app, "--qa-startup-probe", result, env=fresh_home(desktop, 2 * n))
            if p.wait(timeout=60) != 0:
                raise SystemExit(f"probe failed: {p.stderr()}")
            ready = json.loads(result.read_text())["ready_ms"]

            b = desktop.launch(bare, env=fresh_home(desktop, 2 * n + 1))
            b.wait(timeout=60)
            m = re.search(r"ready_ms=(\d+)", b.out_path.read_text())
            if not m:
                raise SystemExit(f"baseline failed: {b.stderr()}")
            if n > 0:
                ours.append(ready)
                baseline.append(int(m.group(1)))
    finally:
        desktop.close()
    a, b = statistics.median(ours), statistics.median(baseline)
    print(f"start-up to load-finished over {runs} runs each (median, ms):")
    print(f"  vyx-wallet-desktop  {a:7.1f}   runs {ours}")
    print(f"  bare GTK + WebKit   {b:7.1f}   runs {baseline}")
    print(f"  ratio               {a / b:7.3f}   (goal: 1.15 or less)")


if __name__ == "__main__":
    main()
