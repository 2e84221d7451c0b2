// tickstat compare's arithmetic: the rank test against published and
// hand-computed answers, and the rules that call a host better or worse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tickstat/compare.h"
#include "tickstat/fleet.h"
#include "tickstat/stats.h"

namespace {

using tickstat::value_count;
using tickstat::wide;

std::vector<value_count> of(const std::vector<double>& values)
{
    // Scaled to whole numbers so that decimal samples from the literature
    // keep their order and ties.
    std::vector<wide> w;
    for (const double v : values) {
        w.push_back(static_cast<wide>(v * 100 + 0.5));
    }
    return tickstat::distribution(w);
}

std::vector<value_count> repeated(std::initializer_list<std::pair<int, std::size_t>> counts)
{
    std::vector<value_count> d;
    for (const auto& [value, count] : counts) {
        d.push_back({value, count});
    }
    return d;
}

TEST(MannWhitney, MatchesPublishedAndHandComputedAnswers)
{
    const struct {
        const char* what;
        std::vector<value_count> before;
        std::vector<value_count> after;
        double u;
        double p;
        bool exact;
    } cases[] = {
        // Hollander and Wolfe's example as in R's wilcox.test help: W = 35,
        // p = 0.1272 one-sided, so 0.2544 two-sided (exact, no ties).
        {"published, exact", of({1.15, 0.88, 0.90, 0.74, 1.21}),
         of({0.80, 0.83, 1.89, 1.04, 1.45, 1.38, 1.91, 1.64, 0.73, 1.46}), 35, 0.2544, true},
        // Every after value above every before value: U is all 9 pairs and
        // only 2 of the C(6,3) = 20 orderings are that extreme either way.
        {"one-sided extreme", of({1, 2, 3}), of({4, 5, 6}), 9, 0.1, true},
        {"the other extreme", of({4, 5, 6}), of({1, 2, 3}), 0, 0.1, true},
        // Ties: 1 x3, 2 x1 before; 1 x1, 2 x3 after. Mean ranks 2.5 and
        // 6.5, so R_after = 22 and U = 22 - 10 = 12 of 16 pairs. Variance
        // 16/12 * (9 - 120/56) = 9.142857; z = (4 - 0.5) / 3.023716 =
        // 1.157516; p = erfc(z / sqrt 2) = 0.247062.
        {"ties, normal approximation", repeated({{1, 3}, {2, 1}}), repeated({{1, 1}, {2, 3}}), 12, 0.247062,
         false},
        // Nothing to tell apart: every gap the same.
        {"all ties", repeated({{1, 100}}), repeated({{1, 100}}), 5000, 1, false},
        {"an empty sample", {}, repeated({{1, 5}}), 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tickstat::rank_test t = tickstat::mann_whitney(c.before, c.after);
        EXPECT_DOUBLE_EQ(t.u, c.u);
        EXPECT_NEAR(t.p, c.p, 5e-5);
        EXPECT_EQ(t.exact, c.exact);
    }
}

TEST(MannWhitney, ExtremesOfWholeMillisecondRunsAreFarFromNoise)
{
    // 100 gaps of 1 ms against 100 of 2 ms: two tie groups, U = 10000 of
    // 10000, variance 10000/12 * (201 - 1999800/39800) = 125628.1, z =
    // 14.106: p about 3.6e-45.
    const tickstat::rank_test t = tickstat::mann_whitney(repeated({{1, 100}}), repeated({{2, 100}}));
    EXPECT_DOUBLE_EQ(t.u, 10000);
    EXPECT_GT(t.p, 0);
    EXPECT_LT(t.p, 1e-40);
    EXPECT_GT(t.p, 1e-50);
}

TEST(MannWhitney, ExactPValuesMatchCountingEveryOrdering)
{
    // Small samples without ties against brute force: every way of choosing
    // which of the ranks belong to the first sample.
    std::mt19937 random(7);
    for (const auto& [m, n] : {std::pair{3, 4}, {5, 5}, {2, 9}, {6, 7}}) {
        std::vector<int> ranks(static_cast<std::size_t>(m + n));
        std::iota(ranks.begin(), ranks.end(), 1);
        std::shuffle(ranks.begin(), ranks.end(), random);
        std::vector<double> before(ranks.begin(), ranks.begin() + m);
        std::vector<double> after(ranks.begin() + m, ranks.end());
        const tickstat::rank_test t = tickstat::mann_whitney(of(before), of(after));
        const double mean = static_cast<double>(m * n) / 2;
        std::vector<bool> pick(static_cast<std::size_t>(m + n), false);
        std::fill(pick.begin(), pick.begin() + m, true);
        double as_far = 0;
        double all = 0;
        do {
            double u = 0;  // pairs where the after value (not picked) is larger
            for (int i = 0; i < m + n; ++i) {
                for (int j = 0; j < m + n; ++j) {
                    u += pick[static_cast<std::size_t>(i)] && !pick[static_cast<std::size_t>(j)] && j > i ? 1
                                                                                                          : 0;
                }
            }
            all += 1;
            as_far += std::abs(u - mean) >= std::abs(t.u - mean) - 1e-9 ? 1 : 0;
        } while (std::prev_permutation(pick.begin(), pick.end()));
        SCOPED_TRACE(std::to_string(m) + " and " + std::to_string(n));
        EXPECT_TRUE(t.exact);
        EXPECT_NEAR(t.p, std::min(1.0, as_far / all), 1e-12);
    }
}

tickstat::input run_of(const std::string& name, const std::vector<std::int64_t>& gaps)
{
    std::vector<std::int64_t> samples{1797349980000};
    for (const std::int64_t g : gaps) {
        samples.push_back(samples.back() + g);
    }
    return tickstat::judged(name, tickstat::summarize(samples));
}

std::vector<std::int64_t> gaps(std::initializer_list<std::pair<std::int64_t, int>> counts)
{
    std::vector<std::int64_t> out;
    for (const auto& [gap, count] : counts) {
        out.insert(out.end(), static_cast<std::size_t>(count), gap);
    }
    return out;
}

TEST(Compare, AVerdictMoveDecidesThenTheGapsIfTheyReallyDiffer)
{
    using tickstat::change;
    const auto fine = gaps({{1, 90}, {2, 10}});
    const struct {
        const char* what;
        std::vector<std::int64_t> before;
        std::vector<std::int64_t> after;
        change expected;
    } cases[] = {
        {"the same run", fine, fine, change::same},
        {"a few more 2 ms gaps: noise", fine, gaps({{1, 87}, {2, 13}}), change::same},
        {"many more 2 ms gaps: slower, still fine", fine, gaps({{1, 50}, {2, 50}}), change::worse},
        {"fewer 2 ms gaps: faster", gaps({{1, 50}, {2, 50}}), fine, change::better},
        // One pause makes the verdict more serious, though the ranks of
        // the gaps barely move.
        {"one long gap", fine, gaps({{1, 89}, {2, 10}, {300, 1}}), change::worse},
        {"the long gap gone", gaps({{1, 89}, {2, 10}, {300, 1}}), fine, change::better},
        {"a coarse timer", fine, gaps({{16, 50}, {15, 50}}), change::worse},
        {"the clock set back", fine, gaps({{1, 99}, {-5, 1}}), change::worse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tickstat::host_change h =
            tickstat::compared("h.txt", run_of("b/h.txt", c.before), run_of("a/h.txt", c.after), 0.05);
        EXPECT_EQ(tickstat::change_word(h.direction), std::string(tickstat::change_word(c.expected)))
            << "p = " << h.test.p << ", U = " << h.test.u;
    }
}

TEST(Compare, CountsTransitionsAndPutsTheWorstChangeFirst)
{
    const auto fine = gaps({{1, 90}, {2, 10}});
    tickstat::comparison c;
    const auto add = [&](const char* name, const std::vector<std::int64_t>& before,
                         const std::vector<std::int64_t>& after) {
        c.hosts.push_back(tickstat::compared(name, run_of(name, before), run_of(name, after), 0.05));
    };
    add("a-same", fine, fine);
    add("b-slower", fine, gaps({{1, 50}, {2, 50}}));
    add("c-paused", fine, gaps({{1, 89}, {2, 10}, {300, 1}}));
    add("d-set-back", fine, gaps({{1, 99}, {-5, 1}}));
    add("e-recovered", gaps({{16, 50}, {15, 50}}), fine);
    add("f-same", fine, fine);
    tickstat::summarize_comparison(c);
    EXPECT_EQ(c.worse, 3U);
    EXPECT_EQ(c.better, 1U);
    EXPECT_EQ(c.same, 2U);
    const auto at = [](tickstat::verdict v) { return static_cast<std::size_t>(tickstat::severity(v)); };
    using tickstat::verdict;
    EXPECT_EQ(c.transitions[at(verdict::fine)][at(verdict::fine)], 3U);
    EXPECT_EQ(c.transitions[at(verdict::fine)][at(verdict::long_gap)], 1U);
    EXPECT_EQ(c.transitions[at(verdict::fine)][at(verdict::set_back)], 1U);
    EXPECT_EQ(c.transitions[at(verdict::coarse_timer)][at(verdict::fine)], 1U);
    std::vector<std::string> order;
    for (const std::size_t k : c.order) {
        order.push_back(c.hosts[k].name);
    }
    // The most serious move first, then the slower one; noise; better last.
    EXPECT_EQ(order, (std::vector<std::string>{"d-set-back", "c-paused", "b-slower", "a-same", "f-same",
                                               "e-recovered"}));
}

}  // namespace
