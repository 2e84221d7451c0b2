// The probe's platform facilities on POSIX systems: Linux, macOS and the
// BSDs. What differs between them is settled here, at the top, from what the
// build found the system to have (see CMakeLists.txt); the functions below
// read the same on every one of them.

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <ctime>
#if TICKPROBE_HAVE_PR_SET_TIMERSLACK
#include <sys/prctl.h>
#endif

#include "probe/platform.h"
#include "probe/timeconv.h"

namespace {

// Linux's clock_nanosleep sleeps on the monotonic clock, so that setting the
// system time cannot stretch or shorten a sleep. Where it is missing (macOS),
// nanosleep is the relative sleep, which the system times on its own
// monotonic clock too. Either returns what is left after an interruption.
#if TICKPROBE_HAVE_CLOCK_NANOSLEEP
int relative_sleep(const timespec& req, timespec& rem)
{
    return clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem);
}
#else
int relative_sleep(const timespec& req, timespec& rem)
{
    return nanosleep(&req, &rem) == 0 ? 0 : errno;
}
#endif

// Linux pads every timer wake-up of an ordinary thread by up to 50 us of
// "slack" so that wake-ups can be batched. The probe exists to show the
// host's sleep, not that padding, so it asks for the minimum (1 ns) where
// the system has the knob; elsewhere there is none to turn.
#if TICKPROBE_HAVE_PR_SET_TIMERSLACK
void lower_timer_slack()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
#else
void lower_timer_slack() {}
#endif

}  // namespace

namespace tickprobe {

void sleep_ns(std::int64_t ns) noexcept
{
    // A plain flag, not a guarded static: the probe is single-threaded, and
    // the guard would be all it needs libstdc++'s shared library for.
    static bool slack_set = false;
    if (!slack_set) {
        lower_timer_slack();
        slack_set = true;
    }

    if (ns <= 0) {
        return;
    }
    timespec req{};
    req.tv_sec = static_cast<time_t>(ns / ns_per_s);
    req.tv_nsec = static_cast<long>(ns % ns_per_s);
    // A signal whose handler returns (a stop and continue, for one) leaves
    // the rest of the request to sleep on.
    timespec rem{};
    while (relative_sleep(req, rem) == EINTR) {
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
    // the probe mid-run, and with SIGXFSZ a file-size limit would; ignored,
    // the write just fails (EPIPE, EFBIG) like any other and the run
    // completes. Set before the first write, which is the first time it
    // matters.
    static bool signals_ignored = false;
    if (!signals_ignored) {
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
        signals_ignored = true;
    }

    // One write in the common case. What follows only keeps a healthy but
    // momentarily busy reader from losing lines: a non-blocking output that
    // is full says "come back when there is room", not "failed", and a short
    // write leaves the rest of the line to go. Every real failure ends the
    // line at once, unreported.
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&out, 1, -1) < 0 && errno != EINTR) {
                return;
            }
        } else {
            return;
        }
    }
}

}  // namespace tickprobe
