"""Find in the real program: F3 and Shift+F3 move through the matches of the editor's own search
panel while the keyboard stays in the document, the toolbar's Find toggle is pressed exactly while
the panel shows, and a match found far away in a file too large to load whole is shown with its
whole line on screen."""
import contextlib
import json
import os
import shutil
import sys
import tempfile
import unittest

from test_page import CTRL, SHOTS, Page

F3 = "\ue033"
SHIFT = "\ue008"
ESCAPE = "\ue00c"
ENTER = "\ue007"

VIEW = "document.querySelector('.cm-content').cmTile.root.view"
SELECTION = f"const s = {VIEW}.state; const m = s.selection.main; return s.sliceDoc(m.from, m.to) + '@' + m.from"
SELECTED_TEXT = f"const s = {VIEW}.state; return s.sliceDoc(s.selection.main.from, s.selection.main.to)"
CURSOR_LINE = f"const s = {VIEW}.state; return s.doc.lineAt(s.selection.main.head).text"
FOCUS_IN_TEXT = "return !!document.activeElement && !!document.activeElement.closest('.cm-content')"
QUERY = "return document.querySelector('.cm-search input[name=search]').value"
# Where a line starting with the text is, against the editor's visible part (the status bar may cover its foot).
PLACEMENT = (f"const view = {VIEW};"
             "const line = [...document.querySelectorAll('.cm-line')].find(l => l.textContent.startsWith(arguments[0]));"
             "if (!line) return null;"
             "const box = line.getBoundingClientRect(); const shown = view.scrollDOM.getBoundingClientRect();"
             "const bar = document.querySelector('.quorlix-status-bar');"
             "const bottom = Math.min(shown.bottom, bar ? bar.getBoundingClientRect().top : Infinity);"
             "return [Math.round(box.top), Math.round(box.bottom), Math.round(shown.top), Math.round(bottom)];")


class FindPage(Page):
    def press(self, *chords):
        """Keys to whatever has the focus, as a person types them; a chord is a tuple held together."""
        actions = []
        for chord in chords:
            keys = chord if isinstance(chord, tuple) else (chord,)
            actions += [{"type": "keyDown", "value": k} for k in keys]
            actions += [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]}, session=True)

    def settled_placement(self, text):
        """PLACEMENT once two frames in a row agree (paging goes on after a jump)."""
        last = None
        for _ in range(20):
            self.execute_async("const done = arguments[arguments.length - 1];"
                               "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));")
            now = self.execute(PLACEMENT, text)
            if now is not None and now == last:
                break
            last = now
        return last


@contextlib.contextmanager
def program_with(name, write):
    """The program started on one file of a fresh home folder, which `write` fills."""
    home = tempfile.mkdtemp(prefix="quorlix-e2e-find-")
    try:
        path = os.path.join(home, name)
        with open(path, "wb") as f:
            write(f)
        s = FindPage(args=[path], home=home)
        try:
            s.wait_ready()
            yield s, path
        finally:
            s.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


class FindNextKeepsTheKeyboard(unittest.TestCase):
    def test_f3_and_shift_f3_select_matches_and_typing_goes_on_in_the_document(self):
        with program_with("notes.txt", lambda f: f.write(b"alpha one\nbeta one\ngamma one\n")) as (s, _):
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('gamma')", timeout=60)
            s.execute("document.querySelector('.cm-content').focus()")
            # Before any query, F3 only opens the panel; the keyboard stays in the text.
            s.press(F3)
            s.wait_for("return !!document.querySelector('.cm-search')")
            self.assertTrue(s.execute(FOCUS_IN_TEXT))
            s.type(".cm-content", CTRL + "f")
            s.wait_for("return document.activeElement && document.activeElement.matches('.cm-search input[name=search]')")
            s.press(*"one")
            s.wait_for(QUERY + " === 'one'")
            # A click in the text gives the keyboard back to the document; the cursor goes to its start.
            s.click(".cm-line:nth-child(1)")
            s.execute(f"{VIEW}.dispatch({{selection: {{anchor: 0}}}})")
            s.wait_for(FOCUS_IN_TEXT)

            for keys, selected in ((F3, "one@6"), (F3, "one@15"), ((SHIFT, F3), "one@6")):
                s.press(keys)
                s.wait_for(SELECTION + f" === {selected!r}")
                self.assertTrue(s.execute(FOCUS_IN_TEXT), f"the keyboard stays in the text at {selected}")
            # The next key typed replaces the selected match in the document, not the query.
            s.press("x")
            s.wait_for(f"return {VIEW}.state.doc.line(1).text === 'alpha x'")
            self.assertEqual(s.execute(QUERY), "one")

            # With the panel closed, F3 opens it and still leaves the keyboard in the text.
            s.press(ESCAPE)
            s.wait_for("return !document.querySelector('.cm-search')")
            s.wait_for(FOCUS_IN_TEXT)
            s.press(F3)
            s.wait_for(SELECTION + " === 'one@13'")
            s.wait_for("return !!document.querySelector('.cm-search')")
            self.assertTrue(s.execute(FOCUS_IN_TEXT))
            self.assertEqual(s.execute(QUERY), "one")
            s.press("y")
            s.wait_for(f"return {VIEW}.state.doc.line(2).text === 'beta y'")


