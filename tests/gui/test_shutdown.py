"""Quitting with answers in flight (the shutdown build): its page keeps hundreds of api_calls to
a slow fake exchange and a few exports running. A termination request, and the page closing the
program's last window, each end the program with exit code 0 and no sanitizer report, round
after round: a fault that shows once in ten quits is caught on each of those two paths with
odds of about 96% (1 - 0.9 ** ROUNDS). A restart under the same load leaves the new start
running, and it quits as cleanly.
"""

import unittest

from desktop import HANG_S, Desktop, FakeExchange, binary, wait_until

ROUNDS = 30  # per path: 0.9 ** 30 < 0.05
RESTART_ROUNDS = 4
IN_FLIGHT = 400  # API_IN_FLIGHT of shutdown_page/busy.js
SERVER_DELAY_MS = 300
SANITIZER_MARKS = ("Sanitizer", "runtime error:")


class ShutdownTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exchange = FakeExchange()
        cls.addClassCleanup(cls.exchange.close)
        cls.desktop = Desktop()
        cls.addClassCleanup(cls.desktop.close)

    def launch(self, prefs):
        self.exchange.reset()
        self.exchange.script("GET", "/peatio/public/withdraw_limits",
                             {"status": 200, "echo": True, "delay_ms": SERVER_DELAY_MS})
        self.desktop.write_prefs(prefs)
        return self.desktop.launch(binary("VYX_GUI_SHUTDOWN"),
                                   env={"VYX_API_BASE": self.exchange.api_base})

    def check_running(self, program):
        if not program.running():
            raise AssertionError(f"the program ended early: {program.proc.returncode}\n"
                                 f"{program.stderr()[-3000:]}")

    def requests_seen(self, program, at_least):
        self.check_running(program)
        return len(self.exchange.requests()) >= at_least

    def assert_clean_exit(self, program, code):
        output = program.stderr()
        self.assertEqual(code, 0, output[-3000:])
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, output)

    def test_termination_request_with_answers_in_flight(self):
        for n in range(ROUNDS):
            with self.subTest(round=n):
                program = self.launch({})
                # A whole wave answered and the next one waiting at the exchange.
                wait_until(lambda: self.requests_seen(program, 2 * IN_FLIGHT), timeout=HANG_S,
                           interval=0.1, what="the page's requests")
                self.assert_clean_exit(program, program.stop())

    def test_closing_the_last_window_with_answers_in_flight(self):
        for n in range(ROUNDS):
            with self.subTest(round=n):
                program = self.launch({"busy.close": "1"})
                code = program.wait(timeout=HANG_S)
                self.assertGreaterEqual(len(self.exchange.requests()), IN_FLIGHT)
                self.assert_clean_exit(program, code)

    def test_restart_with_answers_in_flight(self):
        for n in range(RESTART_ROUNDS):
            with self.subTest(round=n):
                program = self.launch({"busy.restart": "1"})

                def started_again():
                    self.check_running(program)
                    return program.stderr().count("başlıyor") == 2

                wait_until(started_again, timeout=HANG_S, interval=0.1, what="the second start")
                seen = len(self.exchange.requests())
                wait_until(lambda: self.requests_seen(program, seen + 2 * IN_FLIGHT), timeout=HANG_S,
                           interval=0.1, what="the new start's requests")
                self.assert_clean_exit(program, program.stop())


if __name__ == "__main__":
    unittest.main()
