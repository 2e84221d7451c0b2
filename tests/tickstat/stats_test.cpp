// A run's figures, computed by hand and checked whole, at the edges of
// 64-bit timestamps too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/stats.h"
#include "tickstat/report/format.h"

namespace {

using test_runs::samples_of;
using tickstat::wide;
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

struct figures {
    const char* what;
    std::vector<std::int64_t> samples;
    wide span, min;
    const char* median;  // as shown: exact, with ".5" when halfway
    const char* mean;    // to 3 decimals, rounded half away from zero
    wide p90, p99, max;
    std::size_t zero, negative;
    wide back;
    std::optional<wide> step;
    std::vector<tickstat::histogram_row> histogram;
};

constexpr wide u64_max = (static_cast<wide>(1) << 64) - 1;

TEST(Summarize, MatchesFiguresComputedByHand)
{
    const figures cases[] = {
        {"a typical run",
         {1000, 1001, 1002, 1004, 1005},
         5,
         1,
         "1",
         "1.250",
         2,
         2,
         2,
         0,
         0,
         0,
         1,
         {{1, 1, 3}, {2, 2, 1}}},
        // A 15.625 ms clock under 1 ms sleeps: repeats, then a jump of 15 or 16.
        {"coarse 15.625 ms clock",
         {1000, 1000, 1000, 1015, 1015, 1031, 1031, 1046},
         46,
         0,
         "0",
         "6.571",
         16,
         16,
         16,
         4,
         0,
         0,
         15,
         {{0, 0, 4}, {15, 15, 2}, {16, 16, 1}}},
        {"clock set back",
         {5000, 5001, 4002, 4003, 4005},
         -995,
         -999,
         "1",
         "-248.750",
         2,
         2,
         2,
         0,
         1,
         999,
         1,
         {{-999, -999, 1}, {1, 1, 2}, {2, 2, 1}}},
        {"negative timestamps", {-3, -2, -1, 0, 1}, 4, 1, "1", "1.000", 1, 1, 1, 0, 0, 0, 1, {{1, 1, 4}}},
        {"no positive gap",
         {7, 7, 6},
         -1,
         -1,
         "-0.5",
         "-0.500",
         0,
         0,
         0,
         1,
         1,
         1,
         std::nullopt,
         {{-1, -1, 1}, {0, 0, 1}}},
        {"int64 extremes",
         {int64_min, int64_max, int64_min},
         0,
         -u64_max,
         "0",
         "0.000",
         u64_max,
         u64_max,
         u64_max,
         0,
         1,
         u64_max,
         u64_max,
         {{-u64_max, -u64_max, 1}, {u64_max, u64_max, 1}}},
        // One gap as wide as 64 bits allow: exact, never rounded past the max.
        {"the whole int64 range upwards",
         {int64_min, int64_max},
         u64_max,
         u64_max,
         "18446744073709551615",
         "18446744073709551615.000",
         u64_max,
         u64_max,
         u64_max,
         0,
         0,
         0,
         u64_max,
         {{u64_max, u64_max, 1}}},
        {"the whole int64 range downwards",
         {int64_max, int64_min},
         -u64_max,
         -u64_max,
         "-18446744073709551615",
         "-18446744073709551615.000",
         -u64_max,
         -u64_max,
         -u64_max,
         0,
         1,
         u64_max,
         std::nullopt,
         {{-u64_max, -u64_max, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tickstat::summary s = tickstat::summarize(c.samples);
        EXPECT_EQ(s.samples, c.samples.size());
        EXPECT_EQ(tickstat::to_string(s.span), tickstat::to_string(c.span));
        EXPECT_EQ(tickstat::to_string(s.min), tickstat::to_string(c.min));
        EXPECT_EQ(tickstat::median_text(s), c.median);
        EXPECT_EQ(tickstat::mean_text(s, 3), c.mean);
        EXPECT_EQ(tickstat::to_string(s.p90), tickstat::to_string(c.p90));
        EXPECT_EQ(tickstat::to_string(s.p99), tickstat::to_string(c.p99));
        EXPECT_EQ(tickstat::to_string(s.max), tickstat::to_string(c.max));
        EXPECT_EQ(s.zero_gaps, c.zero);
        EXPECT_EQ(s.negative_gaps, c.negative);
        EXPECT_EQ(tickstat::to_string(s.largest_backward_step), tickstat::to_string(c.back));
        EXPECT_EQ(s.clock_step.has_value(), c.step.has_value());
        if (s.clock_step && c.step) {
            EXPECT_EQ(tickstat::to_string(*s.clock_step), tickstat::to_string(*c.step));
        }
        ASSERT_EQ(s.histogram.size(), c.histogram.size());
        for (std::size_t k = 0; k < c.histogram.size(); ++k) {
            EXPECT_TRUE(s.histogram[k].from == c.histogram[k].from &&
                        s.histogram[k].to == c.histogram[k].to &&
                        s.histogram[k].count == c.histogram[k].count)
                << "row " << k;
        }
    }
}

TEST(Summarize, MeanIsRoundedFromTheExactQuotient)
{
    struct mean_case {
        wide span;
        std::size_t gaps;
        const char* three;   // as the table shows it
        const char* number;  // as JSON and CSV carry it
    };
    const mean_case cases[] = {
        {1, 16, "0.063", "0.0625"},
        {-1, 16, "-0.063", "-0.0625"},
        {-1, 3000, "0.000", "-0.000333333333"},
        {46, 7, "6.571", "6.571428571429"},
        {4, 4, "1.000", "1"},
        {0, 5, "0.000", "0"},
        {1, 2000, "0.001", "0.0005"},
        {-1, 2000, "-0.001", "-0.0005"},
    };
    for (const auto& c : cases) {
        tickstat::summary s;
        s.span = c.span;
        s.gap_count = c.gaps;
        EXPECT_EQ(tickstat::mean_text(s, 3), c.three) << tickstat::to_string(c.span) << "/" << c.gaps;
        EXPECT_EQ(tickstat::mean_number(s), c.number) << tickstat::to_string(c.span) << "/" << c.gaps;
    }
}

TEST(Summarize, BucketsTheHistogramWhenGapsAreManyDistinctValues)
{
    // Gaps 1, 2, ..., 30: thirty distinct values, more than a row each.
    std::vector<std::int64_t> samples{0};
    for (int g = 1; g <= 30; ++g) {
        samples.push_back(samples.back() + g);
    }
    const tickstat::summary s = tickstat::summarize(samples);
    EXPECT_TRUE(s.bucketed);
    ASSERT_EQ(s.histogram.size(), 15U);  // width ceil(30 / 20) = 2
    for (std::size_t k = 0; k < 15; ++k) {
        EXPECT_TRUE(s.histogram[k].from == static_cast<wide>(2 * k + 1) &&
                    s.histogram[k].to == static_cast<wide>(2 * k + 2) && s.histogram[k].count == 2)
            << "bucket " << k;
    }
    // 21 distinct gaps: the last bucket ends at the largest gap, not past it.
    samples.resize(22);
    const tickstat::summary t = tickstat::summarize(samples);
    ASSERT_EQ(t.histogram.size(), 11U);
    EXPECT_TRUE(t.histogram.back().from == 21 && t.histogram.back().to == 21 &&
                t.histogram.back().count == 1);
}

// A host's runs as one: never a gap from one run's end to the next one's
// start, which would be an hour-long hold-up that never happened.
TEST(Summarize, AHostsRunsPoolTheirGapsAndNeverJoinTwoRuns)
{
    const tickstat::summary early = tickstat::summarize({1000, 1001, 1002, 1032});
    const tickstat::summary late = tickstat::summarize({3'601'000, 3'601'002, 3'601'003});
    const tickstat::input host = tickstat::judged("db-1", {late, early});
    const tickstat::summary& s = host.stats;
    EXPECT_EQ(s.samples, 7U);
    EXPECT_EQ(s.gap_count, 5U);
    EXPECT_EQ(s.first, 1000);
    EXPECT_TRUE(s.span == 35 && s.min == 1 && s.max == 30 && s.median_x2 == 2);
    EXPECT_EQ(s.long_gaps, 1U);
    EXPECT_EQ(tickstat::mean_text(s, 3), "7.000");
    ASSERT_EQ(host.run_count(), 2U);
    // Each run's own figures stay, in the order given, for tests between
    // runs: the typical sleeps, and how often each was held up.
    EXPECT_TRUE(host.runs[0].gaps == 2 && host.runs[0].long_gaps == 0 && host.runs[0].short_span == 3);
    EXPECT_TRUE(host.runs[1].gaps == 3 && host.runs[1].long_gaps == 1 && host.runs[1].short_span == 2);
    EXPECT_EQ(host.verdict, tickstat::verdict::long_gap);
}

TEST(ToString, PrintsEvery128BitValueItMeetsExactly)
{
    EXPECT_EQ(tickstat::to_string(0), "0");
    EXPECT_EQ(tickstat::to_string(-7), "-7");
    EXPECT_EQ(tickstat::to_string(u64_max), "18446744073709551615");
    EXPECT_EQ(tickstat::to_string(-u64_max), "-18446744073709551615");
    EXPECT_EQ(tickstat::to_string(static_cast<wide>(int64_min)), "-9223372036854775808");
}

// A fleet's picture places each gap in the row its value falls in, even for
// a run whose histogram is kept in buckets.
TEST(Summarize, CountsEveryGapInItsScaleRowWhateverTheBuckets)
{
    std::vector<std::int64_t> gaps{-1};
    for (std::int64_t g = 1; g <= 99; ++g) {
        gaps.push_back(1 + g % 26);
    }
    std::vector<std::int64_t> samples{1797349980000};
    for (const std::int64_t g : gaps) {
        samples.push_back(samples.back() + g);
    }
    const tickstat::summary s = tickstat::summarize(samples);
    ASSERT_TRUE(s.bucketed);
    // Rows: < 0, 0, 1, 2, 3-4, 5-8, 9-16, 17-32.
    std::vector<std::size_t> expected(8, 0);
    for (const std::int64_t g : gaps) {
        ++expected[tickstat::scale_row(g)];
    }
    EXPECT_EQ(expected[0], 1U);
    EXPECT_EQ(s.scale_rows, expected);
    EXPECT_EQ(tickstat::scale_row(16), 6U);
    EXPECT_EQ(tickstat::scale_row(17), 7U);
}

// Hosts whose names differ only in the middle, at every terminal width down

}  // namespace
