#!/usr/bin/env bash
# Draws the pictures the README and docs/ show with the tickstat given,
# into OUT_DIR (docs/ to renew them; a test draws them into a folder of its
# own and compares). Each is drawn from runs kept in docs/pictures: real runs for
# the runs and before-and-after pictures, a fleet generated with a fixed
# seed for the fleet's, so that the same build draws the same bytes.
#
#     scripts/pictures.sh build/release/tickstat docs
set -euo pipefail

tickstat=$(realpath "$1")
out=$(realpath "$2")
pictures=$(cd "$(dirname "$0")/../docs/pictures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Relative names, as a reader would type them, are the names the pictures show.
cd "$work"
cp "$pictures"/runs/linux.txt "$pictures"/runs/wine.txt .
cp -r "$pictures"/runs-idle "$pictures"/runs-starved .
python3 "$pictures"/fleet.py 2000 1 runs

"$tickstat" linux.txt wine.txt --svg "$out/runs.svg" >/dev/null
"$tickstat" runs --svg "$out/fleet.svg" >/dev/null
# compare exits 1 where the fleet got worse, as it did here.
"$tickstat" compare runs-idle runs-starved --svg "$out/compare.svg" >/dev/null || [ $? -eq 1 ]
