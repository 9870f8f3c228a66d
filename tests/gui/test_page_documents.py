"""Documents of the app origin and the page's secret (the fixture build, documents mode).

One run of the fixture program. Five windows each take their page to an address of the app
origin without a path while native events stream to them; each navigation is refused, or the
document it gives has the bridge, and no page-defined function ever receives the secret. The
main window reloads (the old secret stops working) and then goes back and forward through its
history, listening all along (the events keep reaching its page). Findings come from the log
and from the key-value store (prefs.json).
"""

import json
import re
import unittest

from desktop import Desktop, binary, wait_until

CASES = ("empty", "query", "fragment", "link", "pushstate")
REFUSED = "uygulama dışına gezinme reddedildi"
FORBIDDEN_FRAME = '0"forbidden frame"'


class PageDocumentsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.addClassCleanup(cls.desktop.close)
        cls.desktop.write_prefs({"fixture.mode": "documents"})
        windows = [{"label": f"nav-{name}", "page": f"index.html?case={name}", "granted": True,
                    "width": 240, "height": 200} for name in CASES]
        program = cls.desktop.launch(binary("VYX_GUI_FIXTURE"),
                                     env={"VYX_FIXTURE_WINDOWS": json.dumps(windows)})

        def outcomes():
            if not program.running():
                raise AssertionError(f"the program ended: {program.proc.returncode}\n"
                                     f"{program.stderr()[-3000:]}")
            prefs = cls.desktop.prefs()
            errors = {k: v for k, v in prefs.items() if k.startswith("fixture.error")}
            if errors:
                raise AssertionError(f"a fixture page failed: {errors}")
            log = program.stderr()
            found = {}
            for name in CASES:
                label = f"nav-{name}"
                refusal = re.search(f'{REFUSED} label="{label}" (.*)', log)
                if refusal:
                    found[name] = {"outcome": "refused", "detail": refusal.group(1)}
                elif f"fixture.doc.{label}" in prefs:
                    found[name] = json.loads(prefs[f"fixture.doc.{label}"])
            if len(found) == len(CASES) and "fixture.doc.history.forward" in prefs:
                return found, prefs
            return None

        try:
            cls.cases, cls.prefs = wait_until(outcomes, timeout=150, interval=0.2,
                                              what="the document probes")
        finally:
            cls.exit_code = program.stop()

    def test_orderly_exit(self):
        self.assertEqual(self.exit_code, 0)

    def test_every_app_address_is_refused_or_gets_the_bridge(self):
        for name in CASES:
            with self.subTest(case=name):
                outcome = self.cases[name]
                self.assertIn(outcome["outcome"], ("refused", "bridge"), outcome)

    def test_no_delivery_hands_the_secret_to_page_code(self):
        for name in CASES:
            with self.subTest(case=name):
                self.assertFalse(self.cases[name].get("caught", False), self.cases[name])

    def test_a_reload_renews_the_secret_and_the_old_one_stops_working(self):
        renewal = json.loads(self.prefs["fixture.doc.renewal"])
        # The sub-frame holding the page's secret was let through before the reload.
        self.assertEqual(renewal["heldBefore"], {"ok": True, "value": '1"documents"'})
        self.assertTrue(renewal["renewed"], renewal)
        self.assertEqual(renewal["old"], {"ok": True, "value": FORBIDDEN_FRAME})
        self.assertNotIn("fixture.doc.fromOld", self.prefs)
        self.assertEqual(renewal["current"], {"ok": True, "value": '1"documents"'})

    def test_events_reach_the_page_after_back_and_forward(self):
        stops = {stop: self.prefs.get(f"fixture.doc.history.{stop}")
                 for stop in ("first", "second", "back", "forward")}
        self.assertEqual(stops, {"first": "true", "second": "true", "back": "true",
                                 "forward": "true"})


if __name__ == "__main__":
    unittest.main()
