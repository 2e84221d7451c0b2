#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and runs every
# test: unit and logic tests, the real program natively, under the
# sanitizers, and its Windows build under Wine. Run from anywhere.
#
# With CI=true nothing may be skipped: a missing cross compiler or Wine is a
# failure, not a skip.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
ci=${CI:-false}

# Each step says when it started, so that a log shows where the time goes.
say() { printf '\n== %s  [%s]\n' "$*" "$(date -u -d "@$SECONDS" +%T)"; }

# --- what the tests need -----------------------------------------------------
scripts/setup.sh all

# Each cross target needs its toolchain (and, to run, its emulator); what is
# missing is skipped with a message, or is a failure under CI=true.
have() {
    local what=$1
    shift
    for tool in "$@"; do
        if [[ ! -x $tool ]] && ! command -v "$tool" >/dev/null; then
            if [[ $ci == true ]]; then
                echo "error: $tool is missing, and CI=true requires the $what build and its tests" >&2
                exit 1
            fi
            echo "note: no $tool here: the $what build and its tests are skipped"
            return 1
        fi
    done
}
windows=true
have "Windows x86-64" x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64 || windows=false
arm64=true
have "Linux arm64" aarch64-linux-gnu-g++ /usr/bin/qemu-aarch64-static || arm64=false
zig=true
if ! tools/zig/zig version >/dev/null 2>&1; then
    have "Windows on Arm and macOS" zig || zig=false
fi

# --- style -------------------------------------------------------------------
say "clang-format"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
web=tools/web/node_modules/.bin
if [[ -x $web/eslint ]]; then
    say "prettier and eslint: the HTML page's style and script"
    "$web"/prettier --config tools/web/.prettierrc.json --check src/tickstat/report/page/page.css \
        src/tickstat/report/page/page.js
    "$web"/eslint -c tools/web/eslint.config.mjs src/tickstat/report/page/page.js
elif [[ $ci == true ]]; then
    echo "error: Prettier and ESLint are missing (scripts/setup.sh all installs them), and CI=true requires them" >&2
    exit 1
else
    echo "note: no Prettier and ESLint in tools/web: the page's style is not checked"
fi

# --- build -------------------------------------------------------------------
jobs=$(nproc)
presets=(dev asan fuzz)
$windows && presets+=(mingw)
# The fleet's probe, which the deploy/ recipes ship; its tests are in dev.
extra=(static)
$arm64 && presets+=(arm64) && extra+=(static-arm64)
# Built and checked, not run: nothing here can run them.
built_only=()
$zig && built_only+=(windows-arm64 macos-arm64 macos-x86_64)
# The tests run static-arm64's probe alone (its image, under QEMU): its
# tickstat, which monitor.yml installs on arm64 hosts, is the arm64 preset's
# code linked statically, and would cost minutes of compiling to no test.
only() { if [[ $1 == static-arm64 ]]; then echo --target tickprobe; fi; }
for p in "${presets[@]}" "${extra[@]}" "${built_only[@]}"; do
    say "build: $p"
    cmake --preset "$p" >/dev/null
    # shellcheck disable=SC2046 # the target options, split on purpose
    cmake --build --preset "$p" -j "$jobs" $(only "$p")
done

# The native sources, through the dev build's compile commands; the Windows
# files are compiled with warnings as errors by the mingw build.
say "clang-tidy"
git ls-files -z -- 'src/*.cpp' 'cmd/*.cpp' | grep -z -v '/win/\|/win\.cpp$' |
    xargs -0 run-clang-tidy -quiet -p build/dev >"$root/build/clang-tidy.log" 2>&1 ||
    { grep -E 'error|warning:' "$root/build/clang-tidy.log"; exit 1; }

if $windows; then
    # One prefix for every Wine run, made once; making it takes seconds and
    # must not race between tests started side by side.
    export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineserver=$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")/wineserver
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        say "creating the Wine prefix in $WINEPREFIX"
        scripts/wine-run wineboot -i >/dev/null 2>&1 || true
        "$wineserver" -k || true
    fi
    # One server for the whole run. Started on demand, a server exits when
    # it has been idle a few seconds, and a program that connects as it goes
    # ends with status 1 and says nothing: a run of tickstat.exe lost
    # without a word, as one CI run saw. Its services come up here, with
    # streams of their own (see scripts/wine-run).
    "$wineserver" -p </dev/null >/dev/null 2>&1
    trap '"$wineserver" -k 2>/dev/null || true' EXIT
    scripts/wine-run cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi

# --- test --------------------------------------------------------------------
# Every configuration's suite at once: the real-program cases each last over
# 60 s, nearly all of it asleep, so the whole run waits about one of them.
logs=$root/build/test-logs
mkdir -p "$logs"
pids=()
for p in "${presets[@]}"; do
    ctest --preset "$p" >"$logs/$p.log" 2>&1 &
    pids+=($!)
done
status=0
for k in "${!presets[@]}"; do
    if ! wait "${pids[$k]}"; then
        status=1
    fi
done
for p in "${presets[@]}"; do
    say "tests: $p"
    cat "$logs/$p.log"
    skipped=$(grep -h -A1 ': Skipped$' "build/$p/Testing/Temporary/LastTest.log" 2>/dev/null | grep -v -e ': Skipped$' -e '^--$' | sort -u || true)
    [[ -z $skipped ]] || printf 'skipped, because:\n%s\n' "$skipped"
done
exit $status
