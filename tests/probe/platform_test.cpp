// The platform layer's contract, run against the real implementation of the
// platform being built (natively, or under Wine for Windows).

#include "probe/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using std::chrono::steady_clock;

TEST(PlatformSleep, LastsAtLeastTheRequest)
{
    for (const std::int64_t ns : {1, 999, 1'000'000, 1'000'001, 2'500'000, 20'000'000}) {
        const auto start = steady_clock::now();
        tickprobe::sleep_ns(ns);
        const auto slept = steady_clock::now() - start;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(slept).count(), ns);
    }
}

TEST(PlatformSleep, ReturnsForNonPositiveRequests)
{
    // Only that it returns, where a negative time could be taken as a huge
    // one: a hang is the test's timeout's to catch, and how long a request
    // of nothing takes is the benchmarks' to say.
    tickprobe::sleep_ns(0);
    tickprobe::sleep_ns(-1);
    tickprobe::sleep_ns(INT64_MIN);
}

TEST(PlatformClock, IsTheWallClockInNanosecondsSinceTheEpoch)
{
    // Bracketed by the standard library's wall clock, not time(): glibc
    // may serve time() from the coarse clock, which trails the wall clock
    // by up to a tick, so that across a second's boundary it still says
    // the second before (seen on arm64).
    const auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = seconds();
    const std::int64_t now = tickprobe::now_ns();
    const std::int64_t after = seconds();
    EXPECT_GE(now / 1'000'000'000, before);
    EXPECT_LE(now / 1'000'000'000, after);
}

TEST(PlatformClock, ResolvesBelowAMillisecond)
{
    // The probe reports whole milliseconds; a clock that moves in coarser
    // steps would hide what the sleeps do. Look for a sub-millisecond step.
    std::int64_t finest = INT64_MAX;
    std::int64_t last = tickprobe::now_ns();
    const auto stop = steady_clock::now() + std::chrono::milliseconds(200);
    while (steady_clock::now() < stop) {
        const std::int64_t t = tickprobe::now_ns();
        if (t > last && t - last < finest) {
            finest = t - last;
        }
        last = t;
    }
    EXPECT_LT(finest, 1'000'000);
}

}  // namespace
