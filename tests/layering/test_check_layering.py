"""The layering check on small trees of its own: it must catch an include that points upward,
sideways between engines or into a back end, one into another module's detail/, and a folder it
does not know."""
import pathlib
import tempfile
import unittest

import check_layering


class LayeringCheck(unittest.TestCase):
    def tree(self, files):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        src = pathlib.Path(tmp.name)
        for rel, text in files.items():
            (src / rel).parent.mkdir(parents=True, exist_ok=True)
            (src / rel).write_text(text)
        return src

    def test_downward_includes_pass(self):
        src = self.tree({
            "core/result.h": "#pragma once\n",
            "fileio/save.cpp": '#include "fileio/save.h"\n#include "core/result.h"\n#include <vector>\n',
            "commands/files.cpp": '#include "fileio/save.h"\n#include "host/host.h"\n',
            "shell/startup.cpp": '#include "commands/commands.h"\n#include "menu/menu.h"\n',
            "app/main.cpp": '#include "host/gtk/gtk_host.h"\n#include "shell/startup.h"\n#include "page_hash.h"\n',
        })
        self.assertEqual(check_layering.check(src), [])

    def test_upward_sideways_and_back_end_includes_fail(self):
        src = self.tree({
            "fileio/save.cpp": 'int x;\n#include "host/host.h"\n',
            "langdetect/a.cpp": '#  include "search/search.h"\n',
            "commands/b.cpp": '#include "shell/state.h"\n',
            "shell/c.cpp": '#include "host/gtk/gtk_host.h"\n',
            "host/headless/d.cpp": '#include "host/gtk/gtk_menu.h"\n',
        })
        faults = check_layering.check(src)
        self.assertEqual([f.split(":")[0] + ":" + f.split(":")[1] for f in faults],
                         ["src/commands/b.cpp:1", "src/fileio/save.cpp:2", "src/host/headless/d.cpp:1",
                          "src/langdetect/a.cpp:1", "src/shell/c.cpp:1"])
        self.assertIn("fileio may not include host/host.h", faults[1])

    def test_detail_is_private_to_its_module(self):
        src = self.tree({
            # Inside the module, from its own folder or its detail/, a private header is fine.
            "fileio/line_seek.cpp": '#include "fileio/detail/newline_scan.h"\n#include "fileio/scan.h"\n',
            "fileio/detail/file_reader.cpp": '#include "fileio/detail/file_reader.h"\n',
            "fileio/temp_file.cpp": '#include "core/descriptor.h"\n',
            # Below the includer by the arrows, yet private: both fail.
            "search/file_search.cpp": '#include "search/detail/parallel_search.h"\n#include "fileio/detail/mapped_guard.h"\n',
            "fileio/save.cpp": '\n#include "core/detail/atomic_file_faults.h"\n',
            "host/gtk/gtk_host.cpp": '#include "host/detail/x.h"\n',
            "shell/a.cpp": '#include "export/detail/export_view.h"\n',
        })
        faults = check_layering.check(src)
        self.assertEqual([f.split(":")[0] + ":" + f.split(":")[1] for f in faults],
                         ["src/fileio/save.cpp:2", "src/search/file_search.cpp:2", "src/shell/a.cpp:1"])
        self.assertIn("search may not include fileio/detail/mapped_guard.h (detail/ is private to fileio; "
                      "use a public header of fileio)", faults[1])

    def test_an_unknown_module_fails(self):
        src = self.tree({"newthing/x.cpp": "\n"})
        self.assertEqual(len(check_layering.check(src)), 1)
        self.assertIn("does not know", check_layering.check(src)[0])


if __name__ == "__main__":
    unittest.main()
