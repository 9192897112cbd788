#!/usr/bin/env python3
"""The layering check: every `#include "module/..."` under src/ must point at the file's own
module or at one below it, so the dependency arrows run one way:

    core  <-  host (gtk/, headless/)
    core  <-  engines: fileio <- search <- syntax, langdetect <- syntax, updater
          <-  export  <-  commands  <-  menu, default_app  <-  shell  <-  app

A module's `detail/` folder is private to it: `X/detail/...` may be included only from inside X,
whatever the arrows allow; what other modules may use of X has a public header.

Usage: check_layering.py SRC_DIR. Prints each include that points upward (or sideways) or into
another module's detail/, and exits 1 when there is one, or when a folder of src/ is not in the
table below."""
import pathlib
import re
import sys

ENGINES = {"fileio", "search", "syntax", "langdetect", "updater"}
# Module -> the modules its files may include besides its own.
ALLOWED = {
    "core": set(),
    "host": {"core"},
    "host/gtk": {"core", "host"},
    "host/headless": {"core", "host"},
    "fileio": {"core"},
    "search": {"core", "fileio"},
    "langdetect": {"core"},
    "syntax": {"core", "langdetect", "search", "fileio"},
    "updater": {"core"},
    "export": {"core", "host"} | ENGINES,
    "commands": {"core", "host", "export"} | ENGINES,
    "menu": {"core", "host", "commands"},
    "default_app": {"core", "host", "commands"},
    "shell": {"core", "host", "export", "commands", "menu", "default_app"} | ENGINES,
    # The install helper is a program of its own on the updater alone, the Markdown renderer one
    # on the export alone (whose renders the program's end stops).
    "app": {"core", "host", "host/gtk", "host/headless", "shell", "updater", "export"},
}
SUBMODULES = {"host": {"gtk", "headless"}}
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def module_of(parts):
    """The module a path inside src/ (as its parts) belongs to, or None."""
    if not parts or parts[0] not in {m.split("/")[0] for m in ALLOWED}:
        return None
    if len(parts) > 2 and parts[1] in SUBMODULES.get(parts[0], ()):
        return parts[0] + "/" + parts[1]
    return parts[0]


def detail_owner(include):
    """The folder whose private detail/ an include path reaches into ("fileio" for
    fileio/detail/x.h), or None for a public header."""
    parts = pathlib.PurePosixPath(include).parts
    if "detail" not in parts[:-1]:
        return None
    return "/".join(parts[:parts.index("detail")])


def check(src):
    faults = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in {m.split("/")[0] for m in ALLOWED}:
            faults.append(f"{folder}: a module the layering table does not know; add it to {__file__}")
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        rel = path.relative_to(src)
        here = module_of(rel.parts)
        if here is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            owner = detail_owner(match.group(1))
            if owner is not None and module_of(pathlib.PurePosixPath(owner).parts) is not None and \
                    not rel.as_posix().startswith(owner + "/"):
                faults.append(f"src/{rel}:{number}: {here} may not include {match.group(1)} "
                              f"(detail/ is private to {owner}; use a public header of {owner})")
                continue
            target = module_of(pathlib.PurePosixPath(match.group(1)).parts)
            if target is None or target == here or target in ALLOWED[here]:
                continue
            faults.append(f"src/{rel}:{number}: {here} may not include {match.group(1)} "
                          f"({target} is not below {here}; {here} may use: {', '.join(sorted(ALLOWED[here])) or 'nothing of ours'})")
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = check(pathlib.Path(argv[1]))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layering")
        return 1
    print("layering: every include points downward and no module reaches into another's detail/")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
