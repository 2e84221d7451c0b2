#!/bin/sh
# Builds the package of a configured build tree with CPack and checks what it
# holds. Usage: check_package.sh deb|zip BUILD_DIR
# Exit 77 (skipped) when that tree was not built, unless CI=true.
kind=$1
tree=$2
if [ ! -f "$tree/CPackConfig.cmake" ]; then
    echo "no build tree with a CPack configuration at $tree"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$tree/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    exit 1
}
status=0
case $kind in
    deb)
        pkg=$(ls "$work"/*.deb) || exit 1
        echo "$(basename "$pkg"): architecture $(dpkg-deb -f "$pkg" Architecture)"
        listing=$(dpkg-deb -c "$pkg" | awk '{print $6}')
        expected="./usr/bin/tickprobe ./usr/bin/tickstat ./usr/share/man/man1/tickprobe.1
                  ./usr/share/man/man1/tickstat.1 ./usr/share/doc/tickprobe/README.md
                  ./usr/share/doc/tickprobe/copyright
                  ./usr/share/doc/tickprobe/docs/guide.md ./usr/share/doc/tickprobe/docs/fleet.svg
                  ./usr/share/doc/tickprobe/docs/monitoring.md
                  ./usr/share/bash-completion/completions/tickstat ./usr/share/zsh/vendor-completions/_tickstat
                  ./usr/share/fish/vendor_completions.d/tickstat.fish"
        ;;
    zip)
        pkg=$(ls "$work"/*.zip) || exit 1
        # Entries sit under one top folder named after the package.
        listing=$(python3 -m zipfile -l "$pkg" | awk 'NR>1{print $1}' | sed 's|^[^/]*/||')
        expected="tickprobe.exe tickstat.exe README.md LICENSE docs/guide.md docs/fleet.svg"
        ;;
    *)
        echo "usage: check_package.sh deb|zip BUILD_DIR"
        exit 1
        ;;
esac
for f in $expected; do
    if echo "$listing" | grep -qx "$f"; then
        echo "holds $f"
    else
        echo "FAIL: $(basename "$pkg") lacks $f"
        status=1
    fi
done
exit $status
