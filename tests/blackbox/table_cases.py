"""The tables that the export reads in the lines around a table: every line of `LINES` above a
table and below one (with body rows and without), at top level and in a quote, a bullet item and a
numbered item, where the line or the table keeps its container's marks and where it is lazy.

The page's tests hold what the export (cmark-gfm) makes of each case in
web/src/markdown/tables/exportTables.json, and check that the editor reads the same tables; the
black-box test test_table_cases.py checks that file against the export itself. After a change to
the cases or to the export's Markdown, write it again (a build with the GTK host, under Xvfb when
there is no display):

    python3 tests/blackbox/table_cases.py --write
"""
import html
import json
import os
import re
import sys
import tempfile

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "..", "web", "src", "markdown", "tables", "exportTables.json")

# Lines that may start a block, continue a paragraph, be a row or end a table.
LINES = [
    "text", "Options | values", "`a|b`", "| x |", "x | y", "|", "| x | y | z |", "\\|", "a \\| b",
    "- item", "* item", "+ item", "1. item", "2) item", "-", "- | x |", "1. | x | y |", "- [ ] task",
    "> quote", ">", "> | x |",
    "# heading", "---", "***", "===", "--", "=",
    "    indented", "    | x |", "  | x |", "\t| x |",
    "```", "~~~", "<div>", "<!-- c -->", "[ref]: /url",
    "|---|---|", "|--|", ":-:|", "| x | y |", "**bold** | x",
]

# name: the first line's marks, every further line's marks.
CONTAINERS = {
    "top": ("", ""),
    "quote": ("> ", "> "),
    "bullet": ("- ", "  "),
    "ordered": ("1. ", "   "),
}

HEADER, DELIMITER, ROW = "| a | b |", "|---|---|", "| 1 | 2 |"


def layout(position, first, further, lazy, line):
    """The lines of one case. Lazy: below a table, the line has no marks; above one, the table."""
    if position == "above":
        table = [HEADER, DELIMITER, ROW]
        return [first + line] + [("" if lazy else further) + t for t in table]
    table = [HEADER, DELIMITER, ROW] if position == "below" else [HEADER, DELIMITER]
    return [first + table[0]] + [further + t for t in table[1:]] + [("" if lazy else further) + line]


def cases():
    """Every case: its name and its document."""
    out = []
    for position in ("above", "below", "below a header"):
        for container, (first, further) in CONTAINERS.items():
            for lazy in ((False,) if container == "top" else (False, True)):
                for line in LINES:
                    name = f"{json.dumps(line)} {position} a table, {container}{', lazy' if lazy else ''}"
                    out.append((name, "\n".join(layout(position, first, further, lazy, line)) + "\n"))
    return out


def cell_text(cell):
    return html.unescape(re.sub(r"<[^>]*>", "", cell)).strip()


def tables_of(page):
    """The tables of an exported page: each one's header cells and number of body rows."""
    found = []
    for table in re.findall(r"<table>(.*?)</table>", page, re.S):
        head = re.search(r"<thead>(.*?)</thead>", table, re.S)
        header = [cell_text(c) for c in re.findall(r"<th[^>]*>(.*?)</th>", head.group(1), re.S)] if head else []
        body = re.search(r"<tbody>(.*?)</tbody>", table, re.S)
        rows = len(re.findall(r"<tr>", body.group(1))) if body else 0
        found.append({"header": header, "rows": rows})
    return found


def export_tables(invoke, folder):
    """What the export makes of every case, through export_document's HTML."""
    expected = {}
    sent = []
    for i, (name, source) in enumerate(cases()):
        path = os.path.join(folder, f"case-{i}.html")
        args = {"source": source, "title": "t", "mode": "markdown", "format": "html", "outPath": path}
        sent.append((name, source, path, invoke.send("export_document", args)))
    for name, source, path, rid in sent:
        reply = invoke.reply(rid, timeout=300)
        if "ok" not in reply:
            raise AssertionError(f"export_document failed for {name}: {reply.get('err')}")
        with open(path, encoding="utf-8") as f:
            expected[name] = {"source": source, "tables": tables_of(f.read())}
        os.unlink(path)
    return expected


def gtk_invoke(root):
    """The harness on the GTK host, under a virtual display when there is none."""
    from harness import Invoke, under_display
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"))
    wrapper = () if os.environ.get("DISPLAY") else under_display()
    return Invoke("--host", "gtk", env=env, wrapper=wrapper)


def read_fixture():
    with open(FIXTURE, encoding="utf-8") as f:
        return json.load(f)


def main():
    if sys.argv[1:] != ["--write"]:
        sys.exit(f"usage: {sys.argv[0]} --write")
    sys.path.insert(0, os.path.dirname(__file__))
    with tempfile.TemporaryDirectory(prefix="qx-table-cases-") as root:
        with gtk_invoke(root) as invoke:
            expected = export_tables(invoke, root)
    with open(FIXTURE, "w", encoding="utf-8") as f:
        json.dump(expected, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print(f"{len(expected)} cases written to {os.path.normpath(FIXTURE)}")


if __name__ == "__main__":
    main()
