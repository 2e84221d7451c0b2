// tickstat's reading and arithmetic, with figures computed by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/read.h"
#include "tickstat/core/stats.h"
#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"
#include "tickstat/report/report.h"

namespace {

using tickstat::wide;
// Two samples at these limits lie 2^64 - 1 apart, more than an int64_t can hold. That is why spans
// and gaps are `wide` in the expected figures below, while samples stay int64_t.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

using namespace std::string_literals;

struct good_input {
    const char* what;
    // A std::string rather than a const char*, because the UTF-16 cases contain NUL bytes. Their
    // literals carry the s suffix for the same reason: built from a plain literal, the string
    // would stop at its first NUL.
    std::string bytes;
    std::vector<std::int64_t> values;
};

TEST(ParseSamples, ReadsEveryEncodingAndLineEndPeopleHave)
{
    // Some literals are split where they look as if they could be joined. A \x escape takes in as
    // many hex digits as follow it, so "\xBF1" would be one escape, not a byte and a digit. An
    // octal escape does likewise: "\0" directly before "2" would become \02. Keep the splits when
    // editing a case.
    const good_input cases[] = {
        {"LF", "1797349980250\n1797349980251\n", {1797349980250, 1797349980251}},
        {"CR LF", "1\r\n2\r\n", {1, 2}},
        {"no final line feed", "1\n2", {1, 2}},
        {"negative and zero", "-5\n0\n-0\n", {-5, 0, 0}},
        {"int64 limits", "9223372036854775807\n-9223372036854775808\n", {int64_max, int64_min}},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "1\n2\n",
         {1, 2}},
        // What Windows PowerShell 5 writes for `tickprobe > out.txt`.
        {"UTF-16LE with BOM and CR LF",
         "\xFF\xFE"
         "1\0\r\0\n\0-\0"
         "2\0\r\0\n\0"s,
         {1, -2}},
        {"UTF-16LE without a final line end",
         "\xFF\xFE"
         "7\0\n\0"
         "8\0"s,
         {7, 8}},
    };
    for (const auto& c : cases) {
        const tickstat::samples s = tickstat::parse_samples(c.bytes);
        // The message after << is evaluated only when the expectation fails, that is when there is
        // an error, so reading s.error-> here is valid although a passing case has none.
        EXPECT_FALSE(s.error) << c.what << ": " << s.error->message;
        EXPECT_EQ(s.values, c.values) << c.what;
    }
}

struct bad_input {
    const char* what;
    std::string bytes;
    // Counted from 1. It is 0 where the complaint is about the input as a whole: nothing in it,
    // too few samples, or an encoding that is not supported.
    std::size_t line;
    std::string message;
};

