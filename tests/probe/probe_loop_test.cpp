// The probe's logic, the real cmd/tickprobe/main.cpp, against the scripted
// platform: the order of its calls and the exact bytes it writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.h"

namespace {

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
// Has no positive counterpart in 64 bits, so code that negates a reading before dividing it would
// overflow here.
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

class ProbeLoop : public testing::Test {
  protected:
    // The fake's log and script are shared by the whole process, so they are cleared before each
    // test.
    void SetUp() override { fake::reset(); }
};

TEST_F(ProbeLoop, SleepsThenReadsThenWritesOncePerPassForExactly101Passes)
{
    // A single reading serves all passes. Divided by 1,000,000 it gives 1765800000123, and the
    // remaining 456,789 ns are dropped.
    fake::script_clock({1'765'800'000'123'456'789});
    ASSERT_EQ(tickprobe_main(), 0);

    const auto& ev = fake::events();
    // Three calls for each of 101 passes and one closing sleep make 304. This is an ASSERT because
    // the indexing below relies on the size.
    ASSERT_EQ(ev.size(), 101U * 3 + 1);
    for (std::size_t pass = 0; pass < 101; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        const auto& sleep = ev[pass * 3];
        const auto& clock = ev[pass * 3 + 1];
        const auto& write = ev[pass * 3 + 2];
        EXPECT_EQ(sleep.what, fake::call::sleep);
        EXPECT_EQ(sleep.sleep_ns, 1'000'000);
        // Nothing between the sleep's return and the clock reading.
        EXPECT_EQ(clock.what, fake::call::clock);
        EXPECT_EQ(write.what, fake::call::write);
        EXPECT_EQ(write.bytes, "1765800000123\n");
    }
    // The closing wait, and nothing after it.
    EXPECT_EQ(ev.back().what, fake::call::sleep);
    EXPECT_EQ(ev.back().sleep_ns, 60'000'000'000);
}

// The readings must not be empty, since both the fake clock and the expected text take an index
// modulo their number.
struct output_case {
    const char* name;
    // Clock readings with the line each must print; handed out in turn and
    // repeated until the 101 passes are done.
    std::vector<std::pair<std::int64_t, std::string>> readings;
};

// GoogleTest finds this by argument lookup and shows the name in its messages instead of the
// struct's raw bytes.
void PrintTo(const output_case& c, std::ostream* os)
{
    *os << c.name;
}

class ProbeOutput : public testing::TestWithParam<output_case> {};

TEST_P(ProbeOutput, WritesExactlyOneLinePerReading)
{
    // This fixture does not derive from ProbeLoop, so the test clears the log itself; otherwise
    // writes from an earlier case would be counted too.
    fake::reset();
    std::vector<std::int64_t> clock;
    for (const auto& r : GetParam().readings) {
        clock.push_back(r.first);
    }
    fake::script_clock(clock);
    ASSERT_EQ(tickprobe_main(), 0);

    std::string expected;
    for (std::size_t pass = 0; pass < 101; ++pass) {
        // Follows the fake clock's own wrap, which matches only while each pass reads the clock
        // once. With 4 readings, pass 100 expects the first line again.
        expected += GetParam().readings[pass % GetParam().readings.size()].second;
    }
    std::string written;
    // Joins the writes in order, so this test judges the bytes alone; how they are split into
    // calls is checked in the test above.
    for (const auto& e : fake::events()) {
        if (e.what == fake::call::write) {
            written += e.bytes;
        }
    }
    EXPECT_EQ(written, expected);
}

// Division drops the fraction toward zero: -1,500,000 ns prints -1, and -999,999 ns prints 0 with
// no minus sign. Each case's name becomes part of its test's name, so it must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Readings, ProbeOutput,
    testing::Values(
        output_case{
            "BeforeTheEpochTruncatesTowardZero",
            {{-1'500'000, "-1\n"}, {-999'999, "0\n"}, {-1'000'000, "-1\n"}, {-2'999'999'999, "-2999\n"}}},
        output_case{"AroundZero",
                    {{0, "0\n"}, {1, "0\n"}, {999'999, "0\n"}, {1'000'000, "1\n"}, {1'999'999, "1\n"}}},
        // A 15.625 ms clock stepping under 1 ms sleeps: every repeat is printed.
        output_case{"CoarseClockRepeats",
                    {{1'765'800'000'000'000'000, "1765800000000\n"},
                     {1'765'800'000'000'000'000, "1765800000000\n"},
                     {1'765'800'000'000'000'000, "1765800000000\n"},
                     {1'765'800'000'015'625'000, "1765800000015\n"},
                     {1'765'800'000'015'625'000, "1765800000015\n"}}},
        output_case{"ClockSetBackIsPrintedAsRead",
                    {{1'765'800'000'005'000'000, "1765800000005\n"},
                     {1'765'799'999'000'000'000, "1765799999000\n"},
                     {1'765'799'999'001'100'000, "1765799999001\n"}}},
        output_case{"Int64Extremes",
                    {{int64_max, "9223372036854\n"},
                     {int64_min, "-9223372036854\n"},
                     {int64_min + 1, "-9223372036854\n"}}}),
    [](const testing::TestParamInfo<output_case>& p) { return std::string(p.param.name); });

}  // namespace
