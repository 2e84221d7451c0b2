#!/bin/sh
# Writes what the mixin makes into deploy/: the alert and recording rules
# Prometheus loads and the Grafana dashboard. With --check it writes
# nothing, and fails naming each checked-in file that differs from what it
# would write.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
deploy=$(dirname "$here")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/prometheus" "$out/grafana"
jsonnet -S -J "$here" -m "$out" "$here/outputs.jsonnet" >"$out/.written"
status=0
while read -r file; do
    name=${file#"$out"/}
    if [ "${1:-}" = --check ]; then
        cmp -s "$file" "$deploy/$name" || { echo "deploy/$name differs from what deploy/mixin makes" >&2; status=1; }
    else
        mkdir -p "$(dirname "$deploy/$name")"
        cp "$file" "$deploy/$name"
        echo "deploy/$name"
    fi
done <"$out/.written"
exit $status
