"""Where the cursor lands in live Markdown, and a narrow window, in the real program: End, Home
and clicks past a line's end where markup is hidden there, clicks on a drawn table's cells, every
control of the bars inside a 560 and a 480 px window, and the active tab of thirty in view."""
import json
import os
import re
import shutil
import tempfile
import time
import unittest

from test_page import CTRL, ELEMENT, SHOTS, Page

SHIFT = "\ue008"
HOME = "\ue011"
END = "\ue010"
ENTER = "\ue007"
TAB = "\ue004"

README = """# Quorlix Sync

[![build](https://ci.example.com/quorlix-sync/badge.svg)](https://ci.example.com/quorlix-sync) [![license: MIT](https://img.shields.io/badge/license-MIT-blue.svg)](LICENSE)

A small service that keeps two folders in step, over any file system, without a server.

![How a change travels](docs/architecture.png)

## Contents

- [Design goals](#design-goals)
- [Usage](#usage)
- [Configuration](#configuration)

## Design goals

- Never lose a file: every change goes to a journal before it touches a folder, read the **journal format**
- Run anywhere: one binary and no service to install, start it with `quorlix-sync --watch`
- Stay out of the way: a change made while a copy runs waits for the copy to end, and a folder that another program holds open is tried again later, with the reasons written to the log; see [the log reference](docs/log.md)

## Usage

**Note:** the first run copies everything.

```sh
quorlix-sync --watch ~/notes /mnt/backup/notes
```

## Configuration

See `config.toml` in the release.
"""

API = """# Billing API

All requests need a key, sent in the `Authorization` header.

## Endpoints

| Method | Path | Description |
|--------|------|-------------|
| GET | /v1/invoices | List the invoices of an account |
| POST | /v1/invoices | Create an invoice |
| DELETE | /v1/invoices/{id} | Void an invoice |

## Limits

| Plan | Requests per minute |
|:-----|--------------------:|
| Free | 60 |
| Team | 600 |

Every answer carries the header `X-RateLimit-Remaining`.
"""

DRAWN = "[...document.querySelectorAll('.cm-line')].map(l => l.textContent)"
LINES = "return " + DRAWN
CURSOR_AT = "document.querySelector('.quorlix-status-cursor').textContent"
CURSOR = "return " + CURSOR_AT

# The drawn line whose text is arguments[0]: its box and the box of its text, first and last row.
LINE_BOXES = """
    const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent === TEXT);
    if (!line) return null;
    line.scrollIntoView({block: 'center'});
    const range = document.createRange();
    range.selectNodeContents(line);
    const rows = [...range.getClientRects()].filter((r) => r.width > 0);
    const box = line.getBoundingClientRect();
    return {left: box.left, right: box.right, first: rows[0], last: rows[rows.length - 1]};
"""

# The box of character arguments[1] of the drawn table cell whose text is arguments[0].
CHAR_BOX = """
    const cell = [...document.querySelectorAll('table.cm-md-table th, table.cm-md-table td')]
      .find((c) => c.firstChild && c.firstChild.nodeType === 3 && c.firstChild.data === arguments[0]);
    if (!cell) return null;
    cell.scrollIntoView({block: 'center'});
    const range = document.createRange();
    range.setStart(cell.firstChild, arguments[1]);
    range.setEnd(cell.firstChild, arguments[1] + 1);
    const r = range.getBoundingClientRect();
    const c = cell.getBoundingClientRect();
    return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, cellRight: c.right, cellTop: c.top, cellBottom: c.bottom};
"""


