"""The shell in the real program: a second launch hands its file to the running one, and Quit in
the menu bar (through its Ctrl+Q key) closes every window and ends the program, at once even
while an export renders."""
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


def children_named(pid, name):
    """The processes named `name` (as the kernel shortens it) whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if stat[stat.index("(") + 1:stat.rindex(")")] == name[:15] and stat[stat.rindex(")") + 2:].split()[1] == str(pid):
            found.append(entry)
    return found


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is needed to press the menu's key")
class QuitFromTheMenu(unittest.TestCase):
    def press_quit(self, s, pid):
        # The accelerator of "Quit Quorlix" in the window that has the focus.
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", pid, "--name", "Quorlix",
                        "windowfocus", "--sync", "key", "--clearmodifiers", "ctrl+q"],
                       env=s.env, timeout=30, capture_output=True)

    def test_quit_closes_every_window_and_ends_the_program(self):
        with Session() as s:
            s.wait_for("return document.readyState === 'complete'")
            self.assertEqual(s.invoke("open_new_window")[0], "ok")
            time.sleep(1)
            pid = s.program_pid()
            self.press_quit(s, pid)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and running(pid):
                time.sleep(0.2)
            self.assertFalse(running(pid), "the program ended")

    def test_quit_during_a_markdown_export_that_runs_for_minutes_ends_the_program_at_once(self):
        with Session() as s:
            s.wait_for("return document.readyState === 'complete'")
            s.wait_for("return !!document.querySelector('.cm-content')")
            pid = s.program_pid()
            # 1 MB the Markdown parser takes minutes over, exported without waiting for it.
            args = {"source": "a|b\n-|-|-\n" * 100_000, "title": "slow", "mode": "markdown", "format": "html",
                    "outPath": os.path.join(s.home, "slow.html")}
            s.execute("window.__QUORLIX_INTERNALS__.invoke('export_document', arguments[0]); return true;", args)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not children_named(pid, "quorlix-markdown"):
                time.sleep(0.1)
            renderers = children_named(pid, "quorlix-markdown")
            self.assertTrue(renderers, "the export renders")
            time.sleep(1)
            self.press_quit(s, pid)
            pressed = time.monotonic()
            while time.monotonic() < pressed + 30 and running(pid):
                time.sleep(0.05)
            ended = time.monotonic() - pressed
            # The render runs for minutes and its deadline is a minute away: a quit that waited
            # for it would still be running here.
            self.assertFalse(running(pid), "the program ended")
            print(f"\nended {ended:.2f} s after the key", flush=True)
            self.assertFalse(any(running(r) for r in renderers), "the renderer went with it")
            self.assertFalse(os.path.exists(args["outPath"]))
            # The quit still wrote the session, as every quit does.
            self.assertTrue(os.path.exists(os.path.join(s.home, "Library", "Application Support", "Quorlix", "session.json")))


if __name__ == "__main__":
    unittest.main()
