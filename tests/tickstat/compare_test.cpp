// tickstat compare's arithmetic: its tests against published and
// hand-computed answers and brute force, and the rules that call a host
// better or worse.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/comparison.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/moderation.h"
#include "tickstat/core/stats.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/format.h"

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
        // 6.5, so U = 4c for c after values of 2: U = 12 of 16 pairs. c is
        // hypergeometric, C(4,c)^2 / 70, so P(U >= 12) = 17/70 and p =
        // 34/70 (the normal approximation said 0.247).
        {"ties, small: exact", repeated({{1, 3}, {2, 1}}), repeated({{1, 1}, {2, 3}}), 12, 34.0 / 70, true},
        // Three gaps of 1 ms against three of 2 ms: only 1 of the C(6,3) =
        // 20 choices is that extreme each way (the approximation: 0.047).
        {"ties, all apart", repeated({{1, 3}}), repeated({{2, 3}}), 9, 0.1, true},
        // Large samples with ties: 30 x1 and 25 x2 against 20 x1 and 35 x2.
        // Mean ranks 25.5 and 78, U = 1787.5 of 3025, variance 3025/12 *
        // (111 - (50^3-50 + 60^3-60)/(110*109)) = 20814.22; z = (275 -
        // 0.5) / 144.271 = 1.902665 and p = 0.057084.
        {"ties, normal approximation", repeated({{1, 30}, {2, 25}}), repeated({{1, 20}, {2, 35}}), 1787.5,
         0.057084, false},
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

// Two-sided p of U counted out: every choice of which values are the after
// sample's, as far from half the pairs as the one seen, ties counting half.
double counted_p(const std::vector<double>& before, const std::vector<double>& after, double u_seen)
{
    std::vector<double> values = after;
    values.insert(values.end(), before.begin(), before.end());
    const double mean = static_cast<double>(before.size() * after.size()) / 2;
    std::vector<bool> pick(values.size(), false);  // picked: in the after sample
    std::fill(pick.begin(), pick.begin() + static_cast<std::ptrdiff_t>(after.size()), true);
    double as_far = 0;
    double all = 0;
    do {
        double u = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            for (std::size_t j = 0; j < values.size(); ++j) {
                if (pick[i] && !pick[j]) {
                    u += values[i] > values[j] ? 1 : values[i] == values[j] ? 0.5 : 0;
                }
            }
        }
        all += 1;
        as_far += std::abs(u - mean) >= std::abs(u_seen - mean) - 1e-9 ? 1 : 0;
    } while (std::prev_permutation(pick.begin(), pick.end()));
    return std::min(1.0, as_far / all);
}

TEST(MannWhitney, ExactPValuesMatchCountingEveryOrdering)
{
    // Small samples against brute force: distinct ranks, then whole
    // milliseconds, many of them tied.
    std::mt19937 random(7);
    for (const bool tied : {false, true}) {
        for (const auto& [m, n] : {std::pair{3, 4}, {5, 5}, {2, 9}, {6, 7}}) {
            std::vector<double> values(static_cast<std::size_t>(m + n));
            std::iota(values.begin(), values.end(), 1);
            std::shuffle(values.begin(), values.end(), random);
            for (double& v : values) {
                v = tied ? static_cast<double>(1 + random() % 3) : v;
            }
            const std::vector<double> before(values.begin(), values.begin() + m);
            const std::vector<double> after(values.begin() + m, values.end());
            const tickstat::rank_test t = tickstat::mann_whitney(of(before), of(after));
            SCOPED_TRACE(std::to_string(m) + " and " + std::to_string(n) + (tied ? ", tied" : ""));
            EXPECT_TRUE(t.exact);
            EXPECT_NEAR(t.p, counted_p(before, after, t.u), 1e-12);
        }
    }
}

TEST(Significance, FisherMatchesPublishedAnswersAndEveryTable)
{
    // The lady tasting tea: 3 of 4 against 1 of 4, two-sided p 0.4857 (R's
    // fisher.test); a table and its mirror alike.
    EXPECT_NEAR(tickstat::fisher_exact(3, 4, 1, 4), 0.4857, 5e-5);
    EXPECT_NEAR(tickstat::fisher_exact(1, 4, 3, 4), 0.4857, 5e-5);
    EXPECT_DOUBLE_EQ(tickstat::fisher_exact(0, 100, 0, 100), 1);
    // Against the hypergeometric probabilities counted out in full.
    const auto choose = [](int n, int k) {
        double c = 1;
        for (int i = 1; i <= k; ++i) {
            c = c * (n - k + i) / i;
        }
        return c;
    };
    for (const auto& [a, na, b, nb] :
         {std::array{1, 12, 7, 15}, {0, 20, 5, 20}, {9, 10, 2, 11}, {4, 9, 4, 9}}) {
        const int hits = a + b;
        const int n = na + nb;
        const auto prob = [&](int x) { return choose(hits, x) * choose(n - hits, na - x) / choose(n, na); };
        double p = 0;
        for (int x = std::max(0, na - (n - hits)); x <= std::min(hits, na); ++x) {
            p += prob(x) <= prob(a) * (1 + 1e-7) ? prob(x) : 0;
        }
        SCOPED_TRACE(std::to_string(a) + " of " + std::to_string(na) + ", " + std::to_string(b) + " of " +
                     std::to_string(nb));
        EXPECT_NEAR(tickstat::fisher_exact(static_cast<std::size_t>(a), static_cast<std::size_t>(na),
                                           static_cast<std::size_t>(b), static_cast<std::size_t>(nb)),
                    std::min(1.0, p), 1e-12);
    }
}

