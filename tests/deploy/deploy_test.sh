#!/bin/sh
# The fleet recipes in deploy/, run for real where this machine can:
#   deploy_test.sh ansible SOURCE_DIR STATIC_BUILD_DIR TICKSTAT
#       deploy/probe.yml against three hosts that are aliases of an sshd this
#       test starts on 127.0.0.1 (a free port, keys made here, host keys
#       checked): every run file holds 101 probe lines, and tickstat's fleet
#       view lists every host; the snapshot's facts CSV, beside the runs,
#       has a row for each with the inventory's columns, and joins them;
#   deploy_test.sh ansible-early SOURCE_DIR STATIC_BUILD_DIR TICKSTAT
#       the same hosts with probe_wait=false, several times in a row: every
#       run is whole; a probe that prints too few lines fails its host and
#       leaves no run; an unreachable host's earlier run is removed; the
#       facts name only the hosts with a run;
#   deploy_test.sh ansible-runs SOURCE_DIR STATIC_BUILD_DIR TICKSTAT
#       the same hosts with probe_runs=3: each host's three whole runs in a
#       folder named for it, their sleeps one after another and their
#       closing minutes overlapping; tickstat reads each folder as one host
#       of three runs, and compare tests such hosts between their runs;
#   deploy_test.sh ansible-clock-ahead SOURCE_DIR STATIC_BUILD_DIR TICKSTAT
#       a host kept over time whose clock ran ahead (three runs dated 2099,
#       then today's): six plays keep the newest three by when they were
#       fetched, today's, and say each run dated ahead as it comes;
#   deploy_test.sh ansible-collect SOURCE_DIR STATIC_BUILD_DIR TICKSTAT
#       deploy/collect.yml against the same hosts: each host's kept runs,
#       and nothing else of that folder, in a folder of its own on the
#       controller, one archive a host, which tickstat history reads;
#   deploy_test.sh monitor SOURCE_DIR STATIC_BUILD_DIR
#       deploy/monitor.yml against the same hosts, twice, into roots of
#       their own: the static programs and the units installed (with a
#       host's own directories where asked), nothing changed the second
#       time, and a host with no build refused by name;
#   deploy_test.sh image SOURCE_DIR STATIC_BUILD_DIR STATIC_ARM64_BUILD_DIR
#       deploy/Containerfile built with podman for amd64 and arm64 into one
#       manifest list; each image's filesystem, exported, runs its probe on
#       its own (chroot; QEMU for arm64), the full run;
#   deploy_test.sh daemonset SOURCE_DIR STATIC_BUILD_DIR
#       deploy/kubernetes-monitor.yaml parsed, and deploy/Containerfile.monitor
#       built with podman: the image's own command, run from its exported
#       filesystem, writes metrics that promtool accepts;
#   deploy_test.sh kubernetes SOURCE_DIR
#       deploy/kubernetes.yaml parsed: a DaemonSet that runs the image once
#       on each node, however many. No cluster runs here.
# Exit 77 (skipped) when a tool is missing, unless CI=true.
set -u
kind=$1
src=$2
static=${3:-}
tickstat=${4:-}
# Ansible resolves relative paths against the playbook, not here.
[ -n "$static" ] && [ -d "$static" ] && static=$(cd "$static" && pwd)
work=$(mktemp -d)
sshd_pid=
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/script_lib.sh"
# 101 lines of an optional minus and digits, each ended by one line feed.
check_run() {
    [ "$(grep -c '' "$1")" -eq 101 ] || fail "$1 holds $(grep -c '' "$1") lines, not 101"
    [ -z "$(grep -Ev '^-?[0-9]+$' "$1")" ] || fail "$1 holds a line that is not a timestamp"
    [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] || fail "$1 does not end in a line feed"
    ! grep -q "$(printf '\r')" "$1" || fail "$1 holds a carriage return"
}

# A whole run of 1 ms gaps from its first line, $1 (ms since the epoch).
probe_lines() {
    i=0
    while [ "$i" -lt 101 ]; do
        echo "$(($1 + i))"
        i=$((i + 1))
    done
}

