#!/usr/bin/env python3
"""Write a generated history of probe runs, the same every time.

    history.py DIR

Twelve hosts, a run an hour for two days, each a folder of its runs as the
playbook's probe_keep keeps them; five of them held up now and then for ten
hours from the 21st run, as a bad roll-out would, so that tickstat history
has spans, change points and a moment to show.
"""
import os
import random
import sys

START = 1797000004000  # 2026-12-11T14:40:04Z
HOUR = 3600000


def main():
    out = sys.argv[1]
    rng = random.Random(3)
    for h in range(12):
        folder = os.path.join(out, f"node-{h:02d}")
        os.makedirs(folder)
        for r in range(48):
            t = START + r * HOUR + h * 1000 + rng.randint(0, 60000)
            held = h < 5 and 20 <= r < 30
            lines = []
            for _ in range(101):
                lines.append(str(t))
                t += 1 + (rng.random() < 0.05) + (30 if held and rng.random() < 0.03 else 0)
            with open(os.path.join(folder, f"r{r}.txt"), "w") as f:
                f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
