#!/usr/bin/env python3
"""tickstat's includes run down its layers, never up or across.

    check_includes.py ROOT

Each folder is one layer (one library in CMakeLists.txt); a file may
include from its own layer and those below it. The links-alone programs
catch a call up a layer; this catches an include, which every library's
include folder, src/, would otherwise let through. Exits 1, naming each
include that runs up, and each file under src/tickstat that is in no layer.
"""
import pathlib
import re
import sys

# Each layer and the layers it may include, its own among them.
MAY_INCLUDE = {
    "src/tickstat/sys": {"sys"},
    "src/tickstat/core": {"core"},
    "src/tickstat/report": {"core", "report"},
    "src/tickstat/io": {"sys", "core", "report", "io"},
    "cmd/tickstat": {"sys", "core", "report", "io"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"tickstat/([a-z_]+)/')


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    for path in sorted((root / "src/tickstat").rglob("*")):
        if path.suffix in (".h", ".cpp") and path.parent.relative_to(root).as_posix() not in MAY_INCLUDE:
            wrong.append(f"{path.relative_to(root)}: in no layer's folder")
    for folder, allowed in MAY_INCLUDE.items():
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) not in allowed:
                    wrong.append(f"{path.relative_to(root)}:{number}: includes {m.group(1)}, "
                                 f"which is not below {folder}")
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
