// A host's history: its spans of one verdict, and change points, known
// answers first.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tickstat/core/history.h"

namespace {

using tickstat::verdict;

TEST(History, RunsOfOneVerdictInARowAreOneSpan)
{
    std::vector<tickstat::run_part> runs;
    for (const verdict v : {verdict::fine, verdict::fine, verdict::long_gap, verdict::fine, verdict::fine,
                            verdict::fine, verdict::set_back}) {
        runs.push_back({.verdict = v});
    }
    const std::vector<tickstat::verdict_span> spans = tickstat::spans_of(runs);
    ASSERT_EQ(spans.size(), 4U);
    const std::size_t bounds[][2] = {{0, 1}, {2, 2}, {3, 5}, {6, 6}};
    const verdict verdicts[] = {verdict::fine, verdict::long_gap, verdict::fine, verdict::set_back};
    for (std::size_t k = 0; k < spans.size(); ++k) {
        EXPECT_EQ(spans[k].verdict, verdicts[k]) << k;
        EXPECT_EQ(spans[k].first, bounds[k][0]) << k;
        EXPECT_EQ(spans[k].last, bounds[k][1]) << k;
    }
    EXPECT_TRUE(tickstat::spans_of({}).empty());
}

TEST(History, ARunsTypicalGapLeavesItsLongGapsOut)
{
    // 100 gaps: 98 of 1 ms, 2 held up for 300 ms each.
    const tickstat::run_part r{.span = 698, .gaps = 100, .long_gaps = 2, .short_span = 98};
    EXPECT_DOUBLE_EQ(tickstat::typical_gap(r), 1.0);
    EXPECT_DOUBLE_EQ(tickstat::long_share(r), 0.02);
    EXPECT_DOUBLE_EQ(tickstat::typical_gap({}), 0.0);
    EXPECT_DOUBLE_EQ(tickstat::long_share({}), 0.0);
}

TEST(History, AStepIsOneChangePointAndAFlatSeriesHasNone)
{
    const std::vector<double> step{1, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5};
    const std::vector<tickstat::change_point> found = tickstat::change_points(step, 0.05, 1);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].at, 6U);
    EXPECT_DOUBLE_EQ(found[0].before, 1);
    EXPECT_DOUBLE_EQ(found[0].after, 5);
    // No shuffle of it splits as cleanly: the least p there is.
    EXPECT_DOUBLE_EQ(found[0].p, 1.0 / (tickstat::change_permutations + 1));

    // Two steps, up and back down: both found, each side's mean between them.
    const std::vector<double> bump{1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<tickstat::change_point> both = tickstat::change_points(bump, 0.05, 1);
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both[0].at, 8U);
    EXPECT_EQ(both[1].at, 16U);
    EXPECT_DOUBLE_EQ(both[0].after, 9);
    EXPECT_DOUBLE_EQ(both[1].after, 1);

    for (const std::vector<double>& none :
         {std::vector<double>{}, std::vector<double>{1, 5, 5}, std::vector<double>(50, 1.25)}) {
        EXPECT_TRUE(tickstat::change_points(none, 0.05, 1).empty()) << none.size();
    }
    // The same seed, the same answer.
    EXPECT_EQ(tickstat::change_points(bump, 0.05, 7).size(), tickstat::change_points(bump, 0.05, 7).size());
}

// A host's runs, one an hour from `start`, fine but from run `moves` on,
// where it has a long gap a run; its name host-K.
tickstat::input host_moving_at(std::size_t k, std::int64_t start, std::size_t runs, std::size_t moves)
{
    tickstat::input in;
    in.name = "host-" + std::to_string(k);
    for (std::size_t r = 0; r < runs; ++r) {
        const bool held = r >= moves;
        in.runs.push_back({.verdict = held ? verdict::long_gap : verdict::fine,
                           .began = start + static_cast<std::int64_t>(r) * tickstat::hour_ms,
                           .span = held ? 129 : 100,
                           .gaps = 100,
                           .long_gaps = held ? 1U : 0U,
                           .short_span = 99,
                           .short_squares = 99});
    }
    return in;
}

// A roll-out that crosses the top of an hour is one moment, from its first
// move to its last, not two halves each too small to name.
TEST(History, HostsThatMovedWithinAnHourAreOneMomentWhereverTheHourBegins)
{
    constexpr std::int64_t ten = 1'797'328'800'000;  // 2026-12-15T10:00:00Z
    constexpr std::int64_t minute = 60'000;
    std::vector<tickstat::input> inputs;
    // Four hosts move at 10:55, 10:58, 11:01 and 11:04, at their 4th run.
    for (std::size_t k = 0; k < 4; ++k) {
        inputs.push_back(host_moving_at(
            k, ten - 3 * tickstat::hour_ms + (55 + 3 * static_cast<std::int64_t>(k)) * minute, 8, 3));
    }
    // Thirty-six that never move, and one that moves hours later alone.
    for (std::size_t k = 4; k < 40; ++k) {
        inputs.push_back(host_moving_at(k, ten - 3 * tickstat::hour_ms + 5 * minute, 8, k == 39 ? 6 : 8));
    }
    const tickstat::fleet_history h = tickstat::history_of_fleet(inputs, 0.05);
    EXPECT_EQ(h.moment_hosts, 3U);
    ASSERT_EQ(h.moments.size(), 1U);
    const tickstat::moment& m = h.moments[0];
    EXPECT_EQ(m.verdict, verdict::long_gap);
    EXPECT_EQ(m.first, ten + 55 * minute);
    EXPECT_EQ(m.last, ten + 64 * minute);
    EXPECT_EQ(m.hosts, (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
