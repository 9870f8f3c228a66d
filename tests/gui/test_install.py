"""`cmake --install` as a user runs it: into a prefix of the private desktop (a plain one, and
one with a space and every character the desktop entry's Exec rules treat specially), where a
vyxwallet:// link opened through the desktop (gio open) starts the installed program and reaches
the page, and its windows carry the class the entry names, until scripts/uninstall.sh takes the
files and the caches' mentions of them away again; and as a package build runs it (DESTDIR),
which leaves the desktop's caches to the package."""

import configparser
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from desktop import HANG_S, IDENTIFIER, Desktop, wait_until

ENTRY = f"{IDENTIFIER}.desktop"
UNINSTALL = Path(__file__).resolve().parents[2] / "scripts/uninstall.sh"
ICON_SIZES = (32, 48, 128, 256)
# Install prefixes under the desktop's root: a plain name, and a space with the characters that
# Exec's quoting treats specially. (CMake's install takes a backslash in the prefix for a folder
# separator; GLib looks for the program before it turns Exec's %% back into %, so GIO cannot
# start a program whose path holds a %: the package build below checks how one is written.)
PREFIXES = ("prefix", 'my apps $HOME `id` "q" \'s')


def install(prefix, destdir=None):
    """Runs the install of the build under test; answers its output."""
    cmake = os.environ.get("VYX_CMAKE")
    build = os.environ.get("VYX_BUILD_DIR")
    if not cmake or not build:
        raise unittest.SkipTest("VYX_CMAKE and VYX_BUILD_DIR are not set")
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    done = subprocess.run([cmake, "--install", build, "--prefix", str(prefix), "--strip"],
                          env=env, capture_output=True, text=True, timeout=HANG_S)
    output = done.stdout + done.stderr
    if done.returncode != 0:
        raise AssertionError(f"cmake --install failed:\n{output}")
    return output


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def exec_argv(value):
    """The arguments of an Exec value as the Desktop Entry Specification reads them: the key
    file's string escapes first, then the quoting (inside double quotes a backslash takes the
    next character when it is one of "`$\\), then %% as a literal %."""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    text = re.sub(r"\\(.)", lambda m: escapes.get(m[1], m[0]), value)
    argv, arg, in_arg, quoted, i = [], "", False, False, 0
    while i < len(text):
        c = text[i]
        if quoted and c == "\\" and text[i + 1:i + 2] in ('"', "`", "$", "\\"):
            arg += text[i + 1]
            i += 1
        elif c == '"':
            quoted, in_arg = not quoted, True
        elif c == " " and not quoted:
            if in_arg:
                argv.append(arg)
            arg, in_arg = "", False
        else:
            arg, in_arg = arg + c, True
        i += 1
    if in_arg:
        argv.append(arg)
    return [a.replace("%%", "%") for a in argv]


def png_size(path):
    data = Path(path).read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def process_gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # A zombie of a parent that has gone (the launching gio) until init reaps it.
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[-1].startswith("Z")
    except FileNotFoundError:
        return True


