#include "tickstat/core/significance.h"

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <utility>

namespace tickstat {

std::vector<value_count> distribution(std::vector<wide> values)
{
    std::sort(values.begin(), values.end());
    std::vector<value_count> out;
    for (const wide g : values) {
        if (out.empty() || out.back().value != g) {
            out.push_back({g, 0});
        }
        ++out.back().count;
    }
    return out;
}

namespace {

std::size_t total(const std::vector<value_count>& d)
{
    std::size_t n = 0;
    for (const auto& v : d) {
        n += v.count;
    }
    return n;
}

// P(U <= u) for samples of m and n values with no ties: the number of
// orderings with each U is the coefficient of the Gaussian binomial
// [m+n choose m], built up one value of the second sample at a time.
double exact_cdf(std::size_t m, std::size_t n, std::size_t u)
{
    const std::size_t most = m * n;
    // ways[j][k]: orderings of j first-sample values among the second
    // sample's first i in which k pairs have the second-sample value larger.
    std::vector<std::vector<double>> ways(m + 1, std::vector<double>(most + 1, 0.0));
    for (std::size_t j = 0; j <= m; ++j) {
        ways[j][0] = 1;
    }
    // The largest value of all is either the i-th of the second sample,
    // above all j of the first (j more pairs), or one of the first (none):
    // c(j, i, k) = c(j, i - 1, k - j) + c(j - 1, i, k). k runs down so that
    // ways[j][k - j] still holds the count for i - 1.
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            for (std::size_t k = most + 1; k-- > 0;) {
                ways[j][k] = (k >= j ? ways[j][k - j] : 0.0) + ways[j - 1][k];
            }
        }
    }
    double below = 0;
    double all = 0;
    for (std::size_t k = 0; k <= most; ++k) {
        all += ways[m][k];
        if (k <= u) {
            below += ways[m][k];
        }
    }
    return below / all;
}

// A run of equal values among all of both samples: how many, and twice
// the mean of the ranks they span, so that sums of such ranks stay whole.
struct tie_group {
    std::size_t size = 0;
    std::size_t rank_x2 = 0;
};

// Two-sided p of a sum of twice-ranks of `k` members drawn at random from
// the `groups` (each member of a group with its group's rank), against the
// sum `seen`: the chance of a sum at least as far from its mean. (With ties
// the distribution need not be symmetric, so doubling one tail would not
// do.) Weighted by the ways to choose members within each group, so every
// choice of places counts once.
double tied_rank_sum_p(const std::vector<tie_group>& groups, std::size_t k, std::size_t seen)
{
    std::size_t most = 0;
    for (const tie_group& g : groups) {
        most += g.size * g.rank_x2;
    }
    const std::size_t width = most + 1;
    // ways[j * width + s]: choices of j members so far whose sum is s.
    std::vector<double> ways((k + 1) * width, 0.0);
    ways[0] = 1;
    std::size_t reach = 0;  // the largest sum reached so far
    for (const tie_group& g : groups) {
        std::vector<double> next((k + 1) * width, 0.0);
        for (std::size_t j = 0; j <= k; ++j) {
            for (std::size_t s = 0; s <= reach; ++s) {
                const double w = ways[j * width + s];
                if (w == 0) {
                    continue;
                }
                double choose = 1;  // C(g.size, c)
                for (std::size_t c = 0; c <= g.size && j + c <= k; ++c) {
                    next[(j + c) * width + s + c * g.rank_x2] += w * choose;
                    choose = choose * static_cast<double>(g.size - c) / static_cast<double>(c + 1);
                }
            }
        }
        reach += g.size * g.rank_x2;
        ways = std::move(next);
    }
    std::size_t members = 0;
    for (const tie_group& g : groups) {
        members += g.size;
    }
    // Twice the mean rank is members + 1, so twice the mean sum is whole.
    const auto centre = static_cast<long long>(k) * static_cast<long long>(members + 1);
    const auto distance = [&](std::size_t sum) { return std::llabs(static_cast<long long>(sum) - centre); };
    double as_far = 0;
    double all = 0;
    for (std::size_t s = 0; s <= most; ++s) {
        const double w = ways[k * width + s];
        all += w;
        as_far += distance(s) >= distance(seen) ? w : 0;
    }
    return std::min(1.0, as_far / all);
}

}  // namespace

