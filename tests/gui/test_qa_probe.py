"""The QA probes of the real program: a result line and exit code 0."""

import re
import unittest

from desktop import Desktop, binary

STARTUP_OK = re.compile(
    r'\{"build":"qa","ok":true,"platform":"windows","probe":"startup","ready_ms":\d+,'
    r'"version":"0\.1\.6"\}\n')
WINDOWS_OK = re.compile(
    r'\{"build":"qa","compact_ms":(\d+),"ok":true,"platform":"windows","probe":"windows",'
    r'"tray_ms":(\d+),"version":"0\.1\.6"\}\n')


class StartupProbeTest(unittest.TestCase):
    def test_startup_probe_writes_its_line_and_exits_0(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        result = desktop.root / "startup.json"
        program = desktop.launch(binary("VYX_BINARY"), "--qa-startup-probe", result)
        self.assertEqual(program.wait(), 0, program.stderr())
        self.assertRegex(result.read_text(), STARTUP_OK)
        self.assertIn("QA sondası yazıldı; çıkılıyor", program.stderr())


class WindowsProbeTest(unittest.TestCase):
    def test_compact_window_then_tray_popover_then_exit_0(self):
        # The main page opens the compact window, whose report opens the tray popover; the
        # popover's report writes the line. No tray host is needed for the popover.
        desktop = Desktop()
        self.addCleanup(desktop.close)
        result = desktop.root / "windows.json"
        program = desktop.launch(binary("VYX_BINARY"), "--qa-windows-probe", result)
        self.assertEqual(program.wait(), 0, program.stderr())
        line = result.read_text()
        self.assertRegex(line, WINDOWS_OK)
        compact_ms, tray_ms = map(int, WINDOWS_OK.match(line).groups())
        self.assertLessEqual(compact_ms, tray_ms)
        self.assertIn("QA: compact penceresi çizildi; tepsi popover'ı açılıyor", program.stderr())
        self.assertIn("QA pencere sondası yazıldı; çıkılıyor", program.stderr())


if __name__ == "__main__":
    unittest.main()
