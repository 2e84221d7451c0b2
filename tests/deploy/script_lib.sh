# What the shell tests share: sourced, not run.
# Says why and fails the test.
fail() {
    echo "FAIL: $*"
    exit 1
}
# Each tool must be on PATH or at its path; a missing one skips the test
# (exit 77), or fails it under CI=true.
need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "$tool" ]; then
            echo "no $tool here"
            [ "${CI:-}" = true ] && exit 1
            exit 77
        fi
    done
}
# A loopback port nothing listens on now.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
