#!/bin/sh
# Watching hosts over time, run for real where this machine can:
#   monitor_test.sh units SOURCE_DIR STATIC_BUILD_DIR
#       deploy/systemd's units verified by systemd-analyze, with the paths
#       they name under a directory of the test's own; the service's command
#       line run as written there, every system call it makes allowed by its
#       filter, and promtool accepting what it wrote;
#   monitor_test.sh rules SOURCE_DIR TICKSTAT
#       the alert rules checked and unit-tested by promtool, on series by
#       hand and on hours of runs written by TICKSTAT (rule_tests.py);
#   monitor_test.sh mixin SOURCE_DIR
#       deploy/mixin built by jsonnet into exactly the rules and dashboard
#       checked in; the dashboard's shape; every alert's runbook link to a
#       section of docs/monitoring.md that is there; the example
#       Alertmanager configuration checked by amtool, each alert routed as
#       documented, and a running Alertmanager silencing a stale host's
#       other alerts;
#   monitor_test.sh dashboard SOURCE_DIR STATIC_BUILD_DIR
#       every query of the dashboard run through a real Prometheus, fed by
#       the real tickstat through two node_exporters: a Linux host, fine,
#       then a Windows-like one (windows_exporter's names) whose clock was
#       set back and which is stale; each answers the hosts it should;
#   monitor_test.sh prometheus SOURCE_DIR STATIC_BUILD_DIR
#       node_exporter (textfile collector only) and Prometheus (scraping it
#       every second, with the rules) started on free loopback ports: runs
#       counted through Prometheus' API, a held-up probe turning the verdict
#       to long-gap and its alert pending, and a thousand rewrites of the
#       file with no scrape seeing a partial one.
# Exit 77 (skipped) when a tool is missing, unless CI=true.
set -u
kind=$1
src=$2
static=${3:-}
[ -n "$static" ] && [ -d "$static" ] && static=$(cd "$static" && pwd)
work=$(mktemp -d)
pids=
cleanup() {
    [ -z "$pids" ] || kill $pids 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/script_lib.sh"
need_static() {
    for program in tickprobe tickstat; do
        [ -x "$static/$program" ] || fail "no static $program in $static (preset static)"
    done
}

# Prometheus on a free loopback port ($prometheus_port), with the rules,
# scraping the exporters at TARGETS (YAML list items) every second.
start_prometheus() {
    prometheus_port=$(free_port)
    cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $src/deploy/prometheus/tickprobe.rules.yml
  - $src/deploy/prometheus/tickprobe.facts.rules.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: [$1]
EOF
    prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
        --web.listen-address="127.0.0.1:$prometheus_port" 2>"$work/prometheus.log" &
    pids="$pids $!"
}

case $kind in
units)
    need systemd-analyze promtool strace python3
    need_static
    # The units as installed under a root of the test's own: programs in
    # $work/bin, the collector's directory $work/textfile.
    mkdir "$work/bin" "$work/textfile" "$work/units" "$work/state"
    cp "$static/tickprobe" "$static/tickstat" "$work/bin/"
    for unit in tickprobe.service tickprobe.timer; do
        sed -e "s|/usr/local/bin/|$work/bin/|g" -e "s|/var/lib/prometheus/node-exporter|$work/textfile|g" \
            -e "s|/var/lib/tickprobe|$work/state|g" "$src/deploy/systemd/$unit" >"$work/units/$unit"
    done
    systemd-analyze verify --man=no "$work/units/tickprobe.service" "$work/units/tickprobe.timer" ||
        fail "systemd-analyze verify"
    echo "the units verify"
    # The runs kept: some older than the unit keeps, some younger, three a
    # clock that ran ahead named (and dated) in 2099, and a file of someone
    # else's that is not to be touched.
    mkdir "$work/state/runs"
    keep_minutes=$(sed -n 's/^ExecStart=.*keep_minutes=\([0-9]*\) .*/\1/p' "$work/units/tickprobe.service")
    [ -n "$keep_minutes" ] || fail "no keep_minutes= in ExecStart"
    now=$(date +%s)
    for age in $((keep_minutes + 60)) $((keep_minutes + 5)) $((keep_minutes - 5)) 60 5 -$((70 * 365 * 24 * 60)) \
        -$((70 * 365 * 24 * 60 + 5)) -$((70 * 365 * 24 * 60 + 10)); do
        at=$((now - age * 60))
        run="$work/state/runs/$(date -u -d "@$at" +%Y-%m-%dT%H-%M-%SZ).txt"
        printf '%s\n' 1 2 >"$run"
        touch -d "@$at" "$run"
    done
    echo mine >"$work/state/runs/notes.txt"
    touch -d "@$((now - 10 * keep_minutes * 60))" "$work/state/runs/notes.txt"
    # ExecStart as written, its lines joined, through the shell as systemd
    # would run it: $$ and %% are systemd's escapes for $ and %.
    command=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$work/units/tickprobe.service" |
        sed -n 's/^ExecStart=//p' | sed -e 's/\$\$/$/g' -e 's/%%/%/g')
    start=$(date +%s)
    eval "strace -f -qq -o '$work/trace' $command" >/dev/null 2>"$work/stderr" || fail "the service's command failed"
    took=$(($(date +%s) - start))
    [ "$took" -ge 60 ] || fail "the service ran $took s, not through the probe's closing wait"
    promtool check metrics <"$work/textfile/tickprobe.prom" || fail "promtool rejects the metrics"
    [ "$(stat -c %a "$work/textfile/tickprobe.prom")" = 644 ] || fail "the metrics file is not 0644"
    [ "$(ls -A "$work/textfile" | tr '\n' ' ')" = "tickprobe.prom tickprobe.prom.lock " ] ||
        fail "more than the metrics and their lock in the directory: $(ls -A "$work/textfile")"
    echo "the service's command ran in $took s and wrote metrics promtool accepts"
    # This run kept whole under its start's name; of the others, the two
    # older than the unit keeps gone, every younger one kept, the ones
    # dated ahead too (by name the newest, they would have pushed today's
    # out); the file not named so untouched.
    runs=$(cd "$work/state/runs" && for f in *Z.txt; do echo "$f"; done)
    [ "$(echo "$runs" | grep -c .)" -eq 7 ] || fail "kept: $runs"
    [ "$(echo "$runs" | grep -c '^20[0-8]')" -eq 4 ] || fail "not this run and today's three: $runs"
    [ "$(echo "$runs" | grep -c '^209')" -eq 3 ] || fail "not the three dated ahead: $runs"
    [ "$(cat "$work/state/runs/notes.txt")" = mine ] || fail "a file not a run's was touched"
    [ "$(ls -A "$work/state" | tr '\n' ' ')" = "runs " ] || fail "left beside the runs: $(ls -A "$work/state")"
    newest=$(cd "$work/state/runs" && for f in *Z.txt; do echo "$f"; done | grep '^20[0-8]' | tail -n 1)
    [ "$(wc -l <"$work/state/runs/$newest")" -eq 101 ] || fail "the run kept, $newest, is not 101 lines"
    "$work/bin/tickstat" --fleet "$work/state/runs/$newest" >/dev/null || fail "tickstat cannot read $newest"
    echo "the run was kept as $newest, with those of the last $keep_minutes minutes and those dated ahead; older ones removed"
    # Every system call the command made is one its filter allows.
    python3 - "$work/trace" <<'EOF' || fail "a system call outside SystemCallFilter=@system-service"