TEST(Significance, FisherOverMatchesRAndTheUpperTailCountedOut)
{
    // The lady tasting tea, one-sided: fisher.test(matrix(c(3, 1, 1, 3), 2),
    // alternative = "greater") gives 0.2429 (17/70).
    EXPECT_NEAR(tickstat::fisher_over(3, 4, 4, 8), 17.0 / 70, 1e-12);
    EXPECT_DOUBLE_EQ(tickstat::fisher_over(0, 4, 4, 8), 1);
    // Against the upper tail summed term by term, in logarithms, from
    // small tables to a fleet's.
    const auto log_choose = [](double n, double k) {
        return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
    };
    for (const auto& [both, group, with, n] : {std::array<std::size_t, 4>{2, 5, 6, 20},
                                               {5, 5, 6, 20},
                                               {1, 12, 30, 100},
                                               {300, 312, 380, 1000},
                                               {40, 312, 380, 10000},
                                               {3, 900, 950, 1000}}) {
        double tail = 0;
        for (std::size_t x = both; x <= std::min(group, with); ++x) {
            tail += std::exp(log_choose(double(group), double(x)) +
                             log_choose(double(n - group), double(with - x)) -
                             log_choose(double(n), double(with)));
        }
        SCOPED_TRACE(std::to_string(both) + " of " + std::to_string(group));
        EXPECT_NEAR(tickstat::fisher_over(both, group, with, n),
                    std::max(tickstat::smallest_p, std::min(1.0, tail)), 1e-9 * std::max(tail, 1e-300));
    }
    // Far past what a double holds, the floor; never 0, never NaN.
    EXPECT_EQ(tickstat::fisher_over(50000, 50000, 50000, 100000), tickstat::smallest_p);
}

TEST(Significance, SignedRankMatchesPublishedAnswersAndEverySignChoice)
{
    // R's wilcox.test(x, y, paired = TRUE) help example: V = 40, p 0.03906.
    const std::vector<double> x{1.83, 0.50, 1.62, 2.48, 1.68, 1.88, 1.55, 3.06, 1.30};
    const std::vector<double> y{0.878, 0.647, 0.598, 2.05, 1.06, 1.29, 1.06, 3.14, 1.29};
    std::vector<double> d;
    for (std::size_t k = 0; k < x.size(); ++k) {
        d.push_back(x[k] - y[k]);
    }
    const tickstat::signed_rank_test t = tickstat::wilcoxon_signed_rank(d);
    EXPECT_DOUBLE_EQ(t.v, 40);
    EXPECT_NEAR(t.p, 0.03906, 5e-6);
    EXPECT_TRUE(t.exact);
    // Exact p against every assignment of signs to the ranks 1..n.
    std::mt19937 random(11);
    for (const std::size_t n : {4U, 7U, 12U}) {
        std::vector<double> diffs;
        for (std::size_t r = 1; r <= n; ++r) {
            diffs.push_back(static_cast<double>(r) * (random() % 3 == 0 ? -1 : 1));
        }
        const tickstat::signed_rank_test s = tickstat::wilcoxon_signed_rank(diffs);
        const double mean = static_cast<double>(n * (n + 1)) / 4;
        double as_far = 0;
        for (std::size_t signs = 0; signs < (std::size_t{1} << n); ++signs) {
            double v = 0;
            for (std::size_t r = 0; r < n; ++r) {
                v += (signs >> r & 1U) != 0 ? static_cast<double>(r + 1) : 0;
            }
            as_far += std::abs(v - mean) >= std::abs(s.v - mean) - 1e-9 ? 1 : 0;
        }
        SCOPED_TRACE(n);
        EXPECT_NEAR(s.p, std::min(1.0, as_far / static_cast<double>(std::size_t{1} << n)), 1e-12);
    }
    // Zeros are dropped; ties keep their mean ranks, exactly: 1, 1, 2, -3
    // have ranks 1.5, 1.5, 3 and 4, V = 6; of the 16 sign choices, 6 give
    // a V of 6 or more and 11 of 6 or less, so p = 12/16 (the normal
    // approximation said 0.854).
    const tickstat::signed_rank_test tied =
        tickstat::wilcoxon_signed_rank(std::vector<double>{1, 0, 1, 2, -3});
    EXPECT_EQ(tied.used, 4U);
    EXPECT_DOUBLE_EQ(tied.v, 6);
    EXPECT_TRUE(tied.exact);
    EXPECT_DOUBLE_EQ(tied.p, 0.75);
}