# An sshd on a free loopback port, with keys made here, and an inventory of
# three hosts that are aliases of it (plus the lines given); host key
# checking stays on, and each host gets the probe the playbook picks for it.
# On a second port, $other_port, the host says it is FreeBSD on amd64.
start_hosts() {
    need ansible-playbook /usr/sbin/sshd ssh-keygen python3
    # The system's Python, the one Debian's ansible-core runs on: a shim on
    # PATH (pyenv's) may serialise every module run behind a lock.
    python=/usr/bin/python3
    [ -x "$python" ] || python=$(command -v python3)
    [ -x "$static/tickprobe" ] || fail "no static probe at $static/tickprobe (preset static)"
    port=$(free_port)
    : "${other_port:=$(free_port)}"
    mkdir "$work/other-bin"
    printf '#!/bin/sh\necho FreeBSD amd64\n' >"$work/other-bin/uname"
    chmod 755 "$work/other-bin/uname"
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || fail "ssh-keygen"
    ssh-keygen -q -t ed25519 -N '' -f "$work/user_key" || fail "ssh-keygen"
    cp "$work/user_key.pub" "$work/authorized_keys"
    chmod 600 "$work/authorized_keys"
    # The controller knows this host key and no other: checking stays on.
    for p in "$port" "$other_port"; do
        echo "[127.0.0.1]:$p $(cut -d' ' -f1,2 "$work/host_key.pub")"
    done >"$work/known_hosts"
    # A login that talks, as many do (a shell profile's greeting or
    # complaint, pyenv's say): what a host answers must be read through it.
    printf 'echo "a noisy login" >&2\n' >"$work/noisy-login"
    cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
Port $other_port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
# SHLVL=1 keeps bash from reading the account's ~/.bashrc, as it does for a
# command over ssh: the test's hosts must not depend on this machine's
# shell setup (a pyenv there serialises every login behind a lock).
SetEnv BASH_ENV=$work/noisy-login SHLVL=1
Match LocalPort $other_port
    SetEnv PATH=$work/other-bin:/usr/bin:/bin
EOF
    mkdir -p /run/sshd 2>/dev/null
    /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 50); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
        sleep 0.1
    done
    # The hosts' private directories go here, so that what is left behind
    # is this test's to see, whatever else runs on the machine.
    mkdir "$work/hosts-tmp"
    cat >"$work/inventory" <<EOF
[probed]
alpha
beta
gamma
$(printf '%s\n' "$@")

[probed:vars]
ansible_host=127.0.0.1
ansible_port=$port
ansible_user=$(id -un)
ansible_ssh_private_key_file=$work/user_key
ansible_ssh_common_args=-o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes -o ConnectTimeout=5
ansible_python_interpreter=$python
EOF
}
# ansible-playbook with a playbook of deploy/ against those hosts, with
# further arguments; its output goes to $work/ansible.log.
play_book() {
    book=$1
    shift
    ANSIBLE_LOCAL_TEMP=$work/ansible-local ANSIBLE_REMOTE_TEMP=$work/ansible-remote ANSIBLE_NOCOLOR=1 \
        ANSIBLE_HOST_KEY_CHECKING=True ANSIBLE_RETRY_FILES_ENABLED=False \
        ANSIBLE_SSH_ARGS="-o ControlMaster=no -o ControlPersist=no" \
        ansible-playbook -i "$work/inventory" "$src/deploy/$book" "$@" >"$work/ansible.log" 2>&1
}
# deploy/probe.yml, its runs and the hosts' private directories in $work.
play() {
    play_book probe.yml -e "runs_dir=$work/runs" -e "probe_tmp=$work/hosts-tmp" "$@"
}
nothing_left_on_hosts() {
    [ -z "$(ls -A "$work/hosts-tmp")" ] || fail "a probe directory was left behind: $(ls "$work/hosts-tmp")"
}

case $kind in
ansible)
    # zeta says it is FreeBSD on amd64: it fails alone, by name.
    other_port=$(free_port)
    start_hosts "zeta ansible_port=$other_port"
    # Columns of the inventory's own, one with a comma and quotes in it.
    mkdir "$work/host_vars"
    echo "tickprobe_facts: {rack: r1, site: 'fra, \"west\"'}" >"$work/host_vars/alpha.yml"
    echo "tickprobe_facts: {rack: r2}" >"$work/host_vars/beta.yml"
    echo "an old snapshot's facts" >"$work/runs.facts.csv"
    play && { cat "$work/ansible.log"; fail "the play passed with a host that has no build"; }
    for host in alpha beta gamma; do
        grep -Eq "^$host +: ok=.* failed=0 " "$work/ansible.log" || { cat "$work/ansible.log"; fail "$host failed"; }
        check_run "$work/runs/$host.txt"
    done
    # Which build each host got: the x86-64 static one, where it was built.
    got=$(grep -o '"Linux x86_64 gets [^"]*"' "$work/ansible.log" | sort -u)
    [ "$(printf '%s\n' "$got" | wc -l)" -eq 1 ] || fail "the hosts got different builds: $got"
    shipped=$(echo "$got" | sed 's/^"Linux x86_64 gets \(.*\)"$/\1/')
    [ "$(realpath "$shipped")" = "$(realpath "$static/tickprobe")" ] || fail "the hosts got $shipped"
    echo "alpha, beta and gamma (Linux x86_64) got $shipped"
    grep -Eq '^zeta +:.* failed=1 ' "$work/ansible.log" || { cat "$work/ansible.log"; fail "zeta did not fail"; }
    grep -q 'no tickprobe build for FreeBSD amd64; there are builds for Linux x86_64, Linux aarch64' \
        "$work/ansible.log" || { cat "$work/ansible.log"; fail "zeta's refusal does not name its system"; }
    [ ! -e "$work/runs/zeta.txt" ] || fail "zeta has a run"
    echo "zeta (FreeBSD amd64) refused by name"
    nothing_left_on_hosts
    "$tickstat" --fleet "$work/runs" >"$work/fleet.txt" || fail "tickstat on the runs"
    for host in alpha beta gamma; do
        grep -Eq "(^|/)$host\.txt " "$work/fleet.txt" || fail "the fleet view lacks $host"
    done
    cat "$work/fleet.txt"
    # The facts: beside the runs, never among them; one row per host probed.
    [ "$(ls "$work/runs")" = "$(printf 'alpha.txt\nbeta.txt\ngamma.txt')" ] ||
        fail "the runs directory holds $(ls "$work/runs")"
    facts=$work/runs.facts.csv
    cat "$facts"
    [ -f "$facts" ] || { cat "$work/ansible.log"; fail "no facts beside the runs"; }
    python3 - "$facts" <<'PY' || fail "the facts CSV: $(cat "$facts")"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