class Document(unittest.TestCase):
    """Files of their own in a fresh home, opened in the real program."""

    def open_files(self, files, shown, width=None):
        self.home = tempfile.mkdtemp(prefix="quorlix-e2e-pointing-")
        paths = []
        for name, text in files:
            path = os.path.join(self.home, name)
            with open(path, "w") as f:
                f.write(text)
            paths.append(path)
        self.paths = paths
        self.s = Page(args=paths, home=self.home)
        if width:
            self.s._request("POST", "/window/rect", {"width": width, "height": 700}, session=True)
            self.s.wait_for(f"return window.innerWidth <= {width}")
        self.s.wait_for("return !document.querySelector('.quorlix-doc-status') && " + shown, timeout=60)
        return self.s

    def tearDown(self):
        self.s.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def click_at(self, x, y):
        self.s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": int(round(x)), "y": int(round(y))},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerUp", "button": 0}]}]}, session=True)
        self.s._request("DELETE", "/actions", session=True)

    def keys(self, *keys):
        """Keys pressed on whatever has the focus, as a person presses them."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.s._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]}, session=True)

    def wait_drawn(self, condition):
        """Waits until the drawn lines (`lines`, in JavaScript) meet `condition`; fails with them."""
        try:
            self.s.wait_for(f"const lines = {DRAWN}; return {condition};")
        except AssertionError:
            self.fail(f"no drawn lines with {condition}: {self.s.execute(LINES)}")

    def saved(self):
        self.s.type(".cm-content", CTRL + "s" + CTRL)
        self.s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0", timeout=30)
        with open(self.paths[0]) as f:
            return f.read()


class LineEnds(Document):
    """A README: End and a click past the end of lines that end in hidden markup, then typing and Enter."""

    def setUp(self):
        self.open_files([("README.md", README)], "!!document.querySelector('.cm-md-h1')")
        # The cursor away from the top, so that no line tried here starts out with its markup shown.
        self.s.type(".cm-content", CTRL + END + CTRL)

    def line(self, text):
        """The boxes of the line drawn as `text`, once it is (the markup of lines out of view is
        drawn when the editor has measured them) and once they stay where they are: lines drawn
        anew above it can still move it, and a click aimed at a box that has moved lands on
        another line."""
        script = LINE_BOXES.replace("TEXT", json.dumps(text))
        deadline = time.monotonic() + 60
        try:
            box = self.s.wait_for(script)
            while time.monotonic() < deadline:
                time.sleep(0.2)
                again = self.s.wait_for(script)
                if again == box:
                    return box
                box = again
        except AssertionError:
            pass
        self.fail(f"a line drawn as {text!r}, at rest: {self.s.execute(LINES)}")

    def to_line_start(self, drawn):
        """A click on the line's first character (a list's dash), which touches none of its markup."""
        box = self.line(drawn)
        self.click_at(box["first"]["left"] + 2, (box["first"]["top"] + box["first"]["bottom"]) / 2)

    def test_end_and_a_click_past_the_end_go_past_hidden_markup(self):
        s = self.s
        # (line as drawn, how the cursor gets to its end, what is typed there)
        cases = [
            ("- Design goals", "End", "X"),
            ("- Usage", "click", "Y"),
            ("- Never lose a file: every change goes to a journal before it touches a folder, read the journal format", "End", " first"),
            ("- Run anywhere: one binary and no service to install, start it with quorlix-sync --watch", "click", " or --once"),
        ]
        for n, (drawn, how, typed) in enumerate(cases):
            if how == "End":
                self.to_line_start(drawn)
                s.type(".cm-content", END)
            else:
                box = self.line(drawn)
                self.click_at(box["last"]["right"] + 40, (box["last"]["top"] + box["last"]["bottom"]) / 2)
            s.type(".cm-content", typed)
            self.wait_drawn(f"lines.some((l) => l.endsWith({typed!r}))")
            if n == 0:
                os.makedirs(SHOTS, exist_ok=True)
                s.screenshot(os.path.join(SHOTS, "pointing-link-end-typed.png"))
            s.type(".cm-content", ENTER + f"item {n}")
            self.wait_drawn(f"lines.includes('- item {n}')")
            s.type(".cm-content", CTRL + END + CTRL)

        expected = README
        for n, (source, typed) in enumerate([
                ("- [Design goals](#design-goals)", "X"),
                ("- [Usage](#usage)", "Y"),
                ("read the **journal format**", " first"),
                ("start it with `quorlix-sync --watch`", " or --once")]):
            self.assertEqual(expected.count(source + "\n"), 1, source)
            expected = expected.replace(source + "\n", f"{source}{typed}\n- item {n}\n")
        self.assertEqual(self.saved(), expected)

    def test_images_that_cannot_be_shown_show_their_alt_text_whole(self):
        s = self.s
        # Two badges from addresses that are not loaded, and a local image whose file is missing.
        alts = s.wait_for("const a = [...document.querySelectorAll('.quorlix-image-alt')]; return a.length === 3 && a.map((e) => {"
                          "const r = e.getBoundingClientRect(); return [e.textContent, r.width, r.height]; });")
        self.assertEqual([a[0] for a in alts], ["build", "license: MIT", "How a change travels"])
        for text, width, height in alts:
            self.assertGreater(width, 0, text)
            self.assertGreater(height, 0, text)
        # Nothing drawn over the text: no visible handle, no broken-image sign beside it.
        self.assertEqual(s.execute("return [...document.querySelectorAll('.quorlix-image-missing > :not(.quorlix-image-alt)')]"
                                   ".filter((e) => e.getBoundingClientRect().width > 0).length"), 0)
        self.line("How a change travels")
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "pointing-missing-images.png"))

    def test_end_on_a_wrapped_line_stops_where_the_line_wraps_first(self):
        s = self.s
        drawn = ("- Stay out of the way: a change made while a copy runs waits for the copy to end, and a folder that "
                 "another program holds open is tried again later, with the reasons written to the log; see the log reference")
        source = drawn.replace("see the log reference", "see [the log reference](docs/log.md)")
        s._request("POST", "/window/rect", {"width": 700, "height": 700}, session=True)
        s.wait_for("return window.innerWidth <= 700")
        box = self.line(drawn)
        self.assertGreater(box["last"]["bottom"], box["first"]["bottom"], f"the line wraps: {box}")
        self.to_line_start(drawn)
        s.type(".cm-content", END)
        column = int(re.search(r"Col (\d+)", s.execute(CURSOR)).group(1))
        self.assertLess(column - 1, len(source) - 40, "End stops at the end of the first row")
        self.assertGreater(column, 10)
        s.type(".cm-content", END)
        s.wait_for(f"return {CURSOR_AT}.endsWith('Col {len(source) + 1}')")
        s.type(".cm-content", "!" + ENTER + "more")
        self.wait_drawn("lines.includes('- more')")
        self.assertEqual(self.saved(), README.replace(source + "\n", source + "!\n- more\n"))

    def test_home_goes_before_hidden_markup_at_the_start_of_a_line(self):
        s = self.s
        drawn = "Note: the first run copies everything."
        box = self.line(drawn)
        self.click_at(box["last"]["right"] + 40, (box["last"]["top"] + box["last"]["bottom"]) / 2)
        s.type(".cm-content", HOME)
        s.wait_for(f"return {CURSOR_AT}.endsWith('Col 1')")
        s.type(".cm-content", "Please ")
        self.wait_drawn("lines.some((l) => l.startsWith('Please '))")
        # Home again, then Shift+End: the whole line, markup and all, typed over.
        s.type(".cm-content", HOME + SHIFT + END + SHIFT + "Done.")
        self.wait_drawn("lines.includes('Done.')")
        self.assertEqual(self.saved(), README.replace("**Note:** the first run copies everything.", "Done."))


class TableCells(Document):
    """An API document with two tables: clicks on header and body cells, then typing."""

    def setUp(self):
        self.open_files([("billing.md", API)], "!!document.querySelector('table.cm-md-table')")
        self.s.type(".cm-content", CTRL + HOME + CTRL)

    def click_char(self, cell, index, side="left"):
        box = self.s.execute(CHAR_BOX, cell, index)
        self.assertIsNotNone(box, f"a cell {cell!r}")
        x = box["left"] + 1 if side == "left" else box["cellRight"] - 3
        self.click_at(x, (box["top"] + box["bottom"]) / 2)

    def leave_table(self):
        self.s.type(".cm-content", CTRL + HOME + CTRL)
        self.s.wait_for("return document.querySelectorAll('table.cm-md-table').length === 2")

    def test_a_click_puts_the_cursor_in_the_cell_at_the_character_clicked(self):
        s = self.s
        # (cell, character, where in the cell, typed, the source line before and after)
        cases = [
            ("Description", 4, "left", "Q", "| Method | Path | Description |", "| Method | Path | DescQription |"),
            ("GET", 0, "right", "S", "| GET | /v1/invoices | List the invoices of an account |",
             "| GETS | /v1/invoices | List the invoices of an account |"),
            ("Create an invoice", 7, "left", "new ", "| POST | /v1/invoices | Create an invoice |",
             "| POST | /v1/invoices | Create new an invoice |"),
            ("DELETE", 2, "left", "-", "| DELETE | /v1/invoices/{id} | Void an invoice |", "| DE-LETE | /v1/invoices/{id} | Void an invoice |"),
            ("Requests per minute", 0, "left", "All ", "| Plan | Requests per minute |", "| Plan | All Requests per minute |"),
            ("600", 1, "left", "0", "| Team | 600 |", "| Team | 6000 |"),
        ]
        expected = API
        for n, (cell, index, side, typed, before, after) in enumerate(cases):
            self.click_char(cell, index, side)
            s.wait_for("return document.querySelectorAll('table.cm-md-table').length === 1")
            if n == 0:
                os.makedirs(SHOTS, exist_ok=True)
                s.screenshot(os.path.join(SHOTS, "pointing-table-cell-clicked.png"))
            s.type(".cm-content", typed)
            self.wait_drawn(f"lines.includes({after!r})")
            self.leave_table()
            self.assertEqual(expected.count(before + "\n"), 1, before)
            expected = expected.replace(before + "\n", after + "\n")
        self.assertEqual(self.saved(), expected)

    def test_a_press_on_a_drag_handle_leaves_the_table_drawn(self):
        s = self.s
        # Both tables drawn first: the page may draw the second after the first on a busy machine.
        s.wait_for("return document.querySelectorAll('table.cm-md-table').length === 2")
        before = s.execute(CURSOR)
        handle = s.find("table.cm-md-table th:nth-child(2) .cm-md-col-resize")
        s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {ELEMENT: handle}, "x": 0, "y": 0},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerUp", "button": 0}]}]}, session=True)
        # A press that gave the table's source would show it by the next frames.
        s.execute_async("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));")
        self.assertEqual(s.execute("return document.querySelectorAll('table.cm-md-table').length"), 2)
        self.assertEqual(s.execute(CURSOR), before)


# Every control of the tab bar, toolbar, find panel (the editor's own and the one for files searched
# on disk) and status bar whose box is not inside the window, and how far anything that could have
# shifted the window's layout is scrolled sideways: the window's frame and every box that holds the
# focused control.
LAYOUT = """
    const controls = [...document.querySelectorAll(
      '.quorlix-tabs-bar [role=tab], .quorlix-tabs-bar button, .quorlix-toolbar button, .quorlix-status-bar select, .quorlix-status-bar .quorlix-status-item, .quorlix-status-bar span, '
      + '.cm-search input, .cm-search button, .cm-search label, .quorlix-find-replace-panel input, .quorlix-find-replace-panel button, '
      + '.quorlix-find-replace-panel label, .quorlix-find-replace-status')];
    const outside = controls.filter((c) => {
      const r = c.getBoundingClientRect();
      return r.width > 0 && (r.left < 0 || r.right > window.innerWidth + 0.5 || r.top < 0 || r.bottom > window.innerHeight + 0.5);
    }).map((c) => (c.getAttribute('aria-label') || c.textContent) + ' ' + JSON.stringify(c.getBoundingClientRect()));
    const focused = document.activeElement;
    const holders = [document.scrollingElement, document.body, document.getElementById('root'), document.querySelector('.quorlix-app'),
                     document.querySelector('.quorlix-editor-container')];
    for (let e = focused && focused.parentElement; e; e = e.parentElement) holders.push(e);
    const shifted = holders.filter((e) => e && e.scrollLeft !== 0).map((e) => (e.className || e.tagName) + ' ' + e.scrollLeft);
    if (window.scrollX !== 0) shifted.push('window ' + window.scrollX);
    const label = focused && focused.closest('label');
    return {outside, shifted: shifted.length ? shifted : null, count: controls.length,
            focused: focused ? (focused.getAttribute('aria-label') || focused.getAttribute('name') || (label && label.textContent.trim())
                                || (focused.tagName === 'BUTTON' && focused.textContent.trim())
                                || focused.className || focused.tagName) : null,
            width: window.innerWidth};
