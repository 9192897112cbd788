"""A thousand files opened at once from the command line, under a desktop session's usual soft
limit of descriptors (1024): every file opens, the window answers calls while they do, one of
them is edited and saved, and then they are all closed. How long a call waited meanwhile is
printed, not bounded: the page itself draws a strip of a thousand tabs in software, which holds
its script thread for seconds on a busy machine (the engine's side is bounded in the black-box
tests)."""
import os
import resource
import shutil
import tempfile
import time
import unittest

from test_page import CTRL, Page

COUNT = 1100


class ThousandFiles(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quorlix-e2e-many-")
        self.addCleanup(shutil.rmtree, self.home, True)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        # The program, its driver and display inherit it, as from a desktop session.
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))

    def test_open_1100_files_at_once_save_one_and_close_them_all(self):
        docs = os.path.join(self.home, "docs")
        os.makedirs(docs)
        paths = []
        for i in range(COUNT):
            path = os.path.join(docs, f"file-{i:04d}.{'md' if i % 2 else 'txt'}")
            with open(path, "w") as f:
                f.write(f"file {i}\nsecond line\n")
            paths.append(path)
        s = Page(args=paths, home=self.home)
        try:
            slowest = 0.0
            deadline = time.monotonic() + 600
            while True:
                started = time.monotonic()
                self.assertEqual(s.invoke("detect_language", {"path": "notes.md"})[0], "ok")
                slowest = max(slowest, time.monotonic() - started)
                state = s.execute("return [document.querySelectorAll('.quorlix-tab').length,"
                                  " !!document.querySelector('.quorlix-doc-status'),"
                                  " [...document.querySelectorAll('.quorlix-toast-error')].map(e => e.textContent)]")
                self.assertEqual(state[2], [], "no file failed to open")
                if state[0] == COUNT and not state[1]:
                    break
                self.assertLess(time.monotonic(), deadline, f"{state[0]} of {COUNT} tabs after 10 minutes")
                time.sleep(0.2)
            print(f"\n{COUNT} files open; the slowest call through the page meanwhile took {slowest:.2f} s")
            titles = s.texts(".quorlix-tab-title")
            self.assertEqual(sorted(titles), sorted(os.path.basename(p) for p in paths))

            # Edit and save one of them.
            s.execute("[...document.querySelectorAll('.quorlix-tab')].find(t => t.textContent.includes('file-0555.md')).click()")
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('file 555')")
            s.type(".cm-content", "edited ")
            s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 1")
            s.type(".cm-content", CTRL + "s")
            s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0", timeout=60)
            with open(paths[555]) as f:
                self.assertIn("edited ", f.read())

            # Close them all, a hundred at a time, the window answering between.
            while s.execute("return document.querySelectorAll('.quorlix-tab-close').length") > 1:
                s.execute("for (let i = 0; i < 100; i++) { const b = document.querySelector('.quorlix-tab .quorlix-tab-close');"
                          " if (!b || document.querySelectorAll('.quorlix-tab').length <= 1) break; b.click(); }")
                self.assertEqual(s.invoke("detect_language", {"path": "notes.md"})[0], "ok")
            self.assertLessEqual(len(s.texts(".quorlix-tab")), 1)
            self.assertEqual(s.execute("return [...document.querySelectorAll('.quorlix-toast-error')].map(e => e.textContent)"), [])
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
