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

// Every input is aged against the newest run given, by the hosts' own
// clocks: stale past the bound (and not at it), a folder by its latest run,
// and one host whose clock is years ahead of tickstat's makes no other
// input stale.
TEST(Fleet, InputsAreAgedAgainstTheNewestRunAndTheOldOnesAreStale)
{
    constexpr std::int64_t now = 1797349980250;
    constexpr std::int64_t hour = 3'600'000;
    const auto run = [](std::int64_t began) {
        std::vector<std::int64_t> samples(101);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            samples[k] = began + static_cast<std::int64_t>(k);
        }
        return tickstat::summarize(samples);
    };
    std::vector<tickstat::input> inputs{
        tickstat::judged("newest", run(now)),
        tickstat::judged("hour-old", run(now - hour)),
        tickstat::judged("two-days", run(now - 48 * hour)),
        tickstat::judged("folder", {run(now - 240 * hour), run(now - hour / 2), run(now - 100 * hour)}),
        tickstat::judged("ahead", run(now + 3 * 8766 * hour)),
        tickstat::judged("day-and-an-hour", run(now - 25 * hour)),
        tickstat::judged("a-day", run(now - 24 * hour)),
    };
    // Read half an hour after the newest run began.
    const tickstat::dating when = tickstat::date_inputs(inputs, 24 * hour, now + hour / 2);
    EXPECT_EQ(when.newest, now);
    EXPECT_EQ(when.stale_after, 24 * hour);
    const tickstat::wide ages[] = {0, hour, 48 * hour, hour / 2, -3 * 8766 * hour, 25 * hour, 24 * hour};
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_EQ(inputs[k].age, ages[k]) << inputs[k].name;
        EXPECT_EQ(inputs[k].stale, k == 2 || k == 5) << inputs[k].name;
    }
    EXPECT_EQ(inputs[3].stats.first, now - 240 * hour);
    EXPECT_EQ(inputs[3].latest_began(), now - hour / 2);

    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs, {}, when);
    EXPECT_EQ(f.stale, (std::vector<std::size_t>{2, 5}));  // the oldest first
    EXPECT_EQ(f.first_began, now - 240 * hour);
    EXPECT_EQ(f.dating.newest, now);

    // Read by a machine whose own clock is behind every run's: the newest
    // is the newest there is.
    EXPECT_EQ(tickstat::date_inputs(inputs, 24 * hour, now - 1000 * hour).newest, now + 3 * 8766 * hour);
    // No bound, or one input: nothing is stale.
    tickstat::date_inputs(inputs, 0, now);
    EXPECT_TRUE(std::none_of(inputs.begin(), inputs.end(), [](const auto& in) { return in.stale; }));
    std::vector<tickstat::input> one{tickstat::judged("alone", run(now - 480 * hour))};
    EXPECT_EQ(tickstat::date_inputs(one, hour, now).newest, now - 480 * hour);
    EXPECT_FALSE(one[0].stale);
    EXPECT_EQ(one[0].age, 0);
}

}  // namespace