import re, subprocess, sys
def expand(group, seen):
    out = set()
    listing = subprocess.run(["systemd-analyze", "syscall-filter", group], capture_output=True, text=True, check=True)
    for line in listing.stdout.splitlines()[1:]:
        word = line.strip()
        if not word or word.startswith("#"):
            continue
        if word.startswith("@"):
            if word not in seen:
                seen.add(word)
                out |= expand(word, seen)
        else:
            out.add(word)
    return out
allowed = expand("@system-service", set())
used = {m.group(1) for line in open(sys.argv[1]) if (m := re.match(r"\d+\s+([a-z0-9_]+)\(", line))}
assert used and used <= allowed, sorted(used - allowed)
print(len(used), "system calls, all within @system-service")
EOF
    ;;
rules)
    need promtool python3
    tickstat=$3
    python3 -c 'import yaml' 2>/dev/null || fail "no PyYAML for python3 (Debian: python3-yaml)"
    promtool check rules "$src/deploy/prometheus/tickprobe.rules.yml" || fail "promtool check rules"
    promtool test rules "$src/tests/prometheus/tickprobe.rules.test.yml" || fail "promtool test rules"
    promtool check rules "$src/deploy/prometheus/tickprobe.facts.rules.yml" || fail "promtool check rules (facts)"
    promtool test rules "$src/tests/prometheus/tickprobe.facts.rules.test.yml" || fail "promtool test rules (facts)"
    # Hosts of every kind, a few hours of runs each, through the real
    # tickstat: the alerts fire and stay quiet when they should.
    python3 "$src/tests/prometheus/rule_tests.py" "$tickstat" "$src/deploy/prometheus/tickprobe.rules.yml" \
        "$work/runs.test.yml" || fail "making the rule tests from tickstat's output"
    promtool test rules "$work/runs.test.yml" || fail "promtool test rules on tickstat's own series"
    ;;