TEST(Significance, ExactSignedRanksWithTiesMatchCountingEverySignChoice)
{
    std::mt19937 random(13);
    for (const std::size_t n : {5U, 8U, 11U}) {
        std::vector<double> diffs;
        for (std::size_t k = 0; k < n; ++k) {
            diffs.push_back(static_cast<double>(1 + random() % 3) * (random() % 3 == 0 ? -1 : 1));
        }
        const tickstat::signed_rank_test s = tickstat::wilcoxon_signed_rank(diffs);
        std::vector<double> sizes;
        for (const double d : diffs) {
            sizes.push_back(std::abs(d));
        }
        const auto rank_of = [&](double size) {
            double below = 0;
            double same = 0;
            for (const double x : sizes) {
                below += x < size ? 1 : 0;
                same += x == size ? 1 : 0;
            }
            return below + (same + 1) / 2;
        };
        const double mean = static_cast<double>(n * (n + 1)) / 4;
        double as_far = 0;
        for (std::size_t signs = 0; signs < (std::size_t{1} << n); ++signs) {
            double v = 0;
            for (std::size_t k = 0; k < n; ++k) {
                v += (signs >> k & 1U) != 0 ? rank_of(sizes[k]) : 0;
            }
            as_far += std::abs(v - mean) >= std::abs(s.v - mean) - 1e-9 ? 1 : 0;
        }
        SCOPED_TRACE(n);
        EXPECT_TRUE(s.exact);
        EXPECT_NEAR(s.p, std::min(1.0, as_far / static_cast<double>(std::size_t{1} << n)), 1e-12);
    }
}

TEST(Significance, EqualChangesOfTheMeanGapTieWhenRankedExactly)
{
    // A change of 0.05 ms on two hosts: 1.15 - 1.1 and 0.35 - 0.3 as
    // doubles are 0.04999999999999982 and 0.04999999999999999, so rounding
    // broke their tie; as fractions they are one size and share a rank.
    const tickstat::signed_rank_test doubles =
        tickstat::wilcoxon_signed_rank(std::vector<double>{1.15 - 1.1, -(0.35 - 0.3), 0.1});
    EXPECT_DOUBLE_EQ(doubles.v, 4);
    const tickstat::signed_rank_test exact = tickstat::wilcoxon_signed_rank(
        std::vector<tickstat::fraction>{{115 - 110, 100}, {-(35 - 30), 100}, {1, 10}});
    EXPECT_DOUBLE_EQ(exact.v, 4.5);
    // Any sign on either part, and sizes no product of which fits 128 bits.
    const tickstat::wide huge = tickstat::wide{1} << 100;
    const tickstat::signed_rank_test signs = tickstat::wilcoxon_signed_rank(
        std::vector<tickstat::fraction>{{-1, -3}, {2, -6}, {huge, 3 * huge}, {huge + 1, 3 * huge}});
    EXPECT_EQ(signs.used, 4U);
    EXPECT_DOUBLE_EQ(signs.v, 2 + 2 + 4);  // three tied at a third, ranks 2; the largest, rank 4
}

TEST(Significance, AnEmpiricalNullIsFittedOnlyToAFleetThatVariesMoreThanItsRuns)
{
    // z of a two-sided p, against Python's statistics.NormalDist.
    for (const auto& [p, z] : {std::pair{0.05, 1.9599639845400538},
                               {1e-10, 6.466951087240515},
                               {0.5, 0.6744897501960817},
                               {0.999, 0.001253314465432556},
                               {1e-300, 37.06578788077212}}) {
        EXPECT_NEAR(tickstat::z_of(p), z, 1e-9 * z) << p;
    }
    EXPECT_EQ(tickstat::z_of(1), 0);
    // A fleet whose z spread as a standard normal's: nothing to fit. One
    // whose spread is twice that: each p taken against it, never smaller.
    std::mt19937 random(5);
    std::normal_distribution<double> normal(0, 1);
    for (const double width : {1.0, 2.0}) {
        for (const bool at_zero : {false, true}) {
            std::vector<double> z;
            for (int k = 0; k < 400; ++k) {
                z.push_back(width * normal(random));
            }
            const tickstat::empirical_null null = tickstat::fit_empirical_null(z, at_zero);
            SCOPED_TRACE(std::to_string(width) + (at_zero ? ", centred at 0" : ""));
            if (width == 1.0) {
                EXPECT_LT(null.spread, 1.2);
            } else {
                EXPECT_NEAR(null.spread, 2, 0.25);
            }
            int found = 0;
            for (const double x : z) {
                const double p = std::erfc(std::abs(x) / std::sqrt(2.0));
                const double taken = tickstat::against(null, x, p);
                EXPECT_GE(taken, p);
                found += taken < 0.05 ? 1 : 0;
            }
            EXPECT_LT(found, 40) << "a twentieth of 400, and some";
        }
    }
    // Too few hosts to tell: nothing fitted.
    EXPECT_EQ(tickstat::fit_empirical_null({5, -5}, false).spread, 1);
}

