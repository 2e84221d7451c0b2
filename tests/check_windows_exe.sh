#!/bin/sh
# Checks that the Windows build is what a clean Windows machine can run: a
# 64-bit (PE32+, x86-64) console program that imports only DLLs every Windows
# ships, so nothing needs to sit beside it and nothing planted there is loaded.
# Exit 77 (skipped) when the .exe was not built, unless CI=true.
exe=$1
objdump=x86_64-w64-mingw32-objdump
if [ ! -f "$exe" ] || ! command -v "$objdump" >/dev/null; then
    echo "no Windows build ($exe) or no $objdump here"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
status=0
fail() { echo "FAIL: $*"; status=1; }

headers=$("$objdump" -p "$exe") || exit 1
echo "$headers" | grep -q 'file format pei-x86-64' || fail "not a PE file for x86-64"
echo "$headers" | grep -Eq '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' || fail "not PE32+"
echo "$headers" | grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' || fail "not a console program"

# The COFF header's machine field, read from the file itself: 0x8664 is x86-64.
pe_offset=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe_offset + 4)) -N2 "$exe" | tr -d ' ')
[ "$machine" = 8664 ] || fail "machine is 0x$machine, not 0x8664 (x86-64)"

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || fail "no imports found"
for dll in $dlls; do
    case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
        kernel32.dll | msvcrt.dll | winmm.dll) echo "imports $dll (system)" ;;
        *) fail "imports $dll, which a clean Windows does not have in its system directory" ;;
    esac
done
[ $status -eq 0 ] && echo "PE32+ x86-64 Windows console program, system DLLs only"
exit $status