mixin)
    need jsonnet amtool prometheus-alertmanager python3
    sh "$src/deploy/mixin/build.sh" --check || fail "deploy/ differs from what deploy/mixin makes: run deploy/mixin/build.sh"
    echo "jsonnet makes the rules and the dashboard as checked in"
    need jsonnetfmt
    jsonnetfmt --test "$src"/deploy/mixin/*.libsonnet "$src"/deploy/mixin/*.jsonnet ||
        fail "the mixin is not as jsonnetfmt lays it out: jsonnetfmt -i deploy/mixin/*sonnet"
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d["version"] == 1 and "dependencies" in d, d' \
        "$src/deploy/mixin/jsonnetfile.json" || fail "deploy/mixin/jsonnetfile.json"
    echo "the mixin is as jsonnetfmt lays it out, with a jsonnetfile.json for jsonnet-bundler"
    # A relative runbook address is refused; the textfile alert, off by
    # default, is there when asked for, and fires as its test says.
    ! jsonnet -J "$src/deploy/mixin" -e "((import 'mixin.libsonnet') + {_config+:: {runbookURLPattern: 'docs/m.md#%s'}}).prometheusAlerts" \
        >/dev/null 2>&1 || fail "a relative runbookURLPattern was taken"
    jsonnet -J "$src/deploy/mixin" -S -e "std.manifestYamlDoc(((import 'mixin.libsonnet') + {_config+:: {textfileUnreadableAlert: true}}).prometheusAlerts)" \
        >"$work/tickprobe.textfile.rules.yml" || fail "the mixin with textfileUnreadableAlert"
    cp "$src/tests/prometheus/tickprobe.textfile.rules.test.yml" "$work/"
    promtool test rules "$work/tickprobe.textfile.rules.test.yml" || fail "promtool test rules (textfile)"
    echo "a relative runbook address is refused; TickprobeTextfileUnreadable, asked for, fires as tested"
    python3 "$src/tests/prometheus/dashboard_test.py" structure "$src/deploy/grafana/tickprobe.json" \
        "$src/docs/monitoring.md" || fail "the dashboard's shape"
    # Each alert's runbook: a section of docs/monitoring.md, by the anchor a
    # repository viewer gives its heading; each alert's route, by its
    # severity.
    config=$src/deploy/alertmanager/alertmanager.yml
    amtool check-config "$config" >/dev/null || fail "amtool check-config"
    python3 - "$src" >"$work/alerts" <<'EOF' || fail "a runbook link that leads nowhere"
import re, sys, yaml
src = sys.argv[1]
docs = open(f"{src}/docs/monitoring.md", encoding="utf-8").read()
anchors = {re.sub(r"[^a-z0-9 -]", "", h.strip().lower()).replace(" ", "-") for h in re.findall(r"^#+ (.*)$", docs, re.M)}
rules = yaml.safe_load(open(f"{src}/deploy/prometheus/tickprobe.rules.yml"))
# The default runbooks: the package's own docs/monitoring.md (the package
# test checks it holds the page), each alert's section of it.
for rule in rules["groups"][0]["rules"]:
    url = rule["annotations"]["runbook_url"]
    path, _, anchor = url.partition("#")
    assert path == "file:///usr/share/doc/tickprobe/docs/monitoring.md" and anchor in anchors, f"{rule['alert']}: {url}"
    assert rule["annotations"]["summary"].endswith(".") and "{{" not in rule["annotations"]["summary"], rule
    assert rule["annotations"]["description"].startswith("{{ $labels.instance }}: "), rule
    print(rule["alert"], rule["labels"]["severity"])
EOF
    while read -r alert severity; do
        want=$([ "$severity" = critical ] && echo pager || echo tickets)
        got=$(amtool config routes test --config.file="$config" alertname="$alert" severity="$severity" instance=web-1 2>/dev/null)
        [ "$got" = "$want" ] || fail "$alert ($severity) goes to $got, not $want"
    done <"$work/alerts"
    got=$(amtool config routes test --config.file="$config" alertname=TickprobeLongGaps severity=critical 2>/dev/null)
    [ "$got" = pager ] || fail "a critical alert goes to $got, not the pager"
    echo "$(wc -l <"$work/alerts") alerts, each with a runbook that is there, routed by its severity"
    # A stale host's other alerts are silenced, another host's are not.
    port=$(free_port)
    prometheus-alertmanager --config.file="$config" --storage.path="$work/am" --web.listen-address="127.0.0.1:$port" \
        --cluster.listen-address= 2>"$work/alertmanager.log" &
    pids="$pids $!"
    python3 - "$port" <<'EOF' || fail "TickprobeStale does not silence the host's other alerts"
import json, sys, time, urllib.request
port = sys.argv[1]
def call(method, path, body=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/v2/{path}", method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=2) as r:
        return json.load(r) if method == "GET" else None
def alert(name, instance):
    return {"labels": {"alertname": name, "instance": instance, "job": "node", "severity": "warning"}}
for _ in range(300):
    try:
        call("GET", "status")
        break
    except OSError:
        time.sleep(0.1)
call("POST", "alerts", [alert("TickprobeStale", "web-1"), alert("TickprobeLongGaps", "web-1"),
                        alert("TickprobeLongGaps", "web-2")])
state = None
for _ in range(100):
    state = {(a["labels"]["alertname"], a["labels"]["instance"]): a["status"]["state"] for a in call("GET", "alerts")}
    if state == {("TickprobeStale", "web-1"): "active", ("TickprobeLongGaps", "web-1"): "suppressed",
                 ("TickprobeLongGaps", "web-2"): "active"}:
        print("TickprobeStale silences web-1's TickprobeLongGaps, not web-2's")
        sys.exit(0)
    time.sleep(0.1)
print("states:", state)
sys.exit(1)
EOF
    # A ticket at any hour: a clock set back fires and resolves, and the
    # tickets receiver hears both, whatever the hour the test runs at. The
    # example's own routes, their waits made seconds, a webhook of the
    # test's own standing for the ticket queue.
    hook=$(free_port)
    port=$(free_port)
    python3 - "$config" "$hook" >"$work/tickets.yml" <<'EOF' || fail "the example's routes with a webhook"
import sys, yaml
c = yaml.safe_load(open(sys.argv[1]))
assert "time_intervals" not in c and all("active_time_intervals" not in r for r in c["route"]["routes"]), c
c["route"].update(group_wait="1s", group_interval="1s")
for r in c["route"]["routes"]:
    r.pop("group_wait", None)
for receiver in c["receivers"]:
    if receiver["name"] == "tickets":
        receiver["webhook_configs"] = [{"url": f"http://127.0.0.1:{sys.argv[2]}/", "send_resolved": True}]
print(yaml.safe_dump(c))
EOF
    prometheus-alertmanager --config.file="$work/tickets.yml" --storage.path="$work/am-tickets" \
        --web.listen-address="127.0.0.1:$port" --cluster.listen-address= 2>"$work/alertmanager-tickets.log" &
    pids="$pids $!"
    python3 - "$port" "$hook" <<'EOF' || fail "a set-back did not reach the tickets as it fired and resolved"
import datetime, http.server, json, sys, threading, time, urllib.request
port, hook = sys.argv[1], int(sys.argv[2])
heard = []
class Queue(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        heard.append((body["receiver"], body["status"]))
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", hook), Queue)
threading.Thread(target=server.serve_forever, daemon=True).start()
def post(alerts):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/v2/alerts", method="POST",
                                     data=json.dumps(alerts).encode(), headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request, timeout=2).close()
def wait_for(what):
    for _ in range(600):
        if what in heard:
            return True
        time.sleep(0.1)
    print("heard:", heard)
    return False
for _ in range(300):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{port}/-/ready", timeout=2).close()
        break
    except OSError:
        time.sleep(0.1)
now = datetime.datetime.now(datetime.timezone.utc)
labels = {"alertname": "TickprobeClockSetBack", "instance": "web-1", "job": "node", "severity": "warning"}
post([{"labels": labels, "startsAt": now.isoformat()}])
if not wait_for(("tickets", "firing")):
    sys.exit(1)
post([{"labels": labels, "startsAt": now.isoformat(), "endsAt": datetime.datetime.now(datetime.timezone.utc).isoformat()}])
if not wait_for(("tickets", "resolved")):
    sys.exit(1)
print("a set-back at", now.strftime("%H:%M"), "UTC reached the tickets as it fired and as it resolved")
EOF
    ;;
dashboard)
    need prometheus prometheus-node-exporter python3
    need_static
    # Two hosts, each its own exporter: a Linux one with node_exporter's
    # facts, and a Windows-like one, whose time and system come in
    # windows_exporter's names (through the textfile collector here).
    mkdir "$work/linux" "$work/windows" "$work/data"
    linux_port=$(free_port)
    prometheus-node-exporter --web.listen-address="127.0.0.1:$linux_port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$work/linux" --collector.uname --collector.os \
        --collector.time --collector.dmi 2>"$work/linux.log" &
    pids="$pids $!"
    windows_port=$(free_port)
    prometheus-node-exporter --web.listen-address="127.0.0.1:$windows_port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$work/windows" 2>"$work/windows.log" &
    pids="$pids $!"
    start_prometheus "'127.0.0.1:$linux_port', '127.0.0.1:$windows_port'"
    # Runs of 101 lines, 1 ms apart from START_MS, made by hand: STEP_AT
    # lines later the clock steps by STEP ms.
    run() {
        python3 -c 'import sys; t, at, step = map(int, sys.argv[1:]); print("\n".join(str(t + k + (step if k >= at > 0 else 0)) for k in range(101)))' "$@"
    }
    now=$(date +%s%3N)
    # The Linux host: a real run, then one made by hand a minute on.
    { "$static/tickprobe" & echo $! >"$work/probe.pid"; } | "$static/tickstat" -n 101 --metrics "$work/linux/tickprobe.prom" >/dev/null 2>&1 ||
        fail "tickstat on the probe's run"
    pids="$pids $(cat "$work/probe.pid")"
    run $((now + 60000)) 0 0 >"$work/next.txt"
    "$static/tickstat" --metrics "$work/linux/tickprobe.prom" "$work/next.txt" >/dev/null 2>&1 || fail "tickstat on a made run"
    board=$src/deploy/grafana/tickprobe.json
    python3 "$src/tests/prometheus/dashboard_test.py" queries "$board" "$prometheus_port" fine \
        "127.0.0.1:$linux_port" "127.0.0.1:$windows_port" || fail "the dashboard on a fine host"
    # The Windows-like host: two runs an hour apart, the second with its
    # clock set back 5 s, and read nine hours ago: tickstat stamps the file
    # with the time it read the run, so those hours are put into the stamp,
    # as if it had not run since.
    run $((now - 36000000)) 0 0 >"$work/first.txt"
    run $((now - 32400000)) 50 -5000 >"$work/second.txt"
    for r in first second; do
        "$static/tickstat" --metrics "$work/windows.txt" "$work/$r.txt" >/dev/null 2>&1 || fail "tickstat on $r.txt"
    done
    sed "s/^tickprobe_last_run_timestamp_seconds .*/tickprobe_last_run_timestamp_seconds $((now / 1000 - 32400))/" \
        "$work/windows.txt" >"$work/windows/tickprobe.prom"
    cat >"$work/windows/windows.prom" <<EOF