rank_test mann_whitney(const std::vector<value_count>& before, const std::vector<value_count>& after)
{
    rank_test t;
    const std::size_t n1 = total(before);
    const std::size_t n2 = total(after);
    t.pairs = static_cast<double>(n1) * static_cast<double>(n2);
    if (n1 == 0 || n2 == 0) {
        t.u = t.pairs / 2;
        return t;
    }
    // Ranks by walking both distributions together: a value's tie group
    // takes the mean of the ranks it spans.
    double rank_sum_after = 0;
    double ties = 0;  // sum of t^3 - t over the tie groups
    bool tied = false;
    std::vector<tie_group> groups;
    std::size_t rank = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < before.size() || j < after.size()) {
        const bool take_before =
            j == after.size() || (i < before.size() && before[i].value <= after[j].value);
        const bool take_after = i == before.size() || (j < after.size() && after[j].value <= before[i].value);
        const std::size_t in_before = take_before ? before[i].count : 0;
        const std::size_t in_after = take_after ? after[j].count : 0;
        const std::size_t group = in_before + in_after;
        const double mean_rank = static_cast<double>(rank) + (static_cast<double>(group) + 1) / 2;
        rank_sum_after += mean_rank * static_cast<double>(in_after);
        const double g = static_cast<double>(group);
        ties += g * g * g - g;
        tied = tied || group > 1;
        groups.push_back({group, 2 * rank + group + 1});
        rank += group;
        i += take_before ? 1 : 0;
        j += take_after ? 1 : 0;
    }
    const double m2 = static_cast<double>(n2);
    t.u = rank_sum_after - m2 * (m2 + 1) / 2;
    if (!tied && n1 < exact_below && n2 < exact_below) {
        // U of the after sample counts pairs where after is larger; its
        // distribution is symmetric about half the pairs.
        const auto u = static_cast<std::size_t>(std::llround(t.u));
        const double low = exact_cdf(n1, n2, u);
        const double high = u == 0 ? 1.0 : 1.0 - exact_cdf(n1, n2, u - 1);
        t.p = std::min(1.0, 2 * std::min(low, high));
        t.exact = true;
        return t;
    }
    if (n1 < exact_below && n2 < exact_below) {
        // With ties the normal approximation is poor where samples are
        // small (three gaps of 1 ms against three of 2 ms: 0.047 for an
        // exact 0.10), so the rank sum is counted out over every choice of
        // the after sample's places, the ties keeping their mean ranks.
        const auto seen = static_cast<std::size_t>(std::llround(2 * rank_sum_after));
        t.p = tied_rank_sum_p(groups, n2, seen);
        t.exact = true;
        return t;
    }
    const double n = static_cast<double>(n1 + n2);
    const double variance = t.pairs / 12 * ((n + 1) - ties / (n * (n - 1)));
    if (variance <= 0) {
        return t;  // every gap the same value: nothing to tell apart
    }
    const double z = std::max(0.0, std::abs(t.u - t.pairs / 2) - 0.5) / std::sqrt(variance);
    t.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return t;
}

double mann_whitney_least_p(const std::vector<value_count>& before, const std::vector<value_count>& after)
{
    // The same values, all of the after sample at one end or the other.
    std::vector<value_count> all;
    for (const auto* d : {&before, &after}) {
        for (const value_count& v : *d) {
            all.push_back(v);
        }
    }
    std::sort(all.begin(), all.end(),
              [](const value_count& a, const value_count& b) { return a.value < b.value; });
    const std::size_t n_after = total(after);
    const auto split = [&](bool after_low) {
        std::vector<value_count> low;
        std::vector<value_count> high;
        std::size_t to_low = after_low ? n_after : total(all) - n_after;
        for (const value_count& v : all) {
            const std::size_t here = std::min(v.count, to_low);
            to_low -= here;
            for (auto [side, count] : {std::pair{&low, here}, {&high, v.count - here}}) {
                if (count == 0) {
                    continue;
                }
                if (!side->empty() && side->back().value == v.value) {
                    side->back().count += count;
                } else {
                    side->push_back({v.value, count});
                }
            }
        }
        return after_low ? mann_whitney(high, low).p : mann_whitney(low, high).p;
    };
    return std::min(split(true), split(false));
}

