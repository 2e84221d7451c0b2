#!/usr/bin/env python3
"""Alert rule tests whose series are what tickstat really writes.

  rule_tests.py TICKSTAT RULES OUT.yml

For each kind of host and each interval between runs (1, 5, 15 and 60
minutes, each run later by up to two fifths of it, as a timer's random
delay makes it), many runs: each made into a probe's 101 lines, stamped by
the simulated host's clock, and handed to the real `tickstat --metrics` on
one file, run after run, as on a host. The file after each run is what
node_exporter would serve until the next, scraped every minute, with the
host's node_time_seconds beside it; those scrapes are the promtool test's
input series. Its expectations say, at checkpoints placed in runs rather
than minutes, exactly which alerts fire for that host. Hosts whose exporter
is down for 10, 20 or 30 minutes while their runs go on must raise no
tickprobe alert during the outage or after.

Only the run's timestamp (tickprobe_last_run_timestamp_seconds) is taken
from the simulated host's clock instead of this machine's, so that a host
whose clock is behind, or is stepped forward, can be shown. Every counter
the files hold is also checked never to fall between runs: Prometheus would
read a fall as a reset.
"""
import math
import os
import random
import re
import subprocess
import sys
import tempfile

import yaml

INTERVALS = [1, 5, 15, 60]  # minutes between runs, before the random delay
RUNS = 32  # runs simulated per host, at least
SCRAPE = 60  # seconds between scrapes
# The host's clock when the simulation starts: promtool's, whose time()
# begins at 0, so that the rules may set the two clocks side by side.
EPOCH_S = 0