TOGGLE = "button[aria-label='Find and replace']"
# The toolbar's Find toggle ("none" without a toolbar) and the panel's query ("none" without a panel).
SHOWN = ("const t = document.querySelector(\"" + TOGGLE + "\");"
         "const f = document.querySelector('.cm-search input[name=search]');"
         "return [t ? t.getAttribute('aria-pressed') : 'none', f ? f.value : 'none'];")


class FindToggleFollowsThePanel(unittest.TestCase):
    def test_preview_and_mode_keys_keep_the_toggle_and_the_panel_together(self):
        with program_with("notes.md", lambda f: f.write(b"# Notes\n\nsome text here\n")) as (s, _):
            s.wait_for(f"return !!document.querySelector({TOGGLE!r}) && "
                       "document.querySelector('.cm-content').textContent.includes('some text')", timeout=60)

            def shown(want, why):
                s.wait_for(f"const v = (() => {{ {SHOWN} }})(); return v[0] === {want[0]!r} && v[1] === {want[1]!r}")
                self.assertEqual(s.execute(SHOWN), list(want), why)

            s.click(TOGGLE)
            s.wait_for("return document.activeElement && document.activeElement.matches('.cm-search input[name=search]')")
            s.press(*"text")
            shown(("true", "text"), "opened from the toolbar")
            for keys, want, why in (
                ((CTRL, SHIFT, "p"), ("true", "text"), "preview on"),
                ((CTRL, SHIFT, "p"), ("true", "text"), "preview off"),
                ((CTRL, SHIFT, "m"), ("none", "text"), "plain text: no toolbar, the panel stays"),
                ((CTRL, SHIFT, "m"), ("true", "text"), "Markdown again"),
            ):
                s.press(keys)
                shown(want, why)
            # Closed in preview, it stays closed after; one click opens it again.
            s.press((CTRL, SHIFT, "p"))
            s.click(TOGGLE)
            shown(("false", "none"), "closed with the toggle in preview")
            s.press((CTRL, SHIFT, "p"))
            shown(("false", "none"), "preview off, still closed")
            s.click(TOGGLE)
            s.wait_for("return !!document.querySelector('.cm-search')")
            self.assertEqual(s.execute(SHOWN)[0], "true")
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "find-toggle-after-preview.png"))


DISK_FIELD = ".quorlix-find-replace-panel input[aria-label='Find']"
ACTIVE_TITLE = "return document.querySelector('.quorlix-tab[data-active=true] .quorlix-tab-title').textContent"