class InstallTest(unittest.TestCase):
    def check_installed_files(self, root, prefix):
        """The program, the entry and the icons under root (prefix or DESTDIR + prefix)."""
        self.assertTrue(os.access(root / "bin/vyx-wallet-desktop", os.X_OK))
        entry = desktop_entry(root / "share/applications" / ENTRY)
        self.assertEqual(exec_argv(entry["Exec"]), [f"{prefix}/bin/vyx-wallet-desktop", "%u"],
                         entry["Exec"])
        self.assertIn("x-scheme-handler/vyxwallet", entry["MimeType"].split(";"))
        for size in ICON_SIZES:
            icon = root / f"share/icons/hicolor/{size}x{size}/apps/{entry['Icon']}.png"
            self.assertEqual(png_size(icon), (size, size), icon)
        return entry

    def test_a_package_build_leaves_the_caches_to_the_package(self):
        for prefix in (Path("/usr"), Path("/opt/my apps 100%")):
            with self.subTest(prefix=prefix):
                stage = Path(tempfile.mkdtemp(prefix="vyx-install-"))
                self.addCleanup(shutil.rmtree, stage, ignore_errors=True)
                output = install(prefix, destdir=stage)
                root = stage / prefix.relative_to("/")
                self.check_installed_files(root, prefix)
                self.assertFalse((root / "share/applications/mimeinfo.cache").exists())
                self.assertFalse((root / "share/icons/hicolor/icon-theme.cache").exists())
                self.assertNotIn("Updating the", output)

    def test_a_link_opened_through_the_desktop_reaches_the_installed_program(self):
        for tool in ("gio", "update-desktop-database", "gtk-update-icon-cache",
                     "desktop-file-validate"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed")
        for name in PREFIXES:
            with self.subTest(prefix=name):
                self.check_link_through_the_desktop(name)

    def check_link_through_the_desktop(self, name):
        gio = shutil.which("gio")
        desktop = Desktop()
        self.addCleanup(desktop.close)
        prefix = desktop.root / name
        install(prefix)
        entry = self.check_installed_files(prefix, prefix)
        entry_path = prefix / "share/applications" / ENTRY
        validated = subprocess.run(["desktop-file-validate", str(entry_path)],
                                   capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        self.assertTrue((prefix / "share/icons/hicolor/icon-theme.cache").exists())

        # Only the installed prefix, not this machine's /usr/local, names applications.
        env = {"XDG_DATA_DIRS": f"{prefix}/share:/usr/share"}
        # The entry alone is not enough: GIO finds a scheme's handler through the cache that
        # the install wrote.
        cache = prefix / "share/applications/mimeinfo.cache"
        self.assertIn(f"x-scheme-handler/vyxwallet={ENTRY};", cache.read_text().splitlines())
        cache.rename(cache.with_suffix(".away"))
        refused = subprocess.run([gio, "open", "vyxwallet://receive"],
                                 env={**desktop.env, **env, "LC_ALL": "C"},
                                 capture_output=True, text=True)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("Operation not supported", refused.stderr)
        cache.with_suffix(".away").rename(cache)

        def links():
            return json.loads(desktop.prefs().get("standIn.deepLinks", "[]"))

        opener = desktop.launch(gio, "open", "vyxwallet://receive", env=env)
        self.assertEqual(opener.wait(), 0, opener.stderr())
        wait_until(lambda: links() == ["vyxwallet://receive"],
                   what="the link on the page of the installed program")

        # The running window belongs to the entry: its class is the one the entry names.
        main = wait_until(lambda: desktop.windows_named("VYX Wallet"), what="the main window")[0]
        windows = desktop.run_tool("xdotool", "search", "--onlyvisible", "--classname",
                                   f"^{re.escape(entry['StartupWMClass'])}$")
        self.assertIn(main, (windows or "").split())
        pid = int(desktop.run_tool("xdotool", "getwindowpid", main))
        self.assertEqual(Path(f"/proc/{pid}/exe").resolve(), prefix / "bin/vyx-wallet-desktop")

        # A second link goes to the running instance.
        opener = desktop.launch(gio, "open", "vyxwallet://send?to=a", env=env)
        self.assertEqual(opener.wait(), 0, opener.stderr())
        wait_until(lambda: links() == ["vyxwallet://receive", "vyxwallet://send?to=a"],
                   what="the second link on the page")
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: process_gone(pid), what="the installed program's exit")

        # Uninstalled: only the caches are left, and they no longer name the entry or the icon.
        done = subprocess.run([str(UNINSTALL), str(prefix)], capture_output=True, text=True,
                              timeout=HANG_S)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        icon_cache = prefix / "share/icons/hicolor/icon-theme.cache"
        left = {p for p in prefix.rglob("*") if not p.is_dir()}
        self.assertLessEqual(left, {cache, icon_cache})
        self.assertNotIn("vyxwallet", cache.read_text())
        # The tool drops a cache that would list no icon at all.
        if icon_cache.exists():
            self.assertNotIn(entry["Icon"].encode(), icon_cache.read_bytes())
        refused = subprocess.run([gio, "open", "vyxwallet://receive"],
                                 env={**desktop.env, **env, "LC_ALL": "C"},
                                 capture_output=True, text=True)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("Operation not supported", refused.stderr)

if __name__ == "__main__":
    unittest.main()
