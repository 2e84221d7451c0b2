// The Prometheus counts kept across runs: what a run adds, and what an
// earlier metrics file is trusted to hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tickstat/fleet.h"
#include "tickstat/metrics.h"
#include "tickstat/report/metrics.h"
#include "tickstat/stats.h"

namespace {

// Turns a list of gaps in milliseconds into the input a report is made from. Each gap is added to
// the sample before it, so n gaps give n + 1 samples, and a negative gap sets the clock back.
tickstat::input run_of(const std::vector<std::int64_t>& gaps)
{
    std::vector<std::int64_t> samples{1797349980000};
    for (const std::int64_t g : gaps) {
        samples.push_back(samples.back() + g);
    }
    // For gaps of 1, 2 and 1 the samples end in 000, 001, 003 and 004.
    return tickstat::judged("run.txt", tickstat::summarize(samples));
}

const tickstat::build_facts build{"0.1.0", "linux", "amd64"};

TEST(Metrics, EachGapCountsInEveryBucketAtOrAboveIt)
{
    // Starts from empty counts, so every figure below comes from this one run. The gaps sit on,
    // between and beyond the bounds: 16 counts at le 16, 17 first at le 20, and 2000 only at +Inf.
    const tickstat::metric_counts c = tickstat::add_run({}, run_of({-3, 0, 1, 2, 16, 17, 300, 2000}).stats);
    // le: 0, 1, 2, 3, 5, 10, 16, 20, 50, 100, 1000, +Inf
    const std::vector<std::uint64_t> expected{2, 3, 4, 4, 4, 4, 5, 6, 6, 6, 7, 8};
    EXPECT_EQ(std::vector<std::uint64_t>(c.buckets.begin(), c.buckets.end()), expected);
    // The negative gap is summed as it stands: -3 + 0 + 1 + 2 + 16 + 17 + 300 + 2000 = 2333.
    EXPECT_EQ(c.gap_sum_ms, 2333);
    EXPECT_EQ(c.runs, 1U);
    // Only -3 is a step back; a gap of 0 is not.
    EXPECT_EQ(c.steps_back, 1U);
    // Bounds are held in milliseconds but labelled in seconds, so the bound at index 6, 16 ms,
    // reads 0.016.
    EXPECT_EQ(tickstat::gap_bucket_label(6), "0.016");
    EXPECT_EQ(tickstat::gap_bucket_label(11), "+Inf");
}

TEST(Metrics, CountsReadBackExactlyAsWrittenRunAfterRun)
{
    tickstat::metric_counts totals;
    for (const auto& gaps : {std::vector<std::int64_t>{1, 1, 2}, {1, -1000, 1}, {16, 15, 16}}) {
        const tickstat::input in = run_of(gaps);
        // The totals go from 4 to -994 to -947, so the file also has to carry a negative sum.
        totals = tickstat::add_run(totals, in.stats);
        std::string why;
        const auto back =
            tickstat::read_counts(tickstat::metrics_report(in, totals, build, 1797349980123), why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(back->runs, totals.runs);
        EXPECT_EQ(back->long_gaps, totals.long_gaps);
        EXPECT_EQ(back->steps_back, totals.steps_back);
        EXPECT_EQ(back->buckets, totals.buckets);
        EXPECT_EQ(back->gap_sum_ms, totals.gap_sum_ms);
    }
    EXPECT_EQ(totals.gap_sum_ms, 1 + 1 + 2 + 1 - 1000 + 1 + 16 + 15 + 16);
}

TEST(Metrics, AFileThatIsNotWholeAndConsistentStartsTheCountersAfresh)
{
    const tickstat::input in = run_of({1, 2, 1});
    const std::string good = tickstat::metrics_report(in, tickstat::add_run({}, in.stats), build, 0);
    // Spoils one spot in the good text and leaves the rest alone. The search is checked first so
    // that a change in the report's wording is named in the failure; replace() at npos throws.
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
        {"a bucket lost", edited("tickprobe_gap_seconds_bucket{le=\"0.016\"} 3\n", ""), "le=\"0.016\""},
        {"buckets that fall", edited("{le=\"1\"} 3", "{le=\"1\"} 1"), "do not add up"},
        {"a count that is not the last bucket", edited("_count 3", "_count 4"), "count"},
        {"a sum finer than a millisecond", edited("_sum 0.004", "_sum 0.0041"), "sum"},
    };
    std::string why;
    // The unedited text has to be accepted first, or the refusals below would prove nothing about
    // the edits.
    ASSERT_TRUE(tickstat::read_counts(good, why)) << why;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a reason left by an earlier case cannot satisfy this one.
        why.clear();
        EXPECT_FALSE(tickstat::read_counts(c.file, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
