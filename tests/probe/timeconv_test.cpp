// The portable arithmetic: clock representations to nanoseconds, rounding of
// sleep requests, and the output line.

#include "probe/timeconv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using tickprobe::int64_max;
using tickprobe::int64_min;

// A time before the epoch keeps nsec in 0 to 999'999'999 and counts it forward from a more
// negative sec, so -1 s with 998'500'000 ns is -1'500'000 ns.
struct timespec_case {
    std::int64_t sec;
    std::int64_t nsec;
    std::int64_t ns;
};

TEST(NsFromTimespec, IsExactInRangeAndSaturatesOutside)
{
    // The rows at the bottom are in range only as a sum: -9'223'372'037 s alone, times
    // 1'000'000'000, is already below INT64_MIN, so a conversion that multiplies first and adds
    // nsec after would overflow or clamp too early.
    const timespec_case cases[] = {
        {0, 0, 0},
        {0, 999'999'999, 999'999'999},
        {1, 0, 1'000'000'000},
        {1'765'800'000, 123'456'789, 1'765'800'000'123'456'789},
        // 1.5 ms before the epoch.
        {-1, 998'500'000, -1'500'000},
        {-1, 0, -1'000'000'000},
        {-2, 1, -1'999'999'999},
        // The top of the range and just past it.
        {9'223'372'036, 854'775'807, int64_max},
        {9'223'372'036, 854'775'808, int64_max},
        {9'223'372'037, 0, int64_max},
        {int64_max, 999'999'999, int64_max},
        // The bottom: -9223372037 s + 0.145224192 s is exactly INT64_MIN.
        {-9'223'372'037, 145'224'192, int64_min},
        {-9'223'372'037, 145'224'193, int64_min + 1},
        {-9'223'372'037, 999'999'999, -9'223'372'036'000'000'001},
        {-9'223'372'037, 145'224'191, int64_min},
        {-9'223'372'037, 0, int64_min},
        {int64_min, 0, int64_min},
    };
    for (const auto& c : cases) {
        // Every row fails on this same source line, so the message carries the inputs; EXPECT,
        // unlike ASSERT, lets the remaining rows run.
        EXPECT_EQ(tickprobe::ns_from_timespec(c.sec, c.nsec), c.ns) << c.sec << " s " << c.nsec << " ns";
    }
}

struct filetime_case {
    const char* what;
    std::uint64_t ticks;
    std::int64_t ns;
};

TEST(NsFromFiletime, CountsFromTheUnixEpochAndSaturatesOutside)
{
    // A tick is 100 ns, and INT64_MAX / 100 is 92'233'720'368'547'758 with 7 left over. The last
    // tick in range therefore lands 7 ns short of int64_max, and one more must saturate.
    // UINT64_MAX less the epoch doesn't fit in a signed 64-bit integer, so range has to be checked
    // before any signed conversion.
    constexpr std::uint64_t epoch = tickprobe::filetime_unix_epoch;
    const filetime_case cases[] = {
        {"the Unix epoch", epoch, 0},
        {"one tick after", epoch + 1, 100},
        {"1.5 ms before", epoch - 15'000, -1'500'000},
        {"2025-12-15 12:00:00 UTC", 134'102'736'000'000'000, 1'765'800'000'000'000'000},
        {"last tick in range", epoch + 92'233'720'368'547'758, 9'223'372'036'854'775'800},
        {"first tick past the top", epoch + 92'233'720'368'547'759, int64_max},
        {"largest FILETIME", UINT64_MAX, int64_max},
        {"first tick in range", epoch - 92'233'720'368'547'758, -9'223'372'036'854'775'800},
        {"last tick below the bottom", epoch - 92'233'720'368'547'759, int64_min},
        {"1601-01-01", 0, int64_min},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickprobe::ns_from_filetime(c.ticks), c.ns) << c.what;
    }
}

TEST(CeilUnits, RoundsUpSoThatASleepIsNeverShort)
{
    // Any remainder adds a whole unit: 1'000'001 ns is 10'000.01 units of 100, hence 10'001.
    // Rounding up by adding unit - 1 before dividing would overflow on the int64_max row. Zero and
    // negative requests give 0, never a negative count.
    struct {
        std::int64_t ns, unit, expected;
    } const cases[] = {
        {1'000'000, 100, 10'000},
        {1'000'001, 100, 10'001},
        {1, 100, 1},
        {99, 100, 1},
        {100, 100, 1},
        {1'000'000, 1'000'000, 1},
        {1'000'001, 1'000'000, 2},
        {60'000'000'000, 1'000'000, 60'000},
        {int64_max, 100, 92'233'720'368'547'759},
        {0, 100, 0},
        {-5, 100, 0},
        {int64_min, 1'000'000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickprobe::ceil_units(c.ns, c.unit), c.expected) << c.ns << " ns in units of " << c.unit;
    }
}

TEST(Line, IsOptionalMinusDigitsAndOneLineFeed)
{
    // Zero still needs its one digit, and int64_min has a magnitude one above int64_max, so
    // negating it as a signed value before taking digits would overflow.
    struct {
        std::int64_t value;
        const char* text;
    } const cases[] = {
        {0, "0\n"},
        {7, "7\n"},
        {-1, "-1\n"},
        {10, "10\n"},
        {1'765'800'000'123, "1765800000123\n"},
        {-1'765'800'000'123, "-1765800000123\n"},
        {int64_max, "9223372036854775807\n"},
        {int64_min, "-9223372036854775808\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickprobe::line(c.value).bytes(), c.text);
    }
}

}  // namespace
