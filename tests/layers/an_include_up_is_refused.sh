#!/usr/bin/env bash
# check_includes.py refuses an include up a layer: a copy of the tree with
# one added to the core fails the check, naming the file and the layer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/src" "$root/cmd" "$work"
python3 "$root/tests/layers/check_includes.py" "$work"
echo '#include "tickstat/report/report.h"' >> "$work/src/tickstat/core/stats.h"
if out=$(python3 "$root/tests/layers/check_includes.py" "$work"); then
  echo "an include up a layer went through" >&2
  exit 1
fi
grep -q '^src/tickstat/core/stats.h:[0-9]*: includes report, which is not below src/tickstat/core$' <<<"$out"
