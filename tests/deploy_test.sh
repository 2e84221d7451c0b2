#!/bin/sh
# The fleet recipes in deploy/, run for real where this machine can:
#   deploy_test.sh ansible SOURCE_DIR STATIC_BUILD_DIR TICKSTAT
#       deploy/probe.yml against three hosts that are aliases of an sshd this
#       test starts on 127.0.0.1 (a free port, keys made here, host keys
#       checked): every run file holds 101 probe lines, and tickstat's fleet
#       view lists every host;
#   deploy_test.sh ansible-early SOURCE_DIR STATIC_BUILD_DIR TICKSTAT
#       the same hosts with probe_wait=false, several times in a row: every
#       run is whole; a probe that prints too few lines fails its host and
#       leaves no run; an unreachable host's earlier run is removed;
#   deploy_test.sh image SOURCE_DIR STATIC_BUILD_DIR
#       deploy/Containerfile built with podman; the image's filesystem,
#       exported, runs the probe on its own (chroot), the full run;
#   deploy_test.sh kubernetes SOURCE_DIR
#       deploy/kubernetes.yaml parsed: an indexed Job of the image, one pod
#       per node. No cluster runs here.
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
fail() {
    echo "FAIL: $*"
    exit 1
}
need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "$tool" ]; then
            echo "no $tool here"
            [ "${CI:-}" = true ] && exit 1
            exit 77
        fi
    done
}
# 101 lines of an optional minus and digits, each ended by one line feed.
check_run() {
    [ "$(grep -c '' "$1")" -eq 101 ] || fail "$1 holds $(grep -c '' "$1") lines, not 101"
    [ -z "$(grep -Ev '^-?[0-9]+$' "$1")" ] || fail "$1 holds a line that is not a timestamp"
    [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] || fail "$1 does not end in a line feed"
    ! grep -q "$(printf '\r')" "$1" || fail "$1 holds a carriage return"
}

# An sshd on a free loopback port, with keys made here, and an inventory of
# three hosts that are aliases of it (plus the lines given); host key
# checking stays on.
start_hosts() {
    need ansible-playbook /usr/sbin/sshd ssh-keygen python3
    [ -x "$static/tickprobe" ] || fail "no static probe at $static/tickprobe (preset static)"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || fail "ssh-keygen"
    ssh-keygen -q -t ed25519 -N '' -f "$work/user_key" || fail "ssh-keygen"
    cp "$work/user_key.pub" "$work/authorized_keys"
    chmod 600 "$work/authorized_keys"
    # The controller knows this host key and no other: checking stays on.
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
    cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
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
probe_binary=$static/tickprobe
ansible_host=127.0.0.1
ansible_port=$port
ansible_user=$(id -un)
ansible_ssh_private_key_file=$work/user_key
ansible_ssh_common_args=-o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes -o ConnectTimeout=5
ansible_python_interpreter=$(command -v python3)
EOF
}
# ansible-playbook deploy/probe.yml against those hosts, with further
# arguments; its output goes to $work/ansible.log.
play() {
    ANSIBLE_LOCAL_TEMP=$work/ansible-local ANSIBLE_REMOTE_TEMP=$work/ansible-remote ANSIBLE_NOCOLOR=1 \
        ANSIBLE_HOST_KEY_CHECKING=True ANSIBLE_RETRY_FILES_ENABLED=False \
        ANSIBLE_SSH_ARGS="-o ControlMaster=no -o ControlPersist=no" \
        ansible-playbook -i "$work/inventory" "$src/deploy/probe.yml" \
        -e "runs_dir=$work/runs" -e "probe_tmp=$work/hosts-tmp" "$@" \
        >"$work/ansible.log" 2>&1
}
nothing_left_on_hosts() {
    [ -z "$(ls -A "$work/hosts-tmp")" ] || fail "a probe directory was left behind: $(ls "$work/hosts-tmp")"
}

