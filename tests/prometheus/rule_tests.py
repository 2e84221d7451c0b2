#!/usr/bin/env python3
"""Alert rule tests whose series are what tickstat really writes.

  rule_tests.py TICKSTAT RULES OUT.yml

For each kind of host, a few simulated hours of tickprobe.timer: a run
about every five minutes (with the timer's random delay), each made into a
probe's 101 lines and handed to the real `tickstat --metrics` on one file,
run after run, as on a host. The file after each run is what node_exporter
would serve until the next, scraped every minute; those scrapes are the
promtool test's input series. Its expectations say, at checkpoints, exactly
which alerts fire for that host.

Only the run's timestamp (tickprobe_last_run_timestamp_seconds) is taken
from the simulated host's clock instead of this machine's, so that a host
whose clock is behind can be shown. Every counter the files hold is also
checked never to fall between runs: Prometheus would read a fall as a reset.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

import yaml

MINUTES = 240  # simulated time per host
SCRAPE = 60  # seconds between scrapes
EPOCH_MS = 1797349980000  # the probe's first line in the first run

ALERTS = [
    "TickprobeClockSetBack", "TickprobeLongGaps", "TickprobeCoarseTimer", "TickprobeCoarseClock",
    "TickprobeSlowClock", "TickprobeStale", "TickprobeSeriesVanished", "TickprobeTextfileUnreadable"
]


def lines_of(gaps, start_ms):
    t = start_ms
    out = [t]
    for g in gaps:
        t += g
        out.append(t)
    return "".join(f"{v}\n" for v in out)


def fine(rng):
    # Mostly 1 ms, some 2 ms: a good host's sleep.
    return [1 if rng.random() < 0.9 else 2 for _ in range(100)]


def held_up(rng):
    g = fine(rng)
    g[rng.randrange(100)] = 40 + rng.randrange(200)
    return g


def frozen(rng):
    return [0] * 100


def coarse_timer(rng):
    return [15 if rng.random() < 0.4 else 16 for _ in range(100)]


def slow_clock(rng):
    return [0] * 99 + [1]


def set_back(rng):
    g = fine(rng)
    g[50] = -5000
    return g


# Each host: what its run at minute m is (None: no run), whether the file
# is still there at minute m, its clock's offset in seconds, and checkpoints:
# minute -> the alerts firing then (every other alert must be quiet).
def host_kinds():
    quiet = set()
    return {
        # One held-up run among fine ones is a blip, never an alert.
        "blip": dict(run=lambda m, k, r: held_up(r) if k == 20 else fine(r),
                     checks={60: quiet, 100: quiet, 105: quiet, 120: quiet, 200: quiet, 239: quiet}),
        # A clock that stands still, every run.
        "frozen": dict(run=lambda m, k, r: frozen(r),
                       checks={10: quiet, 40: {"TickprobeCoarseClock"}, 200: {"TickprobeCoarseClock"}}),
        # Held up in two runs of every three: never long without a fine run.
        "intermittent": dict(run=lambda m, k, r: fine(r) if k % 3 == 2 else held_up(r),
                             checks={10: quiet, 60: {"TickprobeLongGaps"}, 120: {"TickprobeLongGaps"},
                                     200: {"TickprobeLongGaps"}}),
        # Fine for two hours, then held up in every run: alerts about half an
        # hour after the first held-up run.
        "persists": dict(run=lambda m, k, r: held_up(r) if m >= 120 else fine(r),
                         checks={119: quiet, 130: quiet, 155: {"TickprobeLongGaps"},
                                 200: {"TickprobeLongGaps"}}),
        # The runs stop after two hours; the last file stays.
        "stops": dict(run=lambda m, k, r: fine(r) if m < 120 else None,
                      checks={60: quiet, 130: quiet, 150: {"TickprobeStale"}, 200: {"TickprobeStale"}}),
        # The file is deleted after two hours while the exporter answers.
        "vanishes": dict(run=lambda m, k, r: fine(r) if m < 120 else None, present=lambda m: m < 120,
                         checks={60: quiet, 125: quiet, 150: {"TickprobeSeriesVanished"},
                                 200: {"TickprobeSeriesVanished"}}),
        # A clock 20 minutes behind, runs on time: nothing is wrong.
        "behind": dict(run=lambda m, k, r: fine(r), offset=-1200,
                       checks={30: quiet, 60: quiet, 120: quiet, 239: quiet}),
        # The clock set back once: alerts at once, and only until the next run.
        "setback": dict(run=lambda m, k, r: set_back(r) if k == 20 else fine(r),
                        checks={60: quiet, "setback+1": {"TickprobeClockSetBack"}, "setback+8": quiet}),
        # A 15.6 ms timer in every run.
        "coarse": dict(run=lambda m, k, r: coarse_timer(r),
                       checks={10: quiet, 40: {"TickprobeCoarseTimer"}, 200: {"TickprobeCoarseTimer"}}),
        # A clock that advanced 1 ms over 100 sleeps, in every run.
        "slow": dict(run=lambda m, k, r: slow_clock(r),
                     checks={10: quiet, 40: {"TickprobeSlowClock"}, 200: {"TickprobeSlowClock"}}),
    }


SAMPLE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{.*\})? (\S+)$")


def parse(text):
    samples = {}
    kinds = {}
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ")
            kinds[name] = kind
        elif line and not line.startswith("#"):
            m = SAMPLE.match(line)
            assert m, line
            samples[(m.group(1), m.group(2) or "")] = m.group(3)
    return samples, kinds


def is_counter(name, kinds):
    family = re.sub(r"_(bucket|sum|count)$", "", name)
    return kinds.get(name) == "counter" or kinds.get(family) == "histogram"


def simulate(tickstat, name, kind, work):
    """The scrapes of one host: {series: [value or None per minute]}."""
    rng = random.Random(name)
    prom = os.path.join(work, name + ".prom")
    run_txt = os.path.join(work, name + ".txt")
    offset = kind.get("offset", 0)
    present = kind.get("present", lambda m: True)
    # The timer: every 5 minutes plus up to 2 of random delay; each run
    # lasts the probe's minute, so its file appears a minute later.
    runs = []
    t = rng.uniform(0, 2)
    while t < MINUTES:
        runs.append(t)
        t += 5 + rng.uniform(0, 2)
    files = []  # (minute written, samples)
    previous = None
    for k, start in enumerate(runs):
        gaps = kind["run"](start, k, rng)
        if gaps is None:
            continue
        with open(run_txt, "w") as f:
            f.write(lines_of(gaps, EPOCH_MS + int(start * 60000)))
        done = subprocess.run([tickstat, "--metrics", prom, run_txt], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        assert done.returncode == 0, (name, done.stderr)
        with open(prom) as f:
            samples, kinds = parse(f.read())
        written = start + 1.1
        samples[("tickprobe_last_run_timestamp_seconds", "")] = repr(round(written * 60 + offset, 3))
        if previous:
            for key, value in samples.items():
                if is_counter(key[0], kinds) and key in previous:
                    assert float(value) >= float(previous[key]), f"{name}: {key} fell from {previous[key]} to {value}"
        previous = samples
        files.append((written, samples, gaps))
    kind["setback_minute"] = next((w for w, _, g in files if min(g) < 0), None)
    series = {}
    for m in range(MINUTES + 1):
        current = None
        for written, samples, _ in files:
            if written <= m:
                current = samples
        for key in set().union(*(s for _, s, _ in files)):
            value = current.get(key) if current is not None and present(m) else None
            series.setdefault(key, [None] * (MINUTES + 1))[m] = value
    return series


def values_text(values):
    """promtool's expanding notation: '1+0x3' is four 1s, '_x2' three gaps."""
    out = []
    k = 0
    while k < len(values):
        n = 1
        while k + n < len(values) and values[k + n] == values[k]:
            n += 1
        v = "_" if values[k] is None else values[k]
        if n == 1:
            out.append(v)
        elif v == "_":
            out.append(f"_x{n - 1}")
        else:
            out.append(f"{v}+0x{n - 1}")
        k += n
    return " ".join(out)