namespace {

double log_choose(std::size_t n, std::size_t k)
{
    return std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(k) + 1) -
           std::lgamma(static_cast<double>(n - k) + 1);
}

// Two-sided p of a normal z: both tails.
double both_tails(double z)
{
    return std::min(1.0, std::erfc(std::abs(z) / std::sqrt(2.0)));
}

}  // namespace

double fisher_exact(std::size_t hits_a, std::size_t n_a, std::size_t hits_b, std::size_t n_b)
{
    const std::size_t n = n_a + n_b;
    const std::size_t hits = hits_a + hits_b;
    if (hits == 0 || hits == n) {
        return 1;  // one table only: most runs have no long gap at all
    }
    const std::size_t low = n_a > n - hits ? n_a - (n - hits) : 0;
    const std::size_t high = std::min(hits, n_a);
    const auto log_p = [&](std::size_t x) {
        return log_choose(hits, x) + log_choose(n - hits, n_a - x) - log_choose(n, n_a);
    };
    // As R: tables no more likely than the one seen, within a relative
    // tolerance, so that rounding does not drop an equally likely one.
    // Summed relative to the one seen and divided by the whole, so that
    // rounding neither overflows nor leaves an all-inclusive sum short of 1.
    const double seen = log_p(hits_a);
    double as_rare = 0;
    double all = 0;
    for (std::size_t x = low; x <= high; ++x) {
        const double l = log_p(x);
        const double w = std::exp(l - seen);
        all += w;
        as_rare += l <= seen + 1e-7 ? w : 0;
    }
    return std::min(1.0, as_rare / all);
}

double fisher_least_p(std::size_t hits, std::size_t n_a, std::size_t n_b)
{
    const std::size_t n = n_a + n_b;
    if (hits == 0 || hits >= n) {
        return 1;
    }
    // The most extreme tables: as many hits in the first row as can be, or
    // as few.
    const std::size_t low = n_a > n - hits ? n_a - (n - hits) : 0;
    const std::size_t high = std::min(hits, n_a);
    return std::min(fisher_exact(low, n_a, hits - low, n_b), fisher_exact(high, n_a, hits - high, n_b));
}

double fisher_over(std::size_t both, std::size_t in_group, std::size_t with, std::size_t n)
{
    const std::size_t low = in_group + with > n ? in_group + with - n : 0;
    const std::size_t high = std::min(in_group, with);
    if (both <= low) {
        return 1;
    }
    if (both > high) {
        return smallest_p;  // cannot happen with counts of one fleet
    }
    // The table seen, then each more extreme one by the ratio of successive
    // terms, relative to the one seen: only the first costs logarithms, and
    // the sum stops once what is left cannot change it. Past the mode the
    // terms fall at least geometrically, so that is soon.
    const double log_seen =
        log_choose(in_group, both) + log_choose(n - in_group, with - both) - log_choose(n, with);
    double term = 1;
    double sum = 1;
    for (std::size_t x = both; x < high; ++x) {
        term *= static_cast<double>(in_group - x) * static_cast<double>(with - x) /
                (static_cast<double>(x + 1) * static_cast<double>(n - in_group - with + x + 1));
        sum += term;
        if (term < sum * 1e-17) {
            break;
        }
    }
    const double log_p = log_seen + std::log(sum);
    return log_p < std::log(smallest_p) ? smallest_p : std::min(1.0, std::exp(log_p));
}