windows_os_info{build_number="20348",product="Microsoft Windows Server 2022 Standard",version="10.0.20348"} 1
windows_time_current_timestamp_seconds $((now / 1000))
EOF
    python3 "$src/tests/prometheus/dashboard_test.py" queries "$board" "$prometheus_port" both \
        "127.0.0.1:$linux_port" "127.0.0.1:$windows_port" || fail "the dashboard on both hosts"
    ;;
prometheus)
    need prometheus prometheus-node-exporter promtool python3
    need_static
    mkdir "$work/textfile" "$work/data"
    prom=$work/textfile/tickprobe.prom
    exporter_port=$(free_port)
    prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$work/textfile" --collector.uname --collector.os --collector.time \
        2>"$work/exporter.log" &
    pids="$pids $!"
    start_prometheus "'127.0.0.1:$exporter_port'"
    # What Prometheus answers, polled until it matches, for at most 30 s.
    until_prometheus() {
        python3 - "$prometheus_port" "$@" <<'EOF'
import json, sys, time, urllib.parse, urllib.request
port, path, want = sys.argv[1], sys.argv[2], sys.argv[3]
last = None
for _ in range(300):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=2) as r:
            last = json.load(r)["data"]
    except OSError:
        last = None
    if last is not None and eval(want, {"data": last}):
        print(json.dumps(last)[:300])
        sys.exit(0)
    time.sleep(0.1)
