"""The start-up probe of the real program: a result line and exit code 0."""

import re
import unittest

from desktop import Desktop, binary

STARTUP_OK = re.compile(
    r'\{"build":"qa","ok":true,"platform":"windows","probe":"startup","ready_ms":\d+,'
    r'"version":"0\.1\.6"\}\n')


class StartupProbeTest(unittest.TestCase):
    def test_startup_probe_writes_its_line_and_exits_0(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        result = desktop.root / "startup.json"
        program = desktop.launch(binary("VYX_BINARY"), "--qa-startup-probe", result)
        self.assertEqual(program.wait(timeout=40), 0, program.stderr())
        self.assertRegex(result.read_text(), STARTUP_OK)
        self.assertIn("QA sondası yazıldı; çıkılıyor", program.stderr())


if __name__ == "__main__":
    unittest.main()
