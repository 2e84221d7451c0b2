// What a run says about its host: each verdict's rule, on runs of the
// shapes real hosts print.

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
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"

namespace {

using test_runs::samples_of;
using test_runs::samples_of_parts;
using test_runs::with_gap;

// Takes runs of timestamps from samples to words: summarize reduces a run to figures, judge picks
// one verdict from them, and keyword and verdict_text put that verdict into print. The runs are
// built from lists of gaps by helpers, and sit in tables whose rows pair a run with the verdict or
// sentence it must give. One test fixes which verdict wins where several could apply, one the
// wording of coarse-timer, and one adds long gaps one by one to see that a run never turns fine
// again. Each row is summarised afresh, so rows can be added or moved freely.
struct verdict_case {
    const char* what;
    std::vector<std::int64_t> samples;
    tickstat::verdict expected;
};

// The rows also fix the order of precedence. A run with both a step back and a 300 ms gap is
// set-back, and a coarse timer with one 500 ms pause is long-gap. The share of long gaps matters
// as well: 11 of 50 ms in a hundred are still long-gap, while the same gap in half the run is
// coarse-timer.
TEST(Verdict, NamesWhatTheRunSaysAboutItsHost)
{
    using tickstat::verdict;
    // Nine gaps of 1 ms and one of 2 average 1.1 ms, the healthy base that other rows disturb with
    // with_gap. The eight gaps of windows_tick add up to 125 ms, which is 15.625 ms a sleep.
    const std::vector<std::int64_t> linux_vm = samples_of({1, 1, 1, 1, 1, 1, 1, 1, 1, 2});
    const std::vector<std::int64_t> windows_tick = samples_of({16, 15, 16, 15, 16, 16, 15, 16});
    // In the coarse-clock row two jumps, 16 and 15, cover 32 sleeps: the mean stays near 1 ms
    // though 30 gaps are 0. The slow-clock rows differ in that the clock falls behind, as with
    // gaps 0, 0, 1, where it moves about a third of the time slept. A clock that never moves
    // counts as coarse, not slow.
    const verdict_case cases[] = {
        {"1 ms sleeps on a 1 ms clock", linux_vm, verdict::fine},
        {"sleeps of 15.6 ms: the classic Windows timer", windows_tick, verdict::coarse_timer},
        {"sleeps of 2 ms", samples_of({2, 2, 2, 3}), verdict::coarse_timer},
        {"a 15.625 ms clock under 1 ms sleeps",
         samples_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  15}),
         verdict::coarse_clock},
        {"the clock set back once", with_gap(linux_vm, 50, -700), verdict::set_back},
        {"a VM paused for 300 ms", with_gap(linux_vm, 70, 300), verdict::long_gap},
        {"two pauses", with_gap(with_gap(linux_vm, 20, 40), 80, 90), verdict::long_gap},
        {"a gap of 10 ms is not yet long", with_gap(linux_vm, 70, 10), verdict::fine},
        {"a pause on a coarse timer", with_gap(windows_tick, 30, 500), verdict::long_gap},
        {"set back beats a long gap", with_gap(with_gap(linux_vm, 70, 300), 20, -5), verdict::set_back},
        {"long gaps that are half the run are its timer", samples_of({1, 50}), verdict::coarse_timer},
        // Runs that each measure but one calls fine.
        {"the timer went coarse mid-run", samples_of_parts({{55, 1}, {22, 16}, {23, 15}}),
         verdict::coarse_timer},
        {"every fifth sleep held up 20 ms", samples_of({1, 1, 1, 1, 20}), verdict::long_gap},
        {"eleven long gaps in a hundred", samples_of_parts({{89, 1}, {11, 50}}), verdict::long_gap},
        {"ten long gaps in a hundred", samples_of_parts({{90, 1}, {10, 50}}), verdict::long_gap},
        {"half the sleeps last 5 ms", samples_of({1, 5}), verdict::coarse_timer},
        {"the clock hardly moved over 100 sleeps", samples_of_parts({{99, 0}, {1, 1}}), verdict::slow_clock},
        {"the clock stood still", samples_of_parts({{100, 0}}), verdict::coarse_clock},
        {"the clock moved a third of the time slept", samples_of({0, 0, 1}), verdict::slow_clock},
        {"a 1 ms clock that repeats now and then", samples_of({1, 0, 2, 1, 1, 1, 1, 1, 1, 1}), verdict::fine},
    };
    for (const auto& c : cases) {
        const tickstat::summary s = tickstat::summarize(c.samples);
        // Comparing keywords instead of enumerators lets a failure print the two names; the
        // std::string makes it a comparison of characters.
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
    // The means follow from samples_of repeating its list up to 100 gaps. For 1, 2, 3, 5, 8, 12
    // that is 16 rounds of 31 ms plus 1 + 2 + 3 + 5, so 507 ms, or 5.070 on average. The mid-run
    // case is 55 + 22 * 16 + 23 * 15 = 752 ms, or 7.520.
    const text_case cases[] = {
        {"a 15.6 ms tick", samples_of({16, 15, 16, 15, 16, 16, 15, 16}),
         "a 1 ms sleep typically lasts 16 ms: the timer is coarse"},
        {"sleeps of 2 ms, now and then 3", samples_of({2, 2, 2, 3}),
         "a 1 ms sleep typically lasts 2 ms: the timer is coarse"},
        {"the timer went coarse mid-run", samples_of_parts({{55, 1}, {22, 16}, {23, 15}}),
         "a 1 ms sleep lasts 7.520 ms on average, though typically 1 ms: the timer went coarse during the "
         "run, "
         "or often is"},
        {"1, 2, 3, 5, 8 and 12 ms alike", samples_of({1, 2, 3, 5, 8, 12}),
         "1 ms sleeps last 5.070 ms on average, scattered from 1 to 12 ms rather than on a timer's step: the "
         "host "
         "is busy or contended (its CPU, or the hypervisor's), more than its timer is coarse"},
        {"anywhere from 1 to 80 ms", samples_of({1, 9, 23, 4, 80, 37, 2, 15, 61, 6, 30, 11}),
         "1 ms sleeps last 22.690 ms on average, scattered from 1 to 80 ms rather than on a timer's step: "
         "the "
         "host is busy or contended (its CPU, or the hypervisor's), more than its timer is coarse"},
    };
    for (const text_case& c : cases) {
        const tickstat::summary s = tickstat::summarize(c.samples);
        // Fatal, because the next line asks for the coarse-timer text by name: with another
        // verdict the comparison would say nothing about the run.
        ASSERT_EQ(tickstat::judge(s), tickstat::verdict::coarse_timer) << c.what;
        EXPECT_EQ(tickstat::verdict_text(s, tickstat::verdict::coarse_timer), c.says) << c.what;
    }
}

// However they are placed, one more long gap never turns a long-gap run
// into a fine one: past the share that long-gap takes, the mean is coarse.
TEST(Verdict, OneMoreLongGapNeverMakesARunFine)
{
    // The table above has 10 ms as not yet long, so 11 is the smallest whole gap past that limit.
    for (const std::int64_t gap : {11, 20, 50, 300}) {
        std::vector<std::int64_t> samples = samples_of({1});
        // The run is carried from round to round, so round k judges k long gaps, from a single one
        // up to a hundred.
        for (std::size_t k = 1; k <= 100; ++k) {
            samples = with_gap(samples, k, gap);
            const tickstat::summary s = tickstat::summarize(samples);
            EXPECT_NE(tickstat::judge(s), tickstat::verdict::fine) << k << " gaps of " << gap << " ms";
        }
    }
}

}  // namespace