def labels_text(instance, extra):
    inner = f'instance="{instance}",job="node"'
    if extra:
        inner += "," + extra[1:-1]
    return "{" + inner + "}"


# The value an alert's annotations show, where they show one: the set-back
# run steps the clock back by 5000 ms.
VALUE_SHOWN = {"TickprobeClockSetBack": "5s"}


def annotations(rule, instance):
    out = {}
    for key, template in rule.get("annotations", {}).items():
        text = template.replace("{{ $labels.instance }}", instance)
        if rule["alert"] in VALUE_SHOWN:
            text = text.replace("{{ $value | humanizeDuration }}", VALUE_SHOWN[rule["alert"]])
        assert "{{" not in text, f"{rule['alert']}: a template this test cannot expand: {template}"
        out[key] = text
    return out


def expected(rule, instance):
    labels = dict(rule.get("labels", {}))
    labels.update(instance=instance, job="node")
    return {"exp_labels": labels, "exp_annotations": annotations(rule, instance)}


def main():
    tickstat, rules_path, out_path = sys.argv[1:4]
    with open(rules_path) as f:
        rules = {r["alert"]: r for g in yaml.safe_load(f)["groups"] for r in g["rules"] if "alert" in r}
    assert sorted(rules) == sorted(ALERTS), sorted(rules)
    tests = []
    with tempfile.TemporaryDirectory() as work:
        for name, kind in host_kinds().items():
            series = simulate(tickstat, name, kind, work)
            inputs = [{"series": f"{metric}{labels_text(name, extra)}", "values": values_text(v)}
                      for (metric, extra), v in sorted(series.items())]
            inputs.append({"series": f'up{{instance="{name}",job="node"}}', "values": f"1+0x{MINUTES}"})
            checks = []
            for at, firing in kind["checks"].items():
                if isinstance(at, str):
                    assert kind["setback_minute"] is not None, name
                    at = int(kind["setback_minute"]) + int(at.split("+")[1])
                for alert in ALERTS:
                    exp = [expected(rules[alert], name)] if alert in firing else []
                    checks.append({"eval_time": f"{at}m", "alertname": alert, "exp_alerts": exp})
            tests.append({"name": f"{name}: alerts from the series tickstat wrote, run after run",
                          "interval": f"{SCRAPE}s", "input_series": inputs, "alert_rule_test": checks})
    with open(out_path, "w") as f:
        f.write("# Made by tests/prometheus/rule_tests.py from tickstat's own output; do not edit.\n")
        yaml.safe_dump({"rule_files": [os.path.abspath(rules_path)], "evaluation_interval": "1m",
                        "tests": tests}, f, sort_keys=False, width=200)


if __name__ == "__main__":
    main()