TEST(Significance, TheOppositeTailCountsWhatItHoldsAndCarriesOnAsAPowerLaw)
{
    // Five beyond 1.75 (1.0 is not): Hill's index is the mean of their logs
    // over 1.75; within them the count is what lies that far, past them the
    // power law's, never below what is counted.
    const tickstat::opposite_tail tail = tickstat::fit_opposite_tail({2, 1.0, 7, 2.5, 3.5, 2});
    EXPECT_EQ(tail.far, (std::vector<double>{7, 3.5, 2.5, 2, 2}));
    EXPECT_NEAR(tail.index, 0.5406358541735228, 1e-15);
    for (const auto& [z, expected] :
         {std::pair{1.0, 5.0}, {3.0, 2.0}, {7.0, 1.0}, {10.0, 0.19899276204294883}}) {
        EXPECT_NEAR(tickstat::expected_beyond(tail, z), expected, 1e-12) << z;
    }
    // Four that far are no tail heavier than a normal's: nothing fitted.
    const tickstat::opposite_tail light = tickstat::fit_opposite_tail({2, 3, 4, 5, 1});
    EXPECT_EQ(light.index, 0);
    EXPECT_EQ(tickstat::expected_beyond(light, 2), 0);
}

TEST(Significance, StudentsTMatchesTablesClosedFormsAndItsDensityAddedUp)
{
    // Two-sided 5% points of the t tables, and the normal's at df = inf.
    for (const auto& [t, df] : {std::pair{12.706204736174698, 1.0},
                                {4.302652729749464, 2.0},
                                {2.5705818356363146, 5.0},
                                {2.2281388519862744, 10.0},
                                {2.0422724563012373, 30.0},
                                {1.959963984540054, INFINITY}}) {
        EXPECT_NEAR(tickstat::t_two_sided(t, df), 0.05, 1e-9) << df;
        EXPECT_NEAR(tickstat::t_two_sided(-t, df), 0.05, 1e-9) << df;
    }
    // df 1 is Cauchy's; df 2 has a closed form.
    EXPECT_NEAR(tickstat::t_two_sided(1, 1), 0.5, 1e-12);
    for (const double t : {0.1, 2.0, 40.0}) {
        EXPECT_NEAR(tickstat::t_two_sided(t, 2), 1 - t / std::sqrt(t * t + 2), 1e-12) << t;
    }
    // Fractional degrees of freedom, as a moderated test has: against the
    // density added up by Simpson's rule.
    for (const double df : {0.7, 3.3, 17.5, 151.2}) {
        const double c =
            std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2)) / std::sqrt(df * std::acos(-1.0));
        const auto density = [&](double x) { return c * std::pow(1 + x * x / df, -(df + 1) / 2); };
        for (const double t : {0.3, 1.7, 4.0}) {
            constexpr int steps = 20000;
            const double h = t / steps;
            double sum = density(0) + density(t);
            for (int k = 1; k < steps; ++k) {
                sum += (k % 2 == 1 ? 4 : 2) * density(k * h);
            }
            EXPECT_NEAR(tickstat::t_two_sided(t, df), 1 - 2 * sum * h / 3, 1e-9) << df << " " << t;
        }
    }
    EXPECT_EQ(tickstat::t_two_sided(0, 4), 1);
    EXPECT_EQ(tickstat::t_two_sided(INFINITY, 4), 0);
}

