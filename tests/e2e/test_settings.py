"""The settings dialog in the real program: Ctrl+, opens it, Escape closes it, every tab in both
themes, and the Files tab making Quorlix the default through the desktop's MIME associations
(under the test's own XDG folders)."""
import os
import shutil
import subprocess
import time
import unittest

from test_page import CTRL, SHOTS, Page
from webdriver import PROGRAM

ESCAPE = "\ue00c"
TABS = ("Fonts", "Editor", "Keyboard Shortcuts", "Files", "Updates")
NOT_INSTALLED = ("Quorlix can make itself the default app only when it runs as an installed app "
                 "(com.quorlix.app.desktop).")


class SettingsPage(Page):
    def press(self, *keys):
        """Keys to whatever has the focus, as a person types them."""
        actions = [a for k in keys for a in ({"type": "keyDown", "value": k}, {"type": "keyUp", "value": k})]
        self._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]}, session=True)

    def open_settings(self):
        self.execute("document.querySelector('.cm-content').focus()")
        self.type(".cm-content", CTRL + ",")
        self.wait_for("return !!document.querySelector('.quorlix-settings')")

    def show_tab(self, name):
        self.execute("[...document.querySelectorAll('.quorlix-settings-tab')].find(t => t.textContent === arguments[0]).click()", name)
        self.wait_for(f"return document.querySelector('.quorlix-settings-tab[aria-selected=true]').textContent === {name!r}")

    def selected_tab(self):
        return self.execute("const t = document.querySelector('.quorlix-settings-tab[aria-selected=true]'); return t && t.textContent")

    def default_rows(self):
        """Each line of the Files tab's table as [name, who opens it, button]."""
        return self.execute("return [...document.querySelectorAll('.quorlix-settings-defaults tr')]"
                            ".map(tr => [...tr.children].map(c => c.textContent))")

    def wait_files_ready(self):
        self.wait_for("return !!document.querySelector('.quorlix-settings-defaults') || "
                      "(document.querySelector('.quorlix-settings-note') && "
                      "!document.querySelector('.quorlix-settings-note').textContent.startsWith('Checking'))", timeout=30)


def install_desktop_entry(home):
    # GIO loads an entry only when the program its Exec line names exists.
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "com.quorlix.app.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Quorlix\nExec={os.path.abspath(PROGRAM)} %F\nTerminal=false\n"
                "MimeType=text/plain;text/markdown;text/x-markdown;\n")


class SettingsDialogEndToEnd(unittest.TestCase):
    def test_ctrl_comma_opens_escape_closes_and_every_tab_in_both_themes(self):
        os.makedirs(SHOTS, exist_ok=True)
        with SettingsPage() as s:
            s.wait_ready()
            for theme in ("light", "dark"):
                s.execute(f"localStorage.setItem('quorlix-theme', '{theme}')")
                s.reload()
                self.assertEqual(s.execute("return document.documentElement.dataset.theme"), theme)
                s.type(".cm-content", "Sample text behind the settings dialog.")
                s.open_settings()
                self.assertEqual(s.selected_tab(), "Fonts")
                self.assertTrue(s.execute("return document.activeElement === document.querySelector('.quorlix-settings')"))
                for name in TABS:
                    s.show_tab(name)
                    if name == "Files":
                        s.wait_files_ready()
                    time.sleep(0.3)
                    s.screenshot(os.path.join(SHOTS, f"settings-{name.split()[-1].lower()}-{theme}.png"))
                s.press(ESCAPE)
                s.wait_for("return !document.querySelector('.quorlix-settings')")
                # The editor has the keys again.
                s.wait_for("return document.activeElement && document.activeElement.classList.contains('cm-content')")

    def test_controls_write_settings_that_survive_a_reload(self):
        with SettingsPage() as s:
            s.wait_ready()
            s.open_settings()
            size = "input[aria-label='Programming font size']"
            s.execute(f"const f = document.querySelector({size!r}); f.focus(); f.select();")
            s.press("1")
            time.sleep(0.2)
            self.assertIsNone(s.execute("return localStorage.getItem('quorlix-editor-fonts')"))
            s.press("8")
            s.wait_for("return JSON.parse(localStorage.getItem('quorlix-editor-fonts') || '{}').code?.size === 18")
            self.assertEqual(s.execute("return getComputedStyle(document.documentElement)"
                                       ".getPropertyValue('--editor-font-size-code').trim()"), "18px")
            s.show_tab("Editor")
            column = "input[aria-label='Column guide position']"
            s.execute(f"const f = document.querySelector({column!r}); f.focus(); f.select();")
            s.press("5", "\ue004")  # Tab leaves the field
            s.wait_for(f"return document.querySelector({column!r}).value === '20'")
            self.assertEqual(s.execute("return JSON.parse(localStorage.getItem('quorlix-line-layout')).column"), 20)
            s.reload()
            s.open_settings()
            self.assertEqual(s.execute(f"return document.querySelector({size!r}).value"), "18")


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is needed to press keys on the real window")
class SettingsFromTheMenu(unittest.TestCase):
    def test_the_menu_accelerator_opens_the_dialog(self):
        with SettingsPage() as s:
            s.wait_ready()
            # What reaches the page: keys, and the native menu's choices.
            s.execute("window.__keys = []; window.addEventListener('keydown', e => window.__keys.push(e.code), true);"
                      "window.__actions = []; const I = window.__QUORLIX_INTERNALS__;"
                      "const id = I.transformCallback(e => window.__actions.push(e.payload));"
                      "I.invoke('plugin:event|listen', {event: 'menu-action', handler: id});")
            s.execute("document.querySelector('.cm-content').focus()")
            pid = s.program_pid()

            def key(name):
                subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", pid, "--name", "Quorlix",
                                "windowfocus", "--sync", "key", "--clearmodifiers", name],
                               env=s.env, timeout=30, capture_output=True)

            # Ctrl+, on the window is the accelerator of Settings… in the menu bar: the page gets
            # the menu's choice, not the key.
            key("ctrl+comma")
            s.wait_for("return !!document.querySelector('.quorlix-settings')")
            self.assertEqual(s.execute("return window.__actions"), ["settings"])
            self.assertNotIn("Comma", s.execute("return window.__keys"))
            self.assertEqual(s.selected_tab(), "Fonts")
            # Without a window manager the web view never holds the X focus, so keys for the page
            # itself go through WebDriver.
            s.press(ESCAPE)
            s.wait_for("return !document.querySelector('.quorlix-settings')")