case $kind in
ansible)
    start_hosts
    play -e "probe_binary=$static/tickprobe" || { cat "$work/ansible.log" "$work/sshd.log"; fail "ansible-playbook"; }
    grep -E '^(alpha|beta|gamma) +: ok=' "$work/ansible.log"
    for host in alpha beta gamma; do
        check_run "$work/runs/$host.txt"
    done
    nothing_left_on_hosts
    "$tickstat" --fleet "$work/runs" >"$work/fleet.txt" || fail "tickstat on the runs"
    for host in alpha beta gamma; do
        grep -Eq "(^|/)$host\.txt " "$work/fleet.txt" || fail "the fleet view lacks $host"
    done
    cat "$work/fleet.txt"
    ;;
ansible-early)
    # delta is unreachable: nothing listens on its port. epsilon's probe
    # ends after two lines.
    closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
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
        grep -q "Check that the run is complete" "$work/ansible.log" || fail "no completeness check ran"
        for host in delta epsilon; do
            [ ! -e "$work/runs/$host.txt" ] || fail "round $round: $host has a run: $(cat "$work/runs/$host.txt")"
        done
        nothing_left_on_hosts
        echo "round $round: alpha, beta and gamma whole; delta (unreachable) and epsilon (cut short) have no run"
        rm -rf "$work/runs"
    done
    ;;
image)
    need podman tar
    [ -x "$static/tickprobe" ] || fail "no static probe at $static/tickprobe (preset static)"
    tag=localhost/tickprobe-test:$$
    podman build -q -f "$src/deploy/Containerfile" -t "$tag" "$static" >/dev/null || fail "podman build"
    id=$(podman create "$tag") || fail "podman create"
    mkdir "$work/root"
    podman export "$id" | tar -x -C "$work/root" || fail "podman export"
    podman rm -f "$id" >/dev/null
    podman rmi -f "$tag" >/dev/null
    echo "the image holds: $(cd "$work/root" && find . -type f | tr '\n' ' ')"
    # The image's own files and nothing else: no shell, no library, no loader.
    start=$(date +%s)
    chroot "$work/root" /tickprobe >"$work/run.txt" </dev/null || fail "the probe did not exit 0 in the image"
    took=$(($(date +%s) - start))
    check_run "$work/run.txt"
    [ "$took" -ge 60 ] || fail "the run took $took s, not its closing wait"
    echo "ran from the image's filesystem alone: 101 lines, $took s"
    ;;
kubernetes)
    need python3
    python3 - "$src/deploy/kubernetes.yaml" <<'EOF' || fail "deploy/kubernetes.yaml"
import sys, yaml
docs = [d for d in yaml.safe_load_all(open(sys.argv[1])) if d]
assert len(docs) == 1, "one document"
job = docs[0]
assert job["apiVersion"] == "batch/v1" and job["kind"] == "Job", "a Job"
spec = job["spec"]
assert spec["completionMode"] == "Indexed", "indexed"
assert spec["parallelism"] == spec["completions"], "all nodes at once"
pod = spec["template"]["spec"]
assert pod["restartPolicy"] == "Never", "a run is not repeated"
labels = spec["template"]["metadata"]["labels"]
(container,) = pod["containers"]
assert "tickprobe" in container["image"], "the probe's image"
assert not container.get("args") and not container.get("command"), "the image's own entry point"
spread = pod["topologySpreadConstraints"]
assert any(s["topologyKey"] == "kubernetes.io/hostname" and s["maxSkew"] == 1 and
           s["labelSelector"]["matchLabels"].items() <= labels.items() for s in spread), "spread over nodes"
anti = pod["affinity"]["podAntiAffinity"]["requiredDuringSchedulingIgnoredDuringExecution"]
assert any(a["topologyKey"] == "kubernetes.io/hostname" and
           a["labelSelector"]["matchLabels"].items() <= labels.items() for a in anti), "one pod per node"
assert "cpu" not in container["resources"].get("limits", {}), "no CPU throttling"
print("an indexed Job of", container["image"], "with one pod per node")
EOF
    ;;
*)
    echo "usage: deploy_test.sh ansible|image|kubernetes SOURCE_DIR [STATIC_BUILD_DIR [TICKSTAT]]"
    exit 2
    ;;
esac