head, body = rows[0], rows[1:]
assert head[:4] == ["host", "system", "machine", "kernel"], head
assert head[-2:] == ["rack", "site"] and "clocksource" in head and "time_daemon" in head, head
assert [r[0] for r in body] == ["alpha", "beta", "gamma"], body
assert all(len(r) == len(head) for r in body), body
row = dict(zip(head, body[0]))
assert row["system"] == "Linux" and row["machine"] == "x86_64" and row["cpus"].isdigit(), row
assert row["rack"] == "r1" and row["site"] == 'fra, "west"', row
assert dict(zip(head, body[2]))["rack"] == "", body[2]
print("facts:", row)
PY
    "$tickstat" --facts "$facts" --by rack "$work/runs" >"$work/facts.txt" 2>"$work/facts.err" ||
        fail "tickstat --facts: $(cat "$work/facts.err")"
    cat "$work/facts.txt"
    grep -q "Facts from .*: all 3 runs joined" "$work/facts.txt" || fail "the facts were not joined: $(cat "$work/facts.txt")"
    grep -Eq '^r1 +1 ' "$work/facts.txt" || fail "--by rack: $(cat "$work/facts.txt")"
    [ ! -s "$work/facts.err" ] || fail "tickstat --facts complained: $(cat "$work/facts.err")"
    ;;
