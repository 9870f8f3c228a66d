"""The tray of the program in an XEmbed notification area (trayer): the icon embeds, a left click
toggles the popover above it, losing the focus hides the popover, a right click opens the menu;
once the main window was closed (the popover keeps the program running), the menu's first item
and a later launch each build it again, with its page; the menu's last item ends the program
with 0; embedding logs no GDK assertion."""

import json
import shutil
import signal
import subprocess
import unittest

from desktop import Desktop, binary, wait_until

POPOVER = (320, 460)


class TrayTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("trayer") is None:
            raise unittest.SkipTest("trayer is not installed")
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        tray = subprocess.Popen(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
             "--height", "32", "--heighttype", "pixel", "--SetDockType", "false",
             "--transparent", "false"],
            env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (tray.kill(), tray.wait()))
        wait_until(lambda: self.desktop.windows_named("panel"), what="the tray host")

    def windows(self):
        """Visible windows titled "VYX Wallet" by their size: (id, (x, y, width, height))."""
        found = []
        for w in self.desktop.windows_named("VYX Wallet"):
            try:
                found.append((w, self.desktop.geometry(w)))
            except (AttributeError, KeyError, ValueError):
                pass  # gone in between
        return found

    def popover(self):
        return [g for _, g in self.windows() if g[2:] == POPOVER]

    def icon(self):
        """The embedded icon, the small window with the product's title: (x, y, width, height)."""
        found = [g for _, g in self.windows() if g[2] <= 64 and g[3] <= 64]
        return found[0] if found else None

    def main_windows(self):
        return [w for w, g in self.windows() if g[2:] == (1200, 800)]

    def main_window_places(self):
        return [g for _, g in self.windows() if g[2:] == (1200, 800)]

    def click(self, x, y, button):
        self.desktop.run_tool("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def choose_from_menu(self, x, y, *keys):
        """Opens the menu with a right click at (x, y) and picks an item with these keys."""
        d = self.desktop
        before = set(d.run_tool("xdotool", "search", "--onlyvisible", "--name", "").split())
        self.click(x, y, 3)
        wait_until(lambda: set(d.run_tool("xdotool", "search", "--onlyvisible", "--name",
                                          "").split()) - before, what="the menu")
        self.assertFalse(self.popover())
        d.run_tool("xdotool", "key", *keys, "Return")

    def prefs_list(self, key):
        return json.loads(self.desktop.prefs().get(key, "[]"))

    def test_icon_popover_menu_and_the_main_window_brought_back(self):
        d = self.desktop
        # The fixture page records each load of a main page and the deep links it receives.
        fixture = binary("VYX_GUI_FIXTURE")
        d.write_prefs({"fixture.mode": "links"})
        program = d.launch(fixture)
        wait_until(self.icon, what="the tray icon")
        main = wait_until(self.main_windows, what="the main window")[0]
        wait_until(lambda: "fixture: at the gate" in program.stderr(), what="the main page")
        program.proc.send_signal(signal.SIGUSR2)  # its page may listen from now on

        # The notification area may still lay the icon out after it first shows, and the popover
        # goes where the icon is at the click: a click counts once the icon stayed put across it.
        def click_centre(icon, button):
            self.click(icon[0] + icon[2] // 2, icon[1] + icon[3] // 2, button)

        def shown_over_a_still_icon():
            before = self.icon()
            if before is None:
                return None
            click_centre(before, 1)
            placed = wait_until(self.popover, what="the popover")[0]
            after = self.icon()
            if after == before:
                return before, placed
            click_centre(after or before, 1)
            wait_until(lambda: not self.popover(), what="the popover to hide")
            return None

        (x, y, w, h), placed = wait_until(shown_over_a_still_icon, interval=0,
                                          what="a click on an icon that stays put")
        cx, cy = x + w // 2, y + h // 2
        # Centred on the icon, its bottom edge on the icon's top edge.
        self.assertEqual(placed, (x + w // 2 - POPOVER[0] // 2, y - POPOVER[1], *POPOVER))

        self.click(cx, cy, 1)
        wait_until(lambda: not self.popover(), what="the popover to hide")

        self.click(cx, cy, 1)
        wait_until(self.popover, what="the popover again")
        d.run_tool("xdotool", "windowfocus", main)
        wait_until(lambda: not self.popover(), what="the popover to hide on focus loss")

        # Closing the main window leaves the program running with the hidden popover. The menu's
        # first item builds it again where it was, and the new page runs a command that only the
        # main window may run.
        d.run_tool("xdotool", "windowmove", main, "100", "50")
        moved = [(100, 50, 1200, 800)]
        wait_until(lambda: self.main_window_places() == moved, what="the moved main window")
        d.close_window(main)
        wait_until(lambda: not self.main_windows(), what="the main window to close")
        self.assertTrue(program.running())
        self.choose_from_menu(cx, cy, "Down")
        wait_until(lambda: self.main_window_places() == moved, what="the main window in its place")
        main = self.main_windows()[0]
        wait_until(lambda: len(self.prefs_list("fixture.loads")) == 2, what="the new page")
        self.assertEqual(self.prefs_list("fixture.loads"), ["passed", "passed"])

        # Closed again, a later launch with a link brings it back, and its page gets the link.
        d.close_window(main)
        wait_until(lambda: not self.main_windows(), what="the main window to close again")
        later = d.launch(fixture, "vyxwallet://receive")
        self.assertEqual(later.wait(), 0)
        wait_until(self.main_windows, what="the main window for the link")
        wait_until(lambda: self.prefs_list("fixture.links"), what="the link on the new page")
        self.assertEqual(self.prefs_list("fixture.links"), ["vyxwallet://receive"])
        self.assertEqual(self.prefs_list("fixture.loads"), ["passed"] * 3)

        # A right click opens the menu and leaves the popover alone; Up selects "Quit".
        self.choose_from_menu(cx, cy, "Up")
        self.assertEqual(program.wait(), 0, program.stderr())
        # Embedding the icon logs no GDK assertion (the log's lines also go to stderr).
        self.assertNotIn("gdk_window_thaw_toplevel_updates", program.stderr())


if __name__ == "__main__":
    unittest.main()
