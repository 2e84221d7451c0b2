// Tests of whether two things really differ, as tickstat compare uses them:
// each two-sided, each exact where that is cheap and otherwise the usual
// normal approximation, and each tested against published answers and
// brute force. Nothing here knows about runs or hosts.
#pragma once

#include <cstddef>
#include <vector>

#include "tickstat/core/stats.h"

namespace tickstat {

// The distinct values of a sample, ascending, each with how often it
// occurs: all a rank test needs, and small, since whole-millisecond gaps
// take few values.
struct value_count {
    wide value = 0;
    std::size_t count = 0;
};
std::vector<value_count> distribution(std::vector<wide> values);

// Mann-Whitney U (Wilcoxon rank-sum): whether one sample's values tend to
// be larger than the other's.
struct rank_test {
    // The after sample's U: of all (before, after) pairs of values, those
    // where the after value is larger, ties counting half. Half of all
    // pairs is no lean either way.
    double u = 0;
    double pairs = 0;  // n_before * n_after
    double p = 1;      // two-sided
    bool exact = false;
};
// Exact when each sample holds fewer than `exact_below` values: with ties,
// the exact conditional distribution (every choice of places equally
// likely, tied values keeping their mean rank); otherwise the normal
// approximation with the variance corrected for ties and a continuity
// correction of one half. A sample that is empty, or both together all one
// value, gives p = 1.
inline constexpr std::size_t exact_below = 50;
rank_test mann_whitney(const std::vector<value_count>& before, const std::vector<value_count>& after);

// The smallest p mann_whitney could give samples of these values, however
// they fell between the two: at or above alpha, the test cannot find
// anything, and a correction for many tests need not count it (Tarone).
double mann_whitney_least_p(const std::vector<value_count>& before, const std::vector<value_count>& after);

// Fisher's exact test of a 2x2 table: `hits_a` of `n_a` against `hits_b` of
// `n_b`. Two-sided as R's fisher.test: the probability of every table with
// these margins no more likely than the one seen.
double fisher_exact(std::size_t hits_a, std::size_t n_a, std::size_t hits_b, std::size_t n_b);
// The smallest p fisher_exact could give a table of these margins: `hits`
// in all, `n_a` and `n_b` in the two rows. 1 when there is no hit at all.
double fisher_least_p(std::size_t hits, std::size_t n_a, std::size_t n_b);

// Fisher's exact test, one-sided, for one thing over-represented in a
// group: of `n` members, `in_group` are in the group and `with` have the
// thing; the probability that at least `both` of the group have it, were
// the group drawn at random (the hypergeometric upper tail; R's
// fisher.test(alternative = "greater")). Never below `smallest_p`: the
// tail of a fleet of thousands goes far past what a double holds, and
// nothing is decided that far out.
inline constexpr double smallest_p = 1e-300;
double fisher_over(std::size_t both, std::size_t in_group, std::size_t with, std::size_t n);

// Wilcoxon's signed-rank test of paired differences against a median of 0.
// Zero differences are dropped; exact when fewer than `exact_below` remain
// (with ties, conditionally: tied sizes keep their mean rank), otherwise the
// normal approximation with the variance corrected for ties and a
// continuity correction of one half. Differences given as fractions are
// ranked exactly, so that two equal changes always tie: as doubles, 0.05
// can be 0.0499999999999972 on one host and 0.0500000000000007 on another.
struct signed_rank_test {
    double v = 0;          // the sum of the ranks of the positive differences
    double expected = 0;   // its mean under no change: n(n+1)/4
    std::size_t used = 0;  // differences that are not 0
    double p = 1;          // two-sided
    bool exact = false;
};
struct fraction {
    wide num = 0;
    wide den = 1;  // never 0
};
signed_rank_test wilcoxon_signed_rank(const std::vector<double>& differences);
signed_rank_test wilcoxon_signed_rank(const std::vector<fraction>& differences);

// McNemar's test of paired changes between two states, exact: of the
// `up` + `down` pairs that changed, whether one way is more common than a
// fair coin would make it. Two-sided.
double mcnemar_exact(std::size_t up, std::size_t down);

// Whether, within each of many strata (a host's runs), the `after` members
// score higher than the `before` ones: the sum over strata of each one's
// Wilcoxon rank-sum (its after members' mid-ranks among its own members),
// against its distribution were the after members any of the stratum's,
// drawn at random: van Elteren's stratified test, unweighted. Scores are
// ordinal (a verdict's seriousness); a stratum is given as how many of its
// members have each score, before and after, and may hold any number on
// either side, so that unequal counts are no change. Exact (convolving each
// stratum's distribution) while that is cheap, else the normal
// approximation with a continuity correction of one half. With one member a
// side in every stratum it is McNemar's exact test of the strata that
// changed.
struct scored_stratum {
    std::vector<std::size_t> before;  // members with each score, by score
    std::vector<std::size_t> after;
};
struct stratified_test {
    double shift = 0;        // the rank-sums less their expectation: > 0, the after members score higher
    std::size_t strata = 0;  // those that could lean: members of two scores or more, on both sides
    double p = 1;            // two-sided
    bool exact = false;
};
stratified_test stratified_rank_sum(const std::vector<scored_stratum>& strata);

// The size of a normal z whose two-sided p is `p` (0 for p = 1): a test's
// answer as a distance, for comparing many tests' answers with each other.
double z_of(double p);

// Efron's empirical null, robustly: the centre and spread of `z` (signed
// test statistics, one a host, of hosts most of which did not change), from
// their median and median absolute deviation; or with the centre held at 0,
// where a test is symmetric under no change and the hosts it could find are
// too few to place it. Where the spread is wider than a standard normal's,
// the hosts' own runs vary more than one run's gaps show, and a p is taken
// against the fitted null instead (never made smaller); where it is not, or
// there are fewer than `empirical_null_least` values, nothing is fitted.
inline constexpr std::size_t empirical_null_least = 100;
struct empirical_null {
    double centre = 0;
    double spread = 1;  // 1: none fitted
};
empirical_null fit_empirical_null(const std::vector<double>& z, bool centre_at_zero);
// `p`, of a host whose statistic is `z`, against `null`.
double against(const empirical_null& null, double z, double p);

// How many hosts of a fleet lean one way at least `z` far when nothing
// changed, told by the hosts that lean the other way: under no change a
// host's test leans either way alike, whatever the shape of its spread, so
// the far side's count beyond z estimates this side's false calls there
// (Arias-Castro and Chen's distribution-free multiple testing). Past the
// farthest of them the count goes on as a power law, its index Hill's from
// their distances beyond `opposite_tail_from`: heavier than a normal's
// tail, so it errs towards fewer calls, and as heavy as that of a fleet
// whose hold-ups come and go widely, where most runs have none and a few
// many. Fewer than `opposite_tail_least` that far fits nothing.
inline constexpr double opposite_tail_from = 1.75;
inline constexpr std::size_t opposite_tail_least = 5;
struct opposite_tail {
    std::vector<double> far;  // the distances beyond opposite_tail_from, farthest first
    double index = 0;         // Hill's: the mean log of far / opposite_tail_from; 0, none fitted
};
opposite_tail fit_opposite_tail(const std::vector<double>& z);
// The hosts expected at least `z` far.
double expected_beyond(const opposite_tail& tail, double z);

// Student's t: the two-sided p of `t` with `df` degrees of freedom, which
// may be fractional; with infinite `df`, the normal's.
double t_two_sided(double t, double df);

// A prior of how much a host's runs vary, as a comparison reports it: its
// degrees of freedom (0: none fitted; may be infinite) and its scale.
struct variance_prior {
    double df = 0;
    double s2 = 0;
};

// Benjamini and Hochberg's adjusted p-values (q): rejecting every q below
// alpha keeps the expected share of false findings among the findings at
// most alpha, and the chance of any false finding at most alpha when
// nothing changed. In the order given.
std::vector<double> benjamini_hochberg(const std::vector<double>& p);

}  // namespace tickstat