ansible-early)
    # delta is unreachable: nothing listens on its port. epsilon's probe
    # ends after two lines.
    closed=$(free_port)
    printf '#!/bin/sh\nprintf "1797349980000\\n1797349980001\\n"\n' >"$work/short-probe"
    chmod 755 "$work/short-probe"
    start_hosts "delta ansible_port=$closed" "epsilon probe_binary=$work/short-probe"
    # Ended early, again and again: a race shows as a short run or a
    # missing file in some round.
    for round in 1 2 3; do
        mkdir -p "$work/runs"
        echo "an old run" >"$work/runs/delta.txt"
        echo "an old run" >"$work/runs/epsilon.txt"
        play -e probe_wait=false && { cat "$work/ansible.log"; fail "round $round: the play passed"; }
        for host in alpha beta gamma; do
            grep -Eq "^$host +: ok=.* failed=0 " "$work/ansible.log" ||
                { cat "$work/ansible.log"; fail "round $round: $host failed"; }
            check_run "$work/runs/$host.txt"
        done
        grep -Eq '^delta +:.* unreachable=1 ' "$work/ansible.log" || { cat "$work/ansible.log"; fail "delta was reached"; }
        grep -Eq '^epsilon +:.* failed=1 ' "$work/ansible.log" ||
            { cat "$work/ansible.log"; fail "epsilon's short run did not fail it"; }
        grep -q "Check that every run is complete" "$work/ansible.log" || fail "no completeness check ran"
        for host in delta epsilon; do
            [ ! -e "$work/runs/$host.txt" ] || fail "round $round: $host has a run: $(cat "$work/runs/$host.txt")"
        done
        # The snapshot's facts name the hosts with a run, and no other.
        [ "$(cut -d, -f1 "$work/runs.facts.csv" | tr -d '"' | tr '\n' ' ')" = "host alpha beta gamma " ] ||
            fail "round $round: the facts name $(cut -d, -f1 "$work/runs.facts.csv" | tr '\n' ' ')"
        nothing_left_on_hosts
        echo "round $round: alpha, beta and gamma whole; delta (unreachable) and epsilon (cut short) have no run"
        rm -rf "$work/runs"
    done
    ;;
ansible-runs)
    start_hosts
    mkdir -p "$work/runs/alpha" "$work/host_vars"
    echo "an old run" >"$work/runs/alpha.txt"
    echo "an old run" >"$work/runs/beta.txt"
    # alpha keeps its runs over time, four at most (an inventory's setting):
    # two from an earlier play are there, and a file not a run's.
    echo "probe_keep: 4" >"$work/host_vars/alpha.yml"
    for old in 2025-01-02T03-04-05.006Z 2025-01-02T04-04-05.006Z; do
        seconds=$(date -u -d "$(echo "$old" | sed 's/T\(..\)-\(..\)-/T\1:\2:/; s/\.006Z$//')" +%s)
        probe_lines "${seconds}006" >"$work/runs/alpha/$old.txt"
    done
    echo mine >"$work/runs/alpha/notes.txt"
    began=$(date +%s)
    play -e probe_runs=3 -e probe_spacing=2 || { cat "$work/ansible.log"; fail "the play failed"; }
    took=$(($(date +%s) - began))
    for host in beta gamma; do
        [ "$(ls "$work/runs/$host")" = "$(printf 'run1.txt\nrun2.txt\nrun3.txt')" ] ||
            fail "$host's folder holds $(ls "$work/runs/$host")"
    done
    # alpha's three new runs, each named for its first line, and the newer
    # of the two before; the older gone, the other file untouched.
    history=$(cd "$work/runs/alpha" && for f in *Z.txt; do echo "$f"; done)
    [ "$(echo "$history" | wc -l)" -eq 4 ] || fail "alpha's history holds $(ls "$work/runs/alpha")"
    [ "$(echo "$history" | head -n 1)" = 2025-01-02T04-04-05.006Z.txt ] || fail "alpha kept $history"
    [ "$(cat "$work/runs/alpha/notes.txt")" = mine ] || fail "a file not a run's was touched"
    [ ! -e "$work/runs/alpha.txt" ] || fail "alpha's old single run is still there"
    k=1
    for name in $(echo "$history" | tail -n 3); do
        first=$(head -n 1 "$work/runs/alpha/$name")
        [ "$name" = "$(date -u -d "@$((first / 1000))" +%Y-%m-%dT%H-%M-%S).$(printf %03d $((first % 1000)))Z.txt" ] ||
            fail "alpha's run $name began at $first"
        cp "$work/runs/alpha/$name" "$work/runs/alpha-run$k.txt"
        k=$((k + 1))
    done
    for host in alpha beta gamma; do
        for run in 1 2 3; do
            if [ "$host" = alpha ]; then
                check_run "$work/runs/alpha-run$run.txt"
            else
                check_run "$work/runs/$host/run$run.txt"
            fi
        done
        # One run's sleeps end before the next one's begin, at least the
        # spacing apart, and well within the minute the probe before stays
        # silent: the runs' closing minutes overlap.
        for run in 1 2; do
            if [ "$host" = alpha ]; then
                last=$(tail -n 1 "$work/runs/alpha-run$run.txt")
                first=$(head -n 1 "$work/runs/alpha-run$((run + 1)).txt")
            else
                last=$(tail -n 1 "$work/runs/$host/run$run.txt")
                first=$(head -n 1 "$work/runs/$host/run$((run + 1)).txt")
            fi
            [ "$((first - last))" -ge 2000 ] || fail "$host: run $((run + 1)) began $((first - last)) ms after run $run ended"
            [ "$((first - last))" -lt 60000 ] ||
                fail "$host: run $((run + 1)) waited for run $run's closing minute ($((first - last)) ms)"
        done
    done
    rm "$work/runs/alpha-run"*.txt "$work/runs/alpha/notes.txt"
    # The history kept reads as one: the earlier play's run first.
    "$tickstat" history "$work/runs/alpha" >"$work/history.txt" || fail "tickstat history on alpha's runs"
    head -n 1 "$work/history.txt" | grep -q "^History of 1 host: 4 runs from 2025-01-02T04:04:05Z to " ||
        fail "alpha's history: $(cat "$work/history.txt")"
    [ ! -e "$work/runs/beta.txt" ] || fail "beta's old single run is still there"
    nothing_left_on_hosts
    echo "three runs a host took the play $took s; alpha kept its history, named by time, four runs at most"
    "$tickstat" --fleet "$work/runs" >"$work/fleet.txt" || fail "tickstat on the runs"
    cat "$work/fleet.txt"
    grep -q "Fleet: 3 inputs summarised (10 runs" "$work/fleet.txt" || fail "the fleet view does not count the runs"
    # In a file, every column: the runs, then when the first of them began.
    began="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"
    grep -Eq "^alpha +404 .* 4 +$began$" "$work/fleet.txt" || fail "the fleet view lacks alpha with its 4 runs"
    for host in beta gamma; do
        grep -Eq "^$host +303 .* 3 +$began$" "$work/fleet.txt" || fail "the fleet view lacks $host with its 3 runs"
    done
    "$tickstat" compare "$work/runs" "$work/runs" --json >"$work/compare.json" || fail "tickstat compare"
    python3 - "$work/compare.json" <<'PY' || fail "compare: $(cat "$work/compare.json")"
import json, sys
d = json.load(open(sys.argv[1]))
f = d["fleet"]
assert f["host_calls"] == "between runs" and f["between_runs"] == 3 and f["same"] == 3, f
assert all(h["before"]["runs"] == (4 if h["name"] == "alpha" else 3) and h["between_runs"] for h in d["hosts"]), d["hosts"]
PY
    ;;
