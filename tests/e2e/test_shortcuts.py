"""The user's key bindings in the real program: a binding stored by the page reaches the GTK
menu's accelerators, and pressing it on the keyboard fires the menu item (not only the page's
own key handler); a change made later, without reloading, moves the accelerator."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from test_page import CTRL, ELEMENT, Page
from webdriver import BUILD, Session

# Collects the "menu-action" events the native menu sends to this window.
LISTEN = ("const done = arguments[arguments.length - 1];"
          "const I = window.__QUORLIX_INTERNALS__;"
          "window.__menuActions = [];"
          "const id = I.transformCallback(e => window.__menuActions.push(e.payload));"
          "I.invoke('plugin:event|listen', {event: 'menu-action', handler: id}).then(() => done(true), e => done(String(e)));")

SHOTS = os.path.join(BUILD, "e2e-screenshots")
ACTIVE = "return [...document.querySelectorAll('.quorlix-tab')].findIndex(t => t.dataset.active === 'true')"
TABS = "return document.querySelectorAll('.quorlix-tab').length"


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is needed to press keys the way the window system does")
class UserBindingsReachTheMenu(unittest.TestCase):
    def start(self, home=None):
        s = Session(home=home)
        s.wait_for("return !!document.querySelector('.quorlix-app .cm-editor')")
        return s

    def press(self, s, keys):
        """A real key press in the program's focused window, through the X server."""
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", s.program_pid(), "--name", "Quorlix",
                        "windowfocus", "--sync", "key", "--clearmodifiers", keys],
                       env=s.env, timeout=30, capture_output=True, check=True)

    def settle(self, s):
        # The page sends its accelerators without waiting for the answer; a later quick command
        # answers only after the main thread has handled that call.
        time.sleep(0.5)
        self.assertEqual(s.invoke("sync_view_menu", {"wordWrap": True, "ruler": False, "rulerColumn": 60})[0], "ok")

    def test_stored_bindings_reach_the_menu_at_start_and_when_another_window_changes_them(self):
        # Stored as the recorder stores them, by an earlier run: one binding the system reserves
        # and one that no longer parses come first; the page must skip both and still start.
        first = self.start()
        home = first.home
        first.execute("localStorage.setItem('quorlix-keybindings', JSON.stringify({'new-tab': ['Ctrl+KeyQ', 'Hyper+KeyT', 'Ctrl+Alt+KeyJ']}))")
        first.close()

        with self.start(home) as s:
            self.assertIs(s.execute_async(LISTEN), True)
            self.settle(s)
            self.assertEqual(s.execute(TABS), 1)
            # The menu item fires (the event comes from the native menu, not the page's handler).
            self.press(s, "ctrl+alt+j")
            s.wait_for(TABS + " === 2")
            self.assertEqual(s.execute("return window.__menuActions"), ["new-tab"])
            # The default Ctrl+T is gone from the menu and from the page's own handler.
            self.press(s, "ctrl+t")
            time.sleep(1)
            self.assertEqual(s.execute(TABS), 2)
            # Go to Tab 1 has no menu item: the page's own handler serves it, and the page has
            # the keyboard from the start, before any click.
            self.assertEqual(s.execute(ACTIVE), 1)
            self.press(s, "ctrl+1")
            s.wait_for(ACTIVE + " === 0")

            # Another window's change arrives as a storage event; the menu follows without a reload.
            s.execute("localStorage.setItem('quorlix-keybindings', JSON.stringify({'new-tab': ['Shift+F5']}));"
                      "window.dispatchEvent(new StorageEvent('storage', {key: 'quorlix-keybindings'}))")
            self.settle(s)
            self.press(s, "ctrl+alt+j")
            time.sleep(1)
            self.assertEqual(s.execute(TABS), 2)
            self.press(s, "shift+F5")
            s.wait_for(TABS + " === 3")
            self.assertEqual(s.execute("return window.__menuActions"), ["new-tab", "new-tab"])

    def test_a_shortcut_recorded_in_the_settings_dialog_reaches_the_menu(self):
        with self.start() as s:
            self.assertIs(s.execute_async(LISTEN), True)
            self.settle(s)
            self.press(s, "ctrl+comma")
            s.wait_for("return !!document.querySelector('.quorlix-settings')")
            s.execute("[...document.querySelectorAll('[role=tab]')].find(t => t.textContent === 'Keyboard Shortcuts').click()")
            s.wait_for("return !!document.querySelector('[aria-label=\"Add shortcut for New Tab\"]')")

            # Escape first ends a recording, and only then closes the dialog.
            s.execute("document.querySelector('[aria-label=\"Add shortcut for Save\"]').click()")
            s.wait_for("return !!document.querySelector('.quorlix-kbd-recording')")
            self.press(s, "Escape")
            s.wait_for("return !document.querySelector('.quorlix-kbd-recording')")
            self.assertTrue(s.execute("return !!document.querySelector('.quorlix-settings')"))

            s.execute("document.querySelector('[aria-label=\"Add shortcut for New Tab\"]').click()")
            s.wait_for("return !!document.querySelector('.quorlix-kbd-recording')")
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "shortcuts-recording.png"))
            # Ctrl+Z is refused while the recorder keeps waiting; Ctrl+Alt+J is taken.
            self.press(s, "ctrl+z")
            s.wait_for("return document.querySelector('.quorlix-settings-message').textContent === 'Ctrl+Z is reserved for Undo.'")
            self.press(s, "ctrl+alt+j")
            s.wait_for("return document.querySelector('.quorlix-settings-message').textContent === 'Ctrl+Alt+J assigned to New Tab.'")
            self.assertEqual(s.execute("return JSON.parse(localStorage.getItem('quorlix-keybindings'))"),
                             {"new-tab": ["Ctrl+KeyT", "Ctrl+Alt+KeyJ"]})
            self.press(s, "Escape")
            s.wait_for("return !document.querySelector('.quorlix-settings')")
            self.assertEqual(s.execute(TABS), 1)
            self.assertEqual(s.execute("return window.__menuActions"), ["settings"])

            # The menu shows the first binding of each action: Ctrl+T still opens a tab through it.
            self.settle(s)
            self.press(s, "ctrl+t")
            s.wait_for(TABS + " === 2")
            self.assertEqual(s.execute("return window.__menuActions"), ["settings", "new-tab"])
            # The second binding is served by the page's own key handler.
            self.press(s, "ctrl+alt+j")
            s.wait_for(TABS + " === 3")
            self.assertEqual(s.execute("return window.__menuActions"), ["settings", "new-tab"])

    def test_a_reloaded_page_gets_each_menu_action_once(self):
        # The page that was reloaded away listened for menu actions too; its listeners must go
        # with it, or one key press would open a tab per page the window has shown.
        with self.start() as s:
            self.settle(s)  # the first page has registered its listeners
            s.execute("location.reload()")
            s.wait_for("return !!document.querySelector('.quorlix-app .cm-editor')")
            self.assertIs(s.execute_async(LISTEN), True)
            self.settle(s)
            self.press(s, "ctrl+t")
            s.wait_for(TABS + " === 2")
            time.sleep(1)
            self.assertEqual(s.execute(TABS), 2)
            self.assertEqual(s.execute("return window.__menuActions"), ["new-tab"])