// Hosts whose true variances are drawn from a scaled inverse chi-square
// (d0 = 8, s0^2 = 0.02), each seen through a few runs (d = 4): the prior
// is found again. Hosts whose runs all vary alike: an infinite d0.
TEST(Significance, AVariancePriorIsFoundAgainInTheHostsThatMakeIt)
{
    std::mt19937 random(11);
    std::chi_squared_distribution<double> prior_draw(8);
    std::chi_squared_distribution<double> runs_draw(4);
    for (const bool alike : {false, true}) {
        std::vector<double> s2;
        std::vector<double> df;
        for (int k = 0; k < 20000; ++k) {
            const double sigma2 = alike ? 0.02 : 0.02 * 8 / prior_draw(random);
            s2.push_back(sigma2 * runs_draw(random) / 4);
            df.push_back(4);
        }
        const tickstat::moderated_prior prior =
            tickstat::fit_moderated_prior(s2, df, std::vector<double>(s2.size(), 0));
        SCOPED_TRACE(alike ? "alike" : "drawn");
        if (alike) {
            EXPECT_GT(prior.fleet_df, 200);
        } else {
            EXPECT_NEAR(prior.fleet_df, 8, 1.5);
        }
        EXPECT_NEAR(prior.scale[0], 0.02, 0.002);
    }
    // Too few hosts, or none that varies: no prior, each host on its own.
    EXPECT_EQ(tickstat::fit_moderated_prior({0.1, 0.2}, {4, 4}, {0, 0}).df, (std::vector<double>{0, 0}));
    EXPECT_EQ(tickstat::fit_moderated_prior({0, 0, 0, 0}, {4, 4, 4, 4}, {0, 0, 0, 0}).fleet_df, 0);
    // A host's own variance shrunk half-way to the prior's, on 8 df; all
    // the prior's where it is exact; its own where there is none.
    EXPECT_NEAR(tickstat::shrunk(0.02, 4, 0.04, 4).s2, 0.03, 1e-15);
    EXPECT_EQ(tickstat::shrunk(0.02, 4, 0.04, 4).df, 8);
    EXPECT_EQ(tickstat::shrunk(0.02, 4, 0.04, std::numeric_limits<double>::infinity()).s2, 0.04);
    EXPECT_EQ(tickstat::shrunk(0.02, 4, 0, 0).s2, 0.02);
    EXPECT_EQ(tickstat::shrunk(0.02, 4, 0, 0).df, 4);
}

TEST(Significance, McNemarAndBenjaminiHochbergMatchHandAnswers)
{
    // 10 moves one way, 2 the other: 2 * (1 + 12 + 66) / 4096.
    EXPECT_NEAR(tickstat::mcnemar_exact(10, 2), 158.0 / 4096, 1e-12);
    EXPECT_NEAR(tickstat::mcnemar_exact(2, 10), 158.0 / 4096, 1e-12);
    EXPECT_DOUBLE_EQ(tickstat::mcnemar_exact(0, 0), 1);
    EXPECT_DOUBLE_EQ(tickstat::mcnemar_exact(3, 3), 1);
    // R: p.adjust(c(0.01, 0.04, 0.03, 0.005), "BH") is 0.02 0.04 0.04 0.02.
    const std::vector<double> q = tickstat::benjamini_hochberg({0.01, 0.04, 0.03, 0.005});
    ASSERT_EQ(q.size(), 4U);
    for (const auto& [got, want] : {std::pair{q[0], 0.02}, {q[1], 0.04}, {q[2], 0.04}, {q[3], 0.02}}) {
        EXPECT_NEAR(got, want, 1e-15);
    }
    EXPECT_DOUBLE_EQ(tickstat::benjamini_hochberg({0.9, 0.8})[0], 0.9);
}

// Brute force: every way the after members could have been drawn within
// each stratum, alike, and the share as far from the expectation as seen.
double stratified_by_brute_force(const std::vector<std::vector<int>>& scores,
                                 const std::vector<int>& after_of)
{
    // Each stratum's doubled mid-ranks, then every choice of its after
    // members as a bit mask.
    std::vector<std::vector<double>> ranks;
    for (const auto& s : scores) {
        std::vector<double> r;
        for (const int x : s) {
            double below = 0;
            double same = 0;
            for (const int y : s) {
                below += y < x ? 1 : 0;
                same += y == x ? 1 : 0;
            }
            r.push_back(below + (same + 1) / 2);
        }
        ranks.push_back(r);
    }
    std::vector<double> sums{0};  // every whole's rank-sum, one per joint choice
    double observed = 0;
    double expected = 0;
    for (std::size_t k = 0; k < scores.size(); ++k) {
        const auto n = static_cast<int>(scores[k].size());
        std::vector<double> one;
        for (int mask = 0; mask < (1 << n); ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) != after_of[k]) {
                continue;
            }
            double sum = 0;
            for (int m = 0; m < n; ++m) {
                sum += (mask >> m & 1) != 0 ? ranks[k][static_cast<std::size_t>(m)] : 0;
            }
            one.push_back(sum);
        }
        std::vector<double> next;
        for (const double a : sums) {
            for (const double b : one) {
                next.push_back(a + b);
            }
        }
        sums = next;
        // The last after_of[k] members are the ones after.
        for (int m = n - after_of[k]; m < n; ++m) {
            observed += ranks[k][static_cast<std::size_t>(m)];
        }
        expected += after_of[k] * (n + 1) / 2.0;
    }
    double low = 0;
    double high = 0;
    for (const double x : sums) {
        low += x <= observed + 1e-9 ? 1 : 0;
        high += x >= observed - 1e-9 ? 1 : 0;
    }
    return std::min(1.0, 2 * std::min(low, high) / static_cast<double>(sums.size()));
}