ansible-collect)
    start_hosts
    # What the service keeps on a host (every host here is this machine):
    # three runs named as it names them, a file of someone else's, a run
    # half written beside the folder.
    mkdir -p "$work/kept/runs" "$work/history/alpha"
    for k in 0 1 2; do
        at=$((1797349980 + k * 300))
        probe_lines "${at}000" >"$work/kept/runs/$(date -u -d "@$at" +%Y-%m-%dT%H-%M-%SZ).txt"
    done
    echo mine >"$work/kept/runs/notes.txt"
    echo 1 >"$work/kept/run.part"
    echo "an earlier gathering" >"$work/history/alpha/2026-01-01T00-00-00Z.txt"
    play_book collect.yml -e "runs_source=$work/kept/runs" -e "history_dir=$work/history" \
        -e "collect_tmp=$work/hosts-tmp" || { cat "$work/ansible.log"; fail "the play failed"; }
    for host in alpha beta gamma; do
        got=$(cd "$work/history/$host" && ls | grep -v '^2026-01-01' | tr '\n' ' ')
        [ "$got" = "$(cd "$work/kept/runs" && ls | grep Z.txt | tr '\n' ' ')" ] || fail "$host's folder holds $got"
    done
    [ -e "$work/history/alpha/2026-01-01T00-00-00Z.txt" ] || fail "a run gathered before was removed"
    [ -z "$(ls -A "$work/hosts-tmp")" ] || fail "an archive was left on a host: $(ls -A "$work/hosts-tmp")"
    [ -z "$(ls -A "$work/history" | grep '^[.]')" ] || fail "an archive was left here: $(ls -A "$work/history")"
    rm "$work/history/alpha/2026-01-01T00-00-00Z.txt"
    "$tickstat" history "$work/history" >"$work/history.txt" || fail "tickstat history on the gathered runs"
    head -n 1 "$work/history.txt" | grep -q "^History of 3 hosts: 9 runs from " ||
        fail "the gathered history: $(cat "$work/history.txt")"
    echo "each host's three kept runs, and nothing else, gathered into its folder, one archive a host"
    ;;
ansible-clock-ahead)
    # omega replays runs: its first three dated in 2099, as by a clock that
    # ran ahead, then today's, a new run each play.
    ahead=$(($(date -u -d 2099-06-01 +%s) * 1000))
    cat >"$work/replay-probe" <<EOF
#!/bin/sh
n=\$(cat "$work/replayed" 2>/dev/null || echo 0)
echo \$((n + 1)) >"$work/replayed"
if [ "\$n" -lt 3 ]; then start=\$(($ahead + n * 300000)); else start=\$((\$(date +%s) * 1000)); fi
i=0
while [ "\$i" -lt 101 ]; do echo \$((start + i)); i=\$((i + 1)); done
EOF
    chmod 755 "$work/replay-probe"
    start_hosts "omega probe_binary=$work/replay-probe probe_keep=3"
    for round in 1 2 3 4 5 6; do
        play -e probe_wait=false --limit omega || { cat "$work/ansible.log"; fail "play $round failed"; }
        said=$(grep -c "ahead of this controller's clock, by the host's; it is kept" "$work/ansible.log")
        [ "$said" -eq "$([ "$round" -le 3 ] && echo 1 || echo 0)" ] ||
            { cat "$work/ansible.log"; fail "play $round said $said runs dated ahead"; }
    done
    kept=$(cd "$work/runs/omega" && ls)
    [ "$(echo "$kept" | wc -l)" -eq 3 ] || fail "omega kept $kept"
    ! echo "$kept" | grep -q '^2099-' || fail "omega kept the runs dated 2099 over today's: $kept"
    today=$(date -u +%Y-%m-%d)
    [ "$(echo "$kept" | grep -c "^$today")" -eq 3 ] || fail "omega kept $kept, not today's three"
    "$tickstat" history "$work/runs/omega" >"$work/history.txt" || fail "tickstat history on omega's runs"
    head -n 1 "$work/history.txt" | grep -q "^History of 1 host: 3 runs from $today" ||
        fail "omega's history: $(cat "$work/history.txt")"
    echo "omega's history kept today's three runs after three dated 2099, each of those said as it came"
    ;;
