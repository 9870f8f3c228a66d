"""The content policy and the window rules, seen from pages (the fixture build).

One run of the fixture program: its main page probes the content policy against a loopback
server; its tray page tries to get more than the tray window's rights and checks events. Both
report through kv_set, read back from prefs.json. (The bridge's limits, whose probe moves 64 MiB,
have a run of their own: test_page_limits.py.)
"""

import json
import unittest

from desktop import Desktop, LoopbackServer, binary, wait_until

FORBIDDEN_WINDOW = {"codes": [], "kind": "bridge", "message": "forbidden window"}
NAVIGATION_REFUSED = 'uygulama dışına gezinme reddedildi label="main" uri=http://127.0.0.1:{}/navigate'


class PageRulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fixture = binary("VYX_GUI_FIXTURE")
        cls.server = LoopbackServer()
        cls.addClassCleanup(cls.server.close)
        cls.desktop = Desktop()
        cls.addClassCleanup(cls.desktop.close)
        cls.desktop.write_prefs({"fixture.port": str(cls.server.port)})
        tray = {"label": "tray", "page": "index.html?win=tray", "width": 320, "height": 460,
                "init": "window.__VYX_TRAY__ = true;"}
        program = cls.desktop.launch(fixture, env={"VYX_FIXTURE_WINDOWS": json.dumps([tray])})

        def reported():
            if not program.running():
                raise AssertionError(f"the program ended: {program.proc.returncode}\n"
                                     f"{program.stderr()[-3000:]}")
            prefs = cls.desktop.prefs()
            errors = {k: v for k, v in prefs.items() if k.startswith("fixture.error")}
            if errors:
                raise AssertionError(f"fixture page failed: {errors}")
            # The page stays after its navigation was refused, not only until it would go.
            refused = NAVIGATION_REFUSED.format(cls.server.port) in program.stderr()
            if refused and all(k in prefs for k in ("fixture.csp", "fixture.claims",
                                                     "fixture.navigation")):
                return prefs
            return None

        try:
            prefs = wait_until(reported, what="the fixture pages' reports")
        finally:
            cls.exit_code = program.stop()
        cls.prefs = prefs
        cls.csp = json.loads(prefs["fixture.csp"])
        cls.claims = json.loads(prefs["fixture.claims"])

    def test_orderly_exit(self):
        self.assertEqual(self.exit_code, 0)

    def test_policy_blocks_external_script_fetch_frame_and_remote_image(self):
        self.assertEqual(self.csp["externalScript"], "blocked")
        self.assertEqual(self.csp["fetch"], "blocked")
        self.assertTrue(self.csp["frameViolation"], self.csp)
        self.assertEqual(self.csp["remoteImage"], "blocked")
        for directive in ("connect-src", "frame-src", "img-src", "script-src"):
            self.assertIn(directive, self.csp["violations"])
        self.assertEqual(self.server.requests, [], "nothing may reach the network")

    def test_policy_blocks_inline_script_and_eval(self):
        self.assertEqual(self.csp["inlineScript"], "blocked")
        self.assertTrue(self.csp["evalBlocked"])

    def test_pages_neither_leave_the_app_origin_nor_open_windows(self):
        self.assertEqual(self.prefs["fixture.navigation"], "stayed")
        self.assertEqual(self.prefs["fixture.windowOpen"], "true")
        self.assertNotIn("/navigate", self.server.requests)

    def test_data_image_loads(self):
        self.assertEqual(self.csp["dataImage"], "loaded")

    def test_start_up_script_runs_before_page_scripts(self):
        self.assertTrue(self.claims["trayAtStart"])

    def test_tray_page_gets_only_the_tray_windows_rights(self):
        self.assertEqual(self.claims["mainOnly"], {"ok": False, "error": FORBIDDEN_WINDOW})
        self.assertEqual(self.claims["mainOnlyClaimed"], {"ok": False, "error": FORBIDDEN_WINDOW})
        self.assertEqual(self.claims["allowed"], {"ok": True, "value": str(self.server.port)})

    def test_message_without_the_bridge_is_refused(self):
        # The raw channel answers in the bridge's reply form: "0" and the refusal as JSON.
        self.assertEqual(self.claims["forged"], {"ok": True, "value": '0"forbidden frame"'})

    def test_framework_refusals_are_plain_text(self):
        self.assertEqual(self.claims["unknown"],
                         {"ok": False, "error": "command no_such_command not found"})
        self.assertFalse(self.claims["badArgs"]["ok"])
        self.assertIsInstance(self.claims["badArgs"]["error"], str)

    def test_hooks_on_prototypes_never_see_the_token(self):
        hooks = self.claims["hooks"]
        self.assertEqual(hooks["answers"], {
            "kvGet": {"ok": True, "value": str(self.server.port)},
            "kvSet": {"ok": True, "value": None},
            "unknown": {"ok": False, "error": "command no_such_command not found"},
        })
        self.assertTrue(hooks["hooksSawArguments"])
        self.assertFalse(hooks["tokenSeen"])
        self.assertEqual(self.prefs["fixture.hooked"], "yes")

    def test_sub_frames_and_hostile_messages_are_refused_and_the_program_lives(self):
        hooks = self.claims["hooks"]
        refused = {"ok": True, "value": '0"forbidden frame"'}
        self.assertEqual(hooks["frameWithStolen"], refused)
        self.assertEqual(hooks["frameDeep"], refused)
        self.assertEqual(hooks["topDeepRaw"], refused)
        self.assertNotIn("fixture.fromFrame", self.prefs)
        self.assertEqual(self.exit_code, 0)

    def test_events_reach_only_listening_windows_until_unlisten(self):
        self.assertTrue(self.claims["marked"], "the marks sent after the events never came")
        self.assertEqual(self.claims["events"], [{"n": 1, "s": "ğüş\"<"}])


if __name__ == "__main__":
    unittest.main()