TEST(ParseSamples, RejectsAnythingElseNamingTheLineAndText)
{
    // The message quotes only the first 40 bytes of this line followed by "...", so one huge line
    // cannot flood the terminal.
    const std::string long_line(100, 'a');
    const bad_input cases[] = {
        {"empty", "", 0, "empty input: no samples"},
        {"only a BOM", "\xEF\xBB\xBF", 0, "empty input: no samples"},
        {"one sample", "5\n", 0, "only 1 sample: at least 2 are needed for a gap"},
        {"a word", "1\nabc\n", 2, "not a timestamp (an optional minus and decimal digits): \"abc\""},
        {"an empty line", "1\n\n2\n", 2, "not a timestamp (an optional minus and decimal digits): \"\""},
        {"a trailing blank line", "1\n2\n\n", 3,
         "not a timestamp (an optional minus and decimal digits): \"\""},
        {"a leading space", "1\n 2\n", 2, "not a timestamp (an optional minus and decimal digits): \" 2\""},
        {"a plus sign", "+1\n2\n", 1, "not a timestamp (an optional minus and decimal digits): \"+1\""},
        {"a lone minus", "-\n2\n", 1, "not a timestamp (an optional minus and decimal digits): \"-\""},
        {"a fraction", "1.5\n2\n", 1, "not a timestamp (an optional minus and decimal digits): \"1.5\""},
        {"above int64", "1\n9223372036854775808\n", 2,
         "number outside the signed 64-bit range: \"9223372036854775808\""},
        {"below int64", "-9223372036854775809\n1\n", 1,
         "number outside the signed 64-bit range: \"-9223372036854775809\""},
        {"control bytes are escaped", "1\r\r\n2\n", 1,
         "not a timestamp (an optional minus and decimal digits): \"1\\x0d\""},
        {"escape sequences are escaped", "1\n\x1b[2J\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"\\x1b[2J\""},
        {"invalid UTF-8 is escaped", "1\n\xC3\x28\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"\\xc3(\""},
        {"valid UTF-8 is kept", "1\n\xC3\xA9t\xC3\xA9\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"\xC3\xA9t\xC3\xA9\""},
        {"a long line is shortened", "1\n" + long_line + "\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"" + std::string(40, 'a') + "...\""},
        {"UTF-16LE without BOM",
         "1\0\n\0"s
         "2\0\n\0"s,
         1, "not a timestamp (an optional minus and decimal digits): \"1\\x00\""},
        {"UTF-16BE",
         "\xFE\xFF\0"
         "1\0\n"s,
         0, "UTF-16 big-endian input is not supported; use UTF-8 or UTF-16LE"},
        {"UTF-16LE lone surrogate",
         "\xFF\xFE"
         "1\0\n\0\x00\xD8\n\0"s,
         2, "not a timestamp (an optional minus and decimal digits): \"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        const tickstat::samples s = tickstat::parse_samples(c.bytes);
        // ASSERT rather than EXPECT, since the next two lines read through s.error. It leaves the
        // whole test, so the cases after a failing one do not run.
        ASSERT_TRUE(s.error) << c.what;
        EXPECT_EQ(s.error->line, c.line) << c.what;
        EXPECT_EQ(s.error->message, c.message) << c.what;
    }
}

struct cut_case {
    const char* what;
    std::string bytes;
    std::vector<std::int64_t> values;
    // When it is not 0, `values` holds the samples without that line, and the input still counts
    // as read.
    std::size_t cut_line;  // 0: none was cut
};

// The probe ends every line with a line feed; a write cut short by a full
// disk or a file-size limit leaves the start of a line without one.
TEST(ParseSamples, ACutLastLineIsNamedAndLeftOutNeverTakenForASample)
{
    // What gives a cut line away is its length. "17" after a 13-digit timestamp is shorter than
    // the line before and is dropped. "3" after "2" is as long, and "10" after "9" is longer, so
    // both are kept. A lone "5" has no earlier line to be measured against. A carriage return does
    // not make the line whole: "10\r" after "101" is still cut.
    const cut_case cases[] = {
        {"the start of a timestamp", "1797349980000\n1797349980001\n17", {1797349980000, 1797349980001}, 3},
        {"only its minus", "-5\n-6\n-", {-5, -6}, 3},
        {"CR LF, cut after the digits", "100\r\n101\r\n10\r", {100, 101}, 3},
        {"UTF-16LE",
         "\xFF\xFE"
         "1\0"
         "0\0\n\0"
         "1\0"
         "1\0\n\0"
         "1\0"s,
         {10, 11},
         3},
        {"as long as the line before: a hand-made file", "1\n2\n3", {1, 2, 3}, 0},
        {"longer than the line before", "9\n10", {9, 10}, 0},
        {"a single line has nothing to compare with", "5", {5}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tickstat::samples s = tickstat::parse_samples(c.bytes);
        // The case with a single value is left out of this check, because one sample is too few
        // for a gap and is reported as an error. Its values are still compared below.
        if (c.values.size() >= 2) {
            EXPECT_FALSE(s.error) << s.error->message;
        }
        EXPECT_EQ(s.values, c.values);
        EXPECT_EQ(s.cut_line.has_value(), c.cut_line != 0);
        if (s.cut_line) {
            EXPECT_EQ(s.cut_line->line, c.cut_line);
            // rfind with a start of 0 can only match at offset 0, so this asks whether the message
            // begins with that text. The quoted remainder differs from case to case and is not
            // checked here.
            EXPECT_EQ(s.cut_line->message.rfind("a cut line, left out: \"", 0), 0U) << s.cut_line->message;
        }
    }
    // With one whole sample before the cut, there is no gap to summarise.
    const tickstat::samples one = tickstat::parse_samples("1797349980000\n17");
    // The samples are counted after the cut. The text has two lines, but "17" is left out and one
    // sample remains, so the error is the same as for an input of one line.
    ASSERT_TRUE(one.error);
    EXPECT_EQ(one.error->message, "only 1 sample: at least 2 are needed for a gap");
}

// The expected summary of one run. Gaps are the differences between neighbouring samples, so there
// is one fewer than there are samples. Percentiles are gaps that occurred, not interpolated
// values: the four gaps 1, 1, 2, 1 have a p90 of 2, the largest of them.
struct figures {
    const char* what;
    std::vector<std::int64_t> samples;
    // The span is the last sample minus the first, so it equals the sum of the gaps and is
    // negative when the clock ended earlier than it began. 5000 to 4005 gives -995.
    wide span, min;
    const char* median;  // as shown: exact, with ".5" when halfway
    const char* mean;    // to 3 decimals, rounded half away from zero
    wide p90, p99, max;
    std::size_t zero, negative;
    // The size of the largest step backwards, as a positive number: a gap of -999 gives 999. It is
    // 0 when no gap is negative.
    wide back;
    // The smallest gap above zero, as the clock's apparent step. It is empty when no gap is
    // positive, as for 7, 7, 6, where there is nothing to derive a step from.
    std::optional<wide> step;
    std::vector<tickstat::histogram_row> histogram;
};

// The distance from int64_min to int64_max. The 1 is widened before the shift, because shifting a
// 64-bit value by 64 is undefined. Since `wide` is signed, -u64_max below is a true negative
// number and not a wrapped one.
constexpr wide u64_max = (static_cast<wide>(1) << 64) - 1;

TEST(Summarize, MatchesFiguresComputedByHand)
{
    // The coarse clock case, traced: the gaps are 0, 0, 15, 0, 16, 0, 15, which add up to 46.
    // Sorted, they are four zeros, then 15, 15, 16, so the middle one of the seven is 0. The mean
    // is 46 / 7 = 6.571. With an even number of gaps the median may fall halfway: -1 and 0 give
    // -0.5.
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
        // The wide figures are compared as decimal text, so that a failure prints both numbers in
        // readable form.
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
        // Presence is compared first and the values only when both are there, so a step missing on
        // one side fails the test without an empty optional being read.
        EXPECT_EQ(s.clock_step.has_value(), c.step.has_value());
        if (s.clock_step && c.step) {
            EXPECT_EQ(tickstat::to_string(*s.clock_step), tickstat::to_string(*c.step));
        }
        // The loop below indexes both histograms by the expected size, so a difference in length
        // has to end the test here.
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
    // The table form has three decimals, rounded half away from zero: 1/16 = 0.0625 becomes 0.063
    // and -1/16 becomes -0.063. A mean that rounds to zero loses its minus, so -1/3000 shows as
    // 0.000. The number form has up to 12 decimals with trailing zeros dropped: 4/4 is "1", and
    // 46/7 ends in ...429 because the digits after the twelfth round it up.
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
        // Only the two fields the mean is made of are set. Giving them directly reaches quotients
        // such as -1/3000 without building a run of thousands of samples.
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
    // The samples become 0, 1, 3, 6 and so on, each gap one larger than the last. Cutting the run
    // short later therefore removes exactly the largest gaps.
    for (int g = 1; g <= 30; ++g) {
        samples.push_back(samples.back() + g);
    }
    const tickstat::summary s = tickstat::summarize(samples);
    EXPECT_TRUE(s.bucketed);
    ASSERT_EQ(s.histogram.size(), 15U);  // width ceil(30 / 20) = 2
    for (std::size_t k = 0; k < 15; ++k) {
        // With a width of 2 the buckets are 1-2, 3-4, up to 29-30. Both ends are inclusive, and
        // each bucket holds two gaps because each value from 1 to 30 occurs once.
        EXPECT_TRUE(s.histogram[k].from == static_cast<wide>(2 * k + 1) &&
                    s.histogram[k].to == static_cast<wide>(2 * k + 2) && s.histogram[k].count == 2)
            << "bucket " << k;
    }
    // 21 distinct gaps: the last bucket ends at the largest gap, not past it.
    samples.resize(22);
    // 22 samples leave the gaps 1 to 21. The width is again ceil(21 / 20) = 2, which takes 11
    // buckets. The eleventh would be 21-22 but is shown as 21-21, since no gap of 22 exists.
    const tickstat::summary t = tickstat::summarize(samples);
    ASSERT_EQ(t.histogram.size(), 11U);
    EXPECT_TRUE(t.histogram.back().from == 21 && t.histogram.back().to == 21 &&
                t.histogram.back().count == 1);
}

// A host's runs as one: never a gap from one run's end to the next one's
// start, which would be an hour-long hold-up that never happened.
TEST(Summarize, AHostsRunsPoolTheirGapsAndNeverJoinTwoRuns)
{
    // The gaps are 1, 1, 30 here and 2, 1 in the later run. Pooled and sorted they are 1, 1, 1, 2,
    // 30, which gives a sum of 35, a mean of 7 and a median of 1. Joining the runs would add a
    // sixth gap of 3,601,000 - 1032 = 3,599,968 ms.
    const tickstat::summary early = tickstat::summarize({1000, 1001, 1002, 1032});
    const tickstat::summary late = tickstat::summarize({3'601'000, 3'601'002, 3'601'003});
    // The later run is given first on purpose: the pooled `first` must still be 1000, the earliest
    // sample, while `runs` keeps the order given.
    const tickstat::input host = tickstat::judged("db-1", {late, early});
    const tickstat::summary& s = host.stats;
    EXPECT_EQ(s.samples, 7U);
    EXPECT_EQ(s.gap_count, 5U);
    EXPECT_EQ(s.first, 1000);
    // median_x2 is twice the median, which keeps a halfway value exact in whole numbers. A median
    // of 1 is therefore 2 here.
    EXPECT_TRUE(s.span == 35 && s.min == 1 && s.max == 30 && s.median_x2 == 2);
    EXPECT_EQ(s.long_gaps, 1U);
    EXPECT_EQ(tickstat::mean_text(s, 3), "7.000");
    ASSERT_EQ(host.run_count(), 2U);
    // Each run's own figures stay, in the order given, for tests between
    // runs: the typical sleeps, and how often each was held up.
    EXPECT_TRUE(host.runs[0].gaps == 2 && host.runs[0].long_gaps == 0 && host.runs[0].short_span == 3);
    // short_span adds up only the gaps that are not long: 1 + 1 = 2, without the 30. In the other
    // run no gap is long, so its short_span is its full span, 2 + 1 = 3.
    EXPECT_TRUE(host.runs[1].gaps == 3 && host.runs[1].long_gaps == 1 && host.runs[1].short_span == 2);
    EXPECT_EQ(host.verdict, tickstat::verdict::long_gap);
}

TEST(ToString, PrintsEvery128BitValueItMeetsExactly)
{
    EXPECT_EQ(tickstat::to_string(0), "0");
    EXPECT_EQ(tickstat::to_string(-7), "-7");
    EXPECT_EQ(tickstat::to_string(u64_max), "18446744073709551615");
    EXPECT_EQ(tickstat::to_string(-u64_max), "-18446744073709551615");
    // The magnitude of int64_min does not fit in an int64_t, so dropping its sign in 64 bits would
    // overflow. It is the value most likely to break a conversion that strips the minus first.
    EXPECT_EQ(tickstat::to_string(static_cast<wide>(int64_min)), "-9223372036854775808");
}

TEST(TextReport, BarsFitTheColumnsGiven)
{
    const std::vector<tickstat::input> in{
        tickstat::judged("run.txt", tickstat::summarize({0, 1, 2, 3, 5, 6, 16}))};
    // A narrow, a usual and a wide terminal. The same six gaps are drawn each time, so only the
    // bars can account for a difference in line length.
    for (const std::size_t columns : {40U, 80U, 200U}) {
        const std::string text = tickstat::text_report(in, columns);
        const std::size_t hist = text.find("Gaps of run.txt");
        ASSERT_NE(hist, std::string::npos);
        // Measuring starts on the line after the heading and runs to the end of the report. Each
        // step looks for the next line feed, so it relies on the report ending with one.
        std::size_t pos = text.find('\n', hist) + 1;
        std::size_t longest = 0;
        while (pos < text.size()) {
            const std::size_t lf = text.find('\n', pos);
            longest = std::max(longest, lf - pos);
            pos = lf + 1;
        }
        // Together the two limits leave a longest line of columns - 2 or columns - 1: 38 or 39 at
        // a width of 40. The last column stays free, and bars that failed to grow with the
        // terminal would miss the lower limit.
        EXPECT_LT(longest, columns) << columns;
        EXPECT_GE(longest, columns - 2) << "bars should use the width: " << columns;
    }
}

// Runs made by hand, each the shape of a real host's output.
std::vector<std::int64_t> run_of(const std::vector<std::int64_t>& gaps)
{
    std::vector<std::int64_t> samples{1797349980250};
    // 100 gaps, with the pattern repeated from its start, so counts read as percentages: nine 1s
    // and a 2 give 90 gaps of 1 ms and 10 of 2 ms. A pattern whose length does not divide 100
    // breaks off partway, which the exact means expected below take into account.
    for (std::size_t k = 0; k < 100; ++k) {
        samples.push_back(samples.back() + gaps[k % gaps.size()]);
    }
    return samples;
}

// Sets the gap that ends at sample `at` and leaves the other gaps as they were, by moving that
// sample and those after it by the same amount. If the gap there is 2 and -700 is wanted, the
// shift is -702. `at` must be at least 1 and below the size, because the sample before it is read.
// The run is taken by value, so calls can be nested and the caller's run stays unchanged.
std::vector<std::int64_t> with_gap(std::vector<std::int64_t> samples, std::size_t at, std::int64_t gap)
{
    const std::int64_t shift = gap - (samples[at] - samples[at - 1]);
    for (std::size_t k = at; k < samples.size(); ++k) {
        samples[k] += shift;
    }
    return samples;
}

// A run of 101 samples from (count, gap) pairs: {{55, 1}, {45, 16}} is 55
// gaps of 1 ms, then 45 of 16 ms.
std::vector<std::int64_t> runs(const std::vector<std::pair<int, std::int64_t>>& parts)
{
    // The length follows from the counts alone, so they have to add up to 100 for the run to have
    // its 101 samples.
    std::vector<std::int64_t> samples{1797349980000};
    for (const auto& [count, gap] : parts) {
        for (int k = 0; k < count; ++k) {
            samples.push_back(samples.back() + gap);
        }
    }
    return samples;
}

struct verdict_case {
    const char* what;
    std::vector<std::int64_t> samples;
    tickstat::verdict expected;
};

TEST(Verdict, NamesWhatTheRunSaysAboutItsHost)
{
    using tickstat::verdict;
    // Nine gaps in ten are 1 ms and the tenth is 2 ms, a mean of 1.1 ms. Several cases below
    // change a single gap of this run, so that gap alone must account for the different verdict.
    const std::vector<std::int64_t> linux_vm = run_of({1, 1, 1, 1, 1, 1, 1, 1, 1, 2});
    const std::vector<std::int64_t> windows_tick = run_of({16, 15, 16, 15, 16, 16, 15, 16});
    // Cases come in pairs around a limit. A gap of 10 ms is not long, though 40 ms is. Long gaps
    // are hold-ups while they are a minority, as 11 in 100 are, but at half the run they count as
    // the timer's own pace. A clock that advances 1 ms over 100 sleeps is slow, while one that
    // never moves is coarse. A set-back wins over a long gap in the same run.
    const verdict_case cases[] = {
        {"1 ms sleeps on a 1 ms clock", linux_vm, verdict::fine},
        {"sleeps of 15.6 ms: the classic Windows timer", windows_tick, verdict::coarse_timer},
        {"sleeps of 2 ms", run_of({2, 2, 2, 3}), verdict::coarse_timer},
        {"a 15.625 ms clock under 1 ms sleeps", run_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  15}),
         verdict::coarse_clock},
        {"the clock set back once", with_gap(linux_vm, 50, -700), verdict::set_back},
        {"a VM paused for 300 ms", with_gap(linux_vm, 70, 300), verdict::long_gap},
        {"two pauses", with_gap(with_gap(linux_vm, 20, 40), 80, 90), verdict::long_gap},
        {"a gap of 10 ms is not yet long", with_gap(linux_vm, 70, 10), verdict::fine},
        {"a pause on a coarse timer", with_gap(windows_tick, 30, 500), verdict::long_gap},
        {"set back beats a long gap", with_gap(with_gap(linux_vm, 70, 300), 20, -5), verdict::set_back},
        {"long gaps that are half the run are its timer", run_of({1, 50}), verdict::coarse_timer},
        // Runs that each measure but one calls fine.
        {"the timer went coarse mid-run", runs({{55, 1}, {22, 16}, {23, 15}}), verdict::coarse_timer},
        {"every fifth sleep held up 20 ms", run_of({1, 1, 1, 1, 20}), verdict::long_gap},
        {"eleven long gaps in a hundred", runs({{89, 1}, {11, 50}}), verdict::long_gap},
        {"ten long gaps in a hundred", runs({{90, 1}, {10, 50}}), verdict::long_gap},
        {"half the sleeps last 5 ms", run_of({1, 5}), verdict::coarse_timer},
        {"the clock hardly moved over 100 sleeps", runs({{99, 0}, {1, 1}}), verdict::slow_clock},
        {"the clock stood still", runs({{100, 0}}), verdict::coarse_clock},
        {"the clock moved a third of the time slept", run_of({0, 0, 1}), verdict::slow_clock},
        {"a 1 ms clock that repeats now and then", run_of({1, 0, 2, 1, 1, 1, 1, 1, 1, 1}), verdict::fine},
    };
    for (const auto& c : cases) {
        const tickstat::summary s = tickstat::summarize(c.samples);
        // Verdicts are compared by keyword, so a failure shows their names. Turning one side into
        // a std::string makes this a comparison of text.
        EXPECT_EQ(tickstat::keyword(tickstat::judge(s)), std::string(tickstat::keyword(c.expected)))
            << c.what;
        EXPECT_FALSE(tickstat::verdict_text(s, tickstat::judge(s)).empty());
    }
}

// coarse-timer says the timer is coarse only where the gaps keep to its
// step; gaps scattered over many values are a busy host.
TEST(Verdict, ATimerIsCalledCoarseOnlyWhereTheGapsKeepToItsStep)
{
    struct text_case {
        const char* what;
        std::vector<std::int64_t> samples;
        const char* says;
    };
    // The means can be checked by hand. 55 x 1 + 22 x 16 + 23 x 15 = 752 over 100 gaps is 7.520.
    // The pattern 1, 2, 3, 5, 8, 12 adds up to 31 and fits 16 times, then 1, 2, 3, 5 follow: 496 +
    // 11 = 507, or 5.070.
    const text_case cases[] = {
        {"a 15.6 ms tick", run_of({16, 15, 16, 15, 16, 16, 15, 16}),
         "a 1 ms sleep typically lasts 16 ms: the timer is coarse"},
        {"sleeps of 2 ms, now and then 3", run_of({2, 2, 2, 3}),
         "a 1 ms sleep typically lasts 2 ms: the timer is coarse"},
        {"the timer went coarse mid-run", runs({{55, 1}, {22, 16}, {23, 15}}),
         "a 1 ms sleep lasts 7.520 ms on average, though typically 1 ms: the timer went coarse during the "
         "run, "
         "or often is"},
        {"1, 2, 3, 5, 8 and 12 ms alike", run_of({1, 2, 3, 5, 8, 12}),
         "1 ms sleeps last 5.070 ms on average, scattered from 1 to 12 ms rather than on a timer's step: the "
         "host "
         "is busy or contended (its CPU, or the hypervisor's), more than its timer is coarse"},
        {"anywhere from 1 to 80 ms", run_of({1, 9, 23, 4, 80, 37, 2, 15, 61, 6, 30, 11}),
         "1 ms sleeps last 22.690 ms on average, scattered from 1 to 80 ms rather than on a timer's step: "
         "the "
         "host is busy or contended (its CPU, or the hypervisor's), more than its timer is coarse"},
    };
    for (const text_case& c : cases) {
        const tickstat::summary s = tickstat::summarize(c.samples);
        // The wording checked below belongs to this one verdict, so a case judged otherwise ends
        // the test before its text is compared.
        ASSERT_EQ(tickstat::judge(s), tickstat::verdict::coarse_timer) << c.what;
        EXPECT_EQ(tickstat::verdict_text(s, tickstat::verdict::coarse_timer), c.says) << c.what;
    }
}

// However they are placed, one more long gap never turns a long-gap run
// into a fine one: past the share that long-gap takes, the mean is coarse.
TEST(Verdict, OneMoreLongGapNeverMakesARunFine)
{
    // 11 ms is the smallest whole gap that counts as long, so it raises the mean the least. If
    // there were a point where long-gap stops applying before the mean is coarse, it would show up
    // here first.
    for (const std::int64_t gap : {11, 20, 50, 300}) {
        std::vector<std::int64_t> samples = run_of({1});
        // The changes build up: after step k the first k gaps are long and the rest are still 1
        // ms. Counting starts at 1 because with_gap reads the sample before, and ends at 100, the
        // index of the last sample.
        for (std::size_t k = 1; k <= 100; ++k) {
            samples = with_gap(samples, k, gap);
            const tickstat::summary s = tickstat::summarize(samples);
            EXPECT_NE(tickstat::judge(s), tickstat::verdict::fine) << k << " gaps of " << gap << " ms";
        }
    }
}

TEST(Fleet, RanksWorstFirstAndFindsTheMeanGapPercentiles)
{
    const auto in = [](const char* name, const std::vector<std::int64_t>& gaps) {
        return tickstat::judged(name, tickstat::summarize(run_of(gaps)));
    };
    const std::vector<tickstat::input> inputs{
        in("b-fine", {1}),
        in("a-fine", {1, 2}),
        in("tick", {16, 15}),
        in("clock", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16}),
        in("back", {1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
        in("pause", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 300})};
    // The two failures are inputs that could not be read. They are counted in f.failed but take no
    // part in the ranking or the percentiles, which refer to `inputs` alone.
    const tickstat::fleet_summary f =
        tickstat::summarize_fleet(inputs, {{"bad", "not a timestamp"}, {"gone", "No such file"}});
    std::vector<std::string> worst;
    // The ranking is a list of indices into `inputs`, so it is only meaningful next to the same
    // vector in the same order.
    for (const std::size_t k : f.worst) {
        worst.push_back(inputs[k].name);
    }
    // Verdicts first; within one, the larger mean gap first.
    EXPECT_EQ(worst, (std::vector<std::string>{"back", "pause", "tick", "clock", "a-fine", "b-fine"}));
    std::vector<std::string> by_name;
    for (const std::size_t k : tickstat::ordered(inputs, tickstat::sort_key::name)) {
        by_name.push_back(inputs[k].name);
    }
    EXPECT_EQ(by_name, (std::vector<std::string>{"a-fine", "b-fine", "back", "clock", "pause", "tick"}));
    // The percentile is looked up by mean gap, independently of the verdict ranking. "back" has 91
    // gaps of 1 and 9 of -1, a mean of 0.82 and the lowest here. "tick" has the highest, 15.5.
    EXPECT_EQ(inputs[tickstat::mean_gap_rank(f, 0)].name, "back");
    EXPECT_EQ(inputs[tickstat::mean_gap_rank(f, 100)].name, "tick");
    EXPECT_EQ(f.failed, 2U);
    // Counts run from the worst verdict to the best: set-back, long-gap, coarse-timer,
    // coarse-clock, slow-clock, fine. A verdict that no input has keeps its place with a 0.
    EXPECT_EQ(f.per_verdict, (std::vector<std::size_t>{1, 1, 1, 1, 0, 2}));
}

// A fleet's picture places each gap in the row its value falls in, even for
// a run whose histogram is kept in buckets.
// Within a verdict, the most serious first by what the verdict is about:
// an hour set back before a second, whatever their means say.
TEST(Fleet, WithinAVerdictTheMostSeriousComesFirst)
{
    using test_runs::gaps;
    // The pairs are chosen so that ranking by mean alone would fail. "second-back" has the larger
    // mean, -9.01 against about -35,999, yet comes after "hour-back". "clock-4" averages 1 ms and
    // "clock-16" only 0.96 ms, yet the 16 ms step ranks first. Each milder host is also listed in
    // a different order from its rank where the set-back pair is concerned.
    const std::vector<tickstat::input> inputs{
        test_runs::run_of("second-back", gaps({{1, 99}, {-1000, 1}})),
        test_runs::run_of("hour-back", gaps({{1, 99}, {-3'600'000, 1}})),
        test_runs::run_of("held-40", gaps({{1, 97}, {40, 3}})),
        test_runs::run_of("held-300", gaps({{1, 99}, {300, 1}})),
        test_runs::run_of("clock-16", gaps({{0, 94}, {16, 6}})),
        test_runs::run_of("clock-4", gaps({{0, 75}, {4, 25}})),
    };
    std::vector<std::string> names;
    for (const std::size_t k : tickstat::ordered(inputs, tickstat::sort_key::verdict)) {
        names.push_back(inputs[k].name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"hour-back", "second-back", "held-300", "held-40", "clock-16",
                                               "clock-4"}));
    // The fleet summary has to agree with the explicit sort by verdict on which input is the
    // worst.
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    EXPECT_EQ(inputs[f.worst[0]].name, "hour-back");
}

TEST(Summarize, CountsEveryGapInItsScaleRowWhateverTheBuckets)
{
    std::vector<std::int64_t> gaps{-1};
    // The gaps run through 1 to 26, which with the -1 makes 27 distinct values, enough to push the
    // histogram into buckets. The scale rows then cannot be read off one row per value.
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
    // These counts come from scale_row itself, so they only show that summarize agrees with it.
    // The fixed checks after the loop pin the rows down: -1 alone falls in row 0, and 16 and 17
    // fall on either side of an edge.
    for (const std::int64_t g : gaps) {
        ++expected[tickstat::scale_row(g)];
    }
    EXPECT_EQ(expected[0], 1U);
    EXPECT_EQ(s.scale_rows, expected);
    EXPECT_EQ(tickstat::scale_row(16), 6U);
    EXPECT_EQ(tickstat::scale_row(17), 7U);
}

// Hosts whose names differ only in the middle, at every terminal width down
// to 40 columns: every line fits, and no two hosts look alike.
TEST(FleetReport, FitsNarrowTerminalsAndKeepsHostsApart)
{
    const auto in = [](const std::string& name, const std::vector<std::int64_t>& gaps) {
        return tickstat::judged(name, tickstat::summarize(run_of(gaps)));
    };
    std::vector<tickstat::input> inputs;
    // The names share both their start and their long ending, so cutting off either end to save
    // space would make some of them look the same.
    for (const char* host : {"db-primary", "db-primary-2", "db-primary-3", "db-replica-2"}) {
        inputs.push_back(in(std::string("runs/") + host + ".eu-west-1.example.com.txt", {1, 1, 2}));
    }
    inputs.push_back(in("runs/other/web-1.txt", {1, -900, 1}));
    inputs.push_back(in("runs/web-2.txt", {16, 15}));
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs, {{"runs/gone.txt", "No such file"}});
    for (std::size_t columns = 40; columns <= 120; ++columns) {
        SCOPED_TRACE(columns);
        const std::string out =
            tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, columns);
        std::vector<std::string> rows;
        for (std::size_t pos = 0, lf = 0; (lf = out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            const std::string line = out.substr(pos, lf - pos);
            EXPECT_LT(line.size(), columns) << line;
            // A host's line is known by the end of its name or by the "..." of a shortened one.
            // Two blanks end the name column, so what precedes them is the name as shown.
            if (line.find("example.com") != std::string::npos || line.find("...") != std::string::npos) {
                rows.push_back(line.substr(0, line.find("  ")));
            }
        }
        // Names also appear in the part above the table, so only the last four lines found are
        // taken: the four db hosts, as the table comes last.
        std::vector<std::string> table(rows.end() - 4, rows.end());
        std::sort(table.begin(), table.end());
        // After sorting, equal names are neighbours, and std::unique returns the end only if it
        // found none to drop.
        EXPECT_EQ(std::unique(table.begin(), table.end()), table.end()) << out;
        EXPECT_NE(out.find("mean"), std::string::npos);
        EXPECT_NE(out.find("set-back"), std::string::npos);
    }
}