print("never:", want, "last:", json.dumps(last)[:500])
sys.exit(1)
EOF
    }
    query() {
        echo "/api/v1/query?query=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1")"
    }
    # A run as the service makes it: tickstat is done after 101 lines; the
    # probe's closing wait goes on beside the test and is cut short at its
    # end.
    service_run() {
        { "$static/tickprobe" & echo $! >"$work/probe.pid"; } | "$static/tickstat" -n 101 --metrics "$prom" >/dev/null 2>&1
        pids="$pids $(cat "$work/probe.pid")"
    }
    service_run
    until_prometheus "$(query 'tickprobe_runs_total')" \
        'data["result"] and data["result"][0]["value"][1] == "1"' || fail "the first run never reached Prometheus"
    until_prometheus "$(query 'tickprobe_verdict == 1')" 'len(data["result"]) == 1' || fail "no verdict"
    service_run
    until_prometheus "$(query 'tickprobe_runs_total')" 'data["result"][0]["value"][1] == "2"' ||
        fail "the second run was not counted"

    # A probe held up for 300 ms mid-run (SIGSTOP), as a paused VM is.
    for attempt in 1 2 3; do
        # The file is there before the probe starts: counting its lines must
        # never race the shell that opens it for the probe.
        : >"$work/held.txt"
        "$static/tickprobe" >"$work/held.txt" &
        probe=$!
        while [ "$(grep -c '' "$work/held.txt")" -lt 10 ]; do sleep 0.002; done
        kill -STOP "$probe"
        stopped_at=$(grep -c '' "$work/held.txt")
        sleep 0.3
        kill -CONT "$probe"
        while [ "$(grep -c '' "$work/held.txt")" -lt 101 ]; do sleep 0.01; done
        kill "$probe"
        wait "$probe" 2>/dev/null
        [ "$stopped_at" -lt 101 ] && break
    done
    # One held-up run among fine ones is a blip; a third makes the fault
    # recur, in 3 of the last 5 runs. (On a busy machine the real runs above
    # may have been held up too: the count is taken as it stands.)
    held_before=$(sed -n 's/^tickprobe_verdict_runs_total{verdict="long-gap"} //p' "$prom")
    "$static/tickstat" -n 101 --metrics "$prom" <"$work/held.txt" >/dev/null 2>&1 || fail "tickstat on the held run"
    until_prometheus "$(query 'tickprobe_verdict{verdict="long-gap"} == 1')" 'len(data["result"]) == 1' ||
        fail "the held-up run is not long-gap"
    until_prometheus "$(query 'tickprobe_verdict_runs_total{verdict="long-gap"}')" \
        "data[\"result\"][0][\"value\"][1] == \"$((held_before + 1))\"" ||
        fail "the held-up run was not counted as long-gap"
    for again in 2 3; do
        "$static/tickstat" -n 101 --metrics "$prom" <"$work/held.txt" >/dev/null 2>&1 || fail "tickstat on the held run"
    done
    until_prometheus /api/v1/alerts \
        'any(a["labels"]["alertname"] == "TickprobeLongGaps" and a["state"] == "firing" for a in data["alerts"])' ||
        fail "TickprobeLongGaps is not firing"
    echo "held for 300 ms after line $stopped_at, three times after two real runs: TickprobeLongGaps firing"
    # Two runs a few seconds apart: not stale, by the host's own clock.
    until_prometheus "$(query 'node_time_seconds - on (instance, job) tickprobe_last_run_timestamp_seconds')" \
        'data["result"] and float(data["result"][0]["value"][1]) < 60' || fail "node_time_seconds is not scraped"
    until_prometheus /api/v1/alerts \
        'not any(a["labels"]["alertname"] == "TickprobeStale" for a in data["alerts"])' || fail "stale after a run"
    # The host counted by its kernel, from node_exporter's own uname.
    until_prometheus "$(query 'verdict_release:tickprobe_hosts:count{verdict="long-gap"}')" \
        "[r['metric']['release'] for r in data['result']] == ['$(uname -r)'] and data['result'][0]['value'][1] == '1'" ||
        fail "the long-gap host is not counted by its kernel"

    # A thousand rewrites while node_exporter is scraped as fast as it
    # answers: every scrape reads the whole file or the one before, never
    # part of one.
    # The same run five times first: the recent runs then all begin at one
    # moment, with no interval between them, and stay so.
    for k in 1 2 3 4 5; do
        "$static/tickstat" --metrics "$prom" "$work/held.txt" >/dev/null 2>&1 || fail "rewrite failed"
    done
    samples=$(grep -c '^tickprobe_' "$prom")
    python3 - "$exporter_port" "$work/stop" "$samples" >"$work/scrapes" <<'EOF' &
