"""The application shell through the real dispatcher: windows, open items, the session file and
the menu commands, with HOME in a temporary folder."""
import json
import os
import stat
import tempfile
import unittest

from harness import Invoke


class ShellCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ, HOME=self.home)
        self.session = os.path.join(self.home, "Library", "Application Support", "Quorlix", "session.json")

    def tearDown(self):
        self.tmp.cleanup()

    def invoke(self, *argv, cwd=None):
        return Invoke(*argv, env=self.env, cwd=cwd)


class Windows(ShellCase):
    def test_further_windows_and_their_restore_index(self):
        with self.invoke() as q:
            self.assertEqual(q.ok("open_new_window"), "window-1")
            self.assertEqual(q.ok("open_new_window", {"restoreIndex": 0}), "window-2")
            self.assertEqual(q.ok("open_new_window", {"restoreIndex": None}), "window-3")
            self.assertEqual(q.err("open_new_window", {"restoreIndex": -1}),
                             "invalid args `restoreIndex` for command `open_new_window`: "
                             "invalid value: integer `-1`, expected usize")


class OpenItems(ShellCase):
    def test_command_line_items_wait_for_the_first_page(self):
        folder = os.path.join(self.tmp.name, "docs")
        os.mkdir(folder)
        with open(os.path.join(folder, "a.txt"), "w") as f:
            f.write("a")
        with self.invoke("-psn_0_1", "--flag", "a.txt", "new.md", folder, "/no/such/dir/x", cwd=folder) as q:
            items = q.ok("take_pending_open_files")
            self.assertEqual([i["kind"] for i in items], ["file", "newFile", "folder", "missing"])
            self.assertEqual(items[0]["path"], os.path.join(folder, "a.txt"))
            self.assertEqual(items[1]["mode"], "markdown")
            self.assertEqual(items[1]["baseline"], {"stamp": "absent", "lossy": False})
            self.assertEqual(q.ok("take_pending_open_files"), [])
            self.assertEqual(q.err("take_pending_open_files", window="window-9"), "current webview is not a WebviewWindow")


class Session(ShellCase):
    TAB = {"path": "/tmp/a.md", "cursorLine": 3, "cursorColumn": 4, "scrollTop": 0, "mode": "markdown"}

    def test_report_save_load_round_trip(self):
        with self.invoke() as q:
            self.assertEqual(q.ok("load_session"), {"windows": []})
            q.ok("open_new_window")
            q.ok("report_window_state", {"label": "window-1", "tabs": [], "activeTabIndex": 0})
            q.ok("report_window_state", {"label": "main", "tabs": [self.TAB, [None, 1, 2, 0.5, "plaintext"]],
                                         "activeTabIndex": 7})
            q.ok("report_window_state", {"label": "window-77", "tabs": [], "activeTabIndex": 0})
            self.assertIsNone(q.ok("save_session"))
            with open(self.session, "rb") as f:
                text = f.read().decode()
            self.assertFalse(text.endswith("\n"))
            self.assertIn('"scrollTop": 0.0,', text)
            self.assertEqual(stat.S_IMODE(os.stat(self.session).st_mode), 0o600)
            saved = json.loads(text)
            self.assertEqual([len(w["tabs"]) for w in saved["windows"]], [2, 0])  # window-77 is not open
            loaded = q.ok("load_session")
            self.assertEqual(loaded["windows"][0]["activeTabIndex"], 7)
            tabs = loaded["windows"][0]["tabs"]
            self.assertEqual(tabs[1], {"path": None, "cursorLine": 1, "cursorColumn": 2, "scrollTop": 0.5,
                                       "mode": "plaintext", "exists": True})
            self.assertEqual(tabs[0]["exists"], os.path.isfile("/tmp/a.md"))

    def test_temporary_names_left_by_a_killed_run_are_stepped_over(self):
        # A killed run with the same process id (in a container it is often 1) left the session's
        # temporary files under the first names this run takes.
        folder = os.path.dirname(self.session)
        os.makedirs(folder)
        with self.invoke() as q:
            stale = [f".session.json.{q.proc.pid}-{n}.tmp" for n in range(3)]
            for name in stale:
                with open(os.path.join(folder, name), "w") as f:
                    f.write("stale")
            q.ok("report_window_state", {"label": "main", "tabs": [self.TAB], "activeTabIndex": 0})
            self.assertIsNone(q.ok("save_session"))
            self.assertEqual(q.ok("load_session")["windows"][0]["tabs"][0]["path"], self.TAB["path"])
        self.assertEqual(sorted(os.listdir(folder)), sorted(["session.json", *stale]))

    def test_bad_reports_and_bad_files(self):
        with self.invoke() as q:
            tab = dict(self.TAB)
            del tab["mode"]
            self.assertEqual(q.err("report_window_state", {"label": "main", "tabs": [tab], "activeTabIndex": 0}),
                             "invalid args `tabs` for command `report_window_state`: missing field `mode`")
            os.makedirs(os.path.dirname(self.session))
            with open(self.session, "w") as f:
                f.write("")
            self.assertEqual(q.err("load_session"), "EOF while parsing a value at line 1 column 0")
            with open(self.session, "w") as f:
                f.write("{}")
            self.assertEqual(q.err("load_session"), "missing field `windows` at line 1 column 2")

    def test_a_path_with_a_nul_in_the_file_comes_back_missing(self):
        # The system would look at a.txt; such a tab names no file at all.
        real = os.path.join(self.tmp.name, "a.txt")
        with open(real, "w") as f:
            f.write("a")
        os.makedirs(os.path.dirname(self.session))
        tabs = [dict(self.TAB, path=real + "\0.bak"), dict(self.TAB, path=real)]
        with open(self.session, "w") as f:
            json.dump({"windows": [{"tabs": tabs, "activeTabIndex": 0}]}, f)
        with self.invoke() as q:
            loaded = q.ok("load_session")["windows"][0]["tabs"]
            self.assertEqual([(t["path"], t["exists"]) for t in loaded], [(real + "\0.bak", False), (real, True)])

    def test_a_fifo_is_refused_at_once(self):
        # A FIFO without a writer once held the main thread in load_session for good.
        os.makedirs(os.path.dirname(self.session))
        os.mkfifo(self.session)
        with self.invoke() as q:
            # Answered at all is what counts: a blocking open would never return.
            self.assertEqual(q.err("load_session", timeout=60),
                             f"cannot open {self.session}: it is not a regular file (a pipe, socket or device)")
            self.assertEqual(q.ok("quit_cancelled", timeout=60), None)

    def test_a_deeply_nested_file_fails_without_crashing(self):
        os.makedirs(os.path.dirname(self.session))
        # 30,000 levels once crashed the reader for objects; arrays were refused.
        for opening, closing, column in [('{"a": ', "}", 784), ("[", "]", 149)]:
            with self.subTest(opening=opening):
                with open(self.session, "w") as f:
                    f.write('{"windows": [], "x": ' + opening * 30000 + "1" + closing * 30000 + "}")
                with self.invoke() as q:
                    self.assertEqual(q.err("load_session"), f"recursion limit exceeded at line 1 column {column}")
                    self.assertEqual(q.ok("quit_cancelled"), None)