TEST(FleetReport, ColumnsAreAsWideAsTheirContentAndAColumnLeftOutIsNamed)
{
    std::vector<tickstat::input> inputs;
    inputs.push_back(tickstat::judged("runs/web-1.txt", tickstat::summarize(run_of({1, 1, 2}))));
    inputs.push_back(tickstat::judged("runs/web-22.txt", tickstat::summarize(run_of({1, -900, 1}))));
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    // A wide terminal leaves no sea of blanks between a name and its figures.
    const std::string roomy = tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, 250);
    // The name is followed directly by two blanks and its figures, although 250 columns are
    // available. The span is 67 gaps of 1 and 33 of -900: 67 - 29,700 = -29,633. The folder both
    // inputs share is not shown.
    EXPECT_NE(roomy.find("\nweb-22.txt  101 -29633 "), std::string::npos) << roomy;
    EXPECT_EQ(roomy.find("left out to fit"), std::string::npos) << roomy;
    // A narrow one says what it could not show, and where to find it.
    const std::string narrow = tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, 40);
    EXPECT_NE(narrow.find("\nColumns left out to fit: n, span,\n  zeros, back, step (set COLUMNS\n"
                          "  wider, or use --csv, to see them)\n"),
              std::string::npos)
        << narrow;
}

TEST(FleetReport, ShowsTheVerdictsAndRowsAskedForAndSaysHowManyOfAll)
{
    using tickstat::verdict;
    std::vector<tickstat::input> inputs;
    for (int k = 0; k < 50; ++k) {
        // Appended, not added up: MinGW's GCC 12 warns falsely of an overlap.
        std::string name = "h";
        name += std::to_string(k + 10);
        name += ".txt";
        // Of the 50 hosts, those at multiples of 10 are set back (5), the other multiples of 5
        // have a coarse timer (5), and the remaining 40 are fine. Starting the numbers at 10 gives
        // the names equal length.
        inputs.push_back(
            tickstat::judged(name, tickstat::summarize(run_of(k % 10 == 0 ? std::vector<std::int64_t>{1, -900}
                                                              : k % 5 == 0 ? std::vector<std::int64_t>{16, 15}
                                                                           : std::vector<std::int64_t>{1}))));
    }
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    struct view_case {
        const char* what;
        tickstat::fleet_view view;
        std::size_t rows;
        const char* says;
    };
    // `says` is the exact end of the report. With both filters set, 40 fine hosts are fewer than
    // the 100 rows allowed, so --top removes nothing and only --only is named.
    const view_case cases[] = {
        {"all",
         {},
         50,
         "Fleet of 50 inputs: set-back 5, long-gap 0, coarse-timer 5, coarse-clock 0,\n  slow-clock 0, fine "
         "40\n"},
        {"the first rows", {.top = 3}, 3, "Showing 3 of 50 inputs: the first 3 (--top).\n"},
        {"some verdicts",
         {.only = {verdict::coarse_timer, verdict::set_back}},
         10,
         "Showing 10 of 50 inputs: set-back, coarse-timer (--only).\n"},
        {"both", {.only = {verdict::fine}, .top = 100}, 40, "Showing 40 of 50 inputs: fine (--only).\n"},
    };
    for (const view_case& c : cases) {
        const std::string out = tickstat::fleet_report(inputs, f, c.view, 80);
        std::size_t rows = 0;
        // Host names begin with h, and a table row begins with its host, so a line feed followed
        // by h marks one row.
        for (std::size_t at = out.find("\nh"); at != std::string::npos; at = out.find("\nh", at + 1)) {
            ++rows;
        }
        EXPECT_EQ(rows, c.rows) << c.what << "\n" << out;
        // Compares just the tail of the report. The std::min keeps the subtraction from wrapping
        // round if the report is shorter than the expected text, so such a case fails with a
        // readable difference.
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::string(c.says).size())), c.says)
            << c.what;
        // The summary above the table counts every input, whatever is shown.
        EXPECT_TRUE(std::regex_search(out, std::regex("\n  fine +40\n"))) << c.what;
    }
    // In colour, for a terminal: each verdict painted, the columns where they were.
    const std::string plain = tickstat::fleet_report(inputs, f, {}, 80);
    const std::string painted = tickstat::fleet_report(inputs, f, {.colour = true}, 80);
    EXPECT_NE(painted.find("  \x1b[1;31mset-back\x1b[0m\n"), std::string::npos) << painted;
    EXPECT_NE(painted.find("  \x1b[32mfine\x1b[0m\n"), std::string::npos);
    // Removing the escape sequences must give back the plain report byte for byte. Colour codes
    // counted as visible width would change the padding and show up here.
    EXPECT_EQ(std::regex_replace(painted, std::regex("\x1b\\[[0-9;]*m"), ""), plain);
}

