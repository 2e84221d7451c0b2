#!/usr/bin/env bash
# Builds and runs the benchmark (bench/tickbench.cpp): tickprobe's span of
# 100 passes beside a naive loop and the finest relative sleep this host
# gives, and the CPU time and memory of one full run; then what tickstat
# costs on endless, huge and largest inputs, and on a month of hourly runs
# of 1,000 hosts. Takes a few minutes.
# Arguments go to tickbench, e.g. --rounds 15. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
cmake --preset static >/dev/null
cmake --build --preset static -j "$(nproc)" >/dev/null
# The .exe under Wine, and the arm64 build under QEMU, where they can be
# built and run.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    { command -v wine64 >/dev/null || [[ -x /usr/lib/wine/wine64 ]]; }; then
    cmake --preset mingw >/dev/null
    cmake --build --preset mingw --target tickprobe >/dev/null
fi
if command -v aarch64-linux-gnu-g++ >/dev/null && [[ -x /usr/bin/qemu-aarch64-static ]]; then
    for p in arm64 static-arm64; do
        cmake --preset "$p" >/dev/null
        cmake --build --preset "$p" --target tickprobe >/dev/null
    done
fi
build/bench/bench/tickbench "$@"
echo
build/bench/bench/statbench
build/bench/bench/statbench --history
# The HTML page in headless Chromium, where it and Selenium are installed.
if command -v chromium >/dev/null && command -v chromedriver >/dev/null; then
    echo
    python3 bench/pagebench.py build/bench/tickstat
fi
