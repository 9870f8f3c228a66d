"""A second launch hands its arguments to the running instance and ends with 0."""

import unittest

from desktop import Desktop, binary, wait_until


class SingleInstanceTest(unittest.TestCase):
    def check_handover(self, session_bus):
        app = binary("VYX_BINARY")
        desktop = Desktop(session_bus=session_bus)
        self.addCleanup(desktop.close)
        first = desktop.launch(app)
        wait_until(lambda: desktop.windows_named("VYX Wallet"), what="the main window")

        second = desktop.launch(app, "vyxwallet://receive?currency=usdt", env={"VYX_LOG": "info"})
        self.assertEqual(second.wait(), 0)
        self.assertNotIn("başlıyor", second.stderr(), "the second launch must not start up")

        line = wait_until(
            lambda: next((l for l in first.stderr().splitlines() if "ikinci açılış devredildi" in l),
                         None),
            what="the hand-over in the running instance's log")
        self.assertIn("args=2", line)  # the program path and the one argument
        self.assertTrue(first.running())
        self.assertEqual(len(desktop.windows_named("VYX Wallet")), 1)
        self.assertEqual(first.stop(), 0)

    def test_hand_over_through_the_session_bus(self):
        self.check_handover(session_bus=True)

    def test_hand_over_without_a_session_bus(self):
        self.check_handover(session_bus=False)


if __name__ == "__main__":
    unittest.main()
