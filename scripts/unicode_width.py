#!/usr/bin/env python3
"""Writes src/tickstat/core/unicode_width.inc: which code points a terminal
draws two columns wide and which none, from the Unicode Character Database
as Debian's unicode-data installs it.

Two wide: East_Asian_Width W or F (emoji drawn as pictures are W since
Unicode 9), and the unassigned code points the file's header says default
to W. None: nonspacing and enclosing marks and format characters (general
category Mn, Me, Cf; not the soft hyphen, which terminals show), and the
Hangul vowels and finals that join the syllable before them. A mark that is
also W (U+302A) joins its base: none.

    scripts/unicode_width.py [UCD folder] > src/tickstat/core/unicode_width.inc
"""

import pathlib
import re
import sys


def ranges(points):
    out = []
    for p in sorted(points):
        if out and out[-1][1] + 1 == p:
            out[-1][1] = p
        else:
            out.append([p, p])
    return out


def main():
    ucd = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode")
    widths = (ucd / "EastAsianWidth.txt").read_text(encoding="utf-8")
    version = re.match(r"# EastAsianWidth-([0-9.]+)\.txt", widths).group(1)
    wide = set()
    for line in widths.splitlines():
        if line.startswith("#  ") or line.startswith("#     "):
            for a, b in re.findall(r"U\+([0-9A-F]+)\.\.U\+([0-9A-F]+)", line):
                wide.update(range(int(a, 16), int(b, 16) + 1))
        fields = line.split("#")[0].split(";")
        if len(fields) == 2 and fields[1].strip() in ("W", "F"):
            a, _, b = fields[0].strip().partition("..")
            wide.update(range(int(a, 16), int(b or a, 16) + 1))
    zero = set(range(0x1160, 0x1200)) | set(range(0xD7B0, 0xD800))
    first = None
    for line in (ucd / "UnicodeData.txt").read_text(encoding="utf-8").splitlines():
        f = line.split(";")
        point, name, category = int(f[0], 16), f[1], f[2]
        if name.endswith(", First>"):
            first = point
            continue
        span = range(first, point + 1) if name.endswith(", Last>") else range(point, point + 1)
        first = None
        if category in ("Mn", "Me", "Cf") and point != 0x00AD:
            zero.update(span)
    wide -= zero

    print("// Made by scripts/unicode_width.py from the Unicode Character Database "
          + version + "; not to be edited.")
    print("// Ranges of code points, first and last, in order.")
    for name, points in (("two_columns", wide), ("no_columns", zero)):
        rows = ranges(points)
        print("inline constexpr char32_t %s[][2] = {" % name)
        cells = ["{0x%X, 0x%X}" % (a, b) for a, b in rows]
        line = "   "
        for c in cells:
            if len(line) + len(c) + 2 > 110:
                print(line)
                line = "   "
            line += " " + c + ","
        print(line)
        print("};")


if __name__ == "__main__":
    main()