TEST(Significance, TheStratifiedRankSumIsMcNemarsForPairsAndExactForAnyCounts)
{
    using tickstat::scored_stratum;
    // One member a side: the strata that changed, as McNemar's test counts
    // them; those that did not say nothing.
    std::vector<scored_stratum> pairs;
    for (int k = 0; k < 10; ++k) {
        pairs.push_back({{1, 0}, {0, 1}});  // up
    }
    pairs.push_back({{0, 1}, {1, 0}});  // down
    pairs.push_back({{0, 1}, {1, 0}});
    pairs.push_back({{1, 0}, {1, 0}});  // no move
    const tickstat::stratified_test t = tickstat::stratified_rank_sum(pairs);
    EXPECT_NEAR(t.p, tickstat::mcnemar_exact(10, 2), 1e-12);
    EXPECT_TRUE(t.exact);
    EXPECT_EQ(t.strata, 12U);
    EXPECT_DOUBLE_EQ(t.shift, 4);  // (10 - 2) / 2
    // Unequal counts, ties within strata: against every draw.
    const std::vector<std::vector<int>> scores{{0, 0, 1, 2, 2}, {0, 1, 1}, {0, 0, 0, 1, 1, 1, 2}, {2, 0}};
    const std::vector<int> after_of{3, 1, 2, 1};
    std::vector<scored_stratum> strata;
    for (std::size_t k = 0; k < scores.size(); ++k) {
        scored_stratum s{std::vector<std::size_t>(3), std::vector<std::size_t>(3)};
        const std::size_t first_after = scores[k].size() - static_cast<std::size_t>(after_of[k]);
        for (std::size_t m = 0; m < scores[k].size(); ++m) {
            ++(m >= first_after ? s.after : s.before)[static_cast<std::size_t>(scores[k][m])];
        }
        strata.push_back(s);
    }
    EXPECT_NEAR(tickstat::stratified_rank_sum(strata).p, stratified_by_brute_force(scores, after_of), 1e-12);
    // Nothing that can lean: p 1.
    EXPECT_DOUBLE_EQ(tickstat::stratified_rank_sum({{{2, 0}, {3, 0}}, {{0, 0}, {0, 4}}}).p, 1);
    // Past what is convolved cheaply, the normal approximation: close to
    // the exact answer, McNemar's, of 2,000 pairs.
    std::vector<scored_stratum> many;
    for (int k = 0; k < 2000; ++k) {
        many.push_back(k < 1050 ? scored_stratum{{1, 0}, {0, 1}} : scored_stratum{{0, 1}, {1, 0}});
    }
    const tickstat::stratified_test approx = tickstat::stratified_rank_sum(many);
    EXPECT_FALSE(approx.exact);
    EXPECT_NEAR(approx.p / tickstat::mcnemar_exact(1050, 950), 1, 0.01);
}

TEST(Significance, PValuesAreWrittenExactlyForScriptsAndNeverAcrossAlphaForPeople)
{
    const struct {
        double p;
        const char* exact;
        const char* shown;  // at alpha 0.05
    } cases[] = {
        {0.04996, "0.04996", "0.04996"},  // two digits would say 0.05, and not worse
        {0.0312, "0.0312", "0.031"},
        {0.05, "0.05", "0.05"},
        {1, "1", "1"},
        {0, "0", "0"},
        {7.209884032421925e-39, "7.209884032421925e-39", "7.2e-39"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exact);
        EXPECT_EQ(tickstat::p_exact(c.p), c.exact);
        EXPECT_EQ(std::strtod(tickstat::p_exact(c.p).c_str(), nullptr), c.p);
        EXPECT_EQ(tickstat::p_shown(c.p, 0.05), c.shown);
    }
}

using test_runs::gaps;
using test_runs::run_of;

