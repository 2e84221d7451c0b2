// The probe's platform facilities on POSIX systems (Linux first of all).

#include <sys/prctl.h>

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform.h"
#include "timeconv.h"

namespace tickprobe {

void sleep_ns(std::int64_t ns) noexcept
{
    // Linux pads every timer wake-up of an ordinary thread by up to 50 us of
    // "slack" so that wake-ups can be batched. The probe exists to show the
    // host's sleep, not that padding, so it asks for the minimum (1 ns) once.
    // A plain flag, not a guarded static: the probe is single-threaded, and
    // the guard would be all it needs libstdc++'s shared library for.
    static bool slack_set = false;
    if (!slack_set) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        slack_set = true;
    }

    if (ns <= 0) {
        return;
    }
    timespec req{};
    req.tv_sec = static_cast<time_t>(ns / ns_per_s);
    req.tv_nsec = static_cast<long>(ns % ns_per_s);
    // The monotonic clock, so that setting the system time cannot stretch or
    // shorten a sleep. A signal whose handler returns (a stop and continue,
    // for one) leaves the rest of the request to sleep on.
    timespec rem{};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem) == EINTR) {
        req = rem;
    }
}

std::int64_t now_ns() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ns_from_timespec(static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec));
}

void write_out(std::string_view bytes) noexcept
{
    // With SIGPIPE at its default, a pipe reader that goes away would kill
    // the probe mid-run; ignored, the write just fails with EPIPE and the run
    // completes. Set before the first write, which is the first time it matters.
    static bool sigpipe_ignored = false;
    if (!sigpipe_ignored) {
        std::signal(SIGPIPE, SIG_IGN);
        sigpipe_ignored = true;
    }

    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    static_cast<void>(written);
}

}  // namespace tickprobe
