#!/usr/bin/env python3
"""Write a generated roll-out: a fleet's runs before and after a change, and
the inventory's facts, the same every time for one seed.

    rollout.py HOSTS SEED DIR

DIR/before and DIR/after hold three runs a host (a folder per host, as the
playbook keeps them); DIR/facts.csv its facts. The hosts on Xen (about a
tenth) sleep longer and are held
up now and then after the change; one host, a third of the
way down, has its clock set back by an hour; the rest only vary, so that
tickstat compare has a cause to name, a set-back to lead with, and noise
that must stay noise.
"""
import os
import random
import sys

START = 1797349980000  # 2026-12-15T15:53:00Z
HOUR = 3600000


def run(rng, t, held, set_back):
    lines = [t]
    back_at = rng.randrange(100) if set_back else -1
    for k in range(100):
        gap = 1 + (rng.random() < (0.3 if held else 0.06))
        if held and rng.random() < 0.04:
            gap += rng.randrange(12, 40)
        if k == back_at:
            gap = -HOUR
        t += gap
        lines.append(t)
    return "".join("%d\n" % v for v in lines)


def main():
    hosts, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    facts = ["host,hypervisor,kernel,region\n"]
    for h in range(hosts):
        name = "node-%05d.example.net" % h
        hypervisor = rng.choices(["kvm", "xen", "vmware", "metal"], [0.6, 0.1, 0.2, 0.1])[0]
        kernel = rng.choice(["6.1.0-28", "6.1.0-31", "6.12.9"])
        region = rng.choice(["eu-west-1", "us-east-2", "ap-south-1"])
        facts.append("%s,%s,%s,%s\n" % (name, hypervisor, kernel, region))
        for side in ("before", "after"):
            folder = os.path.join(out, side, name)
            os.makedirs(folder, exist_ok=True)
            for r in range(3):
                t = START + (0 if side == "before" else 24 * HOUR) + r * HOUR + rng.randrange(60000)
                held = side == "after" and hypervisor == "xen"
                back = side == "after" and r == 1 and h == hosts // 3
                with open(os.path.join(folder, "r%d.txt" % r), "w") as f:
                    f.write(run(rng, t, held, back))
    with open(os.path.join(out, "facts.csv"), "w") as f:
        f.write("".join(facts))


if __name__ == "__main__":
    main()