class FilesTabEndToEnd(unittest.TestCase):
    """The default-application commands behind the Files tab, with GIO reading and writing only
    the test's XDG folders."""

    @staticmethod
    def associations(home):
        with open(os.path.join(home, ".config", "mimeapps.list")) as f:
            return f.read()

    def test_make_quorlix_the_default_for_text_and_markdown(self):
        import shutil
        import tempfile
        home = tempfile.mkdtemp(prefix="quorlix-e2e-defaults-")
        try:
            install_desktop_entry(home)
            with SettingsPage(home=home) as s:
                s.wait_ready()
                s.open_settings()
                s.show_tab("Files")
                s.wait_files_ready()
                rows = s.default_rows()
                self.assertEqual([r[0] for r in rows], ["Plain Text .txt .text", "Markdown .md .markdown", "Log .log",
                                                        "JSON .json .jsonc .json5", "CSV / TSV .csv .tsv"])
                self.assertTrue(all(r[1] != "\u2713 Quorlix" and r[2] == "Make Default" for r in rows), rows)

                # One row alone: both of its MIME types, and nothing else.
                s.click("button[aria-label='Make Quorlix the default for CSV / TSV']")
                s.wait_for("return document.querySelectorAll('.quorlix-settings-default-mark').length === 1", timeout=30)
                self.assertEqual(s.default_rows()[4][1:], ["\u2713 Quorlix", ""])
                associations = self.associations(home)
                self.assertIn("text/csv=com.quorlix.app.desktop", associations)
                self.assertIn("text/tab-separated-values=com.quorlix.app.desktop", associations)
                self.assertNotIn("text/plain", associations)

                s.click("button.quorlix-modal-btn-primary")
                s.wait_for("const b = document.querySelector('button.quorlix-modal-btn-primary');"
                           "return b.textContent === 'Quorlix Opens Text and Markdown Files' && b.disabled", timeout=30)
                rows = s.default_rows()
                self.assertEqual([r[1:] for r in rows[:2]], [["\u2713 Quorlix", ""], ["\u2713 Quorlix", ""]])
                associations = self.associations(home)
                for mime in ("text/plain", "text/markdown", "text/x-markdown"):
                    self.assertIn(f"{mime}=com.quorlix.app.desktop", associations)

                # Shown again, the tab reads the same state back from the system.
                s.show_tab("Updates")
                s.show_tab("Files")
                s.wait_files_ready()
                self.assertEqual(s.default_rows(), rows)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def test_without_the_desktop_entry_the_native_message_shows_below_the_table(self):
        with SettingsPage() as s:
            s.wait_ready()
            s.open_settings()
            s.show_tab("Files")
            s.wait_files_ready()
            before = s.default_rows()
            s.click("button[aria-label='Make Quorlix the default for Log']")
            s.wait_for("return !!document.querySelector('.quorlix-settings-message[role=alert]')", timeout=30)
            self.assertEqual(s.execute("return document.querySelector('.quorlix-settings-message[role=alert]').textContent"),
                             NOT_INSTALLED)
            self.assertEqual(s.default_rows(), before)
            self.assertFalse(os.path.exists(os.path.join(s.home, ".config", "mimeapps.list")))


if __name__ == "__main__":
    unittest.main()
