"""A private desktop for one GUI test: its own X server, session bus, HOME and XDG folders.

Instances of the program started in different tests never see each other: single instance goes
through the session bus (or the runtime folder), and both are private here.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

IDENTIFIER = "com.vyx.wallet.desktop"
SCREEN = (1920, 1080)
# A deadline for something that must happen: only a hang or a fault takes this long, also on a
# machine loaded many times over (where one start of the program can take half a minute).
HANG_S = 120.0


def wait_until(predicate, timeout=HANG_S, interval=0.05, what="condition"):
    """Polls predicate until it answers something truthy; fails the test after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Program:
    """One started program; its output goes to files in the desktop's folder."""

    def __init__(self, desktop, argv, env):
        self.desktop = desktop
        n = len(desktop.programs)
        self.out_path = desktop.root / f"program{n}.out"
        self.err_path = desktop.root / f"program{n}.err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(argv, env=env, stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL)

    def stderr(self):
        return self.err_path.read_text(errors="replace")

    def wait(self, timeout=HANG_S):
        return self.proc.wait(timeout=timeout)

    def running(self):
        return self.proc.poll() is None

    def stop(self, timeout=HANG_S):
        """Asks for an orderly exit (SIGTERM) and answers the exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise


class Desktop:
    def __init__(self, session_bus=True):
        for tool in ("Xvfb", "dbus-daemon", "xdotool", "import"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed")
        self.root = Path(tempfile.mkdtemp(prefix="vyx-gui-"))
        self.programs = []
        self._helpers = []
        home = self.root / "home"
        env = {k: v for k, v in os.environ.items()
               if k not in ("VYX_API_BASE", "VYX_LOG", "COMPUTERNAME", "WAYLAND_DISPLAY",
                            "DBUS_SESSION_BUS_ADDRESS", "DISPLAY")}
        env.update(
            HOME=str(home),
            XDG_DATA_HOME=str(home / ".local/share"),
            XDG_CONFIG_HOME=str(home / ".config"),
            XDG_CACHE_HOME=str(home / ".cache"),
            XDG_RUNTIME_DIR=str(self.root / "run"),
            NO_AT_BRIDGE="1",
            GDK_BACKEND="x11",
        )
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            Path(env[key]).mkdir(parents=True)
        Path(env["XDG_RUNTIME_DIR"]).mkdir(mode=0o700)
        self.env = env
        try:
            self._start_x()
            if session_bus:
                self._start_bus()
            else:
                # An address that cannot be reached: no autolaunch, no bus.
                self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.root}/no-bus"
        except BaseException:
            self.close()
            raise

    def _start_x(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self._helpers.append(xvfb)
        with os.fdopen(r) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"

    def _start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._helpers.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise AssertionError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    # Programs.

    def launch(self, binary, *args, env=None):
        program = Program(self, [str(binary), *map(str, args)], {**self.env, **(env or {})})
        self.programs.append(program)
        return program

    def close(self):
        for p in self.programs:
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()
        for h in reversed(self._helpers):
            if h.poll() is None:
                h.terminate()
                try:
                    h.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    h.kill()
                    h.wait()
            if h.stdout is not None:
                h.stdout.close()
        if os.environ.get("VYX_GUI_KEEP"):
            print(f"kept {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    # Files of the program.

    @property
    def data_dir(self):
        return Path(self.env["XDG_DATA_HOME"]) / IDENTIFIER

    def write_prefs(self, entries):
        self.data_dir.mkdir(parents=True, exist_ok=True)
        (self.data_dir / "prefs.json").write_text(json.dumps(entries))

    def prefs(self):
        try:
            return json.loads((self.data_dir / "prefs.json").read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            return {}

    def window_state(self):
        return json.loads((self.data_dir / ".window-state.json").read_text())

    # The X server.

    def run_tool(self, *argv):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else None

    def windows_named(self, name):
        out = self.run_tool("xdotool", "search", "--onlyvisible", "--name", f"^{name}$")
        return out.split() if out else []

    def geometry(self, window):
        """(x, y, width, height) of a window, from xdotool."""
        out = self.run_tool("xdotool", "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def close_window(self, window):
        """Asks a window to close, as a window manager does when its close button is clicked."""
        try:
            from Xlib import X, display
            from Xlib.protocol import event
        except ImportError:
            raise unittest.SkipTest("python3-xlib is not installed")
        server = display.Display(self.env["DISPLAY"])
        try:
            target = server.create_resource_object("window", int(window))
            close = [server.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]
            target.send_event(event.ClientMessage(window=target,
                                                  client_type=server.intern_atom("WM_PROTOCOLS"),
                                                  data=(32, close)),
                              event_mask=X.NoEventMask)
            server.sync()  # the server has sent it on when this returns
        finally:
            server.close()

    def screen_rgb(self, x, y, width, height):
        """Raw RGB bytes of a screen rectangle."""
        done = subprocess.run(
            ["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
             "rgb:-"], env=self.env, capture_output=True)
        return done.stdout if done.returncode == 0 else b""

    def save_screenshot(self, path):
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True)


def count_colour(rgb, colour, tolerance=6):
    """How many pixels of raw RGB bytes lie within tolerance of colour."""
    r0, g0, b0 = colour
    n = 0
    for i in range(0, len(rgb) - 2, 3):
        if (abs(rgb[i] - r0) <= tolerance and abs(rgb[i + 1] - g0) <= tolerance
                and abs(rgb[i + 2] - b0) <= tolerance):
            n += 1
    return n


def binary(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return Path(value)


class LoopbackServer:
    """An HTTP server on 127.0.0.1 (port chosen by the OS) that records every request path."""

    def __init__(self):
        import http.server
        import threading

        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = b"window.__FIXTURE_EXTERNAL__ = true;"
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class FakeExchange:
    """tests/support/fake_exchange.py on 127.0.0.1 (ports chosen by the OS), plain HTTP."""

    SCRIPT = Path(__file__).resolve().parent.parent / "support" / "fake_exchange.py"

    def __init__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", str(self.SCRIPT)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line:
            self.close()
            raise AssertionError("the fake exchange did not start")
        self.port = json.loads(line)["port"]
        self.api_base = f"http://127.0.0.1:{self.port}/api/v2"

    def _control(self, method, path, body=None):
        import urllib.request

        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/__fake/{path}",
                                         data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=HANG_S) as response:
            return json.loads(response.read())

    def script(self, method, api_path, *answers):
        """Answers for one request of the page (api_path below the API base), used in turn."""
        self._control("POST", "script", {"method": method, "path": "/api/v2" + api_path,
                                         "responses": list(answers)})

    def requests(self):
        return self._control("GET", "requests")

    def reset(self):
        """Forgets the scripts and the recorded requests."""
        self._control("POST", "reset", {})

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