class MenuCommands(ShellCase):
    def test_the_three_sync_commands(self):
        with self.invoke() as q:
            self.assertIsNone(q.ok("sync_theme_menu", {"theme": "light"}))
            self.assertIsNone(q.ok("sync_view_menu", {"wordWrap": True, "ruler": False, "rulerColumn": 4294967295}))
            self.assertEqual(q.err("sync_view_menu", {"wordWrap": True, "ruler": False, "rulerColumn": 4294967296}),
                             "invalid args `rulerColumn` for command `sync_view_menu`: "
                             "invalid value: integer `4294967296`, expected u32")
            self.assertEqual(q.ok("set_menu_accelerators", {"accelerators": {
                "find": "CmdOrCtrl+F", "bold": "CmdOrCtrl+B", "save": None, "zoom-in": "CmdOrCtrl+Nope"}}), ["zoom-in"])
            self.assertEqual(q.ok("set_menu_accelerators", {"accelerators": {}}), [])
            # The page's own spelling: "Control", "Alt", "Shift", "Super" and KeyboardEvent codes.
            self.assertEqual(q.ok("set_menu_accelerators", {"accelerators": {
                "save-as": "Shift+Super+KeyS", "next-tab": "Control+Tab", "find-next": "F3", "previous-tab": "Control+Shift+Tab",
                "zoom-in": "Control+Equal", "settings": "Control+Comma", "find-previous": "Shift+F5", "tab-1": "Control+Digit1",
                "open-path": "Control+Alt+KeyO", "zoom-out": "Control+NumpadSubtract", "close-tab": "Control+IntlBackslash"}}),
                ["close-tab"])


class DefaultApp(ShellCase):
    def test_status_under_empty_xdg_folders(self):
        xdg = os.path.join(self.tmp.name, "xdg")
        for sub in ("config", "data", "sys"):
            os.makedirs(os.path.join(xdg, sub))
        self.env.update(XDG_CONFIG_HOME=os.path.join(xdg, "config"), XDG_DATA_HOME=os.path.join(xdg, "data"),
                        XDG_DATA_DIRS=os.path.join(xdg, "sys"), XDG_CONFIG_DIRS=os.path.join(xdg, "sys"))
        with self.invoke() as q:
            status = q.ok("default_app_status")
            self.assertEqual(status["platform"], "linux")
            self.assertEqual([r["id"] for r in status["rows"]], ["plain-text", "markdown", "log", "json", "csv"])
            self.assertTrue(all(r["currentApp"] is None and r["isDefault"] is False for r in status["rows"]))
            self.assertEqual(q.err("make_default_app", {"ids": []}), "No file type was chosen.")
            self.assertEqual(q.err("make_default_app", {"ids": ["markdown", "xml"]}), "Unknown file type: xml")
            self.assertEqual(q.err("make_default_app", {"ids": ["markdown"]}),
                             "Quorlix can make itself the default app only when it runs as an installed app "
                             "(com.quorlix.app.desktop).")


if __name__ == "__main__":
    unittest.main()