monitor)
    # deploy/monitor.yml into a root of each host's own under $work; no
    # systemd runs here, so monitor_systemctl=false skips enabling the
    # timer, and only that. gamma installs elsewhere; zeta is refused.
    other_port=$(free_port)
    start_hosts "zeta ansible_port=$other_port"
    sed -i "s|^gamma$|gamma monitor_bindir=/opt/tickprobe/bin textfile_dir=/srv/metrics|" "$work/inventory"
    # beta's textfile directory is there already, shared through its group
    # with other collectors: the play must leave its mode and owner.
    shared=$work/roots/beta/var/lib/prometheus/node-exporter
    mkdir -p "$shared" && chown 65534:65534 "$shared" && chmod 2775 "$shared"
    for round in 1 2; do
        play_book monitor.yml -e "monitor_root=$work/roots/{{ inventory_hostname }}" -e monitor_systemctl=false &&
            { cat "$work/ansible.log"; fail "the play passed with a host that has no build"; }
        for host in alpha beta gamma; do
            grep -Eq "^$host +: ok=.* failed=0 " "$work/ansible.log" || { cat "$work/ansible.log"; fail "$host failed"; }
        done
        grep -Eq '^zeta +:.* failed=1 ' "$work/ansible.log" || { cat "$work/ansible.log"; fail "zeta did not fail"; }
        grep -q 'no tickprobe build to watch FreeBSD amd64 with; there are builds for Linux x86_64, Linux aarch64' \
            "$work/ansible.log" || { cat "$work/ansible.log"; fail "zeta's refusal does not name its system"; }
    done
    # The second round changed nothing.
    for host in alpha beta gamma; do
        grep -Eq "^$host +: ok=[0-9]+ +changed=0 " "$work/ansible.log" ||
            { cat "$work/ansible.log"; fail "$host changed on the second round"; }
    done
    [ ! -e "$work/roots/zeta" ] || fail "zeta got something: $(find "$work/roots/zeta")"
    for host in alpha beta; do
        root=$work/roots/$host
        for program in tickprobe tickstat; do
            cmp "$root/usr/local/bin/$program" "$static/$program" || fail "$host's $program is not the static build"
        done
        for unit in tickprobe.service tickprobe.timer; do
            cmp "$root/etc/systemd/system/$unit" "$src/deploy/systemd/$unit" || fail "$host's $unit differs"
        done
        [ -d "$root/var/lib/prometheus/node-exporter" ] || fail "$host has no textfile directory"
    done
    [ "$(stat -c '%a %u:%g' "$work/roots/alpha/var/lib/prometheus/node-exporter")" = "755 0:0" ] ||
        fail "alpha's new textfile directory: $(stat -c '%a %u:%g' "$work/roots/alpha/var/lib/prometheus/node-exporter")"
    [ "$(stat -c '%a %u:%g' "$shared")" = "2775 65534:65534" ] ||
        fail "beta's existing textfile directory was changed to $(stat -c '%a %u:%g' "$shared")"
    unit=$work/roots/gamma/etc/systemd/system/tickprobe.service
    # The unit as deploy/systemd has it, with gamma's two directories in.
    sed -e 's|/usr/local/bin/|/opt/tickprobe/bin/|g' -e 's|/var/lib/prometheus/node-exporter|/srv/metrics|g' \
        "$src/deploy/systemd/tickprobe.service" | cmp - "$unit" || fail "gamma's unit: $(diff "$unit" "$src/deploy/systemd/tickprobe.service")"
    grep -q ' /opt/tickprobe/bin/tickprobe | tee ' "$unit" && grep -q ' --metrics /srv/metrics/tickprobe.prom;' "$unit" &&
        grep -q '^ReadWritePaths=/srv/metrics$' "$unit" || fail "gamma's unit: $(grep -E '(ExecStart|ReadWritePaths)=|tickprobe' "$unit")"
    [ -x "$work/roots/gamma/opt/tickprobe/bin/tickstat" ] && [ -d "$work/roots/gamma/srv/metrics" ] ||
        fail "gamma's directories"
    echo "installed on alpha, beta (Linux x86_64) and gamma (its own directories), unchanged the second time; zeta refused"
    echo "beta's existing textfile directory kept its mode 2775 and owner"
    echo "not run: enabling the timer (no systemd as PID 1 here; monitor_systemctl=false skips that step alone)"
    ;;
image)
    # The one manifest list of both architectures; each image's filesystem,
    # exported, runs its probe alone: amd64 under chroot, arm64 under QEMU
    # with the image as its root. Both full runs at once.
    arm64_static=$tickstat
    need podman tar python3 /usr/bin/qemu-aarch64-static
    [ -n "$arm64_static" ] && [ -d "$arm64_static" ] && arm64_static=$(cd "$arm64_static" && pwd)
    for dir in "$static" "$arm64_static"; do
        [ -x "$dir/tickprobe" ] || fail "no static probe at $dir/tickprobe (presets static, static-arm64)"
    done
    list=localhost/tickprobe-test:$$
    images=
    cleanup_images() {
        podman manifest rm "$list" >/dev/null 2>&1
        [ -z "$images" ] || podman rmi -f $images >/dev/null 2>&1
        cleanup
    }
    trap cleanup_images EXIT
    podman manifest create "$list" >/dev/null || fail "podman manifest create"
    for pair in "amd64:$static" "arm64:$arm64_static"; do
        arch=${pair%%:*}
        id=$(podman build -q --platform "linux/$arch" --manifest "$list" -f "$src/deploy/Containerfile" \
            "${pair#*:}") || fail "podman build for $arch"
        images="$images $id"
        echo "$arch $id" >>"$work/images"
    done
    # The list, as a registry would serve it: each platform once, each
    # pointing at the image built for it.
    podman manifest inspect "$list" >"$work/list.json" || fail "podman manifest inspect"
    while read -r arch id; do
        podman image inspect --format "$id {{.Digest}} {{.Os}}/{{.Architecture}}" "$id"
    done <"$work/images" >"$work/digests"
    python3 - "$work/list.json" "$work/digests" <<'EOF' || fail "the manifest list"
