#!/usr/bin/env bash
# The pictures the README and docs/ show are what this build draws: each is
# drawn again by scripts/pictures.sh and compared byte for byte, so that a
# change to a picture's drawing renews the pictures in the same commit.
#
#     pictures_current.sh TICKSTAT
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
drawn=$(mktemp -d)
trap 'rm -rf "$drawn"' EXIT
"$root/scripts/pictures.sh" "$1" "$drawn" --svg-only
stale=0
for picture in runs fleet compare history; do
  if ! cmp -s "$drawn/$picture.svg" "$root/docs/$picture.svg"; then
    echo "docs/$picture.svg is not what this build draws: run scripts/pictures.sh $1 docs" >&2
    stale=1
  fi
done
exit "$stale"
