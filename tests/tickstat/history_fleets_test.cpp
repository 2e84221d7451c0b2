// Change points as statistics: many simulated hosts with fixed seeds. On
// hosts where nothing changed, a false change point in at most alpha of
// them, whatever their runs are like and however few; on hosts with a
// planted step, the step found, near where it was planted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/history.h"
#include "tickstat/core/stats.h"

namespace {

// A run's 100 gaps: 1 ms, 2 ms with chance `two_ms`, and held up (20 to
// 300 ms) with chance `hold_ups` a gap; its part as a history reads it.
tickstat::run_part run(double two_ms, double hold_ups, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<std::int64_t> held(20, 300);
    std::vector<std::int64_t> samples{1797349980000};
    for (int k = 0; k < 100; ++k) {
        const std::int64_t gap = u(random) < hold_ups ? held(random) : u(random) < two_ms ? 2 : 1;
        samples.push_back(samples.back() + gap);
    }
    return tickstat::part_of(tickstat::summarize(samples));
}

struct host_kind {
    double two_ms;
    double hold_ups;
};

// `runs` runs of one host, `before` until run `at`, `after` from it.
std::vector<tickstat::run_part> history(std::size_t runs, host_kind before, host_kind after, std::size_t at,
                                        std::mt19937_64& random)
{
    std::vector<tickstat::run_part> out;
    for (std::size_t k = 0; k < runs; ++k) {
        const host_kind& h = k < at ? before : after;
        out.push_back(run(h.two_ms, h.hold_ups, random));
    }
    return out;
}

std::vector<double> series(const std::vector<tickstat::run_part>& runs,
                           double (*of)(const tickstat::run_part&))
{
    std::vector<double> x;
    x.reserve(runs.size());
    for (const tickstat::run_part& r : runs) {
        x.push_back(of(r));
    }
    return x;
}

constexpr double alpha = 0.05;

TEST(HistoryFleets, OnHostsThatNeverChangedAChangePointIsFoundInAtMostAlphaOfThem)
{
    // Quiet hosts, hosts held up often and rarely (most runs with none, a
    // few with several), and hosts of a handful of runs.
    const struct {
        const char* what;
        host_kind kind;
        std::size_t runs;
    } cases[] = {
        {"quiet, 100 runs", {0.1, 0}, 100},
        {"held up often, 100 runs", {0.1, 0.02}, 100},
        {"held up rarely, 200 runs", {0.3, 0.002}, 200},
        {"quiet, 6 runs", {0.1, 0}, 6},
        {"held up often, 8 runs", {0.2, 0.03}, 8},
    };
    constexpr std::size_t hosts = 300;
    for (const auto& c : cases) {
        std::mt19937_64 random(42);
        std::size_t typical = 0;
        std::size_t held = 0;
        std::size_t either = 0;  // as a history tests them: each at alpha / 2
        for (std::size_t h = 0; h < hosts; ++h) {
            const std::vector<tickstat::run_part> runs = history(c.runs, c.kind, c.kind, c.runs, random);
            const std::vector<double> t = series(runs, tickstat::typical_gap);
            const std::vector<double> l = series(runs, tickstat::long_share);
            typical += tickstat::change_points(t, alpha, h).empty() ? 0U : 1U;
            held += tickstat::change_points(l, alpha, h).empty() ? 0U : 1U;
            either += tickstat::change_points(t, alpha / 2, h).empty() &&
                              tickstat::change_points(l, alpha / 2, h + hosts).empty()
                          ? 0U
                          : 1U;
        }
        std::printf(
            "%s: a change point in the typical gap of %zu hosts of %zu, in the long-gap share of %zu; "
            "in either at half of alpha each, %zu\n",
            c.what, typical, hosts, held, either);
        // alpha of 300 is 15, its binomial SD 3.8: 25 is over 2.5 SDs above.
        EXPECT_LE(typical, 25U) << c.what;
        EXPECT_LE(held, 25U) << c.what;
        EXPECT_LE(either, 25U) << c.what;
    }
}

TEST(HistoryFleets, APlantedStepIsFoundNearWhereItWasPlanted)
{
    const struct {
        const char* what;
        host_kind before;
        host_kind after;
        bool in_typical_gap;
    } cases[] = {
        {"sleeps longer", {0.1, 0}, {0.5, 0}, true},
        {"sleeps shorter, held up too", {0.5, 0.01}, {0.1, 0.01}, true},
        {"held up from then on", {0.1, 0}, {0.1, 0.03}, false},
    };
    constexpr std::size_t hosts = 100;
    constexpr std::size_t runs = 100;
    constexpr std::size_t at = 60;
    for (const auto& c : cases) {
        std::mt19937_64 random(7);
        std::size_t found = 0;
        std::size_t near = 0;
        for (std::size_t h = 0; h < hosts; ++h) {
            const std::vector<tickstat::run_part> history_of = history(runs, c.before, c.after, at, random);
            const std::vector<tickstat::change_point> points = tickstat::change_points(
                series(history_of, c.in_typical_gap ? tickstat::typical_gap : tickstat::long_share), alpha,
                h);
            found += points.empty() ? 0U : 1U;
            for (const tickstat::change_point& p : points) {
                if (p.at + 3 >= at && p.at <= at + 3) {
                    ++near;
                    break;
                }
            }
        }
        std::printf("%s: found on %zu hosts of %zu, within 3 runs of the step on %zu\n", c.what, found, hosts,
                    near);
        EXPECT_GE(found, 95U) << c.what;
        EXPECT_GE(near, 90U) << c.what;
    }
}

// A spell that came and went (a bad day among a month of runs): both its
// ends, which one split in two would not find.
TEST(HistoryFleets, ASpellThatCameAndWentIsFoundAtBothEnds)
{
    constexpr std::size_t hosts = 100;
    std::mt19937_64 random(11);
    std::size_t both = 0;
    for (std::size_t h = 0; h < hosts; ++h) {
        std::vector<tickstat::run_part> runs = history(120, {0.1, 0}, {0.1, 0.03}, 50, random);
        const std::vector<tickstat::run_part> after = history(55, {0.1, 0}, {0.1, 0}, 55, random);
        runs.resize(65);
        runs.insert(runs.end(), after.begin(), after.end());
        const std::vector<tickstat::change_point> points =
            tickstat::change_points(series(runs, tickstat::long_share), alpha, h);
        bool start = false;
        bool end = false;
        for (const tickstat::change_point& p : points) {
            start = start || (p.at + 2 >= 50 && p.at <= 52);
            end = end || (p.at + 2 >= 65 && p.at <= 67);
        }
        both += start && end ? 1U : 0U;
    }
    std::printf("a spell of 15 runs in 120: both ends found within 2 runs on %zu hosts of %zu\n", both,
                hosts);
    EXPECT_GE(both, 90U);
}

}  // namespace