import json, sys
entries = json.load(open(sys.argv[1]))["manifests"]
platforms = sorted(f'{e["platform"]["os"]}/{e["platform"]["architecture"]}' for e in entries)
assert platforms == ["linux/amd64", "linux/arm64"], platforms
built = {digest: platform for _, digest, platform in (line.split() for line in open(sys.argv[2]))}
for e in entries:
    p = f'{e["platform"]["os"]}/{e["platform"]["architecture"]}'
    assert built.get(e["digest"]) == p, f"{p} points at {e['digest']}, not the image built for it"
print("one manifest list:", ", ".join(platforms))
EOF
    while read -r arch id; do
        mkdir "$work/$arch"
        container=$(podman create "$id" 2>/dev/null) || fail "podman create ($arch)"
        podman export "$container" | tar -x -C "$work/$arch" || fail "podman export ($arch)"
        podman rm -f "$container" >/dev/null
        files=$(cd "$work/$arch" && find . -type f)
        [ "$files" = ./tickprobe ] || fail "the $arch image holds more than the probe: $files"
        # ELF machine: 62 is x86-64, 183 is AArch64.
        machine=$(od -An -tu2 -j18 -N2 "$work/$arch/tickprobe" | tr -d ' ')
        case $arch:$machine in
        amd64:62 | arm64:183) ;;
        *) fail "the $arch image's probe is for ELF machine $machine" ;;
        esac
    done <"$work/images"
    start=$(date +%s)
    chroot "$work/amd64" /tickprobe >"$work/amd64.txt" </dev/null &
    amd64_pid=$!
    /usr/bin/qemu-aarch64-static -L "$work/arm64" "$work/arm64/tickprobe" >"$work/arm64.txt" </dev/null &
    arm64_pid=$!
    wait "$amd64_pid" || fail "the amd64 probe did not exit 0 in its image"
    wait "$arm64_pid" || fail "the arm64 probe did not exit 0 from its image"
    took=$(($(date +%s) - start))
    for arch in amd64 arm64; do
        check_run "$work/$arch.txt"
    done
    [ "$took" -ge 60 ] || fail "the runs took $took s, not their closing wait"
    echo "ran from each image's filesystem alone: amd64 and arm64, 101 lines each, $took s"
    ;;
daemonset)
    # deploy/kubernetes-monitor.yaml's structure, and its image built from
    # deploy/Containerfile.monitor: exported, the image's own command runs
    # from its filesystem alone and writes metrics promtool accepts.
    need podman tar python3 promtool unshare pgrep /bin/busybox
    for program in tickprobe tickstat; do
        [ -x "$static/$program" ] || fail "no static $program in $static (preset static)"
    done
    python3 - "$src/deploy/kubernetes-monitor.yaml" <<'EOF' || fail "deploy/kubernetes-monitor.yaml"
import sys, yaml
docs = [d for d in yaml.safe_load_all(open(sys.argv[1])) if d]
assert len(docs) == 1, "one document"
ds = docs[0]
assert ds["apiVersion"] == "apps/v1" and ds["kind"] == "DaemonSet", "a DaemonSet"
spec = ds["spec"]
labels = spec["template"]["metadata"]["labels"]
assert spec["selector"]["matchLabels"].items() <= labels.items(), "its selector finds its pods"
pod = spec["template"]["spec"]
assert any(t.get("operator") == "Exists" and "key" not in t for t in pod["tolerations"]), "every node"
(container,) = pod["containers"]
assert "tickprobe-monitor" in container["image"], "the monitor image"
assert not container.get("args") and not container.get("command"), "the image's own command"
env = {e["name"]: e["value"] for e in container["env"]}
assert int(env["INTERVAL"]) > 0, "an interval"
(mount,) = container["volumeMounts"]
assert mount["mountPath"] == env["TEXTFILE_DIR"], "the metrics go to the mounted directory"
(volume,) = [v for v in pod["volumes"] if v["name"] == mount["name"]]
assert volume["hostPath"]["path"].startswith("/"), "the node's textfile directory"
assert "cpu" not in container["resources"].get("limits", {}), "no CPU throttling"
security = container["securityContext"]
assert security["capabilities"]["drop"] == ["ALL"] and security["readOnlyRootFilesystem"], "nothing more than it needs"
assert security["allowPrivilegeEscalation"] is False, "no privilege escalation"
print("a DaemonSet of", container["image"], "writing to", volume["hostPath"]["path"], "every", env["INTERVAL"], "s")
EOF
    mkdir "$work/ctx" "$work/root"
    cp "$static/tickprobe" "$static/tickstat" /bin/busybox "$work/ctx/"
    tag=localhost/tickprobe-monitor-test:$$
    podman build -q -f "$src/deploy/Containerfile.monitor" -t "$tag" "$work/ctx" >/dev/null || fail "podman build"
    podman image inspect --format '{{json .Config}}' "$tag" >"$work/config.json" || fail "podman image inspect"
    id=$(podman create "$tag") || fail "podman create"
    podman export "$id" | tar -x -C "$work/root" || fail "podman export"
    podman rm -f "$id" >/dev/null
    podman rmi -f "$tag" >/dev/null
    files=$(cd "$work/root" && find . -type f | sort | tr '\n' ' ')
    [ "$files" = "./bin/busybox ./bin/tickprobe ./bin/tickstat " ] || fail "the image holds: $files"
    # What a container runtime gives every container, and the volume.
    mkdir "$work/root/dev" "$work/root/textfile"
    mknod -m 666 "$work/root/dev/null" c 1 3 || fail "mknod /dev/null"
    # The image's own command and environment, with a short interval, until
    # its first run's metrics are there.
    python3 - "$work/config.json" "$work/root" <<'EOF' || fail "the image's command"
