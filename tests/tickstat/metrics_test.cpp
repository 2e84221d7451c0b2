// The Prometheus counts kept across runs: what a run adds, and what an
// earlier metrics file is trusted to hold.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/counters.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/stats.h"
#include "tickstat/report/metrics.h"

namespace {

tickstat::input run_of(const std::vector<std::int64_t>& gaps)
{
    // Every run gets the same name and begins at 1797349980000, the time the edits of the recent
    // runs below look for.
    return test_runs::run_of("run.txt", gaps);
}

const tickstat::build_facts build{"0.1.0", "linux", "amd64"};

tickstat::metric_counts add(const tickstat::metric_counts& totals, const tickstat::input& run)
{
    // Gives back new totals and leaves the old ones as they were, so a test can compare before and
    // after.
    return tickstat::add_run(totals, run.stats, run.verdict);
}

TEST(Metrics, EachForwardGapCountsInEveryBucketAtOrAboveIt)
{
    // Buckets are cumulative: at 16 ms there are four (0, 1, 2 and 16), 17 joins at 20 ms, 300 at
    // 1000 ms, and 2000 is in +Inf alone. Seven of the eight gaps are counted, and they add up to
    // 2336 ms.
    const tickstat::metric_counts c = add({}, run_of({-3, 0, 1, 2, 16, 17, 300, 2000}));
    // le: 0, 1, 2, 3, 5, 10, 16, 20, 50, 100, 1000, +Inf. The step back is
    // no observation: it would lower the sum, which must never fall.
    const std::vector<std::uint64_t> expected{1, 2, 3, 3, 3, 3, 4, 5, 5, 5, 6, 7};
    EXPECT_EQ(std::vector<std::uint64_t>(c.buckets.begin(), c.buckets.end()), expected);
    EXPECT_EQ(c.gap_sum_ms, 2336);
    EXPECT_EQ(c.runs, 1U);
    EXPECT_EQ(c.steps_back, 1U);
    // Bounds are kept in milliseconds but labelled in seconds, so the seventh, 16 ms, reads 0.016.
    EXPECT_EQ(tickstat::gap_bucket_label(6), "0.016");
    EXPECT_EQ(tickstat::gap_bucket_label(11), "+Inf");
}

TEST(Metrics, CountsReadBackExactlyAsWrittenRunAfterRun)
{
    tickstat::metric_counts totals;
    // The second run steps back by 1000 ms, the case that would lower the sum if a negative gap
    // were added to it.
    for (const auto& gaps : {std::vector<std::int64_t>{1, 1, 2}, {1, -1000, 1}, {16, 15, 16}}) {
        const tickstat::input in = run_of(gaps);
        const tickstat::metric_counts before = totals;
        totals = add(totals, in);
        // Counters never fall, whatever the run held.
        EXPECT_GE(totals.gap_sum_ms, before.gap_sum_ms);
        // The last bucket counts every forward gap, and each of these runs has at least two, so it
        // must rise and not merely hold.
        EXPECT_GT(totals.buckets.back(), before.buckets.back());
        std::string why;
        // The report is written from the new totals and read straight back, so each field compared
        // below has been through the text of the file.
        const auto back =
            tickstat::read_counts(tickstat::metrics_report(in, totals, build, 1797349980123), why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(back->runs, totals.runs);
        EXPECT_EQ(back->long_gaps, totals.long_gaps);
        EXPECT_EQ(back->steps_back, totals.steps_back);
        EXPECT_EQ(back->buckets, totals.buckets);
        EXPECT_EQ(back->gap_sum_ms, totals.gap_sum_ms);
        EXPECT_EQ(back->verdict_runs, totals.verdict_runs);
        EXPECT_EQ(back->recent, totals.recent);
        EXPECT_EQ(back->recurring, totals.recurring);
    }
    EXPECT_EQ(totals.gap_sum_ms, 1 + 1 + 2 + 1 + 1 + 16 + 15 + 16);
    // One run of each: fine, set-back, coarse-timer.
    const std::array<std::uint64_t, tickstat::verdict_count> by_verdict{1, 0, 1, 0, 0, 1};
    EXPECT_EQ(totals.verdict_runs, by_verdict);
}

TEST(Metrics, AFileFromBeforeRunsWereCountedByVerdictKeepsItsOtherCounters)
{
    const tickstat::input in = run_of({1, 2, 1});
    std::string file = tickstat::metrics_report(in, add(add({}, in), in), build, 0);
    const std::size_t from = file.find("# HELP tickprobe_verdict_runs_total");
    // The search starts one past the first match, or it would find the same line again. What is
    // erased is the whole family: its help, its type and its samples.
    const std::size_t to = file.find("# HELP", from + 1);
    ASSERT_NE(from, std::string::npos);
    file.erase(from, to - from);
    std::string why;
    const auto back = tickstat::read_counts(file, why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->runs, 2U);
    // A family missing altogether reads as zeros, while the two runs already counted are kept.
    EXPECT_EQ(back->verdict_runs, (std::array<std::uint64_t, tickstat::verdict_count>{}));
}

TEST(Metrics, AFileThatIsNotWholeAndConsistentStartsTheCountersAfresh)
{
    // Three gaps that add up to 4 ms: hence the count of 3, the sum of 0.004 and the buckets of 3
    // that the edits below look for.
    const tickstat::input in = run_of({1, 2, 1});
    const std::string good = tickstat::metrics_report(in, add({}, in), build, 0);
    // Changes the first match in a fresh copy of the good file, so each case has one fault only.
    // The check names a pattern that the report no longer contains.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string file;
        const char* why;
    } cases[] = {
        {"another program's metrics", "# HELP node_time_seconds x\nnode_time_seconds 1\n", "not tickstat's"},
        {"cut short", good.substr(0, good.size() - 5), "cut"},
        {"a counter lost", edited("tickprobe_steps_back_total 0\n", ""),
         "tickprobe_steps_back_total is missing"},
        {"a counter not a count", edited("tickprobe_runs_total 1", "tickprobe_runs_total 1e3"),
         "not a count"},
        {"a verdict's count not a count",
         edited("tickprobe_verdict_runs_total{verdict=\"fine\"} 1",
                "tickprobe_verdict_runs_total{verdict=\"fine\"} -1"),
         "not a count"},
        {"a bucket lost", edited("tickprobe_gap_seconds_bucket{le=\"0.016\"} 3\n", ""), "le=\"0.016\""},
        {"buckets that fall", edited("{le=\"1\"} 3", "{le=\"1\"} 1"), "do not add up"},
        {"a count that is not the last bucket", edited("_count 3", "_count 4"), "count"},
        {"a sum finer than a millisecond", edited("_sum 0.004", "_sum 0.0041"), "sum"},
        {"a recent run with no verdict", edited("1797349980000 fine", "1797349980000 fin"), "recent runs"},
        {"a recent run with no time", edited("1797349980000 fine", "fine"), "recent runs"},
        {"a verdict that recurs by half",
         edited("tickprobe_verdict_recurring{verdict=\"fine\"} 0",
                "tickprobe_verdict_recurring{verdict=\"fine\"} 0.5"),
         "neither 0 nor 1"},
    };
    std::string why;
    // The unedited file must be accepted first; otherwise the refusals below could have a cause
    // other than the edit.
    ASSERT_TRUE(tickstat::read_counts(good, why)) << why;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that a reason left by the one before cannot match.
        why.clear();
        EXPECT_FALSE(tickstat::read_counts(c.file, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Three of the last five turn it on, one or none turns it off, and two leave it as it was. In
// HFHFHFHFHF the fifth run makes three and turns it on, and the sixth leaves two, so it stays on.
// In HHHFFFFHHH the ninth run also makes two, but it is off by then and waits for the tenth.
TEST(Metrics, AVerdictRecursFromThreeOfTheLastFiveRunsUntilOneOrNone)
{
    // Runs as letters: H held up (long-gap), F fine. After each run, whether
    // long-gap recurs.
    const struct {
        const char* what;
        const char* runs;
        const char* recurs;
    } cases[] = {
        {"one run among fine ones never", "FFHFFFF", "0000000"},
        {"two in three: from the third, without a break", "HHFHHFHHF", "000111111"},
        {"every other run: once on, it stays on", "HFHFHFHFHF", "0000111111"},
        {"ends once one or none of the last five is held up", "HHHHHFFFFF", "0011111100"},
        {"comes back", "HHHFFFFHHH", "0011110001"},
    };
    const tickstat::input held = run_of(test_runs::gaps({{1, 90}, {300, 10}}));
    const tickstat::input fine = run_of(test_runs::gaps({{1, 100}}));
    // The letter H stands for this verdict; were the run judged otherwise, the patterns below
    // would test nothing.
    ASSERT_EQ(held.verdict, tickstat::verdict::long_gap);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no recent runs, so the first few are judged on fewer than five:
        // HHH is on at the third.
        tickstat::metric_counts totals;
        std::string recurs;
        for (const char* r = c.runs; *r != '\0'; ++r) {
            totals = add(totals, *r == 'H' ? held : fine);
            recurs += totals.recurring[tickstat::index_of(tickstat::verdict::long_gap)] ? '1' : '0';
        }
        EXPECT_EQ(recurs, c.recurs);
        // The list of recent runs stays bounded however many runs are added.
        EXPECT_LE(totals.recent.size(), tickstat::recent_run_count);
    }
}

TEST(Metrics, TheUsualIntervalIsTheMedianStepForwardBetweenRecentRuns)
{
    using tickstat::recent_run;
    // The interval is kept doubled so that a median between two steps stays a whole number: steps
    // of 300, 400, 500 and 600 give 400 + 500 = 900, for a median of 450. Steps of zero or less
    // are left out before the median is taken, and with no step left there is no interval.
    const struct {
        const char* what;
        std::vector<std::int64_t> began;
        std::optional<tickstat::wide> x2;
    } cases[] = {
        {"one run: none yet", {1000}, std::nullopt},
        {"two runs", {1000, 301000}, 600000},
        {"an even count of steps: the middle two", {0, 300, 700, 1200, 1800}, 400 + 500},
        {"a skipped run does not move it", {0, 300, 600, 900, 3600}, 600},
        {"a clock set back between runs is no step", {5000, 1000, 1300, 1600}, 600},
        {"a clock that stands still: no step", {7, 7, 7}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<recent_run> recent;
        for (const std::int64_t b : c.began) {
            recent.push_back({b, tickstat::verdict::fine});
        }
        EXPECT_EQ(tickstat::run_interval_x2(recent), c.x2);
    }
    // As the file says it: in seconds, halved exactly.
    tickstat::metric_counts totals;
    const tickstat::input in = run_of({1, 1});
    totals = add(totals, in);
    // Put in directly, not through add, to choose when the run began. The one step is 300500 ms,
    // held as 601000 and written as 300.5 seconds.
    totals.recent.push_back({1797349980000 + 300500, tickstat::verdict::fine});
    // The line break in front ties the match to the start of a line, so the name inside a help or
    // type line does not count.
    EXPECT_NE(tickstat::metrics_report(in, totals, build, 0).find("\ntickprobe_run_interval_seconds 300.5\n"),
              std::string::npos);
}

}  // namespace
