"""restart(): after the exit clean-up the same program starts again in the same process."""

import unittest

from desktop import Desktop, binary, wait_until


class RestartTest(unittest.TestCase):
    def test_restart_starts_the_program_again(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        desktop.write_prefs({"fixture.restart": "1"})
        program = desktop.launch(binary("VYX_GUI_FIXTURE"))
        wait_until(lambda: desktop.prefs().get("fixture.restart") == "done",
                   what="the second start")
        self.assertTrue(program.running())
        self.assertEqual(program.stderr().count("başlıyor"), 2)
        self.assertEqual(len(desktop.windows_named("VYX Wallet")), 1)
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