TEST(Compare, AHostIsWorseOrBetterOnlyWhenItsRunsReallyDiffer)
{
    using tickstat::change;
    using tickstat::verdict;
    const auto fine = gaps({{1, 90}, {2, 10}});
    const struct {
        const char* what;
        std::vector<std::int64_t> before;
        std::vector<std::int64_t> after;
        change expected;
        verdict verdict_after;  // shown whatever the change
    } cases[] = {
        {"the same run", fine, fine, change::same, verdict::fine},
        {"a few more 2 ms gaps: noise", fine, gaps({{1, 87}, {2, 13}}), change::same, verdict::fine},
        {"many more 2 ms gaps: slower, still fine", fine, gaps({{1, 50}, {2, 50}}), change::worse,
         verdict::fine},
        {"fewer 2 ms gaps: faster", gaps({{1, 50}, {2, 50}}), fine, change::better, verdict::fine},
        // One pause moves the verdict, but one gap in a hundred is no
        // evidence that the host changed.
        {"one long gap", fine, gaps({{1, 89}, {2, 10}, {300, 1}}), change::same, verdict::long_gap},
        {"the long gap gone", gaps({{1, 89}, {2, 10}, {300, 1}}), fine, change::same, verdict::fine},
        // Hold-ups from one in a hundred gaps to fifteen: the ranks of the
        // typical gaps barely move; their count does.
        {"frequent hold-ups", gaps({{1, 89}, {2, 10}, {40, 1}}), gaps({{1, 75}, {2, 10}, {40, 15}}),
         change::worse, verdict::long_gap},
        {"a coarse timer", fine, gaps({{16, 50}, {15, 50}}), change::worse, verdict::coarse_timer},
        // A 15.6 ms timer fixed, with one blip on the fixed host: better,
        // though the verdict is now long-gap.
        {"a coarse timer fixed, one blip after", gaps({{16, 60}, {15, 40}}), gaps({{1, 99}, {20, 1}}),
         change::better, verdict::long_gap},
        // A mean of 1.96 ms against 2.00 ms crosses the coarse-timer edge.
        {"noise across a verdict's edge", gaps({{1, 52}, {3, 48}}), gaps({{1, 50}, {3, 50}}), change::same,
         verdict::coarse_timer},
        {"the clock set back once", fine, gaps({{1, 89}, {2, 10}, {-5, 1}}), change::same, verdict::set_back},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tickstat::host_change h =
            tickstat::compared("h.txt", run_of("b/h.txt", c.before), run_of("a/h.txt", c.after), 0.05);
        EXPECT_EQ(tickstat::change_word(h.direction), std::string(tickstat::change_word(c.expected)))
            << "p = " << h.p << " (ranks " << h.test.p << ", long gaps " << h.p_long << "), U = " << h.test.u;
        EXPECT_STREQ(tickstat::keyword(h.after.verdict), tickstat::keyword(c.verdict_after));
    }
}