class StoredValuesLeftOut(unittest.TestCase):
    """Stored settings that cannot be used, as a hand edit or an old version may leave them."""

    def test_a_mistyped_save_shortcut_keeps_ctrl_s_and_the_user_is_told(self):
        first = Session()
        home = first.home
        first.wait_for("return !!document.querySelector('.quorlix-app .cm-editor')")
        first.execute("localStorage.setItem('quorlix-keybindings', JSON.stringify({save: ['Ctrl+keyS']}));"
                      "localStorage.setItem('quorlix-editor-zoom', JSON.stringify('1.3'))")
        first.close()
        path = os.path.join(home, "notes.txt")
        with open(path, "w") as f:
            f.write("first line\n")
        with Page(args=[path], home=home) as s:
            s.wait_for("return !!document.querySelector('.cm-editor') && !document.querySelector('.quorlix-doc-status') && "
                       "document.querySelector('.cm-content').textContent.includes('first line')")
            s.type(".cm-content", "edited ")
            s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 1")
            s.type(".cm-content", CTRL + "s" + CTRL)
            s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0")
            with open(path) as f:
                self.assertIn("edited ", f.read())
            notices = s.wait_for("const t = [...document.querySelectorAll('.quorlix-toast-error .quorlix-toast-message')]"
                                 ".map((e) => e.textContent); return t.length === 2 && t;")
            self.assertEqual(notices, [
                'Ignored the stored editor zoom "1.3": it is not a number. The default (1) applies.',
                'Ignored the stored shortcut "Ctrl+keyS" (it names no key) of Save. Save keeps its default shortcuts.',
            ])
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "settings-left-out-notices.png"))


