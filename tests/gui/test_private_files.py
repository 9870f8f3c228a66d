"""The program's own files are its user's alone: the data, log and web view folders 0700, the
store, the window state and the daily logs 0600, also where an earlier version left them open to
every user of the machine under the usual umask: closed at start-up, not only once rewritten."""

import datetime
import json
import os
import stat
import unittest

from desktop import Desktop, binary, wait_until


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def utc_day():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")


class PrivateFilesTest(unittest.TestCase):
    def test_folders_and_files_of_an_earlier_open_run_become_private(self):
        app = binary("VYX_BINARY")
        desktop = Desktop()
        self.addCleanup(desktop.close)
        previous = os.umask(0o022)
        self.addCleanup(os.umask, previous)

        data = desktop.data_dir
        logs = data / "logs"
        logs.mkdir(parents=True)
        desktop.write_prefs({"language": "tr-TR"})
        day = utc_day()
        today = logs / f"vyx-wallet-desktop.log.{day}"
        today.write_text("an earlier run\n")
        earlier = logs / "vyx-wallet-desktop.log.2020-01-01"
        earlier.write_text("a run long ago\n")
        window_state = data / ".window-state.json"
        window_state.write_text("{}\n")
        for path, expected in ((data, 0o755), (logs, 0o755), (data / "prefs.json", 0o644),
                               (today, 0o644), (earlier, 0o644), (window_state, 0o644)):
            self.assertEqual(mode(path), expected, path)

        program = desktop.launch(app, "vyxwallet://receive")
        # The page stores the link: prefs.json has been written anew.
        wait_until(lambda: desktop.prefs().get("standIn.deepLinks") == '["vyxwallet://receive"]',
                   what="the link in the store")
        # Closed from the start, not only once the window state is saved at the exit.
        self.assertEqual(mode(data), 0o700)
        self.assertEqual(mode(logs), 0o700)
        self.assertEqual(mode(data / "prefs.json"), 0o600)
        self.assertEqual(mode(data / "webview"), 0o700)
        # Neither is written again while the program runs.
        self.assertEqual(mode(earlier), 0o600)
        self.assertEqual(mode(window_state), 0o600)
        self.assertEqual(program.stop(), 0)  # an orderly exit saves the window state

        self.assertEqual(desktop.prefs()["language"], "tr-TR")
        self.assertEqual(mode(data / ".window-state.json"), 0o600)
        self.assertEqual(mode(logs / f"vyx-wallet-desktop.log.{utc_day()}"), 0o600)
        if utc_day() == day:
            self.assertTrue(today.read_text().startswith("an earlier run\n"))
        self.assertEqual(sorted(p.name for p in data.iterdir() if p.name.endswith(".tmp")), [])

    def test_odd_files_in_their_places_never_hold_the_program_up(self):
        """A FIFO (no writer, no reader) as the store, the window state and today's log: each
        counts as no file (the store starts empty, the window state absent, the day's lines are
        dropped), start-up reaches the page and SIGTERM ends the program with 0."""
        app = binary("VYX_BINARY")
        desktop = Desktop()
        self.addCleanup(desktop.close)
        data = desktop.data_dir
        logs = data / "logs"
        logs.mkdir(parents=True)
        prefs = data / "prefs.json"
        today = logs / f"vyx-wallet-desktop.log.{utc_day()}"
        for path in (prefs, data / ".window-state.json", today):
            os.mkfifo(path, 0o600)

        program = desktop.launch(app, "vyxwallet://receive")
        # The page stores the link: the store's save puts a file in the FIFO's place. (Reading
        # the FIFO itself would wait for a writer.)
        wait_until(lambda: prefs.is_file()
                   and desktop.prefs().get("standIn.deepLinks") == '["vyxwallet://receive"]',
                   what="the link in the store")
        self.assertEqual(program.stop(), 0)
        self.assertEqual(desktop.prefs(), {"standIn.deepLinks": '["vyxwallet://receive"]'})
        self.assertTrue((data / ".window-state.json").is_file())  # saved at the exit
        self.assertTrue(stat.S_ISFIFO(os.lstat(today).st_mode))  # never written


if __name__ == "__main__":
    unittest.main()