namespace {

// How two magnitudes of a signed-rank test compare: negative, zero or
// positive.
int order_of(double a, double b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// Of two fractions at or above 0, exactly, whatever their size: by whole
// parts, then by the flipped remainders, as a continued fraction is
// compared, so nothing is multiplied and nothing overflows.
int order_of(fraction a, fraction b)
{
    for (;;) {
        const wide whole_a = a.num / a.den;
        const wide whole_b = b.num / b.den;
        if (whole_a != whole_b) {
            return whole_a < whole_b ? -1 : 1;
        }
        const wide rest_a = a.num % a.den;
        const wide rest_b = b.num % b.den;
        if (rest_a == 0 || rest_b == 0) {
            return rest_a == rest_b ? 0 : rest_a == 0 ? -1 : 1;
        }
        // rest_a/den_a < rest_b/den_b exactly when den_b/rest_b < den_a/rest_a.
        const fraction next_a{b.den, rest_b};
        b = {a.den, rest_a};
        a = next_a;
    }
}

fraction magnitude(fraction f)
{
    if (f.den < 0) {
        f = {-f.num, -f.den};
    }
    return {f.num < 0 ? -f.num : f.num, f.den};
}
double magnitude(double d)
{
    return std::abs(d);
}
bool positive(fraction f)
{
    return f.num != 0 && (f.num > 0) == (f.den > 0);
}
bool positive(double d)
{
    return d > 0;
}
bool zero(fraction f)
{
    return f.num == 0;
}
bool zero(double d)
{
    return d == 0;
}

template <class Value>
signed_rank_test signed_rank(const std::vector<Value>& differences)
{
    signed_rank_test t;
    std::vector<std::pair<Value, bool>> d;  // size, and whether positive
    for (const Value& x : differences) {
        if (!zero(x)) {
            d.emplace_back(magnitude(x), positive(x));
        }
    }
    std::sort(d.begin(), d.end(),
              [](const auto& a, const auto& b) { return order_of(a.first, b.first) < 0; });
    const std::size_t n = d.size();
    t.used = n;
    const double nd = static_cast<double>(n);
    t.expected = nd * (nd + 1) / 4;
    if (n == 0) {
        return t;
    }
    double ties = 0;  // sum of t^3 - t over the tie groups
    std::vector<std::size_t> ranks_x2;
    std::size_t v_x2 = 0;
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k;
        while (end < n && order_of(d[end].first, d[k].first) == 0) {
            ++end;
        }
        const std::size_t group = end - k;
        const std::size_t rank_x2 = 2 * k + group + 1;
        for (std::size_t j = k; j < end; ++j) {
            v_x2 += d[j].second ? rank_x2 : 0;
            ranks_x2.push_back(rank_x2);
        }
        const double g = static_cast<double>(group);
        ties += g * g * g - g;
        k = end;
    }
    t.v = static_cast<double>(v_x2) / 2;
    if (n < exact_below) {
        // ways[s]: sign choices whose positive twice-ranks add up to s;
        // ties keep their mean ranks, so this is exact with them too.
        const std::size_t most = n * (n + 1);
        std::vector<double> ways(most + 1, 0.0);
        ways[0] = 1;
        for (const std::size_t r : ranks_x2) {
            for (std::size_t s = most; s >= r; --s) {
                ways[s] += ways[s - r];
            }
        }
        double below = 0;
        double above = 0;
        double all = 0;
        for (std::size_t s = 0; s <= most; ++s) {
            all += ways[s];
            below += s <= v_x2 ? ways[s] : 0;
            above += s >= v_x2 ? ways[s] : 0;
        }
        t.p = std::min(1.0, 2 * std::min(below, above) / all);
        t.exact = true;
        return t;
    }
    const double variance = nd * (nd + 1) * (2 * nd + 1) / 24 - ties / 48;
    if (variance <= 0) {
        return t;
    }
    const double off = t.v - t.expected;
    const double corrected = off > 0 ? off - 0.5 : off < 0 ? off + 0.5 : 0;
    t.p = both_tails(corrected / std::sqrt(variance));
    return t;
}

}  // namespace

signed_rank_test wilcoxon_signed_rank(const std::vector<double>& differences)
{
    return signed_rank(differences);
}

signed_rank_test wilcoxon_signed_rank(const std::vector<fraction>& differences)
{
    return signed_rank(differences);
}