import json, os, signal, subprocess, sys, time
config = json.load(open(sys.argv[1]))
root = sys.argv[2]
env = dict(e.split("=", 1) for e in config["Env"])
assert env["TEXTFILE_DIR"] == "/textfile" and int(env["INTERVAL"]) > 0, env
env["INTERVAL"] = "1"
# PID 1 of a PID namespace of its own, as in a pod: only a signal it
# handles reaches it.
loop = subprocess.Popen(["unshare", "--pid", "--fork", "/usr/sbin/chroot", root] + config["Entrypoint"],
                        env=env, start_new_session=True, stdout=subprocess.DEVNULL)
metrics = os.path.join(root, "textfile", "tickprobe.prom")
try:
    for _ in range(300):
        if os.path.exists(metrics) and "\ntickprobe_runs_total 1\n" in open(metrics).read():
            break
        time.sleep(0.1)
    else:
        sys.exit("no metrics after 30 s")
    assert loop.poll() is None, "the loop ended"
    print("the image's loop wrote its first run's metrics")
    # What a pod's deletion or a node's drain sends, mid-run (the probe is in
    # its closing wait): the loop ends at once, not after the grace period.
    shell = int(subprocess.check_output(["pgrep", "-P", str(loop.pid)]).split()[0])
    sent = time.monotonic()
    os.kill(shell, signal.SIGTERM)
    status = loop.wait(timeout=10)
    took = time.monotonic() - sent
    assert status == 0 and took < 2, f"SIGTERM ended the loop with {status} after {took:.1f} s"
    print(f"SIGTERM to its PID 1 ended it with 0 in {took:.2f} s")
finally:
    try:
        os.killpg(loop.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    loop.wait()
EOF
    promtool check metrics <"$work/root/textfile/tickprobe.prom" || fail "promtool rejects the image's metrics"
    ;;
kubernetes)
    need python3
    python3 - "$src/deploy/kubernetes.yaml" <<'EOF' || fail "deploy/kubernetes.yaml"
import sys, yaml
docs = [d for d in yaml.safe_load_all(open(sys.argv[1])) if d]
assert len(docs) == 1, "one document"
ds = docs[0]
assert ds["apiVersion"] == "apps/v1" and ds["kind"] == "DaemonSet", "a DaemonSet: a pod a node, no count to set"
spec = ds["spec"]
labels = spec["template"]["metadata"]["labels"]
assert spec["selector"]["matchLabels"].items() <= labels.items(), "it selects its own pods"
pod = spec["template"]["spec"]
(probe,) = pod["initContainers"]
assert "tickprobe" in probe["image"], "the probe's image, run once before the pod holds"
assert not probe.get("args") and not probe.get("command"), "the image's own entry point"
assert "cpu" not in probe["resources"].get("limits", {}), "no CPU throttling"
(hold,) = pod["containers"]
assert "pause" in hold["image"], "a container that only holds the pod, so the probe is not run again"
for c in (probe, hold):
    sc = c["securityContext"]
    assert sc["runAsNonRoot"] and sc["readOnlyRootFilesystem"] and sc["capabilities"]["drop"] == ["ALL"], c["name"]
print("a DaemonSet that runs", probe["image"], "once on each node")
EOF
    ;;
*)
    echo "usage: deploy_test.sh ansible|ansible-early|monitor|image|daemonset|kubernetes SOURCE_DIR [STATIC_BUILD_DIR [TICKSTAT|STATIC_ARM64_BUILD_DIR]]"
    exit 2
    ;;
esac