"""


# What the open find panel shows cut short: a text wider than its box (a status ellipsised, a
# label clipped) and an icon squeezed below the size it is drawn at.
CUT = """
    const panel = document.querySelector('.cm-search, .quorlix-find-replace-panel');
    const texts = [...panel.querySelectorAll('button, label, [role=status], .quorlix-find-replace-status')]
      .filter((e) => e.scrollWidth > e.clientWidth + 1)
      .map((e) => e.textContent + ' ' + e.clientWidth + ' of ' + e.scrollWidth);
    const icons = [...panel.querySelectorAll('svg[width]')]
      .filter((e) => e.getBoundingClientRect().width < Number(e.getAttribute('width')) - 0.5)
      .map((e) => e.parentElement.className + ' icon ' + e.getBoundingClientRect().width);
    return texts.concat(icons);
"""

class NarrowWindow(Document):
    """A README and a file too large to load whole, in 560 and 480 px windows."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quorlix-e2e-narrow-")
        big = os.path.join(self.home, "server.log")
        line = b"2026-12-15T09:00:00Z INFO request served path=/v1/invoices status=200 bytes=5123\n"
        with open(big, "wb") as f:
            f.write(line * (70 * (1 << 20) // len(line)))
        readme = os.path.join(self.home, "README.md")
        with open(readme, "w") as f:
            f.write(README)
        self.paths = [readme, big]
        self.s = Page(args=self.paths, home=self.home)
        self.s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 2 && !document.querySelector('.quorlix-doc-status')", timeout=60)

    def activate(self, title, shown):
        self.s.execute("[...document.querySelectorAll('.quorlix-tab')].find((t) => t.textContent.includes(arguments[0])).click()", title)
        self.s.wait_for(f"return !!document.querySelector({shown!r})", timeout=60)

    def tab_through(self, width):
        """Tab from the first tab through every control twice round; the layout checked at each stop."""
        s = self.s
        s.execute("document.querySelector('.quorlix-tab').focus()")
        seen = []
        for _ in range(80):
            self.keys(TAB)
            layout = s.execute(LAYOUT)
            self.assertIsNone(layout["shifted"], f"{width} px, focus on {layout['focused']}: the window's layout scrolled sideways")
            self.assertEqual(layout["outside"], [], f"{width} px, focus on {layout['focused']}")
            seen.append(layout["focused"])
        return seen

    def test_every_control_inside_the_window_and_tabbing_never_shifts_it(self):
        s = self.s
        for width in (560, 480):
            s._request("POST", "/window/rect", {"width": width, "height": 640}, session=True)
            s.wait_for(f"return window.innerWidth <= {width}")
            self.assertEqual(s.execute("return window.innerWidth"), width)
            for title, shown in (("README.md", ".quorlix-toolbar"), ("server.log", ".quorlix-status-degraded-badge")):
                self.activate(title, shown)
                layout = s.execute(LAYOUT)
                self.assertEqual(layout["outside"], [], f"{width} px, {title}")
                self.assertIsNone(layout["shifted"])
                seen = self.tab_through(width)
                if title == "README.md":
                    for label in ("Heading 1", "Find and replace", "Preview (read-only, fully rendered)", "Document mode"):
                        self.assertIn(label, seen, f"{width} px: tabbing reaches {label}")
                    if width == 560:
                        os.makedirs(SHOTS, exist_ok=True)
                        s.screenshot(os.path.join(SHOTS, "pointing-560-after-tabbing.png"))
                else:
                    self.assertIn("Document mode", seen)
                    badge = s.execute("const r = document.querySelector('.quorlix-status-degraded-badge').getBoundingClientRect();"
                                      "return [r.left, r.right, window.innerWidth]")
                    self.assertLessEqual(badge[1], badge[2], f"{width} px: the Plain mode badge fits")
                    if width == 480:
                        os.makedirs(SHOTS, exist_ok=True)
                        s.screenshot(os.path.join(SHOTS, "pointing-480-windowed-file.png"))

    def test_the_find_panel_keeps_every_control_inside_the_window_and_tabbing_through_it_never_shifts_it(self):
        s = self.s
        # (tab, the panel it gets, how its find field is named, what is searched, every control of the
        # panel as tabbing names it; Replace All is off for a file not loaded whole)
        panels = [
            ("README.md", ".cm-search", "search", "folder",
             ["Find", "next", "prev", "select", "case", "re", "word", "Replace", "replace", "replaceAll", "close"]),
            ("server.log", ".quorlix-find-replace-panel", "Find", "status=200",
             ["Find", "Search", "Next match", "Close find/replace", "Replace with", "Replace", "Regex", "Case sensitive", "Whole word"]),
        ]
        for width in (560, 480):
            s._request("POST", "/window/rect", {"width": width, "height": 640}, session=True)
            s.wait_for(f"return window.innerWidth <= {width}")
            self.assertEqual(s.execute("return window.innerWidth"), width)
            for title, panel, field, query, controls in panels:
                self.activate(title, ".cm-content")
                if not s.execute(f"return !!document.querySelector({panel!r})"):
                    if title == "README.md":
                        s.click("button[aria-label='Find and replace']")
                    else:
                        s.type(".cm-content", CTRL + "f" + CTRL)
                    s.wait_for(f"return !!document.querySelector({panel!r})", timeout=30)
                find = f"{panel} input[name={field!r}], {panel} input[aria-label={field!r}]"
                s.execute("const f = document.querySelector(arguments[0]); f.focus(); f.select();", find)
                s.type(find, query + ENTER)
                if title == "server.log":
                    s.wait_for("return document.querySelector('.quorlix-find-replace-status').textContent === '1 / 200+'", timeout=60)
                else:
                    s.wait_for("const state = document.querySelector('.cm-content').cmTile.root.view.state;"
                               f"return state.sliceDoc(state.selection.main.from, state.selection.main.to) === {query!r}")
                layout = s.execute(LAYOUT)
                self.assertEqual(layout["outside"], [], f"{width} px, {title}, find open")
                self.assertIsNone(layout["shifted"], f"{width} px, {title}, find open")
                self.assertEqual(s.execute(CUT), [], f"{width} px, {title}, find open")
                seen = self.tab_through(width)
                for control in controls:
                    self.assertIn(control, seen, f"{width} px, {title}: tabbing reaches {control}")
                if width == 480:
                    os.makedirs(SHOTS, exist_ok=True)
                    s.screenshot(os.path.join(SHOTS, f"pointing-480-find-{title.replace('.', '-')}.png"))
            # A pattern the search refuses: the count found before stays and the reason shows beside
            # it, whole, with every control still whole and in the window.
            s.click(".quorlix-find-replace-panel input[type=checkbox]")
            s.type(".quorlix-find-replace-panel input[aria-label=Find]", "(" + ENTER)
            s.wait_for("return [...document.querySelectorAll('.quorlix-find-replace-panel [role=status]')]"
                       ".map((e) => e.textContent).join('').length > '1 / 200+'.length", timeout=60)
            layout = s.execute(LAYOUT)
            self.assertEqual(layout["outside"], [], f"{width} px, a refused pattern")
            self.assertIsNone(layout["shifted"], f"{width} px, a refused pattern")
            self.assertEqual(s.execute(CUT), [], f"{width} px, a refused pattern")
            if width == 480:
                s.screenshot(os.path.join(SHOTS, "pointing-480-find-refused-pattern.png"))
            s.click(".quorlix-find-replace-panel input[type=checkbox]")
        # Last, at 480 px: the log rewritten in place under the tab, a search refused for it, and the
        # panel's Reload beside the reason, reached by tabbing like the rest.
        s.execute("const f = document.querySelector('.quorlix-find-replace-panel input[aria-label=Find]'); f.focus(); f.select();")
        s.type(".quorlix-find-replace-panel input[aria-label=Find]", "status=200" + ENTER)
        s.wait_for("return document.querySelector('.quorlix-find-replace-status').textContent === '1 / 200+'", timeout=60)
        with open(self.paths[1], "r+b") as f:
            f.seek(1000)
            f.write(b"XXXX")
        s.click("button[aria-label='Search']")
        s.wait_for("return [...document.querySelectorAll('.quorlix-find-replace-panel button')].some((b) => b.textContent === 'Reload')",
                   timeout=60)
        layout = s.execute(LAYOUT)
        self.assertEqual(layout["outside"], [], "480 px, Reload offered")
        self.assertIsNone(layout["shifted"], "480 px, Reload offered")
        self.assertEqual(s.execute(CUT), [], "480 px, Reload offered")
        self.assertIn("Reload", self.tab_through(480))
        s.screenshot(os.path.join(SHOTS, "pointing-480-find-reload.png"))

    def test_go_to_line_and_the_settings_dialog_keep_their_controls_inside_them(self):
        s = self.s
        # The controls of the box arguments[0] whose box lies outside it or outside the window.
        outside = """
            const box = document.querySelector(arguments[0]).getBoundingClientRect();
            return [...document.querySelectorAll(arguments[0] + ' :is(button, input, select, label, [role=tab])')].filter((c) => {
              const r = c.getBoundingClientRect();
              return r.width > 0 && (r.left < Math.max(box.left, 0) - 0.5 || r.right > Math.min(box.right, window.innerWidth) + 0.5);
            }).map((c) => (c.getAttribute('aria-label') || c.textContent) + ' ' + Math.round(c.getBoundingClientRect().left) + '-'
                          + Math.round(c.getBoundingClientRect().right) + ' in ' + Math.round(box.left) + '-' + Math.round(box.right));
        """
        for width in (560, 480):
            s._request("POST", "/window/rect", {"width": width, "height": 640}, session=True)
            s.wait_for(f"return window.innerWidth <= {width}")
            self.activate("README.md", ".cm-content")
            s.type(".cm-content", CTRL + "g" + CTRL)
            s.wait_for("return !!document.querySelector('.quorlix-goto')")
            s.type(".quorlix-goto-input", "12")
            self.assertEqual(s.execute(outside, ".quorlix-goto"), [], f"{width} px, Go to Line")
            self.assertIsNone(s.execute(LAYOUT)["shifted"], f"{width} px, Go to Line")
            s.type(".quorlix-goto-input", "\ue00c")
            s.wait_for("return !document.querySelector('.quorlix-goto')")

            s.type(".cm-content", CTRL + "," + CTRL)
            s.wait_for("return !!document.querySelector('.quorlix-settings')")
            for tab in ("Fonts", "Editor", "Keyboard Shortcuts", "Files", "Updates"):
                s.execute("[...document.querySelectorAll('.quorlix-settings-tab')].find((t) => t.textContent === arguments[0]).click()", tab)
                s.wait_for(f"return document.querySelector('.quorlix-settings-tab[aria-selected=true]').textContent === {tab!r}")
                self.assertEqual(s.execute(outside, ".quorlix-settings"), [], f"{width} px, settings, {tab}")
            # Tabbing from the first of the dialog's tabs through its header and on into the page.
            s.execute("document.querySelector('.quorlix-settings-tab').focus()")
            for _ in range(12):
                self.keys(TAB)
                layout = s.execute(LAYOUT)
                self.assertIsNone(layout["shifted"], f"{width} px, settings, focus on {layout['focused']}")
            if width == 480:
                os.makedirs(SHOTS, exist_ok=True)
                s.screenshot(os.path.join(SHOTS, "pointing-480-settings.png"))
            self.keys("\ue00c")
            s.wait_for("return !document.querySelector('.quorlix-settings')")


ACTIVE_SHOWN = """
    const bar = document.querySelector('.quorlix-tabs-bar').getBoundingClientRect();
    const tab = document.querySelector('.quorlix-tab[data-active=true]');
    const r = tab.getBoundingClientRect();
    return {title: tab.textContent, shown: r.top >= bar.top - 0.5 && r.bottom <= bar.bottom + 0.5, scrolled: document.querySelector('.quorlix-tabs-bar').scrollTop,
            shifted: window.scrollX || window.scrollY || document.querySelector('.quorlix-app').scrollTop};
"""


class ThirtyTabs(Document):
    """Thirty files in a 560 px window: the tab strip scrolls, and the active tab is always in it."""

    def setUp(self):
        files = [(f"chapter-{n:02d}-notes.md", f"# Chapter {n}\n\ntext {n}\n") for n in range(1, 31)]
        self.open_files(files, "document.querySelectorAll('.quorlix-tab').length === 30", width=560)

    def shown(self):
        state = self.s.wait_for(f"const a = (() => {{{ACTIVE_SHOWN}}})(); return a.shown && a;")
        self.assertFalse(state["shifted"], state)
        return state["title"]

    def test_the_active_tab_stays_in_view_when_it_changes_and_when_the_window_narrows(self):
        s = self.s
        self.assertGreater(s.execute("const b = document.querySelector('.quorlix-tabs-bar'); return b.scrollHeight - b.clientHeight"), 0,
                           "the strip scrolls")
        self.assertEqual(self.shown(), "chapter-30-notes.md")
        steps = [CTRL + "1" + CTRL, CTRL + "9" + CTRL, CTRL + "\ue00e" + CTRL, CTRL + "1" + CTRL, CTRL + "\ue00f" + CTRL,
                 CTRL + "t" + CTRL, CTRL + "1" + CTRL]
        titles = []
        for keys in steps:
            before = s.execute("return document.querySelector('.quorlix-tab[data-active=true]').dataset.tabId")
            s.type(".cm-content", keys)
            s.wait_for(f"return document.querySelector('.quorlix-tab[data-active=true]').dataset.tabId !== {before!r}")
            titles.append(self.shown())
        self.assertEqual(titles, ["chapter-01-notes.md", "chapter-30-notes.md", "chapter-29-notes.md", "chapter-01-notes.md",
                                  "chapter-02-notes.md", "Untitled", "chapter-01-notes.md"])
        # The last tab active, in a wide window where it shows; narrowed, its row moves down out of view.
        s.type(".cm-content", CTRL + "9" + CTRL)
        for width in (1200, 480):
            s._request("POST", "/window/rect", {"width": width, "height": 700}, session=True)
            s.wait_for(f"return window.innerWidth === {width}")
            self.assertEqual(self.shown(), "Untitled")
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "pointing-thirty-tabs.png"))


if __name__ == "__main__":
    unittest.main()
