"""The main window of the real program: where it opens, what it shows, what it remembers."""

import resource
import unittest

from desktop import SCREEN, Desktop, binary, count_colour, wait_until

BAND = (0x00, 0xA0, 0x78)  # the main view's band colour (web/assets/app.css)
WHITE = (0xFF, 0xFF, 0xFF)


class MainWindowTest(unittest.TestCase):
    def setUp(self):
        self.app = binary("VYX_BINARY")
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def main_window(self):
        windows = wait_until(lambda: self.desktop.windows_named("VYX Wallet"),
                             what="the main window")
        self.assertEqual(len(windows), 1)
        return windows[0]

    def test_first_start_opens_centred_and_shows_the_page(self):
        program = self.desktop.launch(self.app)
        window = self.main_window()
        x, y, w, h = self.desktop.geometry(window)
        self.assertEqual((w, h), (1200, 800))
        self.assertEqual((x, y), ((SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2))

        # The band across the top of the page, with the big white title on it.
        def band_painted():
            rgb = self.desktop.screen_rgb(x, y, w, 160)
            return count_colour(rgb, BAND) > w * 100 and count_colour(rgb, WHITE, 40) > 2000

        try:
            wait_until(band_painted, interval=0.3, what="the page's band")
        finally:
            self.desktop.save_screenshot(self.desktop.root / "main-window.png")
        self.assertEqual(program.stop(), 0)

    def test_start_up_raises_the_open_file_limit_to_the_hard_one(self):
        # Started under the usual soft limit, as a desktop session would start it.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard <= 1024:
            self.skipTest(f"the hard limit is {hard}: nothing to raise")
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
        try:
            program = self.desktop.launch(self.app)
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        self.main_window()

        def open_files_limits():
            with open(f"/proc/{program.proc.pid}/limits") as limits:
                line = next(l for l in limits if l.startswith("Max open files"))
            return line.split()[3:5]

        soft_now, hard_now = open_files_limits()
        self.assertEqual(soft_now, hard_now)
        self.assertNotEqual(soft_now, "1024")
        self.assertEqual(program.stop(), 0)

    def test_a_failed_set_up_ends_the_program_with_its_error(self):
        # An empty API base does not parse: set-up fails after the main window was created.
        program = self.desktop.launch(self.app, env={"VYX_API_BASE": ""})
        self.assertNotEqual(program.wait(), 0)
        self.assertIn("base api url", program.stderr())
        self.assertFalse(self.desktop.data_dir.joinpath(".window-state.json").exists())

    def test_placement_is_saved_at_exit_and_restored(self):
        # The fixture build, whose page reports its size: the X server has the new placement
        # before the program has taken it in, and an exit in between would save the old one.
        fixture = binary("VYX_GUI_FIXTURE")
        self.desktop.write_prefs({"fixture.mode": "placement"})

        def page_size():
            return self.desktop.prefs().get("fixture.size")

        program = self.desktop.launch(fixture)
        window = self.main_window()
        wait_until(lambda: page_size() == "1200x800", what="the page's first size")
        # Moved first: once the page has its new size, the program has seen the move too.
        self.desktop.run_tool("xdotool", "windowmove", window, "100", "50")
        self.desktop.run_tool("xdotool", "windowsize", window, "1000", "700")
        wait_until(lambda: self.desktop.geometry(window) == (100, 50, 1000, 700),
                   what="the moved window")
        wait_until(lambda: page_size() == "1000x700", what="the page's new size")
        self.assertEqual(program.stop(), 0)

        main = self.desktop.window_state()["windows"]["main"]
        self.assertEqual((main["x"], main["y"], main["width"], main["height"]), (100, 50, 1000, 700))
        self.assertFalse(main["maximized"])
        self.assertFalse(main["fullscreen"])
        self.assertTrue(main["visible"])
        self.assertTrue(main["decorations"])

        again = self.desktop.launch(fixture)
        window = self.main_window()
        wait_until(lambda: self.desktop.geometry(window) == (100, 50, 1000, 700),
                   what="the restored placement")
        self.assertEqual(again.stop(), 0)


if __name__ == "__main__":
    unittest.main()
