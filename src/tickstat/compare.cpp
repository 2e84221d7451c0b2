#include "tickstat/compare.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace tickstat {

std::vector<value_count> distribution(std::vector<wide> gaps)
{
    std::sort(gaps.begin(), gaps.end());
    std::vector<value_count> out;
    for (const wide g : gaps) {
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
    const double n = static_cast<double>(n1 + n2);
    const double variance = t.pairs / 12 * ((n + 1) - ties / (n * (n - 1)));
    if (variance <= 0) {
        return t;  // every gap the same value: nothing to tell apart
    }
    const double z = std::max(0.0, std::abs(t.u - t.pairs / 2) - 0.5) / std::sqrt(variance);
    t.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return t;
}

run_figures figures_of(const input& in)
{
    return {in.verdict, in.stats.span, in.stats.gap_count, in.stats.median_x2, in.stats.p99, in.stats.max};
}

double mean_of(const run_figures& r)
{
    return r.gaps == 0 ? 0 : static_cast<double>(r.span) / static_cast<double>(r.gaps);
}

const char* change_word(change c)
{
    switch (c) {
        case change::worse:
            return "worse";
        case change::better:
            return "better";
        case change::same:
            break;
    }
    return "~";
}

host_change compared(std::string name, const input& before, const input& after, double alpha)
{
    host_change h;
    h.name = std::move(name);
    h.before_path = before.name;
    h.after_path = after.name;
    h.before = figures_of(before);
    h.after = figures_of(after);
    h.test = mann_whitney(distribution(before.stats.gaps), distribution(after.stats.gaps));
    if (severity(h.after.verdict) != severity(h.before.verdict)) {
        h.direction = severity(h.after.verdict) < severity(h.before.verdict) ? change::worse : change::better;
    } else if (h.test.p < alpha && h.test.u != h.test.pairs / 2) {
        h.direction = h.test.u > h.test.pairs / 2 ? change::worse : change::better;
    }
    return h;
}

void summarize_comparison(comparison& c)
{
    c.transitions = {};
    c.worse = c.better = c.same = 0;
    for (const host_change& h : c.hosts) {
        ++c.transitions[static_cast<std::size_t>(severity(h.before.verdict))]
                       [static_cast<std::size_t>(severity(h.after.verdict))];
        ++(h.direction == change::worse ? c.worse : h.direction == change::better ? c.better : c.same);
    }
    c.order.resize(c.hosts.size());
    for (std::size_t k = 0; k < c.order.size(); ++k) {
        c.order[k] = k;
    }
    const auto key = [&](std::size_t k) {
        const host_change& h = c.hosts[k];
        const int group = h.direction == change::worse ? 0 : h.direction == change::same ? 1 : 2;
        const int move = severity(h.before.verdict) - severity(h.after.verdict);
        return std::make_tuple(group, -move, -(mean_of(h.after) - mean_of(h.before)));
    };
    std::stable_sort(c.order.begin(), c.order.end(), [&](std::size_t a, std::size_t b) {
        const auto ka = key(a);
        const auto kb = key(b);
        return ka != kb ? ka < kb : c.hosts[a].name < c.hosts[b].name;
    });
}

}  // namespace tickstat
