"""The page's table of what the export reads around a table (web/src/markdown/tables/exportTables.json)
is what export_document's HTML holds today: the cases, their texts and their tables."""
import shutil
import tempfile
import unittest

from table_cases import cases, export_tables, gtk_invoke, read_fixture


class TableCases(unittest.TestCase):
    def test_the_page_holds_the_exports_tables(self):
        fixture = read_fixture()
        self.assertEqual(len(cases()), 861)
        self.assertEqual(list(fixture), [name for name, _ in cases()], "the cases changed: write the file again")
        root = tempfile.mkdtemp(prefix="qx-table-cases-")
        try:
            with gtk_invoke(root) as invoke:
                exported = export_tables(invoke, root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        differ = [name for name in exported if exported[name] != fixture[name]]
        self.assertEqual(differ, [], "the export reads these cases otherwise: write the file again")


if __name__ == "__main__":
    unittest.main()