TEST(Text, StepsThroughWholeCharactersOnly)
{
    // Each case: the text, then the offset of every character's first byte.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::size_t> starts;
    } cases[] = {
        {"empty", "", {}},
        {"ASCII", "ab", {0, 1}},
        {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z", {0, 2, 5, 9}},
        {"a stray continuation byte stays with the character before it",
         "a\x80"
         "b",
         {0, 2}},
        {"a stray continuation byte first stands alone",
         "\x80"
         "a",
         {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> forward;
        // The loop ends only if next_char moves forward each time and reaches the size after the
        // last character, also when that character is a stray byte.
        for (std::size_t at = 0; at < c.text.size(); at = tickstat::next_char(c.text, at)) {
            forward.push_back(at);
        }
        EXPECT_EQ(forward, c.starts);
        std::vector<std::size_t> backward;
        // No step in the loop header: prev_char takes an offset just past a character and must
        // return a smaller one. Offsets are found from the back, so each goes in at the front to
        // match the ascending list.
        for (std::size_t at = c.text.size(); at > 0;) {
            at = tickstat::prev_char(c.text, at);
            backward.insert(backward.begin(), at);
        }
        EXPECT_EQ(backward, c.starts);
        // Tries offsets in the middle of characters too. The start found must be a known one at or
        // before the byte, and the next character must begin after it, so the byte lies within. At
        // offset 4 in the mixed case the start is 2 and the next character begins at 5.
        for (std::size_t at = 0; at < c.text.size(); ++at) {
            const std::size_t start = tickstat::char_start(c.text, at);
            EXPECT_LE(start, at);
            EXPECT_NE(std::find(c.starts.begin(), c.starts.end(), start), c.starts.end()) << at;
            EXPECT_GT(tickstat::next_char(c.text, start), at);
        }
    }
}

}  // namespace

namespace {

TEST(Csv, AFieldIsQuotedWhereItMustBeAndNeverReadAsAFormula)
{
    // Facts come from managed hosts and inventories, and CSV is opened in
    // spreadsheets: what a spreadsheet would take for a formula (OWASP's
    // list: = + - @, a tab or a carriage return first) is kept text by a
    // leading quote, while a number, negative ones too, stays a number.
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        {"web-1", "web-1"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+1", "\"'=1+1\""},
        {"+1+1", "\"'+1+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1:A2)", "\"'@SUM(A1:A2)\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        {"-2", "-2"},
        {"+3", "+3"},
        {"-1.5", "-1.5"},
        {"-1e3", "-1e3"},
        {"-", "\"'-\""},
        {"", ""},
        {"5.4-generic", "5.4-generic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickstat::csv_field(c.text), c.field) << c.text;
    }
}

}  // namespace