class OneQueryPerWindow(unittest.TestCase):
    """Three tabs: a Markdown note and a plain one searched by the editor, a 2.2 MB log searched on disk."""

    def test_every_panel_shows_the_window_query_and_closing_gives_the_keyboard_back(self):
        home = tempfile.mkdtemp(prefix="quorlix-e2e-find-")
        self.addCleanup(shutil.rmtree, home, True)
        files = {"notes.md": b"# Notes\n\nplain one\nplain two\n", "other.txt": b"one plain\n",
                 "big.log": b"".join(b"seq=%d %s\n" % (n, b"x" * 60) for n in range(33_000))}
        paths = []
        for name, data in files.items():
            paths.append(os.path.join(home, name))
            with open(paths[-1], "wb") as f:
                f.write(data)
        self.assertGreater(os.path.getsize(paths[2]), 2_097_152)
        s = FindPage(args=paths, home=home)
        self.addCleanup(s.close)
        s.wait_ready()
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 3 && !document.querySelector('.quorlix-doc-status')", timeout=60)

        def tab(n, title):
            s.press((CTRL, str(n)))
            s.wait_for(ACTIVE_TITLE + f" === {title!r}")
            s.wait_for("return !document.querySelector('.quorlix-doc-status')", timeout=60)

        def query_after_ctrl_f():
            s.press((CTRL, "f"))
            s.wait_for("return document.activeElement && document.activeElement.matches('.cm-search input[name=search]')")
            return s.execute(QUERY)

        tab(1, "notes.md")
        self.assertEqual(query_after_ctrl_f(), "")
        s.press(*"plain")
        s.wait_for(QUERY + " === 'plain'")
        s.press(ESCAPE)
        s.wait_for("return !document.querySelector('.cm-search')")
        s.wait_for(FOCUS_IN_TEXT)

        tab(2, "other.txt")
        self.assertEqual(query_after_ctrl_f(), "plain")
        s.press((CTRL, "a"), *"one")
        s.wait_for(QUERY + " === 'one'")
        s.press(ESCAPE)
        s.wait_for("return !document.querySelector('.cm-search')")

        # Back in the first tab, its panel closed: F3 finds the window's query, and Ctrl+F shows it.
        tab(1, "notes.md")
        s.execute(f"{VIEW}.dispatch({{selection: {{anchor: 0}}}})")
        s.press(F3)
        s.wait_for(SELECTION + " === 'one@15'")
        self.assertEqual(s.execute(QUERY), "one")
        self.assertEqual(query_after_ctrl_f(), "one")
        s.press(ESCAPE)

        # The file searched on disk shows the same query; its own query goes back the other way.
        tab(3, "big.log")
        s.press((CTRL, "f"))
        s.wait_for(f"return document.activeElement && document.activeElement.matches({DISK_FIELD!r})")
        self.assertEqual(s.execute(f"return document.querySelector({DISK_FIELD!r}).value"), "one")
        s.press((CTRL, "a"), *"seq=32999 ", ENTER)
        s.wait_for("return document.querySelector('.quorlix-find-replace-status').textContent === '1 / 1'", timeout=60)
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "find-one-query-disk-panel.png"))
        s.click("button[aria-label='Close find/replace']")
        s.wait_for("return !document.querySelector('.quorlix-find-replace-panel')")
        s.wait_for(FOCUS_IN_TEXT)

        tab(1, "notes.md")
        # (Ctrl+F with text selected searches for that text: the F3 match is still selected here.)
        s.execute(f"{VIEW}.dispatch({{selection: {{anchor: 0}}}})")
        self.assertEqual(query_after_ctrl_f(), "seq=32999 ")
        s.screenshot(os.path.join(SHOTS, "find-one-query-page-panel.png"))

        # Closed with the toolbar's toggle, the keyboard goes back to the text: the next key types there.
        s.click(TOGGLE)
        s.wait_for("return !document.querySelector('.cm-search')")
        s.wait_for(FOCUS_IN_TEXT)
        s.press(*"typed")
        s.wait_for("return document.querySelector('.cm-content').textContent.includes('typed')")


SEARCH_FIELD = ".cm-search input[name=search]"
STATUS = "const s = document.querySelector('.cm-search .quorlix-find-replace-status'); return s ? s.textContent : null"
MARKED = f"return document.querySelector({SEARCH_FIELD!r}).getAttribute('aria-invalid')"


