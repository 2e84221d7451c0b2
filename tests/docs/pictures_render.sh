#!/usr/bin/env bash
# Every kind of picture tickstat draws renders to PNG (rsvg-convert, as a
# viewer would draw it) without an error: a single run, runs side by side,
# a fleet, a comparison and --by's bars, from the runs in docs/pictures.
#
#     pictures_render.sh TICKSTAT
set -euo pipefail

tickstat=$(realpath "$1")
pictures=$(cd "$(dirname "$0")/../../docs/pictures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$pictures"/fleet.py 300 2 runs
{
  echo "host,rack"
  for f in runs/*.txt; do
    h=$(basename "$f" .txt)
    echo "$h,rack-$(( ${h//[!0-9]/} % 4 ))"
  done
} > facts.csv

"$tickstat" "$pictures"/runs/linux.txt --svg one.svg >/dev/null
"$tickstat" "$pictures"/runs/linux.txt "$pictures"/runs/wine.txt --svg two.svg >/dev/null
"$tickstat" runs --svg fleet.svg >/dev/null
"$tickstat" --facts facts.csv --by rack runs --svg by.svg >/dev/null
"$tickstat" compare "$pictures"/runs-idle "$pictures"/runs-starved --svg compare.svg >/dev/null || [ $? -eq 1 ]
python3 "$pictures"/history.py hist
"$tickstat" history hist --svg history.svg >/dev/null
for picture in one two fleet by compare history; do
  rsvg-convert "$picture.svg" -o "$picture.png" 2> errors || { cat errors >&2; exit 1; }
  if [ -s errors ] || [ "$(head -c 8 "$picture.png" | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ]; then
    echo "$picture.svg did not render cleanly:" >&2
    cat errors >&2
    exit 1
  fi
done
