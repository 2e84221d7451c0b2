#!/usr/bin/env bash
# Draws the pictures the README and docs/ show with the tickstat given,
# into OUT_DIR (docs/ to renew them; a test draws them into a folder of its
# own and compares). Each is drawn from runs kept in docs/pictures: real runs for
# the runs and before-and-after pictures, a fleet and a history generated
# with fixed seeds for the others, so that the same build draws the same
# bytes.
#
#     scripts/pictures.sh build/release/tickstat docs [--svg-only]
#
# Besides, docs/page.png: a screenshot of the HTML page of the same fleet,
# one host opened, taken by headless Chromium (scripts/setup.sh all installs
# it); left out with --svg-only, or where there is no Chromium. Unlike the
# SVGs it is not compared byte for byte: a browser's fonts draw it.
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
python3 "$pictures"/history.py hist

"$tickstat" linux.txt wine.txt --svg "$out/runs.svg" >/dev/null
"$tickstat" runs --svg "$out/fleet.svg" >/dev/null
# compare exits 1 where the fleet got worse, as it did here.
"$tickstat" compare runs-idle runs-starved --svg "$out/compare.svg" >/dev/null || [ $? -eq 1 ]
"$tickstat" history hist --svg "$out/history.svg" >/dev/null

if [[ ${3:-} != --svg-only ]] && command -v chromium >/dev/null; then
    "$tickstat" runs --html page.html >/dev/null
    worst=$("$tickstat" runs --json | python3 -c \
        'import json, sys, urllib.parse; print(urllib.parse.quote(json.load(sys.stdin)["fleet"]["worst"][0], safe=""))')
    # As root, Chromium runs only without its sandbox; anyone else keeps it.
    sandbox=()
    [[ $(id -u) -ne 0 ]] || sandbox=(--no-sandbox)
    chromium --headless=new "${sandbox[@]}" --disable-gpu --hide-scrollbars --window-size=1280,960 \
        --disable-background-networking --disable-component-update --disable-sync --no-first-run \
        --screenshot="$out/page.png" "file://$work/page.html#host=$worst" >/dev/null 2>&1
fi
