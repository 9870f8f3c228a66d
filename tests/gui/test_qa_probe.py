"""The QA probes of the real program: a result line and exit code 0."""

import json
import re
import unittest

from desktop import Desktop, binary

STARTUP_OK = re.compile(
    r'\{"build":"qa","ok":true,"platform":"windows","probe":"startup","ready_ms":\d+,'
    r'"version":"0\.1\.6"\}\n')
WINDOWS_OK = re.compile(
    r'\{"build":"qa","compact_ms":(\d+),"ok":true,"platform":"windows","probe":"windows",'
    r'"tray_ms":(\d+),"version":"0\.1\.6"\}\n')
# The probes' own watchdogs (30 s and 45 s) are the program's, not the test's: a start that
# overran them on a loaded machine is started again, a probe that never finishes fails.
ATTEMPTS = 3


def watchdog_fired(line):
    try:
        result = json.loads(line)
    except ValueError:
        return False
    return result.get("ok") is False and result.get("error") == "timeout"


class ProbeCase(unittest.TestCase):
    def run_probe(self, option):
        """Runs the program with the probe until its own watchdog did not end it: the result
        line and the program's standard error."""
        for attempt in range(ATTEMPTS):
            desktop = Desktop()
            self.addCleanup(desktop.close)
            result = desktop.root / "result.json"
            program = desktop.launch(binary("VYX_BINARY"), option, result)
            code = program.wait()
            line = result.read_text() if result.exists() else ""
            if code == 2 and watchdog_fired(line) and attempt + 1 < ATTEMPTS:
                continue
            self.assertEqual(code, 0, f"{line}\n{program.stderr()}")
            return line, program.stderr()


class StartupProbeTest(ProbeCase):
    def test_startup_probe_writes_its_line_and_exits_0(self):
        line, stderr = self.run_probe("--qa-startup-probe")
        self.assertRegex(line, STARTUP_OK)
        self.assertIn("QA sondası yazıldı; çıkılıyor", stderr)


class WindowsProbeTest(ProbeCase):
    def test_compact_window_then_tray_popover_then_exit_0(self):
        # The main page opens the compact window, whose report opens the tray popover; the
        # popover's report writes the line. No tray host is needed for the popover.
        line, stderr = self.run_probe("--qa-windows-probe")
        self.assertRegex(line, WINDOWS_OK)
        compact_ms, tray_ms = map(int, WINDOWS_OK.match(line).groups())
        self.assertLessEqual(compact_ms, tray_ms)
        self.assertIn("QA: compact penceresi çizildi; tepsi popover'ı açılıyor", stderr)
        self.assertIn("QA pencere sondası yazıldı; çıkılıyor", stderr)


if __name__ == "__main__":
    unittest.main()