DOC_TEXT = "return document.querySelector('.cm-content').cmTile.root.view.state.doc.toString()"
ACTIVE_TITLE = "return document.querySelector('.quorlix-tab[data-active=true] .quorlix-tab-title').textContent"
QUESTION = ".quorlix-modal[aria-labelledby=quorlix-unsaved-title]"


class KeysAfterTheUnsavedQuestion(unittest.TestCase):
    """Ctrl+W on an edited tab asks whether to save it; whatever the answer, the next keys typed reach
    the document that is active then, as they do after Ctrl+T."""

    def test_typing_after_each_answer_goes_into_the_active_document(self):
        from test_find import FindPage
        home = tempfile.mkdtemp(prefix="quorlix-e2e-question-")
        self.addCleanup(shutil.rmtree, home, True)
        paths = []
        for name in ("a.txt", "b.txt", "c.txt"):
            paths.append(os.path.join(home, name))
            with open(paths[-1], "w") as f:
                f.write(f"{name} line\n")
        s = FindPage(args=paths, home=home)
        self.addCleanup(s.close)
        s.wait_ready()
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 3 && !document.querySelector('.quorlix-doc-status')",
                   timeout=60)

        def typed_into(title, text):
            s.press(*text)
            s.wait_for(ACTIVE_TITLE + f" === {title!r}")
            try:
                s.wait_for(DOC_TEXT + f".includes({text!r})", timeout=10)
            except Exception:
                where = s.execute("const a = document.activeElement; return a ? a.tagName + '.' + a.className : 'none'")
                self.fail(f"{text!r} did not reach {title}: the keyboard is on {where}")

        def answer(button, title_after):
            s.press((CTRL, "w"))
            s.wait_for(f"return !!document.querySelector({QUESTION!r})")
            s.click(f"{QUESTION} .quorlix-modal-actions button:nth-child({button})")
            s.wait_for(f"return !document.querySelector({QUESTION!r})")
            s.wait_for(ACTIVE_TITLE + f" === {title_after!r}", timeout=30)

        s.press((CTRL, "3"))
        s.wait_for(ACTIVE_TITLE + " === 'c.txt'")
        s.execute("document.querySelector('.cm-content').focus()")
        typed_into("c.txt", "1")
        answer(1, "c.txt")  # Cancel: the tab stays
        typed_into("c.txt", "2")
        answer(3, "b.txt")  # Save: the tab is saved and closed
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 2")
        with open(paths[2]) as f:
            self.assertEqual(f.read(), "12c.txt line\n")
        typed_into("b.txt", "3")
        answer(2, "a.txt")  # Don't Save: the tab is closed as it was on disk
        with open(paths[1]) as f:
            self.assertEqual(f.read(), "b.txt line\n")
        typed_into("a.txt", "4")
        answer(1, "a.txt")  # Cancel, then a new tab takes the typing
        s.press((CTRL, "t"))
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 2")
        typed_into("Untitled", "5")
        self.assertEqual(s.execute(DOC_TEXT), "5")
        # A double click on the tab bar's empty part makes a new tab too, which takes the typing.
        bar = s.find(".quorlix-tabs-bar")
        width = s.execute("return document.querySelector('.quorlix-tabs-bar').getBoundingClientRect().width")
        click = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {ELEMENT: bar}, "x": int(width / 2) - 20, "y": 0}, *click, *click]}]}, session=True)
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 3")
        typed_into("Untitled", "6")
        self.assertEqual(s.execute(DOC_TEXT), "6")
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "keys-after-unsaved-question.png"))


if __name__ == "__main__":
    unittest.main()
