#!/usr/bin/env python3
"""The launcher window end to end: the real `spindrel` window under Xvfb, driven through
WebKit's own WebDriver, against a temporary data folder and a small shipped catalog.

Also checks what needs no display: the command line never loads the window toolkit, a
missing display ends the program with one line, the installed layout finds its window
module, and the page's Content-Security-Policy hashes match its inline script and style.

Environment: SPINDREL_BINARY (the built program; its window module stands beside it),
SPINDREL_SOURCE_DIR, SPINDREL_BUILD_DIR (screenshots go to <build>/test-screenshots)."""

import base64
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import (DEADLINE, ENTER, ESCAPE, Display, ProgramCopy, WebDriverError,  # noqa: E402
                           kill_processes, processes_running, wait_for)

BINARY = os.environ.get("SPINDREL_BINARY", "")
SOURCE_DIR = os.environ.get("SPINDREL_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("SPINDREL_BUILD_DIR", os.path.dirname(BINARY))
PAGE = os.path.join(SOURCE_DIR, "resources", "index.html")
SCREENSHOTS = os.path.join(BUILD_DIR, "test-screenshots")

TITLE = "KELDO Spindrel"
PAGE_OPERATIONS = ["get_games", "add_custom_game", "launch_game", "stop_game", "stop_all", "get_status",
                   "remove_custom_game", "edit_custom_game", "get_settings", "set_favourite", "set_hidden",
                   "set_view", "set_sort", "launch_game_for", "cancel_timer"]

CATALOG = [
    {"name": "Star Tug", "exe": "startug.exe", "appId": 101, "steamId": None, "icon": None},
    {"name": "Crystal Harbor", "exe": "CrystalHarbor-Win64-Shipping.exe", "appId": 102},
    {"name": "Frozen Circuit II", "exe": "frozencircuit.exe", "appId": 103},
    {"name": "Caf\u00e9 \u03a9mega", "exe": "cafeomega.exe", "appId": 104},
    {"name": "Crystal Gardens", "exe": "crystalgardens.exe", "appId": 105},
]


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("not a PNG image")
    return struct.unpack(">II", data[16:24])


def save_screenshot(name, data):
    os.makedirs(SCREENSHOTS, exist_ok=True)
    path = os.path.join(SCREENSHOTS, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


class WindowTest(unittest.TestCase):
    """Each test opens the window once or more on a fresh data folder."""

    @classmethod
    def setUpClass(cls):
        # A blank, "#" and "%" in the program's folder: the start page address must still
        # lead to the page, and the page must still count as the launcher page.
        cls.root = tempfile.mkdtemp(prefix="spindrel window #1 100% ")
        cls.program = ProgramCopy(cls.root, BINARY, PAGE, json.dumps(CATALOG, ensure_ascii=False, indent=2))
        cls.display = Display(cls.program)

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.sessions = []
        self.program.reset_data()

    def tearDown(self):
        for session in self.sessions:
            try:
                session.close()
            except (WebDriverError, OSError):
                pass
        kill_processes(self.program.binary)
        wait_for(lambda: not processes_running(self.program.binary), "the window to end")

    def x_tool(self, *args):
        return subprocess.run(list(args), env=self.display.environment(), capture_output=True, text=True)

    def open_window(self):
        session = self.display.open_window()
        self.sessions.append(session)
        return session

    def close_window(self, session):
        session.close()
        self.sessions.remove(session)
        wait_for(lambda: not processes_running(self.program.binary), "the program to end with its window")

    def test_the_list_renders_from_get_games(self):
        window = self.open_window()
        ok, games = window.page_call("get_games")
        self.assertTrue(ok, games)
        self.assertEqual([game["name"] for game in games], [game["name"] for game in CATALOG])
        self.assertEqual(window.card_names(), [game["name"] for game in CATALOG])
        self.assertEqual(window.summary(), "5 games \u00b7 0 running")
        save_screenshot("launcher-list.png", window.screenshot())

    def test_search_filters_by_name_and_exe_and_keys_drive_it(self):
        window = self.open_window()
        window.press("/")
        self.assertTrue(window.run("return document.activeElement.id === 'search'"))
        window.type("#search", "crystal")
        wait_for(lambda: window.card_names() == ["Crystal Harbor", "Crystal Gardens"], "the search to filter")
        window.press(ESCAPE)  # clears the search
        wait_for(lambda: len(window.card_names()) == len(CATALOG), "Escape to clear the search")
        window.type("#search", "WIN64")  # part of an exe name only, in another letter case
        wait_for(lambda: window.card_names() == ["Crystal Harbor"], "the search to match the exe name")
        window.press(ESCAPE)
        window.type("#search", "harbour")
        wait_for(lambda: window.card_names() == [], "a search without a match")
        self.assertIn("Nothing matches", window.run("return document.querySelector('#empty').textContent"))

    def test_a_custom_game_appears_and_survives_a_restart(self):
        name = '</script><b>"x"</b>'
        window = self.open_window()
        window.click("#add-game")
        window.click("#add-submit")
        self.assertEqual(window.run("return document.querySelectorAll('.field.invalid').length"), 2)
        window.type("#add-name", name)
        window.type("#add-exe", "markup.exe")
        window.click("#add-submit")
        wait_for(lambda: name in window.card_names(), "the new game's card")
        self.assertEqual(window.card_names()[-1], name)
        self.assertFalse(window.run("return document.querySelector('#add-dialog').open"))
        self.assertEqual(window.run("return document.querySelectorAll('#grid b').length"), 0)
        self.assertTrue(window.run("return document.querySelector('.card.custom') !== null"))
        save_screenshot("launcher-custom-game.png", window.screenshot())

        with open(self.program.stored_list, encoding="utf-8") as stored:
            last = json.load(stored)[-1]
        self.assertEqual((last["name"], last["exe"]), (name, "markup.exe"))
        self.assertRegex(last["color"], r"^#[0-9a-f]{6}$")

        self.close_window(window)
        window = self.open_window()
        self.assertEqual(window.card_names()[-1], name)

    def test_failures_are_shown_as_messages(self):
        window = self.open_window()
        window.type("#search", "frozen")
        wait_for(lambda: window.card_names() == ["Frozen Circuit II"], "the search to filter")
        window.press(ENTER)  # runs the first match; GenericGame.cs is not shipped here
        wait_for(lambda: any("GenericGame.cs missing. Cannot compile." in m for m in window.messages()),
                 "the launch failure's message")
        self.assertTrue(any(m.startswith("Couldn't run Frozen Circuit II") for m in window.messages()))
        save_screenshot("launcher-failure.png", window.screenshot())

        ok, result = window.page_call("stop_game", "frozencircuit.exe")
        self.assertTrue(ok, result)
        self.assertEqual(result, {"success": False, "message": "Not running"})

    def test_the_page_reaches_only_the_page_operations(self):
        window = self.open_window()
        self.assertEqual(window.run("return Object.keys(window.launcher)"), PAGE_OPERATIONS)
        self.assertTrue(window.run("return Object.isFrozen(window.launcher)"))
        for name in ("_cache_icon", "_get_icon_url", "games", "_exe_map", "constructor"):
            answer = window.run_async(
                "const done = arguments[1];"
                "window.webkit.messageHandlers.launcher.postMessage({operation: arguments[0], arguments: '[]'})"
                ".then((value) => done(['answered', value]), (failure) => done(['refused', failure.message]));",
                name)
            self.assertEqual(answer[0], "refused", name)
            self.assertIn("Unknown operation", answer[1])
        ok, message = window.page_call("add_custom_game", "Star Tug")
        self.assertFalse(ok)
        self.assertIn("add_custom_game takes 3", message)

    def test_the_page_policy_stops_script_that_text_could_smuggle_in(self):
        window = self.open_window()
        window.run("const script = document.createElement('script');"
                   "script.textContent = 'window.smuggled = true;';"
                   "document.body.appendChild(script);"
                   "document.querySelector('#grid').insertAdjacentHTML('beforeend',"
                   " '<img src=\"data:,x\" onerror=\"window.smuggled = true\">');")
        # An attribute handler would run before a listener added after it.
        window.run_async("const done = arguments[0];"
                         "const image = document.querySelector('#grid img[onerror]');"
                         "image.addEventListener('error', () => done(true));"
                         "if (image.complete) done(true);")
        self.assertIsNone(window.run("return window.smuggled === undefined ? null : window.smuggled"))

    def test_the_view_never_leaves_the_launcher_page(self):
        window = self.open_window()
        for address in ("https://example.com/", "file:///etc/hostname", "about:blank"):
            window.run("window.location.href = arguments[0];", address)
            window.run("window.open(arguments[0]);", address)
        ok, games = window.page_call("get_games")  # answered by the page that stayed
        self.assertTrue(ok, games)
        self.assertEqual(urllib.parse.unquote(window.url()), self.program.address)
        self.assertEqual(window.run("return window.frames.length"), 0)

    def test_the_window_has_its_title_size_and_background(self):
        window = self.open_window()
        found = self.x_tool("xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$")
        ids = found.stdout.split()
        self.assertEqual(len(ids), 1, found.stdout + found.stderr)
        self.assertIn("Geometry: 960x720", self.x_tool("xdotool", "getwindowgeometry", ids[0]).stdout)
        self.assertEqual(self.x_tool("xdotool", "getwindowname", ids[0]).stdout.strip(), TITLE)

        os.makedirs(SCREENSHOTS, exist_ok=True)
        shot = os.path.join(SCREENSHOTS, "launcher-window.png")
        self.assertEqual(self.x_tool("import", "-window", ids[0], shot).returncode, 0)
        with open(shot, "rb") as image:
            self.assertEqual(png_size(image.read()), (960, 720))
        # Below the few cards the page shows its background, the window's own colour.
        pixel = subprocess.run(["convert", shot, "-format", "%[pixel:p{480,700}]", "info:"],
                               capture_output=True, text=True, check=True).stdout
        self.assertIn(pixel.strip(), ("srgb(8,8,12)", "rgb(8,8,12)", "#08080C"))
        self.assertEqual(png_size(window.screenshot()), (960, 720))


class WithoutWindowTest(unittest.TestCase):
    """What holds without a display."""

    def run_program(self, args, environment, binary=BINARY):
        return subprocess.run([binary] + args, env=environment, capture_output=True, text=True, timeout=DEADLINE)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="spindrel-nowindow-")
        self.environment = {key: value for key, value in os.environ.items()
                            if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.environment["APPDATA"] = os.path.join(self.root, "appdata")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def loaded_files(self, args):
        ran = self.run_program(args, dict(self.environment, LD_DEBUG="files"))
        return ran, set(re.findall(r"file=(\S+)", ran.stderr))

    def test_the_command_line_never_loads_the_window_toolkit(self):
        linked = subprocess.run(["ldd", BINARY], capture_output=True, text=True, check=True).stdout
        self.assertNotRegex(linked, r"gtk|webkit|javascriptcore")
        ran, files = self.loaded_files(["call", "get_games"])
        self.assertEqual(ran.returncode, 0, ran.stderr[-2000:])
        self.assertFalse([f for f in files if re.search(r"gtk|webkit|spindrel_window", f)])
        # The same look at the window's path does see them, so the check above can fail.
        _, files = self.loaded_files([])
        self.assertTrue([f for f in files if "spindrel_window" in f])
        self.assertTrue([f for f in files if "webkit2gtk" in f])

    def test_without_a_display_the_program_ends_with_one_line(self):
        ran = self.run_program([], self.environment)
        self.assertEqual(ran.returncode, 1)
        self.assertEqual(ran.stdout, "")
        lines = ran.stderr.splitlines()
        self.assertEqual(len(lines), 1, ran.stderr)
        self.assertIn("Cannot open the window", lines[0])
        self.assertIn("display", lines[0])

    def test_the_installed_program_finds_its_window_module(self):
        prefix = os.path.join(self.root, "prefix")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "lib", "spindrel", "spindrel_window.so")))
        ran = self.run_program([], self.environment, os.path.join(prefix, "bin", "spindrel"))
        self.assertEqual(ran.returncode, 1)
        self.assertIn("display", ran.stderr)  # got as far as the display: the module was found
        self.assertNotIn("module", ran.stderr)

    def test_a_missing_window_module_is_named(self):
        app = os.path.join(self.root, "app")
        os.makedirs(app)
        shutil.copy2(BINARY, app)
        ran = self.run_program([], self.environment, os.path.join(app, "spindrel"))
        self.assertEqual(ran.returncode, 1)
        self.assertIn(os.path.join(app, "spindrel_window.so"), ran.stderr)