ALERTS = [
    "TickprobeClockSetBack", "TickprobeLongGaps", "TickprobeCoarseTimer", "TickprobeCoarseClock",
    "TickprobeSlowClock", "TickprobeStale", "TickprobeSeriesVanished"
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


QUIET = frozenset()


def after(k, intervals=0.5, minutes=0):
    """A checkpoint: half an interval (or as many as given, but no fewer
    minutes than given) after run k's file appeared."""
    return (k, intervals, minutes)


def each_run(first, last, firing):
    return {after(k): firing for k in range(first, last + 1)}


# Each host: its run k (None: no run then), whether its file is there at a
# minute, its clock's offset in seconds, when its exporter is down, and
# checkpoints: (run, intervals after it) -> the alerts firing then (every
# other alert must be quiet).
def host_kinds():
    kinds = {
        # One held-up run among fine ones is a blip, never an alert.
        "blip": dict(run=lambda k, r: held_up(r) if k == 8 else fine(r), checks=each_run(6, 14, QUIET)),
        # A clock that stands still, every run: the third run alerts.
        "frozen": dict(run=lambda k, r: frozen(r),
                       checks={after(1): QUIET, **each_run(2, 12, {"TickprobeCoarseClock"})}),
        # Held up in two runs of every three: never long without a fine run,
        # and alerting without a break once it has begun.
        "intermittent": dict(run=lambda k, r: fine(r) if k % 3 == 2 else held_up(r),
                             checks={after(2): QUIET, **each_run(3, 30, {"TickprobeLongGaps"})}),
        # Held up in every other run: half is not most, but the share stays
        # the same, so once alerting it never stops and starts again.
        "alternating": dict(run=lambda k, r: held_up(r) if k % 2 == 0 else fine(r),
                            checks={after(3): QUIET, **each_run(4, 30, {"TickprobeLongGaps"})}),
        # Fine, then held up in every run from run 10: alerts at its third.
        "persists": dict(run=lambda k, r: held_up(r) if k >= 10 else fine(r),
                         checks={after(9): QUIET, after(11): QUIET, **each_run(12, 20, {"TickprobeLongGaps"})}),
        # Held up from run 4 to 11, then fine: the alert ends after a few
        # fine runs.
        "recovers": dict(run=lambda k, r: held_up(r) if 4 <= k < 12 else fine(r),
                         checks={after(8): {"TickprobeLongGaps"}, after(14): {"TickprobeLongGaps"},
                                 after(16): QUIET, after(20): QUIET}),
        # The runs stop after run 15; the last file stays. Quiet while a run
        # could still be on its way, stale within about four intervals.
        "stops": dict(run=lambda k, r: fine(r) if k <= 15 else None,
                      checks={after(10): QUIET, after(15, 2): QUIET, after(15, 3.5): QUIET,
                              after(15, 6): {"TickprobeStale"}, after(15, 10): {"TickprobeStale"}}),
        # The file is deleted after run 15 while the exporter answers.
        "vanishes": dict(run=lambda k, r: fine(r) if k <= 15 else None, gone_after=15,
                         checks={after(10): QUIET, after(15, 0.2): QUIET,
                                 after(15, 6, 15): {"TickprobeSeriesVanished"},
                                 after(15, 10, 30): {"TickprobeSeriesVanished"}}),
        # Three runs by hand after run 10, between the timer's: they shorten
        # the recent intervals for a while, which must not make the host
        # stale before four of the timer's own.
        # Checked just before each next run of the timer's could come too.
        "byhand": dict(run=lambda k, r: fine(r), byhand=(10, (0.07, 0.27, 0.47)),
                       checks={**each_run(8, 30, QUIET), **{after(k, 0.95): QUIET for k in range(8, 31)}}),
        # A clock 20 minutes behind, runs on time: nothing is wrong.
        "behind": dict(run=lambda k, r: fine(r), offset=-1200, checks=each_run(1, 30, QUIET)),
        # A clock stepped forward an hour, half an interval after run 10 (a
        # wrong time corrected): nothing is wrong, though by the host's
        # clock its last run was an hour ago until the next.
        "steps": dict(run=lambda k, r: fine(r), step=(10, 3600), checks=each_run(8, 20, QUIET)),
        # The clock set back once: alerts at the first scrape of that run's
        # file (which every run's file gets: none is served for less than a
        # scrape interval), and only until the next run.
        "setback": dict(run=lambda k, r: set_back(r) if k == 8 else fine(r),
                        checks={after(7): QUIET, after(8, 0): {"TickprobeClockSetBack"}, after(9, 0): QUIET,
                                after(12): QUIET}),
        # A 15.6 ms timer in every run.
        "coarse": dict(run=lambda k, r: coarse_timer(r),
                       checks={after(1): QUIET, **each_run(2, 12, {"TickprobeCoarseTimer"})}),
        # A clock that advanced 1 ms over 100 sleeps, in every run.
        "slow": dict(run=lambda k, r: slow_clock(r),
                     checks={after(1): QUIET, **each_run(2, 12, {"TickprobeSlowClock"})}),
    }
    # A healthy host whose exporter is down for a while after run 10, its
    # runs going on: no tickprobe alert during the outage or after.
    for minutes in (10, 20, 30):
        kinds[f"outage{minutes}"] = dict(run=lambda k, r: fine(r), outage=(10, minutes),
                                         checks=each_run(8, 30, QUIET), outage_checks=True)
    return kinds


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


def simulate(tickstat, name, kind, interval, work):
    """The scrapes of one host: {series: [value or None per minute]}, and the
    minute each run's file appeared."""
    rng = random.Random(f"{name}/{interval}")
    prom = os.path.join(work, f"{name}-{interval}.prom")
    run_txt = os.path.join(work, f"{name}-{interval}.txt")
    # The host's clock against Prometheus's, at a minute: its offset, and a
    # step forward from half an interval after a run on.
    def offset(minute):
        if "step" in kind:
            k, seconds = kind["step"]
            if minute >= written_at[k] + 0.5 * interval:
                return kind.get("offset", 0) + seconds
        return kind.get("offset", 0)

    # The timer: a run every interval, later by up to two fifths of one. The
    # file appears a few seconds in: tickstat -n 101 is done after the
    # probe's lines.
    starts = []
    t = rng.uniform(0, 0.4 * interval)
    # Enough runs to see an hour past the longest outage.
    for _ in range(max(RUNS, math.ceil(120 / interval))):
        starts.append(t)
        t += interval * (1 + rng.uniform(0, 0.4))
    written_at = [start + 0.05 for start in starts]
    # The timer's runs by their index, and runs by hand (None) among them.
    events = [(start, k) for k, start in enumerate(starts)]
    if "byhand" in kind:
        k, fractions = kind["byhand"]
        events += [(starts[k] + f * interval, None) for f in fractions]
    events.sort(key=lambda e: e[0])
    files = []  # (minute written, samples)
    previous = None
    for start, k in events:
        gaps = kind["run"](k, rng) if k is not None else fine(rng)
        if gaps is None:
            continue
        with open(run_txt, "w") as f:
            f.write(lines_of(gaps, int((EPOCH_S + start * 60 + offset(start)) * 1000)))
        done = subprocess.run([tickstat, "--metrics", prom, run_txt], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        assert done.returncode == 0, (name, done.stderr)
        with open(prom) as f:
            samples, kinds = parse(f.read())
        written = start + 0.05
        samples[("tickprobe_last_run_timestamp_seconds", "")] = repr(round(EPOCH_S + written * 60 + offset(written), 3))
        if previous:
            for key, value in samples.items():
                if is_counter(key[0], kinds) and key in previous:
                    assert float(value) >= float(previous[key]), f"{name}: {key} fell from {previous[key]} to {value}"
        previous = samples
        files.append((written, samples))
    minutes = math.ceil(starts[-1] + 12 * interval)
    gone = written_at[kind["gone_after"]] + 0.1 if "gone_after" in kind else math.inf
    down = range(0)
    if "outage" in kind:
        k, length = kind["outage"]
        first = math.ceil(written_at[k] + 0.3 * interval)
        down = range(first, first + length)
    series = {}
    keys = set().union(*(s for _, s in files))
    for m in range(minutes + 1):
        current = None
        for written, samples in files:
            if written <= m:
                current = samples
        up = m not in down
        for key in keys:
            value = current.get(key) if current is not None and m < gone and up else None
            series.setdefault(key, [None] * (minutes + 1))[m] = value
        series.setdefault(("up", ""), [None] * (minutes + 1))[m] = "1" if up else "0"
        series.setdefault(("node_time_seconds", ""), [None] * (minutes + 1))[m] = (
            repr(EPOCH_S + m * 60 + offset(m)) if up else None)
    return series, written_at, down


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
        for interval in INTERVALS:
            for name, kind in host_kinds().items():
                series, written_at, down = simulate(tickstat, name, kind, interval, work)
                instance = f"{name}-every-{interval}m"
                inputs = [{"series": f"{metric}{labels_text(instance, extra)}", "values": values_text(v)}
                          for (metric, extra), v in sorted(series.items())]
                checks = {}
                for (k, intervals, minutes), firing in kind["checks"].items():
                    at = math.ceil(written_at[k] + max(intervals * interval, minutes))
                    # Still run k's file, at the first scrape of it if need
                    # be, where the next run comes soon after.
                    if intervals < 1 and k + 1 < len(written_at) and at >= written_at[k + 1]:
                        at = math.ceil(written_at[k])
                    checks[at] = firing
                # Every minute of an outage and of the hour after it.
                for m in (range(down.start, down.stop + 60) if kind.get("outage_checks") else []):
                    assert m < written_at[-1], f"{instance}: the runs end before the hour after the outage"
                    checks.setdefault(m, QUIET)
                alert_tests = []
                for at, firing in sorted(checks.items()):
                    for alert in ALERTS:
                        exp = [expected(rules[alert], instance)] if alert in firing else []
                        alert_tests.append({"eval_time": f"{at}m", "alertname": alert, "exp_alerts": exp})
                tests.append({"name": f"{instance}: alerts from the series tickstat wrote, run after run",
                              "interval": f"{SCRAPE}s", "input_series": inputs, "alert_rule_test": alert_tests})
    with open(out_path, "w") as f:
        f.write("# Made by tests/prometheus/rule_tests.py from tickstat's own output; do not edit.\n")
        yaml.safe_dump({"rule_files": [os.path.abspath(rules_path)], "evaluation_interval": "1m",
                        "tests": tests}, f, sort_keys=False, width=200)


if __name__ == "__main__":
    main()