class RegexAsTheDiskSearchReadsIt(unittest.TestCase):
    """The editor's own search reads a regular expression as the search of files on disk does, and
    says so when either refuses one."""

    def test_escaped_quotes_find_every_line_replace_all_expands_groups_and_a_refusal_is_shown(self):
        text = "".join(f'  tag: "t{n}",\n' for n in range(1, 21)).encode()
        with program_with("tags.txt", lambda f: f.write(text)) as (s, _):
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('t20')", timeout=60)
            s.execute("document.querySelector('.cm-content').focus()")
            s.press((CTRL, "f"))
            s.wait_for(f"return document.activeElement && document.activeElement.matches({SEARCH_FIELD!r})")
            s.click(".cm-search input[name=re]")
            s.type(SEARCH_FIELD, 'tag: \\"t(\\d+)\\"')
            self.assertEqual(s.execute(f"return document.querySelector({SEARCH_FIELD!r}).value"), 'tag: \\"t(\\d+)\\"')
            # Every match is highlighted (all 20 lines are on screen).
            marks = "return [...document.querySelectorAll('.cm-searchMatch')].map(m => m.textContent)"
            s.wait_for(marks.replace("return ", "return ") + ".length === 20")
            self.assertEqual(s.execute(marks), [f'tag: "t{n}"' for n in range(1, 21)])
            self.assertIsNone(s.execute(STATUS))
            self.assertIsNone(s.execute(MARKED))
            s.type(".cm-search input[name=replace]", "id: $1")
            s.click(".cm-search button[name=replaceAll]")
            s.wait_for(f"return {VIEW}.state.doc.line(20).text === '  id: 20,'")
            self.assertEqual(s.execute(f"return {VIEW}.state.doc.toString()"), "".join(f"  id: {n},\n" for n in range(1, 21)))

            for pattern, reason in (("(", "invalid search pattern: missing closing parenthesis at offset 1"),
                                    ("a{2,1}", "invalid search pattern: numbers out of order in {} quantifier at offset 5")):
                s.execute(f"document.querySelector({SEARCH_FIELD!r}).select()")
                s.type(SEARCH_FIELD, pattern)
                s.wait_for(STATUS + f" === {reason!r}")
                self.assertEqual(s.execute(MARKED), "true")
                os.makedirs(SHOTS, exist_ok=True)
                s.screenshot(os.path.join(SHOTS, "find-refused-pattern.png"))
            # Fixed, the pattern is no longer marked.
            s.type(SEARCH_FIELD, "\ue003\ue003\ue003")
            s.wait_for(STATUS + " === null")
            self.assertIsNone(s.execute(MARKED))


class PatternsInTheViewsOwnEngine(unittest.TestCase):
    """The web view's own engine runs the editor's search as the disk search reads it: beside
    characters outside the Basic Multilingual Plane, after a back reference, and with `^` and `$`
    at each line of a CRLF file, once per line break."""

    def test_emoji_back_references_and_line_anchors_on_crlf(self):
        text = "start \U0001F600 one\r\n\r\nb <b>html</b> \U0001F44D\U0001F3FD two\r\n\U0001D400x end\r\n"
        with program_with("anchors.txt", lambda f: f.write(text.encode())) as (s, _):
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('end')", timeout=60)
            s.execute("document.querySelector('.cm-content').focus()")
            s.press((CTRL, "f"))
            s.wait_for(f"return document.activeElement && document.activeElement.matches({SEARCH_FIELD!r})")
            s.click(".cm-search input[name=re]")
            marks = "return [...document.querySelectorAll('.cm-searchMatch')].map(m => m.textContent)"
            for pattern, found in (("\\A\\S+", ["start"]), ("\\bx|end", ["end"]), ("(?<=\\p{So} )\\w+", ["one"]),
                                   ("<(\\w+)>.*?</\\1>", ["<b>html</b>"]), ("(?<n>\\w)>\\w+</\\k<n>>", ["b>html</b>"])):
                s.execute(f"document.querySelector({SEARCH_FIELD!r}).select()")
                s.type(SEARCH_FIELD, pattern)
                s.wait_for(f"return document.querySelector({SEARCH_FIELD!r}).value === {pattern!r}")
                try:
                    s.wait_for(marks.replace("return ", "return JSON.stringify(") + f") === {json.dumps(found)!r}", timeout=10)
                except Exception:
                    pass
                self.assertEqual(s.execute(marks), found, pattern)
            # Replace All of `$`: one mark at each line's end, the empty lines and the last one
            # included, and the line breaks kept.
            s.execute(f"document.querySelector({SEARCH_FIELD!r}).select()")
            s.type(SEARCH_FIELD, "$")
            s.wait_for(f"return document.querySelector({SEARCH_FIELD!r}).value === '$'")
            s.type(".cm-search input[name=replace]", ";")
            s.click(".cm-search button[name=replaceAll]")
            s.wait_for(f"return {VIEW}.state.doc.toString().includes('end;')")
            self.assertEqual(s.execute(f"return {VIEW}.state.doc.toString()"), text.replace("\r\n", ";\n") + ";")