TEST(Compare, ATestThatCannotReachAlphaIsNotCountedAgainstTheOther)
{
    const auto fine = gaps({{1, 90}, {2, 10}});
    const struct {
        const char* what;
        std::vector<std::int64_t> before;
        std::vector<std::int64_t> after;
        const char* p_is;  // "ranks": the rank test's p; "both": the smaller doubled; "none": 1
    } cases[] = {
        // No long gap in either run: Fisher's test of them can only say 1.
        {"no long gap anywhere", fine, gaps({{1, 80}, {2, 20}}), "ranks"},
        {"hold-ups on both sides", gaps({{1, 89}, {2, 10}, {40, 1}}), gaps({{1, 75}, {2, 10}, {40, 15}}),
         "both"},
        // One long gap in two hundred: the most lopsided table has p 1.
        {"a single long gap", fine, gaps({{1, 89}, {2, 10}, {300, 1}}), "ranks"},
        {"every gap one value, no long gap", gaps({{1, 100}}), gaps({{1, 100}}), "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tickstat::host_change h =
            tickstat::compared("h", run_of("b/h.txt", c.before), run_of("a/h.txt", c.after), 0.05);
        const std::string p_is = c.p_is;
        const double expected = p_is == "ranks"  ? h.test.p
                                : p_is == "both" ? std::min(1.0, 2 * std::min(h.test.p, h.p_long))
                                                 : 1.0;
        EXPECT_DOUBLE_EQ(h.p, expected) << "ranks " << h.test.p << ", long gaps " << h.p_long;
        EXPECT_EQ(h.testable, p_is != "none");
    }
    // Hosts that cannot be found are not counted in the correction.
    tickstat::comparison cmp;
    for (int k = 0; k < 9; ++k) {
        cmp.hosts.push_back(
            tickstat::compared("same", run_of("b", gaps({{1, 100}})), run_of("a", gaps({{1, 100}})), 0.05));
    }
    cmp.hosts.push_back(
        tickstat::compared("slower", run_of("b", fine), run_of("a", gaps({{1, 50}, {2, 50}})), 0.05));
    tickstat::summarize_comparison(cmp);
    EXPECT_EQ(cmp.tested, 1U);
    EXPECT_DOUBLE_EQ(cmp.hosts.back().q, cmp.hosts.back().p);
    EXPECT_EQ(cmp.worse, 1U);
}

TEST(Compare, WhereOnlyTheFleetChangedTheHostsThatMovedItAreNamed)
{
    // 32 hosts unchanged; 7 a little slower and one held up once, none
    // enough alone; the fleet's signed-rank test sees the eight.
    const auto fine = gaps({{1, 90}, {2, 10}});
    tickstat::comparison c;
    const auto add = [&](const std::string& name, const std::vector<std::int64_t>& after) {
        c.hosts.push_back(
            tickstat::compared(name, run_of("b/" + name, fine), run_of("a/" + name, after), 0.05));
    };
    for (int k = 0; k < 32; ++k) {
        add("same-" + std::to_string(k), fine);
    }
    for (int k = 0; k < 7; ++k) {
        add("slower-" + std::to_string(k), gaps({{1, 85}, {2, 15}}));
    }
    add("held-up", gaps({{1, 89}, {2, 10}, {300, 1}}));
    tickstat::summarize_comparison(c);
    ASSERT_EQ(c.fleet.direction, tickstat::change::worse) << c.fleet.p;
    ASSERT_EQ(c.worse, 0U);
    std::vector<std::string> named;
    for (const std::size_t k : c.contributing) {
        named.push_back(c.hosts[k].name);
        EXPECT_TRUE(c.hosts[k].contributing);
    }
    // The verdict that moved first, then the leaners by their p.
    const std::vector<std::string> expected{"held-up",  "slower-0", "slower-1", "slower-2",
                                            "slower-3", "slower-4", "slower-5", "slower-6"};
    EXPECT_EQ(named, expected);

    // Once a host alone is worse, that host is the one to act on.
    add("paused", gaps({{1, 75}, {2, 10}, {300, 15}}));
    tickstat::summarize_comparison(c);
    EXPECT_EQ(c.worse, 1U);
    EXPECT_TRUE(c.contributing.empty());
    EXPECT_TRUE(std::none_of(c.hosts.begin(), c.hosts.end(), [](const auto& h) { return h.contributing; }));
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
    add("d-set-back", fine, gaps({{1, 89}, {2, 10}, {-5, 1}}));
    add("e-recovered", gaps({{16, 50}, {15, 50}}), fine);
    add("f-same", fine, fine);
    tickstat::summarize_comparison(c);
    // A verdict's move is shown, but only the tests make a host worse.
    EXPECT_EQ(c.worse, 1U);
    EXPECT_EQ(c.better, 1U);
    EXPECT_EQ(c.same, 4U);
    const auto at = [](tickstat::verdict v) { return tickstat::index_of(v); };
    using tickstat::verdict;
    EXPECT_EQ(c.transitions[at(verdict::fine)][at(verdict::fine)], 3U);
    EXPECT_EQ(c.transitions[at(verdict::fine)][at(verdict::long_gap)], 1U);
    EXPECT_EQ(c.transitions[at(verdict::fine)][at(verdict::set_back)], 1U);
    EXPECT_EQ(c.transitions[at(verdict::coarse_timer)][at(verdict::fine)], 1U);
    std::vector<std::string> order;
    for (const std::size_t k : c.order) {
        order.push_back(c.hosts[k].name);
    }
    // Regressions first, whatever their tests say, the most serious first;
    // then worse, within noise, and better last.
    EXPECT_EQ(order, (std::vector<std::string>{"d-set-back", "c-paused", "b-slower", "a-same", "f-same",
                                               "e-recovered"}));
}

TEST(Compare, ThePictureNamesTheWorstWithoutCoveringOneNameWithAnother)
{
    // Seven hosts got worse the same way: their marks are one spot, where
    // two names fit, above and below; the rest are counted. A coarse-timer host keeps
    // 16 ms on the same legible scale as the 1 ms ones.
    const auto fine = gaps({{1, 90}, {2, 10}});
    const auto slower = gaps({{1, 50}, {2, 50}});
    tickstat::comparison c;
    for (int k = 0; k < 7; ++k) {
        const std::string name = "host-" + std::to_string(k) + ".txt";
        c.hosts.push_back(tickstat::compared(name, run_of(name, fine), run_of(name, slower), 0.05));
    }
    c.hosts.push_back(tickstat::compared("coarse.txt", run_of("coarse.txt", gaps({{16, 60}, {15, 40}})),
                                         run_of("coarse.txt", gaps({{16, 60}, {15, 40}})), 0.05));
    tickstat::summarize_comparison(c);
    const std::string svg = tickstat::compare_svg_report(c);
    EXPECT_NE(svg.find("8 hosts compared; the fleet: worse"), std::string::npos);
    EXPECT_NE(svg.find("3 names of the worst left out where they would cover another."), std::string::npos);
    EXPECT_NE(svg.find(">Not named beside their marks: host-"), std::string::npos);
    std::smatch m;
    std::vector<std::pair<double, double>> corners;
    for (auto it = svg.cbegin();
         std::regex_search(it, svg.cend(), m, std::regex("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\">host-"));
         it = m.suffix().first) {
        corners.emplace_back(std::stod(m[1]), std::stod(m[2]));
    }
    ASSERT_EQ(corners.size(), 2U);
    EXPECT_GE(std::abs(corners[0].second - corners[1].second), 15) << "one name over the other";
    EXPECT_NE(svg.find(">1</text>"), std::string::npos);
    EXPECT_NE(svg.find(">10</text>"), std::string::npos);
    EXPECT_NE(svg.find("mean gap before (ms, log scale)"), std::string::npos);
}

}  // namespace
