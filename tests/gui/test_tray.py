"""The tray of the real program in an XEmbed notification area (trayer): the icon embeds, a left
click toggles the popover above it, losing the focus hides the popover, a right click opens the
menu and its last item ends the program with 0; embedding logs no GDK assertion."""

import shutil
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

    def click(self, x, y, button):
        self.desktop.run_tool("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def test_icon_popover_and_menu(self):
        d = self.desktop
        program = d.launch(binary("VYX_BINARY"))
        wait_until(self.icon, what="the tray icon")
        main = wait_until(lambda: [i for i, g in self.windows() if g[2:] == (1200, 800)],
                          what="the main window")[0]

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

        # A right click opens the menu and leaves the popover alone; Up selects "Quit".
        before = set(d.run_tool("xdotool", "search", "--onlyvisible", "--name", "").split())
        self.click(cx, cy, 3)
        wait_until(lambda: set(d.run_tool("xdotool", "search", "--onlyvisible", "--name",
                                          "").split()) - before, what="the menu")
        self.assertFalse(self.popover())
        d.run_tool("xdotool", "key", "Up", "Return")
        self.assertEqual(program.wait(), 0, program.stderr())
        # Embedding the icon logs no GDK assertion (the log's lines also go to stderr).
        self.assertNotIn("gdk_window_thaw_toplevel_updates", program.stderr())


if __name__ == "__main__":
    unittest.main()