namespace {

// A stratum as its members' mid-ranks among themselves, doubled so that
// they are whole numbers: the members of score s hold the places after the
// `below` of lower scores, and share their mean, below + (count + 1) / 2.
struct ranked_stratum {
    std::vector<std::pair<std::size_t, std::size_t>> ranks2;  // (doubled mid-rank, members holding it)
    std::size_t members = 0;
    std::size_t after = 0;
    std::size_t observed2 = 0;  // the after members' doubled rank-sum
};

ranked_stratum ranked(const scored_stratum& s)
{
    ranked_stratum r;
    std::size_t below = 0;
    for (std::size_t score = 0; score < std::max(s.before.size(), s.after.size()); ++score) {
        const std::size_t b = score < s.before.size() ? s.before[score] : 0;
        const std::size_t a = score < s.after.size() ? s.after[score] : 0;
        if (a + b == 0) {
            continue;
        }
        const std::size_t rank2 = 2 * below + a + b + 1;
        r.ranks2.emplace_back(rank2, a + b);
        r.observed2 += a * rank2;
        r.after += a;
        below += a + b;
    }
    r.members = below;
    return r;
}

// The chance of each doubled rank-sum of a stratum's `after` members, were
// they any `after` of its members alike, from the smallest sum it can have
// on: by the members of each rank in turn, how many of them are taken.
std::pair<std::size_t, std::vector<double>> rank_sum_distribution(const ranked_stratum& r)
{
    std::size_t least = 0;
    std::size_t most = 0;
    for (std::size_t left = r.after, k = 0; k < r.ranks2.size() && left > 0; ++k) {
        const std::size_t take = std::min(left, r.ranks2[k].second);
        least += take * r.ranks2[k].first;
        left -= take;
    }
    for (std::size_t left = r.after, k = r.ranks2.size(); k > 0 && left > 0; --k) {
        const std::size_t take = std::min(left, r.ranks2[k - 1].second);
        most += take * r.ranks2[k - 1].first;
        left -= take;
    }
    // ways[j][sum]: the ways to take j members so far with that sum.
    std::vector<std::vector<double>> ways(r.after + 1, std::vector<double>(most + 1, 0));
    ways[0][0] = 1;
    for (const auto& [rank2, count] : r.ranks2) {
        std::vector<std::vector<double>> next(r.after + 1, std::vector<double>(most + 1, 0));
        for (std::size_t j = 0; j <= r.after; ++j) {
            for (std::size_t sum = 0; sum <= most; ++sum) {
                if (ways[j][sum] == 0) {
                    continue;
                }
                for (std::size_t i = 0; i <= count && j + i <= r.after && sum + i * rank2 <= most; ++i) {
                    next[j + i][sum + i * rank2] += ways[j][sum] * std::exp(log_choose(count, i));
                }
            }
        }
        ways = std::move(next);
    }
    const double all = std::exp(log_choose(r.members, r.after));
    std::vector<double> chance(ways[r.after].begin() + static_cast<std::ptrdiff_t>(least),
                               ways[r.after].end());
    for (double& c : chance) {
        c /= all;
    }
    return {least, chance};
}

}  // namespace

stratified_test stratified_rank_sum(const std::vector<scored_stratum>& strata)
{
    std::vector<ranked_stratum> varying;
    for (const scored_stratum& s : strata) {
        ranked_stratum r = ranked(s);
        // A stratum all of one score, or with no member on a side, cannot lean.
        if (r.ranks2.size() > 1 && r.after > 0 && r.after < r.members) {
            varying.push_back(std::move(r));
        }
    }
    stratified_test t;
    double observed2 = 0;
    double expected2 = 0;
    double variance2 = 0;
    // Exact while every stratum is small and the convolution stays within
    // a few tens of millions of steps.
    constexpr std::size_t exact_members = 60;
    constexpr double exact_steps = 2e7;
    double steps = 0;
    double support = 1;
    bool exact = !varying.empty();
    for (const ranked_stratum& r : varying) {
        const auto n = static_cast<double>(r.members);
        const auto a = static_cast<double>(r.after);
        observed2 += static_cast<double>(r.observed2);
        expected2 += a * (n + 1);
        double squares = 0;
        for (const auto& [rank2, count] : r.ranks2) {
            squares += static_cast<double>(count) * (static_cast<double>(rank2) - (n + 1)) *
                       (static_cast<double>(rank2) - (n + 1));
        }
        variance2 += a * (n - a) / (n * (n - 1)) * squares;
        const double width = 2 * a * n + 1;
        steps += support * width;
        support += width;
        exact = exact && r.members <= exact_members && steps <= exact_steps;
    }
    t.shift = (observed2 - expected2) / 2;
    t.strata = varying.size();
    if (varying.empty()) {
        return t;
    }
    if (!exact) {
        const double z = std::max(0.0, std::abs(observed2 - expected2) - 1) / std::sqrt(variance2);
        t.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
        return t;
    }
    // The whole's distribution, one stratum's at a time, from the least sum.
    std::size_t least = 0;
    std::vector<double> chance{1};
    for (const ranked_stratum& r : varying) {
        const auto [from, one] = rank_sum_distribution(r);
        std::vector<double> both(chance.size() + one.size() - 1, 0);
        for (std::size_t x = 0; x < chance.size(); ++x) {
            if (chance[x] != 0) {
                for (std::size_t y = 0; y < one.size(); ++y) {
                    both[x + y] += chance[x] * one[y];
                }
            }
        }
        least += from;
        chance = std::move(both);
    }
    const auto at = static_cast<std::size_t>(std::llround(observed2)) - least;
    double low = 0;
    double high = 0;
    for (std::size_t x = 0; x < chance.size(); ++x) {
        low += x <= at ? chance[x] : 0;
        high += x >= at ? chance[x] : 0;
    }
    t.p = std::min(1.0, 2 * std::min(low, high));
    t.exact = true;
    return t;
}

