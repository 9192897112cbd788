"""A thousand documents open at once, as the page opens them, under a desktop session's usual
soft limit of descriptors (1024): with the hard limit above it (the program raises its own) and
at it (documents must not hold what they do not need). Saves, searches, the session and a
Markdown export all still work."""
import os
import shutil
import tempfile
import unittest

from harness import Invoke, under_display

LIT = {"isRegex": False, "caseSensitive": True, "wholeWord": False}


def write_files(folder, count, prefix="doc"):
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"{prefix}-{i}.md")
        with open(path, "w") as f:
            f.write(f"# Document {i}\n\nSome text of document {i}.\n")
        paths.append(path)
    return paths


def call_all(q, cmd, args_list, timeout=180):
    """Sends every request at once, then gathers the replies in order."""
    ids = [q.send(cmd, args) for args in args_list]
    return [q.reply(i, timeout=timeout) for i in ids]


class ThousandDocuments(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qx-many-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def open_save_search_export(self, limit):
        home = os.path.join(self.root, limit.replace(":", "-"))
        docs = os.path.join(home, "docs")
        os.makedirs(docs)
        paths = write_files(docs, 1100)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        env.pop("DISPLAY", None)
        with Invoke("--host", "gtk", env=env, wrapper=under_display("prlimit", f"--nofile={limit}")) as q:
            # As the page opens files: every open_file at once, then every whole read, then the
            # release of each small file it now holds.
            opened = call_all(q, "open_file", [{"path": p} for p in paths])
            self.assertEqual([r.get("err") for r in opened if "err" in r], [])
            read = call_all(q, "read_document", [{"path": p} for p in paths])
            self.assertEqual([r.get("err") for r in read if "err" in r], [])
            for i in (0, 555, 1099):
                self.assertEqual(read[i]["ok"]["text"], f"# Document {i}\n\nSome text of document {i}.\n")
            released = call_all(q, "release_document", [{"path": p} for p in paths])
            self.assertEqual([r for r in released if r != {"id": r["id"], "ok": None}], [])

            saved = q.ok("save_file", {"path": paths[7], "content": "# Changed\n", "expectedBaseline": read[7]["ok"]["baseline"]})
            self.assertEqual(saved["sizeBytes"], 10)
            with open(paths[7]) as f:
                self.assertEqual(f.read(), "# Changed\n")
            found = q.ok("search_file", {"path": paths[900], "query": "document 900", "options": LIT, "startOffset": 0,
                                         "maxMatches": 10})
            self.assertEqual(len(found["matches"]), 1)
            q.ok("report_window_state", {"label": "main", "tabs": [{"path": p, "cursorLine": 1, "cursorColumn": 1, "scrollTop": 0,
                                                                    "mode": "markdown"} for p in paths],
                                         "activeTabIndex": 0})
            self.assertIsNone(q.ok("save_session"))
            self.assertTrue(os.path.exists(os.path.join(home, "Library", "Application Support", "Quorlix", "session.json")))
            self.assertIsInstance(q.ok("load_session")["windows"], list)
            out = os.path.join(home, "export.html")
            q.ok("export_document", {"source": "# Exported\n\n| a | b |\n|---|---|\n| 1 | 2 |\n", "title": "export.md", "mode": "markdown",
                                     "format": "html", "outPath": out}, timeout=90)
            with open(out) as f:
                self.assertIn("Exported", f.read())

    def test_under_a_soft_limit_the_program_raises(self):
        self.open_save_search_export("1024:20000")

    def test_under_a_hard_limit_of_1024(self):
        self.open_save_search_export("1024:1024")


if __name__ == "__main__":
    unittest.main()