class PageTest(unittest.TestCase):
    """The launcher page file itself."""

    def test_its_policy_allows_exactly_its_own_inline_script_and_style(self):
        with open(PAGE, encoding="utf-8") as page:
            html = page.read()
        policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', html).group(1)
        sources = dict((d.split()[0], d.split()[1:]) for d in policy.split(";") if d.strip())

        def digest(text):
            return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"
        scripts = re.findall(r"<script>(.*?)</script>", html, re.S)
        styles = re.findall(r"<style>(.*?)</style>", html, re.S)
        self.assertEqual(sources.get("default-src"), ["'none'"])
        self.assertEqual(sources.get("script-src"), [digest(s) for s in scripts],
                         "the script changed: put its hash in the page's Content-Security-Policy")
        self.assertEqual(sources.get("style-src"), [digest(s) for s in styles],
                         "the style changed: put its hash in the page's Content-Security-Policy")
        self.assertEqual(sources.get("img-src"), ["https:", "file:"])
        self.assertNotRegex(html, r"<script[^>]+src=|<link[^>]+href=|@import|url\(\s*['\"]?https?:")
        self.assertNotRegex(html, r"\son[a-z]+=")  # no inline handlers: the policy forbids them


if __name__ == "__main__":
    if not os.path.isfile(BINARY):
        sys.exit("SPINDREL_BINARY must name the built spindrel program")
    unittest.main(verbosity=2)
