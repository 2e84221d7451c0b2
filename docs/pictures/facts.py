#!/usr/bin/env python3
"""Write a generated snapshot with the facts the playbook gathers, the same
every time for one seed.

    facts.py HOSTS SEED DIR

DIR/runs holds a run a host, DIR/facts.csv their facts. Most hosts on Xen
are held up once in their run; kernel 5.10 gives a virtual machine a coarse
timer (4 ms sleeps); a few hosts elsewhere are held up too, and the rack is
drawn at random, so that tickstat --facts has causes to name, one hiding
another, and noise that must stay noise.
"""
import os
import random
import sys

START = 1797349980000  # 2026-12-15T15:53:00Z
CLOCKSOURCE = {"xen": "xen", "kvm": "kvm-clock", "none": "tsc"}


def gaps_of(rng, held, coarse):
    gaps = [4 if coarse else (2 if rng.random() < 0.06 else 1) for _ in range(100)]
    if held:
        gaps[rng.randrange(100)] = rng.randrange(20, 120)
    return gaps


def main():
    hosts, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    os.makedirs(os.path.join(out, "runs"), exist_ok=True)
    facts = ["host,virtualization_type,clocksource,kernel,rack\n"]
    for h in range(hosts):
        name = "node-%04d" % h
        virt = rng.choices(["xen", "kvm", "none"], [0.23, 0.57, 0.20])[0]
        kernel = rng.choices(["5.10.0-33", "6.1.0-28"], [0.34, 0.66])[0]
        rack = "r%02d" % rng.randrange(1, 21)
        facts.append("%s,%s,%s,%s,%s\n" % (name, virt, CLOCKSOURCE[virt], kernel, rack))
        held = rng.random() < (0.55 if virt == "xen" else 0.04)
        coarse = virt != "none" and kernel == "5.10.0-33"
        t = START + rng.randrange(60000)
        lines = [t]
        for gap in gaps_of(rng, held, coarse):
            t += gap
            lines.append(t)
        with open(os.path.join(out, "runs", name + ".txt"), "w") as f:
            f.write("".join("%d\n" % v for v in lines))
    with open(os.path.join(out, "facts.csv"), "w") as f:
        f.write("".join(facts))


if __name__ == "__main__":
    main()
