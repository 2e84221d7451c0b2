#!/usr/bin/env python3
"""Write a generated fleet of probe runs, the same every time for one seed.

    fleet.py HOSTS SEED DIR

Most hosts are fine; some have a coarse timer (Windows' 15.6 ms), a coarse
clock, a hold-up or two, a clock that runs slow, or a clock set back, one of
them by an hour, so that the pictures show how each is drawn among many fine
hosts.
"""
import os
import random
import sys


def gaps_of(kind, rng):
    if kind == "coarse-timer":
        return [rng.choice((15, 16, 16)) for _ in range(100)]
    if kind == "coarse-clock":
        # A clock that steps by 16 ms under 1 ms sleeps: mostly repeated values.
        t, out, last = 0.0, [], 0
        for _ in range(100):
            t += 1.05
            now = int(t // 16) * 16
            out.append(now - last)
            last = now
        return out
    if kind == "slow-clock":
        return [rng.choice((0, 1)) for _ in range(100)]
    gaps = [2 if rng.random() < 0.08 else 1 for _ in range(100)]
    if kind == "long-gap":
        for _ in range(rng.choice((1, 1, 2))):
            gaps[rng.randrange(100)] = rng.randrange(12, 200)
    if kind == "set-back":
        gaps[rng.randrange(100)] = -rng.choice((1000, 5000, 30000))
    if kind == "set-back-hour":
        gaps[rng.randrange(100)] = -3_600_000
    return gaps


def main():
    hosts, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    kinds = [("fine", 0.80), ("coarse-timer", 0.12), ("coarse-clock", 0.03),
             ("long-gap", 0.025), ("slow-clock", 0.01), ("set-back", 0.015)]
    for h in range(hosts):
        kind = rng.choices([k for k, _ in kinds], [w for _, w in kinds])[0]
        if h == hosts // 3:
            kind = "set-back-hour"
        now = 1797349980000 + rng.randrange(60_000)
        lines = [now]
        for g in gaps_of(kind, rng):
            now += g
            lines.append(now)
        with open(os.path.join(out, "node-%04d.example.net.txt" % h), "w") as f:
            f.write("".join("%d\n" % v for v in lines))


if __name__ == "__main__":
    main()
