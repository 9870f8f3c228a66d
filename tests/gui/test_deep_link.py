"""Links of the program's scheme reach the page as deeplink:open, each once and in the order they
came: the first launch's own link and those of later launches handed over before the main page
listens, then those handed over while it listens."""

import json
import signal
import unittest

from desktop import Desktop, binary, wait_until


class DeepLinkTest(unittest.TestCase):
    def test_links_of_the_first_and_of_later_launches_reach_the_page(self):
        # The fixture page in its links mode waits at a gate before it listens.
        fixture = binary("VYX_GUI_FIXTURE")
        desktop = Desktop()
        self.addCleanup(desktop.close)
        desktop.write_prefs({"fixture.mode": "links"})

        def links():
            return json.loads(desktop.prefs().get("fixture.links", "[]"))

        def handovers():
            return first.stderr().count("ikinci açılış devredildi")

        # The scheme in capitals arrives in lower case; the escapes stay as they were sent.
        first = desktop.launch(fixture, "VYXWALLET://send?to=a%26b")
        wait_until(lambda: "fixture: at the gate" in first.stderr(),
                   what="the main page waiting before it listens")
        # A double click on a link while the program starts: handed over before the page listens.
        second = desktop.launch(fixture, "vyxwallet://receive?currency=usdt")
        self.assertEqual(second.wait(), 0)
        wait_until(lambda: handovers() == 1, what="the hand-over in the running instance's log")
        first.proc.send_signal(signal.SIGUSR2)
        wait_until(links, what="the page listening")

        # Once it listens, a link goes out as it comes: after it, nothing held may still come.
        third = desktop.launch(fixture, "vyxwallet://home")
        self.assertEqual(third.wait(), 0)
        wait_until(lambda: links()[-1:] == ["vyxwallet://home"], what="the third link")
        self.assertEqual(links(), ["vyxwallet://send?to=a%26b", "vyxwallet://receive?currency=usdt",
                                   "vyxwallet://home"])

        # Not a link of the scheme, or not the only argument: nothing reaches the page.
        for args in (["https://example.com/receive"], ["vyxwallet://a", "vyxwallet://b"]):
            other = desktop.launch(fixture, *args)
            self.assertEqual(other.wait(), 0)
        wait_until(lambda: handovers() == 4, what="every hand-over in the running instance's log")
        self.assertEqual(len(links()), 3)
        self.assertEqual(json.loads(desktop.prefs()["fixture.loads"]), ["passed"])
        self.assertEqual(first.stop(), 0)


if __name__ == "__main__":
    unittest.main()
