// What the POSIX platform layer does beyond the shared contract.

#if TICKPROBE_HAVE_PR_SET_TIMERSLACK
#include <sys/prctl.h>
#endif
#include <sys/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "probe/platform.h"

namespace {

// Does nothing, but has to be installed: SIGALRM's default action would end the test, and an
// ignored signal would not interrupt the sleep.
extern "C" void on_alarm(int) {}

TEST(PosixSleep, ResumesAfterAnInterruptingSignal)
{
    struct sigaction sa {};
    sa.sa_handler = on_alarm;  // no SA_RESTART: the sleep sees EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    itimerval tick{};
    tick.it_value.tv_usec = 20'000;
    // About seven alarms fall within 150 ms. A sleep that gave up at the first would last only 20
    // ms.
    tick.it_interval.tv_usec = 20'000;  // several interruptions in one sleep
    ASSERT_EQ(setitimer(ITIMER_REAL, &tick, nullptr), 0);

    const auto start = std::chrono::steady_clock::now();
    tickprobe::sleep_ns(150'000'000);
    const auto slept = std::chrono::steady_clock::now() - start;

    // The timer stops before the old handler returns, so no late alarm meets the default action.
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(slept, std::chrono::milliseconds(150));
}

TEST(PosixSleep, RunsWithMinimalTimerSlack)
{
#if TICKPROBE_HAVE_PR_SET_TIMERSLACK
    // Sleeps first, so that the slack read back, in nanoseconds, is what the layer leaves on this
    // thread.
    tickprobe::sleep_ns(1);
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
#else
    GTEST_SKIP() << "this build's system has no timer slack to lower";
#endif
}

TEST(PosixWrite, IgnoresSigpipeSoThatAVanishedReaderCannotKillTheRun)
{
    tickprobe::write_out({});
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