class MixedLineEndingsAsOnDisk(unittest.TestCase):
    """A CRLF file that a logger went on writing with LF lines: the editor's search steps through
    what the disk search finds in the file as it holds it, and a replacement's CR stays a CR."""

    LANDING = (f"const s = {VIEW}.state; const m = s.selection.main; const l = s.doc.lineAt(m.from);"
               "return [l.number - 1, m.from - l.from];")

    def landings(self, s, pattern):
        """Enter in the query field from the text's start, until Find Next comes back to its first match."""
        s.execute(f"{VIEW}.dispatch({{selection: {{anchor: 0}}}})")
        s.execute(f"document.querySelector({SEARCH_FIELD!r}).select()")
        s.type(SEARCH_FIELD, pattern)
        s.wait_for(f"return document.querySelector({SEARCH_FIELD!r}).value === {pattern!r}")
        seen = []
        for _ in range(20):
            s.press(ENTER)
            s.execute_async("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => setTimeout(done, 50));")
            at = s.execute(self.LANDING)
            if seen and at == seen[0] or at == [0, 0] and not seen:
                break
            seen.append(at)
        return seen

    @staticmethod
    def disk(q, path, pattern):
        """Where the disk search finds the pattern in the file, as [line, column] pairs."""
        reply = q.ok("search_file", {"path": path, "query": pattern, "startOffset": 0, "maxMatches": 100,
                                     "options": {"isRegex": True, "caseSensitive": True, "wholeWord": False}})
        return [[m["line"], m["column"]] for m in reply["matches"]]

    def test_find_next_lands_where_the_disk_search_finds_and_replace_all_keeps_the_cr(self):
        import logging
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
        from harness import Invoke

        def write(f):
            f.write(b"".join(b"setting%d = on\r\n" % n for n in range(1, 6)))
            f.flush()
            handler = logging.FileHandler(f.name, mode="a")
            logger = logging.getLogger("quorlix-e2e-mixed")
            logger.addHandler(handler)
            for n in range(1, 5):
                logger.warning("step %d", n)
            logger.removeHandler(handler)
            handler.close()

        with program_with("settings.log", write) as (s, path), Invoke() as q:
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('step 4')", timeout=60)
            s.execute("document.querySelector('.cm-content').focus()")
            s.press((CTRL, "f"))
            s.wait_for(f"return document.activeElement && document.activeElement.matches({SEARCH_FIELD!r})")
            s.click(".cm-search input[name=re]")
            for pattern in ("\\w+\\r\\n", "\\d\\n", "\\d$", "n\\s"):
                expected = self.disk(q, path, pattern)
                self.assertTrue(expected, pattern)
                self.assertEqual(self.landings(s, pattern), expected, pattern)
            # Replace All of each LF line's end by CRLF: the editor's text reads the same, its breaks
            # now all CRLF as replace_in_buffer makes them, and the search finds what the disk does there.
            with open(path, "rb") as f:
                held = f.read().decode()
            s.execute(f"document.querySelector({SEARCH_FIELD!r}).select()")
            s.type(SEARCH_FIELD, "(\\d)\\n")
            s.type(".cm-search input[name=replace]", "$1\\r\\n")
            s.click(".cm-search button[name=replaceAll]")
            replaced = q.ok("replace_in_buffer", {"content": held, "query": "(\\d)\\n", "replacement": "$1\\r\\n", "startAt": 0,
                                                  "replaceAll": True, "options": {"isRegex": True, "caseSensitive": True, "wholeWord": False}})
            on_disk = os.path.join(os.path.dirname(path), "replaced.log")
            with open(on_disk, "wb") as f:
                f.write(replaced["content"].encode())
            for pattern in ("\\d\\r\\n", "[^\\r]\\n"):
                self.assertEqual(self.landings(s, pattern), self.disk(q, on_disk, pattern), pattern)

    def test_lines_a_logger_appends_to_a_followed_tab_are_searched_with_their_own_breaks(self):
        """A CRLF file open whole that a logger here goes on writing with LF lines, shown and then
        behind another tab: the appended lines keep their LF for the search, as on disk."""
        import logging
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
        from harness import Invoke

        home = tempfile.mkdtemp(prefix="quorlix-e2e-find-")
        path, other = os.path.join(home, "settings.log"), os.path.join(home, "other.txt")
        with open(path, "wb") as f:
            f.write(b"".join(b"setting%d = on\r\n" % n for n in range(1, 6)))
        with open(other, "wb") as f:
            f.write(b"another file\n")
        handler = logging.FileHandler(path, mode="a", encoding="utf-8")
        logger = logging.getLogger("quorlix-e2e-followed-mixed")
        logger.propagate = False
        logger.addHandler(handler)
        s = FindPage(args=[path, other], home=home)
        try:
            s.wait_ready()
            s.wait_for("return [...document.querySelectorAll('.quorlix-tab-title')].map(t => t.textContent).join() === 'settings.log,other.txt'",
                       timeout=60)
            s.click(".quorlix-tab:nth-child(1)")
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('setting5')", timeout=60)
            for n in range(1, 5):
                logger.warning("step %d", n)
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('step 4')", timeout=60)
            s.execute("document.querySelector('.cm-content').focus()")
            s.press((CTRL, "f"))
            s.wait_for(f"return document.activeElement && document.activeElement.matches({SEARCH_FIELD!r})")
            s.click(".cm-search input[name=re]")

            patterns = ("\\w+\\r\\n", "\\d\\n", "\\d$", "n\\s")
            with Invoke() as q:
                for pattern in patterns:
                    expected = self.disk(q, path, pattern)
                    self.assertTrue(expected, pattern)
                    self.assertEqual(self.landings(s, pattern), expected, ("shown", pattern))
                # Behind another tab: more LF lines, and CRLF ones between them.
                s.click(".quorlix-tab:nth-child(2)")
                s.wait_for("return document.querySelector('.cm-content').textContent.includes('another file')", timeout=60)
                logger.warning("step 5")
                with open(path, "ab") as f:
                    f.write(b"setting6 = off\r\n")
                for n in (6, 7):
                    logger.warning("step %d", n)
                # The tab takes them in unseen; shown again, it holds them all.
                s.execute_async("const done = arguments[arguments.length - 1]; setTimeout(done, 3000);")
                s.click(".quorlix-tab:nth-child(1)")
                s.wait_for("return document.querySelector('.cm-content').textContent.includes('step 7')", timeout=60)
                for pattern in patterns:
                    self.assertEqual(self.landings(s, pattern), self.disk(q, path, pattern), ("behind another tab", pattern))
        finally:
            s.close()
            logger.removeHandler(handler)
            handler.close()
            shutil.rmtree(home, ignore_errors=True)