import os, sys, urllib.request
port, stop, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
scrapes = bad = 0
while not os.path.exists(stop):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as r:
        text = r.read().decode()
    scrapes += 1
    samples = [l for l in text.splitlines() if l.startswith("tickprobe_")]
    if "\nnode_textfile_scrape_error 0\n" not in text or len(samples) != want:
        bad += 1
print(scrapes, bad)
EOF
    scraper=$!
    k=0
    while [ "$k" -lt 1000 ]; do
        "$static/tickstat" --metrics "$prom" "$work/held.txt" >/dev/null 2>&1 || fail "rewrite $k failed"
        k=$((k + 1))
    done
    : >"$work/stop"
    wait "$scraper" || fail "the scraper failed"
    read -r scrapes bad <"$work/scrapes"
    [ "$scrapes" -ge 50 ] || fail "only $scrapes scrapes during the rewrites"
    [ "$bad" -eq 0 ] || fail "$bad of $scrapes scrapes saw a partial or unreadable file"
    promtool check metrics <"$prom" || fail "promtool rejects the last file"
    grep -q '^tickprobe_runs_total 1010$' "$prom" || fail "the counters did not add up: $(grep runs_total "$prom")"
    # The lock beside the file is passed over by the collector, which reads
    # only *.prom (no scrape above saw an error).
    [ "$(ls -A "$work/textfile" | tr '\n' ' ')" = "tickprobe.prom tickprobe.prom.lock " ] ||
        fail "left in the directory: $(ls -A "$work/textfile")"
    echo "1000 rewrites, $scrapes scrapes, none partial; runs_total 1010"
    ;;
*)
    echo "usage: monitor_test.sh units|rules|mixin|dashboard|prometheus SOURCE_DIR [STATIC_BUILD_DIR]"
    exit 2
    ;;
esac
