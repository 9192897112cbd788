"""The real program under WebDriver: the window `main` shows the page and the bridge answers."""
import json
import os
import tempfile
import unittest

from webdriver import Session


class Smoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.s.wait_for("return document.readyState === 'complete' && !!document.getElementById('root').firstChild")

    @classmethod
    def tearDownClass(cls):
        cls.s.__exit__(None, None, None)

    def test_main_window_shows_the_page(self):
        self.assertTrue(self.s.url().startswith("quorlix://localhost/"))
        self.assertEqual(self.s.execute("return window.__QUORLIX_INTERNALS__.metadata.currentWindow.label"), "main")
        self.assertEqual(self.s.execute("return document.title"), "Quorlix")

    def test_command_round_trip_and_host_texts(self):
        kind, value = self.s.invoke("replace_in_buffer", {"content": "a", "query": "b",
                                                          "options": {"isRegex": False, "caseSensitive": True, "wholeWord": False},
                                                          "replacement": "c", "startAt": 0})
        self.assertEqual((kind, value), ("err", "invalid args `replaceAll` for command `replace_in_buffer`: "
                                                "command replace_in_buffer missing required key replaceAll"))
        self.assertEqual(self.s.invoke("nope"), ("err", "Command nope not found"))
        self.assertEqual(self.s.invoke("open_file", {}),
                         ("err", "invalid args `path` for command `open_file`: command open_file missing required key path"))
        self.assertEqual(self.s.invoke("quit_cancelled"), ("ok", None))

    def test_host_commands_outside_the_table_are_refused(self):
        kind, value = self.s.invoke("plugin:fs|read_text_file", {"path": "/etc/passwd"})
        self.assertEqual(kind, "err")
        self.assertIn("not allowed", value)

    def test_the_message_handler_refuses_calls_without_the_key(self):
        # Calls travel as JSON text both ways, as the bridge sends them; anything else is no call.
        post = ("const done = arguments[arguments.length - 1];"
                "window.webkit.messageHandlers.quorlix.postMessage(arguments[0])"
                ".then(v => done(JSON.parse(v)), e => done(String(e)));")
        call = {"key": "guess", "cmd": "quit_cancelled", "args": {}}
        self.assertEqual(self.s.execute_async(post, json.dumps(call)), {"err": "the call did not carry this run's invoke key"})
        self.assertEqual(self.s.execute_async(post, call), {"err": "malformed page call"})

    def test_calls_nested_past_the_limit_are_refused_and_the_bridge_goes_on(self):
        # The web process itself gives up on a message somewhere past 25,000 levels, before the
        # host sees it; below that, the host refuses what it must not copy.
        for levels, objects in [(300, False), (300, True), (5000, False), (5000, True)]:
            with self.subTest(levels=levels, objects=objects):
                kind, value = tuple(self.s.execute_async(
                    "const done = arguments[arguments.length - 1];"
                    "let v = 1; for (let i = 0; i < arguments[0]; i++) v = arguments[1] ? {k: v} : [v];"
                    "window.__QUORLIX_INTERNALS__.invoke('open_file', {path: v})"
                    ".then(v => done(['ok', v]), e => done(['err', String(e)]));", levels, objects))
                self.assertEqual(kind, "err")
                self.assertRegex(value, r"^JSON nests deeper than 256 levels at byte \d+$")
        self.assertEqual(self.s.invoke("quit_cancelled"), ("ok", None))

    def test_half_a_surrogate_pair_in_a_call_is_saved_as_the_replacement_character(self):
        # A string of the page may hold half a pair (a cut emoji); the bridge's JSON escapes it,
        # and the host reads it as U+FFFD, as WebKit's own conversion does, so the save goes through.
        with tempfile.TemporaryDirectory(prefix="qx-e2e-surrogate-") as folder:
            path = os.path.join(folder, "cut.txt")
            kind, value = tuple(self.s.execute_async(
                "const done = arguments[arguments.length - 1]; const q = window.__QUORLIX_INTERNALS__;"
                "const content = 'a' + String.fromCharCode(0xD83D) + 'b' + String.fromCharCode(0xDE00) + String.fromCodePoint(0x1F600);"
                "q.invoke('save_file', {path: arguments[0], content})"
                ".then(v => done(['ok', v.sizeBytes]), e => done(['err', String(e)]));", path))
            self.assertEqual((kind, value), ("ok", 12))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"a\xef\xbf\xbdb\xef\xbf\xbd\xf0\x9f\x98\x80")

    def test_a_large_call_keeps_its_place_among_the_calls_after_it(self):
        # The parse-state calls run off the main thread; the small forget behind a large highlight
        # must still run after it, or the parse state would outlive the forget and the next edit
        # would be applied to it instead of starting over.
        changed = self.s.execute_async(
            "const done = arguments[arguments.length - 1]; const q = window.__QUORLIX_INTERNALS__;"
            "const key = 'e2e:/order/a.rs';"
            "const first = q.invoke('get_syntax_highlights', {path: key, source: 'fn f() {}\\n'.repeat(20000)});"
            "const second = q.invoke('forget_syntax_state', {path: key});"
            "Promise.all([first, second])"
            ".then(() => q.invoke('apply_syntax_edit', {path: key, newSource: 'fn g() {}', edit: [3, 3, 4, 0, 3, 0, 3, 0, 4]}))"
            ".then(r => done(r.changedRange), e => done(String(e)));")
        self.assertEqual(changed, {"startByte": 0, "endByte": 9})

    def test_a_long_call_is_read_while_the_main_thread_goes_on(self):
        # Reading a call of 64 MB held the main thread for over a second: no window drew and no
        # other call or script got through meanwhile. WebDriver reaches the page through that
        # thread, so its scripts keep answering while such a call is read; and the window's calls
        # still answer in the order they were made.
        s = self.s
        s.execute_async(
            "const done = arguments[arguments.length - 1]; const q = window.__QUORLIX_INTERNALS__;"
            "window.__answered = [];"
            "const padding = 'x'.repeat(64 * 1024 * 1024);"
            "q.invoke('detect_language', {path: 'a.rs', padding}).then(r => window.__answered.push(r.language));"
            "q.invoke('detect_language', {path: 'b.py'}).then(r => window.__answered.push(r.language));"
            "done(null);")
        scripts_meanwhile = 0
        while not s.execute("return window.__answered.length > 0"):
            scripts_meanwhile += 1
        self.assertGreaterEqual(scripts_meanwhile, 3)
        s.wait_for("return window.__answered.length === 2")
        self.assertEqual(s.execute("return window.__answered"), ["Rust", "Python"])

    def test_a_listening_page_holds_its_close_and_gets_the_event(self):
        # With a close-request listener the window stays open and the page hears the request.
        listener = self.s.execute_async(
            "const done = arguments[arguments.length - 1]; const q = window.__QUORLIX_INTERNALS__;"
            "window.__closeRequests = [];"
            "const cb = q.transformCallback(e => window.__closeRequests.push(e));"
            "q.invoke('plugin:event|listen', {event: 'quorlix://close-requested', target: {kind: 'Any'}, handler: cb})"
            ".then(id => done(id), e => done('failed: ' + e));")
        self.assertIsInstance(listener, int)
        # The page itself closes a window without unsaved changes; an edit makes it ask instead.
        self.s.wait_for("return !!document.querySelector('.cm-content')")
        field = self.s._request("POST", "/element", {"using": "css selector", "value": ".cm-content"}, session=True)
        self.s._request("POST", f"/element/{next(iter(field.values()))}/value", {"text": "x"}, session=True)
        self.s.wait_for("return !!document.querySelector('.quorlix-tab-dirty')")
        self.assertEqual(self.s.invoke("plugin:window|close"), ("ok", None))
        event = self.s.wait_for("return window.__closeRequests.length && window.__closeRequests[0]")
        self.assertEqual(event["event"], "quorlix://close-requested")
        self.assertEqual(event["id"], listener)
        self.s.wait_for("return !!document.querySelector('#quorlix-unsaved-title')")
        self.s.execute("document.querySelector('.quorlix-modal-actions button').click()")  # Cancel
        self.assertEqual(self.s.execute("return window.__QUORLIX_INTERNALS__.metadata.currentWindow.label"), "main")


if __name__ == "__main__":
    unittest.main()
