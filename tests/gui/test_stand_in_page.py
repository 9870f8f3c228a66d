"""The stand-in page's QA hooks: the compact page checks its start-up arguments by the native
rules and reports "compact" or "compact-invalid"; the tray page reports "tray"."""

import json
import unittest

from desktop import Desktop, binary, wait_until

VALID = {"currency": "usdt.trc20", "ticker": "USDT", "network": "TRON (TRC20)",
         "address": "TXYZabcdefghijklmnop1234"}


def compact(label, args):
    init = f"window.__VYX_COMPACT__ = {json.dumps(args, ensure_ascii=False)};"
    return {"label": label, "page": "index.html?win=receive-compact", "width": 380,
            "height": 600, "init": init}


class StandInPageTest(unittest.TestCase):
    def test_qa_reports_of_the_side_windows(self):
        cases = {
            "c-valid": ("compact", VALID),
            "c-longest": ("compact", {**VALID, "currency": "a" * 32, "ticker": "A" * 12,
                                      "network": "Ağ " * 16, "address": "A" * 128}),
            "c-upper": ("compact-invalid", {**VALID, "currency": "USDT.TRC20"}),
            "c-ticker": ("compact-invalid", {**VALID, "ticker": "US-DT"}),
            "c-short": ("compact-invalid", {**VALID, "address": "A" * 9}),
            "c-network": ("compact-invalid", {**VALID, "network": "TRON <x>"}),
            "c-tab": ("compact-invalid", {**VALID, "network": "TRON\t"}),
            "c-missing": ("compact-invalid", {k: v for k, v in VALID.items() if k != "address"}),
        }
        windows = [compact(label, args) for label, (_, args) in cases.items()]
        windows.append({"label": "tray", "page": "index.html?win=tray", "width": 320,
                        "height": 460, "init": "window.__VYX_TRAY__ = true;"})
        desktop = Desktop()
        self.addCleanup(desktop.close)
        program = desktop.launch(binary("VYX_GUI_STAND_IN"),
                                 env={"VYX_FIXTURE_WINDOWS": json.dumps(windows)})

        def reports():
            got = {}
            for line in program.stderr().splitlines():
                if line.startswith("fixture: qa_ready "):
                    label, what = line.split()[2:4]
                    got[label] = what
            return got if len(got) == len(windows) else None

        got = wait_until(reports, interval=0.2, what="every window's report")
        self.assertEqual(got, {**{label: want for label, (want, _) in cases.items()},
                               "tray": "tray"})
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