DISK_FIELD = ".quorlix-find-replace-panel input[aria-label='Find']"
DISK_REPLACEMENT = ".quorlix-find-replace-panel input[aria-label='Replace with']"
DISK_STATUS = "return document.querySelector('.quorlix-find-replace-status').textContent"
# The Replace and Replace All buttons of the file's panel, in that order.
DISK_REPLACE = ".quorlix-find-replace-row:has(input[aria-label='Replace with']) button:nth-of-type(%d)"


def disk_panel_with_regex(s):
    """The file's find panel opened from the text with Ctrl+F, Regex on."""
    s.execute("document.querySelector('.cm-content').focus()")
    s.press((CTRL, "f"))
    s.wait_for(f"return !!document.querySelector({DISK_FIELD!r})")
    s.click(".quorlix-find-replace-options label:nth-child(1) input")
    s.wait_for("return document.querySelector('.quorlix-find-replace-options label:nth-child(1) input').checked")


def disk_type(s, field, text):
    """Text typed over what a field of the file's panel held."""
    s.execute(f"document.querySelector({field!r}).select()")
    s.type(field, text)


class FilesPanelOverCrlf(unittest.TestCase):
    """A CRLF file too large for the editor's own search (its find panel is the file's), to which a
    logger here added LF lines: a match across a line break is selected where the disk search
    found it, and Replace and Replace All change what it found, not "the file changed on disk"."""

    def test_matches_across_line_breaks_are_shown_and_replaced(self):
        import logging
        import re

        def write(f):
            f.write(b"".join(b"entry %07d value=%d ok\r\n" % (n, n % 10) for n in range(100_000)))
            f.flush()
            handler = logging.FileHandler(f.name, mode="a")
            logger = logging.getLogger("quorlix-e2e-crlf-panel")
            logger.propagate = False
            logger.addHandler(handler)
            for n in (1, 2, 3):
                logger.warning("step %d", n)
            logger.removeHandler(handler)
            handler.close()

        with program_with("service.log", write) as (s, path):
            self.assertGreater(os.path.getsize(path), 2 * 1024 * 1024)
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('entry 0000001')", timeout=60)
            disk_panel_with_regex(s)
            with open(path, "rb") as f:
                held = f.read().decode()
            for pattern in ("ok\\r\\nentry 0000005", "=3 ok\\r\\n", "\\d\\n", "ok\\r\\nstep"):
                first = re.search(pattern, held)
                disk_type(s, DISK_FIELD, pattern + ENTER)
                at = len(held[:first.start()].replace("\r\n", "\n"))
                shown = first.group(0).replace("\r\n", "\n") + "@" + str(at)
                s.wait_for(SELECTION + f" === {shown!r}", timeout=30)
                # The count shows with the results, drawn by the panel after the selection may be.
                s.wait_for(DISK_STATUS + ".startsWith('1 / ')", timeout=30)
                self.assertNotIn(" — ", s.execute(DISK_STATUS), pattern)
            # Replace of the match across the last CRLF break, then Replace All over every tenth line's break.
            disk_type(s, DISK_REPLACEMENT, "ok\\nstep")
            s.click(DISK_REPLACE % 1)
            s.wait_for(DISK_STATUS + f" === {'Replaced 1 occurrence. Line numbers changed — save, then search again.'!r}", timeout=30)
            text = f"return {VIEW}.state.doc.toString()"
            self.assertIn("value=9 ok\nstep 1\n", s.execute(text))
            # Replace All replaces in the text as the file holds it, as the disk search counts.
            disk_type(s, DISK_FIELD, "=7 ok\\r\\n")
            disk_type(s, DISK_REPLACEMENT, "=seven ok\\r\\n")
            s.click(DISK_REPLACE % 2)
            s.wait_for(DISK_STATUS + " === 'Replaced 10000 occurrences.'", timeout=60)
            self.assertEqual(s.execute(text + ".split('=seven ok\\n').length - 1"), 10_000)


