"""Links of the program's scheme reach the page as deeplink:open: the first launch's own link once
the main page has loaded, and a second launch's link through the running instance."""

import json
import unittest

from desktop import Desktop, binary, wait_until


class DeepLinkTest(unittest.TestCase):
    def test_links_of_the_first_and_of_a_second_launch_reach_the_page(self):
        app = binary("VYX_BINARY")
        desktop = Desktop()
        self.addCleanup(desktop.close)

        def links():
            return json.loads(desktop.prefs().get("standIn.deepLinks", "[]"))

        # The scheme in capitals arrives in lower case; the escapes stay as they were sent.
        first = desktop.launch(app, "VYXWALLET://send?to=a%26b")
        wait_until(lambda: links() == ["vyxwallet://send?to=a%26b"],
                   what="the first launch's link on the page")

        second = desktop.launch(app, "vyxwallet://receive?currency=usdt")
        self.assertEqual(second.wait(), 0)
        wait_until(lambda: len(links()) == 2, what="the second launch's link on the page")
        self.assertEqual(links(), ["vyxwallet://send?to=a%26b",
                                   "vyxwallet://receive?currency=usdt"])

        # Not a link of the scheme, or not the only argument: nothing reaches the page.
        for args in (["https://example.com/receive"], ["vyxwallet://a", "vyxwallet://b"]):
            other = desktop.launch(app, *args)
            self.assertEqual(other.wait(), 0)
        wait_until(lambda: first.stderr().count("ikinci açılış devredildi") == 3,
                   what="every hand-over in the running instance's log")
        self.assertEqual(len(links()), 2)
        self.assertEqual(first.stop(), 0)


if __name__ == "__main__":
    unittest.main()
