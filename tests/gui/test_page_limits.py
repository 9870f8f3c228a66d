"""The bridge's limits seen from a page (the fixture build, limits mode).

One run of the fixture program whose main page sends a message nested one level deeper than the
bridge reads, one just over its size limit (64 MiB) and then an ordinary one. The first two are
refused with the bridge's own answers and nothing of them is stored; the program answers the
third and exits in order. A run of its own: moving 64 MiB through the web view takes many
seconds on a loaded machine, and no other check waits for it.
"""

import json
import unittest

from desktop import HANG_S, Desktop, binary, wait_until


class PageLimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.addClassCleanup(cls.desktop.close)
        cls.desktop.write_prefs({"fixture.mode": "limits"})
        program = cls.desktop.launch(binary("VYX_GUI_FIXTURE"))

        def reported():
            if not program.running():
                raise AssertionError(f"the program ended: {program.proc.returncode}\n"
                                     f"{program.stderr()[-3000:]}")
            prefs = cls.desktop.prefs()
            errors = {k: v for k, v in prefs.items() if k.startswith("fixture.error")}
            if errors:
                raise AssertionError(f"fixture page failed: {errors}")
            return prefs if "fixture.limits" in prefs else None

        try:
            # The 64 MiB message is copied in the page, to the program and checked there.
            cls.prefs = wait_until(reported, timeout=2 * HANG_S, interval=0.2,
                                   what="the limits page's report")
        finally:
            cls.exit_code = program.stop()
        cls.limits = json.loads(cls.prefs["fixture.limits"])

    def test_a_message_too_deep_is_refused_at_one_level_past_the_limit(self):
        at_limit = self.limits["atDepthLimit"]
        # Read, and refused only for its argument: a key must be text.
        self.assertFalse(at_limit["ok"])
        self.assertIsInstance(at_limit["error"], str)
        self.assertIn("`key`", at_limit["error"])
        self.assertEqual(self.limits["deepArgs"],
                         {"ok": False, "error": "bridge: message nested too deeply"})

    def test_a_message_over_the_size_limit_is_refused_and_not_kept(self):
        self.assertEqual(self.limits["largeArgs"],
                         {"ok": False, "error": "bridge: message too large"})
        self.assertNotIn("fixture.large", self.prefs)

    def test_the_program_answers_on_and_exits_in_order(self):
        self.assertEqual(self.limits["after"], {"ok": True, "value": "limits"})
        self.assertEqual(self.exit_code, 0)


if __name__ == "__main__":
    unittest.main()
