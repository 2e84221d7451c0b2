#!/usr/bin/env python3
"""Runs every sample the README and docs/ show, a command and its output,
against the tickstat given, and fails on any that no longer prints what it
shows.

    samples_current.py TICKSTAT REPO

A sample is a fenced block without a language whose first line is a
command ("$ ..."): each "$ " line is run in turn, in a folder of the test's
own that holds a copy of docs/pictures (so `python3 docs/pictures/fleet.py
2000 1 runs` and `cd docs/pictures` work as a reader types them), as an
80-column terminal would show it (COLUMNS=80, standard error too). A line
"..." in the output stands for lines left out. The samples of a file run in
order in one folder, as a reader would follow them.

A sample of the probe itself (a command that runs tickprobe) shows one
machine's run: it is run on the run shipped in docs/pictures/runs instead,
and only its figures' table is compared, digits aside.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

DOCS = ["README.md", "docs/guide.md", "docs/fleets.md", "docs/monitoring.md", "docs/statistics.md",
        "docs/platforms.md", "docs/architecture.md", "docs/benchmarks.md"]


def samples(text):
    """Each sample's commands and output lines, with the line it starts on."""
    lines = text.split("\n")
    k = 0
    while k < len(lines):
        if lines[k] == "```" and k + 1 < len(lines) and lines[k + 1].startswith("$ "):
            start = k + 1
            end = lines.index("```", start)
            body = lines[start:end]
            yield start + 1, [l[2:] for l in body if l.startswith("$ ")], [
                l for l in body if not l.startswith("$ ")]
            k = end + 1
        elif lines[k].startswith("```"):
            k = lines.index("```", k + 1) + 1
        else:
            k += 1


def matches(shown, got):
    """Whether `got` holds the chunks of `shown` between its "..." lines, in
    order, the first at the start and the last at the end unless a "..."
    stands there."""
    chunks = [[]]
    for line in shown:
        if line == "...":
            chunks.append([])
        else:
            chunks[-1].append(line)
    at = 0
    for n, chunk in enumerate(chunks):
        if not chunk:
            continue
        first, last = n == 0, n == len(chunks) - 1
        found = None
        for k in range(at, len(got) - len(chunk) + 1):
            if got[k:k + len(chunk)] == chunk and (not first or k == 0):
                if last and k + len(chunk) != len(got):
                    continue
                found = k
                break
            if first:
                break
        if found is None:
            return False
        at = found + len(chunk)
    return True


def masked(lines):
    """The figures' table of a run's summary, digits aside."""
    table = lines[:lines.index("")] if "" in lines else lines
    return [re.sub(r"\s+", " ", re.sub(r"\d+", "0", l)).strip() for l in table]


def run(commands, cwd, env, work):
    """The commands' output, and the folder they left the shell in, where
    the next sample goes on."""
    where = os.path.join(work, ".pwd")
    script = "\n".join(commands) + '\npwd > "%s"' % where
    out = subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=300).stdout.decode()
    with open(where) as f:
        left_in = f.read().strip()
    return (out.rstrip("\n").split("\n") if out else []), left_in


def main():
    tickstat, repo = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    failed = 0
    checked = 0
    for doc in DOCS:
        with open(os.path.join(repo, doc), encoding="utf-8") as f:
            text = f.read()
        work = tempfile.mkdtemp(prefix="tickstat-samples-")
        try:
            shutil.copytree(os.path.join(repo, "docs/pictures"), os.path.join(work, "docs/pictures"))
            bin_dir = os.path.join(work, ".bin")
            os.mkdir(bin_dir)
            os.symlink(tickstat, os.path.join(bin_dir, "tickstat"))
            env = dict(os.environ, COLUMNS="80", PATH=bin_dir + ":" + os.environ["PATH"], LC_ALL="C.UTF-8")
            cwd = work
            for line, commands, shown in samples(text):
                checked += 1
                live = any("tickprobe" in c for c in commands)
                if live:
                    commands = [re.sub(r"\S*tickprobe", "cat docs/pictures/runs/linux.txt",
                                       re.sub(r"\S*/tickstat", "tickstat", c)) for c in commands]
                got, cwd = run(commands, cwd, env, work)
                ok = masked(got) == masked(shown) if live else matches(shown, got)
                if not ok:
                    failed += 1
                    print("%s:%d: the sample no longer prints what it shows:" % (doc, line))
                    sys.stdout.writelines(difflib.unified_diff(
                        [l + "\n" for l in shown], [l + "\n" for l in got], "shown", "printed", n=1))
                    print()
        finally:
            shutil.rmtree(work)
    print("%d samples checked, %d out of date" % (checked, failed))
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
