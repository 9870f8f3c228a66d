"""The page bridge under load (the load build): three windows each fire a burst of invokes at
once and as many one after another, fast refusals, fast asynchronous answers and slow requests
to a fake exchange mixed; every promise settles once with what its command must answer, and
the program stays up.
"""

import json
import unittest

from desktop import Desktop, FakeExchange, binary, wait_until

ROLES = ("main", "tray", "receive-compact")
PER_WINDOW = 2000  # the burst and the sequence
LOCK_CALLS = 41  # the main window's lock phase: 20 + 20 locks and one refused request
LATE_ANSWERS = 50  # answered after the compact window closed itself


class BridgeLoadTest(unittest.TestCase):
    def test_every_invoke_is_answered_once_from_every_window(self):
        exchange = FakeExchange()
        self.addCleanup(exchange.close)
        exchange.script("GET", "/peatio/public/currencies", {"status": 200, "echo": True})
        exchange.script("GET", "/peatio/public/withdraw_limits",
                        {"status": 200, "echo": True, "delay_ms": 60})

        desktop = Desktop()
        self.addCleanup(desktop.close)
        desktop.write_prefs({"load.fixed": "fixed"})
        windows = [
            {"label": "tray", "page": "index.html?win=tray", "init": "window.__VYX_TRAY__ = true;"},
            {"label": "receive-compact", "page": "index.html?win=receive-compact"},
        ]
        program = desktop.launch(binary("VYX_GUI_LOAD"), env={
            "VYX_API_BASE": exchange.api_base,
            "VYX_FIXTURE_WINDOWS": json.dumps(windows),
        })

        def reports():
            if not program.running():
                raise AssertionError(f"the program ended: {program.proc.returncode}\n"
                                     f"{program.stderr()[-3000:]}")
            prefs = desktop.prefs()
            errors = {k: v for k, v in prefs.items() if k.startswith("load.error")}
            if errors:
                raise AssertionError(f"a load page failed: {errors}")
            if all(f"load.{role}" in prefs for role in ROLES):
                return {role: json.loads(prefs[f"load.{role}"]) for role in ROLES}
            return None

        found = wait_until(reports, timeout=150, interval=0.2, what="the load pages' reports")
        for role, report in found.items():
            with self.subTest(window=role):
                self.assertFalse(report.get("timedOut"), report)
                self.assertEqual(report["wrong"], [], json.dumps(report["wrong"])[:3000])
                self.assertEqual(report["unsettledCount"], 0, report["unsettled"])
                expected = PER_WINDOW + (LOCK_CALLS if role == "main" else 0)
                self.assertEqual(report["settled"], expected)
        self.assertEqual(found["main"]["lockEvents"], 1)

        # The compact window closed itself with answers still on their way to it.
        wait_until(lambda: not desktop.windows_named("VYX Wallet receive-compact"),
                   what="the compact window to close")
        wait_until(lambda: program.stderr().count("fixture: answered later") == LATE_ANSWERS,
                   what="the late answers")

        # Each request the main page made reached the exchange once.
        paths = [r["path"] for r in exchange.requests()]
        calls = found["main"]["calls"]
        self.assertGreater(calls["apiSlow"], 100)
        self.assertEqual(paths.count("/api/v2/peatio/public/currencies"), calls["apiFast"])
        self.assertEqual(paths.count("/api/v2/peatio/public/withdraw_limits"), calls["apiSlow"])
        self.assertTrue(program.running())
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
