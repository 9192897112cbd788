"""The shell in the real program: a second launch hands its file to the running one, and Quit in
the menu bar (through its Ctrl+Q key) closes every window and ends the program."""
import os
import shutil
import subprocess
import time
import unittest

from webdriver import PROGRAM, Session

LISTEN = ("const done = arguments[arguments.length - 1];"
          "const I = window.__QUORLIX_INTERNALS__;"
          "window.__openFiles = [];"
          "const id = I.transformCallback(e => window.__openFiles.push(e.payload));"
          "I.invoke('plugin:event|listen', {event: 'open-files', handler: id})"
          ".then(() => I.invoke('take_pending_open_files')).then(() => done(true), e => done(String(e)));")


class SecondLaunch(unittest.TestCase):
    def test_a_second_launch_hands_its_file_over_and_ends(self):
        with Session() as s:
            s.wait_for("return document.readyState === 'complete'")
            self.assertIs(s.execute_async(LISTEN), True)
            target = os.path.join(s.home, "handed-over.md")
            second = subprocess.run([PROGRAM, target], env=s.env, timeout=30, capture_output=True)
            self.assertEqual(second.returncode, 0, second.stderr)
            payload = s.wait_for("return window.__openFiles.length && window.__openFiles[0]")
            self.assertEqual(payload[0]["kind"], "newFile")
            self.assertEqual(payload[0]["path"], target)


def running(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return "zombie" not in f.read().lower()
    except OSError:
        return False


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is needed to press the menu's key")
class QuitFromTheMenu(unittest.TestCase):
    def test_quit_closes_every_window_and_ends_the_program(self):
        with Session() as s:
            s.wait_for("return document.readyState === 'complete'")
            self.assertEqual(s.invoke("open_new_window")[0], "ok")
            time.sleep(1)
            pgrep = subprocess.run(["pgrep", "-f", "-n", f"^{os.path.abspath(PROGRAM)} --automation"], capture_output=True, text=True)
            pid = pgrep.stdout.strip()
            self.assertTrue(pid, "the program is running")
            # The accelerator of "Quit Quorlix" in the window that has the focus.
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", pid, "--name", "Quorlix",
                            "windowfocus", "--sync", "key", "--clearmodifiers", "ctrl+q"],
                           env=s.env, timeout=30, capture_output=True)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and running(pid):
                time.sleep(0.2)
            self.assertFalse(running(pid), "the program ended")


if __name__ == "__main__":
    unittest.main()