def log_line(n):
    # Long enough to wrap over several rows of the editor; CRLF, as a log written on Windows.
    return b"seq=%d " % n + b"event payload " * 80 + b"end\r\n"


class FarMatchIsShownWhole(unittest.TestCase):
    """A file over the whole-load limit pages; a far match is selected with its line on screen, one 50,000
    lines in found from the top and ones near the end found from far above; one across a CRLF break, and
    one across an LF break among the CRLF ones, too."""

    LINES = 60_000
    TARGET = 49_999
    LOGGED = 100

    def write(self, f):
        """CRLF lines, as a log begun on Windows; its last lines written by a logger here, with LF."""
        import logging
        for start in range(0, self.LINES - self.LOGGED, 10_000):
            f.write(b"".join(log_line(n) for n in range(start, min(start + 10_000, self.LINES - self.LOGGED))))
        f.flush()
        handler = logging.FileHandler(f.name, mode="a")
        logger = logging.getLogger("quorlix-e2e-far-match")
        logger.propagate = False
        logger.addHandler(handler)
        for n in range(self.LINES - self.LOGGED, self.LINES):
            logger.warning("%s", log_line(n).decode().rstrip("\r\n"))
        logger.removeHandler(handler)
        handler.close()

    def test_a_far_match_of_a_paged_file_is_shown_with_its_whole_line(self):

        with program_with("big.log", self.write) as (s, path):
            self.assertGreater(os.path.getsize(path), 64 * 1024 * 1024)
            s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                       "!document.querySelector('.quorlix-doc-status') && "
                       "document.querySelector('.cm-content').textContent.includes('seq=0 ')", timeout=120)
            s.execute("document.querySelector('.cm-content').focus()")
            s.type(".cm-content", CTRL + "f")
            field = ".quorlix-find-replace-panel input[aria-label='Find']"
            s.wait_for(f"return !!document.querySelector({field!r})")
            want = "seq=%d " % self.TARGET
            s.type(field, want + ENTER)
            s.wait_for("return document.querySelector('.quorlix-find-replace-status').textContent === '1 / 1'", timeout=60)
            s.wait_for(SELECTED_TEXT + f" === {want!r}", timeout=60)
            placement = s.settled_placement(want)
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "find-far-match.png"))
            self.assertIsNotNone(placement, "the matched line is rendered")
            top, bottom, shown_top, shown_bottom = placement
            self.assertGreaterEqual(top, shown_top, f"the line starts inside the editor: {placement}")
            self.assertLessEqual(bottom, shown_bottom, f"the line ends inside the editor: {placement}")
            self.assertTrue(s.execute(FOCUS_IN_TEXT))
            # A match across a CRLF break is selected where the disk found it, the break one character here.
            disk_panel_with_regex(s)
            disk_type(s, field, "end\\r\\nseq=%d " % (self.TARGET + 1) + ENTER)
            s.wait_for(SELECTED_TEXT + f" === {'end' + chr(10) + 'seq=%d ' % (self.TARGET + 1)!r}", timeout=60)
            self.assertNotIn(" — ", s.execute(DISK_STATUS))

    def test_a_match_near_the_end_found_from_far_above_is_on_screen(self):
        # The jump's window ends at the file's end, so the loader fetches the lines above the
        # match at once; the view must stay on the match whether they land before or after the
        # editor scrolls to it, which varies from one search to the next.

        field = ".quorlix-find-replace-panel input[aria-label='Find']"
        with program_with("big.log", self.write) as (s, path):
            self.assertGreater(os.path.getsize(path), 64 * 1024 * 1024)
            s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                       "!document.querySelector('.quorlix-doc-status') && "
                       "document.querySelector('.cm-content').textContent.includes('seq=0 ')", timeout=120)
            for target in (self.LINES - 20, self.LINES - 30, self.LINES - 40, self.LINES - 50):
                with self.subTest(target=target):
                    s.execute("document.querySelector('.cm-content').focus()")
                    s.press((CTRL, "g"))
                    s.wait_for("return !!document.querySelector('.quorlix-goto-input')")
                    s.type(".quorlix-goto-input", "1000" + ENTER)
                    s.wait_for("return !document.querySelector('.quorlix-goto')", timeout=60)
                    s.wait_for(CURSOR_LINE + ".startsWith('seq=999 ')", timeout=60)
                    if not s.execute(f"return !!document.querySelector({field!r})"):
                        s.press((CTRL, "f"))
                        s.wait_for(f"return !!document.querySelector({field!r})")
                    s.execute(f"document.querySelector({field!r}).select()")
                    want = "seq=%d " % target
                    s.type(field, want + ENTER)
                    s.wait_for(SELECTED_TEXT + f" === {want!r}", timeout=60)
                    placement = s.settled_placement(want)
                    self.assertIsNotNone(placement, "the matched line is rendered")
                    top, bottom, shown_top, shown_bottom = placement
                    self.assertGreaterEqual(top, shown_top, f"the line starts inside the editor: {placement}")
                    self.assertLessEqual(bottom, shown_bottom, f"the line ends inside the editor: {placement}")
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "find-match-near-end.png"))
            # The logger's LF break, in a window whose lines come without their breaks.
            disk_panel_with_regex(s)
            want = "end\nseq=%d " % (self.LINES - 40)
            disk_type(s, field, "end\\nseq=%d " % (self.LINES - 40) + ENTER)
            s.wait_for(SELECTED_TEXT + f" === {want!r}", timeout=60)
            self.assertNotIn(" — ", s.execute(DISK_STATUS))


if __name__ == "__main__":
    unittest.main()
