// The fleet as a whole: its order, worst first and within a verdict the
// most serious first, and its percentiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/stats.h"

namespace {

using test_runs::samples_of;

TEST(Fleet, RanksWorstFirstAndFindsTheMeanGapPercentiles)
{
    const auto in = [](const char* name, const std::vector<std::int64_t>& gaps) {
        return tickstat::judged(name, tickstat::summarize(samples_of(gaps)));
    };
    const std::vector<tickstat::input> inputs{
        in("b-fine", {1}),
        in("a-fine", {1, 2}),
        in("tick", {16, 15}),
        in("clock", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16}),
        in("back", {1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
        in("pause", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 300})};
    const tickstat::fleet_summary f =
        tickstat::summarize_fleet(inputs, {{"bad", "not a timestamp"}, {"gone", "No such file"}});
    std::vector<std::string> worst;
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
    EXPECT_EQ(inputs[tickstat::mean_gap_rank(f, 0)].name, "back");
    EXPECT_EQ(inputs[tickstat::mean_gap_rank(f, 100)].name, "tick");
    EXPECT_EQ(f.failed, 2U);
    EXPECT_EQ(f.per_verdict, (std::vector<std::size_t>{1, 1, 1, 1, 0, 2}));
}

// Within a verdict, the most serious first by what the verdict is about:
// an hour set back before a second, whatever their means say.
TEST(Fleet, WithinAVerdictTheMostSeriousComesFirst)
{
    using test_runs::gaps;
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
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    EXPECT_EQ(inputs[f.worst[0]].name, "hour-back");
}

}  // namespace
