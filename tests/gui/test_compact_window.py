"""receive_compact_open in the real program: the windows probe's page opens the compact window
with its sample arguments, titled by ticker and network, 380 x 600."""

import unittest

from desktop import Desktop, binary, wait_until

TITLE = "VYX Wallet · USDT · TRON (TRC20)"


class CompactWindowTest(unittest.TestCase):
    def test_the_compact_window_opens_with_its_title_and_size(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        program = desktop.launch(binary("VYX_BINARY"), "--qa-windows-probe",
                                 desktop.root / "windows.json")
        pattern = TITLE.replace("(", r"\(").replace(")", r"\)")
        window = wait_until(lambda: desktop.windows_named(pattern), interval=0.02,
                            what="the compact window")
        self.assertEqual(len(window), 1)
        _, _, width, height = desktop.geometry(window[0])
        self.assertEqual((width, height), (380, 600))
        # Logged by the command once the window is there, which may be after it shows.
        wait_until(lambda: "compact Al penceresi açıldı currency=usdt.trc20" in program.stderr(),
                   what="the command's log line")
        if program.running():
            program.stop()


if __name__ == "__main__":
    unittest.main()