double mcnemar_exact(std::size_t up, std::size_t down)
{
    const std::size_t n = up + down;
    if (n == 0) {
        return 1;
    }
    const std::size_t fewer = std::min(up, down);
    double tail = 0;
    for (std::size_t k = 0; k <= fewer; ++k) {
        tail += std::exp(log_choose(n, k) - static_cast<double>(n) * std::log(2.0));
    }
    return std::min(1.0, 2 * tail);
}

double z_of(double p)
{
    if (!(p < 1)) {
        return 0;
    }
    // erfc(z / sqrt 2) = p, from 1e-300 to 1.
    return std::sqrt(2.0) * boost::math::erfc_inv(std::max(p, smallest_p));
}

empirical_null fit_empirical_null(const std::vector<double>& z, bool centre_at_zero)
{
    if (z.size() < empirical_null_least) {
        return {};
    }
    const auto median = [](std::vector<double> v) {
        const std::size_t mid = v.size() / 2;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
        const double upper = v[mid];
        if (v.size() % 2 == 1) {
            return upper;
        }
        return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
    };
    const double centre = centre_at_zero ? 0 : median(z);
    std::vector<double> deviation(z.size());
    std::transform(z.begin(), z.end(), deviation.begin(), [&](double x) { return std::abs(x - centre); });
    // 1.4826 MAD: a normal's standard deviation, robust to the changed few.
    const double spread = 1.4826 * median(deviation);
    if (!(spread > 1)) {
        return {};
    }
    return {centre, spread};
}

double against(const empirical_null& null, double z, double p)
{
    return null.spread > 1 ? std::max(p, both_tails((z - null.centre) / null.spread)) : p;
}

opposite_tail fit_opposite_tail(const std::vector<double>& z)
{
    opposite_tail tail;
    for (const double x : z) {
        if (x > opposite_tail_from) {
            tail.far.push_back(x);
        }
    }
    if (tail.far.size() < opposite_tail_least) {
        return {};
    }
    std::sort(tail.far.begin(), tail.far.end(), std::greater<>());
    double sum = 0;
    for (const double x : tail.far) {
        sum += std::log(x / opposite_tail_from);
    }
    tail.index = sum / static_cast<double>(tail.far.size());
    return tail;
}

double expected_beyond(const opposite_tail& tail, double z)
{
    if (!(tail.index > 0)) {
        return 0;
    }
    const auto far = static_cast<double>(tail.far.size());
    const auto counted = static_cast<double>(
        std::upper_bound(tail.far.begin(), tail.far.end(), z, std::greater<>()) - tail.far.begin());
    const double fitted =
        z <= opposite_tail_from ? far : far * std::pow(z / opposite_tail_from, -1 / tail.index);
    return std::max(counted, fitted);
}

double t_two_sided(double t, double df)
{
    if (std::isnan(t)) {
        return 1;
    }
    if (std::isinf(t)) {
        return 0;
    }
    if (std::isinf(df)) {
        return both_tails(t);
    }
    return std::min(1.0, boost::math::ibeta(df / 2, 0.5, df / (df + t * t)));
}

std::vector<double> benjamini_hochberg(const std::vector<double>& p)
{
    const std::size_t m = p.size();
    std::vector<std::size_t> order(m);
    for (std::size_t k = 0; k < m; ++k) {
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<double> q(m, 1.0);
    double smallest = 1.0;
    for (std::size_t rank = m; rank-- > 0;) {
        const std::size_t k = order[rank];
        smallest = std::min(smallest, p[k] * static_cast<double>(m) / static_cast<double>(rank + 1));
        q[k] = smallest;
    }
    return q;
}

}  // namespace tickstat
