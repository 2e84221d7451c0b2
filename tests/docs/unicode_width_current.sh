#!/usr/bin/env bash
# The width table is what scripts/unicode_width.py makes from this machine's
# Unicode Character Database (Debian's unicode-data): a table edited by hand,
# or left behind a newer database, fails here. Without the database: skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
ucd=/usr/share/unicode
if [[ ! -r $ucd/EastAsianWidth.txt || ! -r $ucd/UnicodeData.txt ]]; then
    echo "skipped: no Unicode Character Database in $ucd (scripts/setup.sh all installs unicode-data)"
    exit 77
fi
made="$(mktemp)"
trap 'rm -f "$made"' EXIT
python3 "$root/scripts/unicode_width.py" "$ucd" >"$made"
diff -u "$root/src/tickstat/core/unicode_width.inc" "$made"
