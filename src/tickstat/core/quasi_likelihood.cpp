/*
 * Fits negative binomial rates to counts by bisection and measures how far the counts lie from
 * them, by deviance for the change between two sides and by Pearson residuals for the dispersion.
 * The dispersion comes first: trended_dispersion sorts hosts by the level fit_counts gives them,
 * cuts them into bins and solves each with common_dispersion. Those two call fit_counts with
 * dispersion 0, as they read only its df and level, which do not depend on it. No state is kept
 * between calls.
 */
#include "tickstat/core/quasi_likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tickstat {

namespace {

// The rate whose negative binomial means best fit `counts` of `sizes`.
double rate_of(const std::vector<double>& counts, const std::vector<double>& sizes, double dispersion)
{
    double low = std::numeric_limits<double>::infinity();
    double high = 0;
    double total = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (sizes[k] > 0) {
            low = std::min(low, counts[k] / sizes[k]);
            high = std::max(high, counts[k] / sizes[k]);
            total += counts[k];
        }
    }
    // A side with no counts has rate 0, so one such side alone makes the log change infinite. Past
    // this point high is above 0, which the relative tolerance below relies on.
    if (!(total > 0)) {
        return 0;
    }
    // The score falls as the rate rises, and changes sign between the
    // runs' own rates.
    const auto score = [&](double rate) {
        double s = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            const double mean = sizes[k] * rate;
            // Dividing by 1 + dispersion * mean makes runs with large means weigh less. At
            // dispersion 0 the root is plain total over size: counts 1 and 30 of sizes 1 and 10
            // give 31 / 11, about 2.82.
            s += (counts[k] - mean) / (1 + dispersion * mean);
        }
        return s;
    };
    for (int step = 0; step < 80 && high - low > 1e-12 * high; ++step) {
        const double mid = (low + high) / 2;
        (score(mid) > 0 ? low : high) = mid;
    }
    return (low + high) / 2;
}

double unit_deviance(double count, double mean, double dispersion)
{
    if (!(mean > 0)) {
        return 0;
    }
    // count * log(count / mean) tends to 0 as the count does, but computed at 0 it would be NaN.
    const double log_ratio = count > 0 ? count * std::log(count / mean) : 0;
    // Poisson's deviance is the limit at dispersion 0, where 1 / dispersion below could not be
    // used. Count 4 with mean 2 gives 2 * (4 * log 2 - 2), about 1.55.
    if (!(dispersion > 0)) {
        return 2 * (log_ratio - (count - mean));
    }
    return 2 * (log_ratio - (count + 1 / dispersion) * std::log1p(dispersion * count) +
                (count + 1 / dispersion) * std::log1p(dispersion * mean));
}

double deviance_of(const std::vector<double>& counts, const std::vector<double>& sizes, double rate,
                   double dispersion)
{
    double d = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        d += unit_deviance(counts[k], sizes[k] * rate, dispersion);
    }
    return std::max(0.0, d);
}

double pearson_of(const std::vector<double>& counts, const std::vector<double>& sizes, double rate,
                  double dispersion)
{
    double p = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const double mean = sizes[k] * rate;
        if (mean > 0) {
            // The squared residual over the negative binomial variance: count 6 with mean 4 adds 1
            // at dispersion 0, but 4 / 12 at dispersion 0.5.
            p += (counts[k] - mean) * (counts[k] - mean) / (mean * (1 + dispersion * mean));
        }
    }
    return p;
}

template <typename Each>
void both_sides(const counted_runs& runs, Each each)
{
    each(runs.before, runs.before_size);
    each(runs.after, runs.after_size);
}

}  // namespace

count_fit fit_counts(const counted_runs& runs, double dispersion)
{
    count_fit fit;
    // A side with no count at all is fitted exactly, whatever the
    // dispersion: its runs leave no degree of freedom to estimate it by
    // (edgeR's zero-count adjustment), where taken as several they were
    // deviances of 0 that made hosts held up once seem to vary not at all.
    const auto free = [](const std::vector<double>& counts) {
        double total = 0;
        for (const double c : counts) {
            total += c;
        }
        return total > 0 ? static_cast<double>(counts.size()) - 1 : 0.0;
    };
    // Three runs of 2, 0 and 1 before and three of 0 after give 2 + 0.
    fit.df = free(runs.before) + free(runs.after);
    std::vector<double> counts = runs.before;
    counts.insert(counts.end(), runs.after.begin(), runs.after.end());
    std::vector<double> sizes = runs.before_size;
    sizes.insert(sizes.end(), runs.after_size.begin(), runs.after_size.end());
    const double common = rate_of(counts, sizes, dispersion);
    const double before = rate_of(runs.before, runs.before_size, dispersion);
    const double after = rate_of(runs.after, runs.after_size, dispersion);
    fit.change = std::log(after) - std::log(before);
    fit.deviance = deviance_of(runs.before, runs.before_size, before, dispersion) +
                   deviance_of(runs.after, runs.after_size, after, dispersion);
    // One rate for both sides cannot fit better than a rate each, so a difference below 0 is only
    // rounding or the bisection's tolerance.
    fit.ratio = std::max(0.0, deviance_of(counts, sizes, common, dispersion) - fit.deviance);
    double size = 0;
    for (const double s : sizes) {
        size += s;
    }
    double total = 0;
    for (const double c : counts) {
        total += c;
    }
    // As edgeR's average log count per million, half a count added so that
    // a host with none still has a level.
    fit.level = std::log((total + 0.5) / size);
    return fit;
}

double common_dispersion(const std::vector<counted_runs>& hosts)
{
    double df = 0;
    for (const counted_runs& h : hosts) {
        df += fit_counts(h, 0).df;
    }
    // The rates here do not move with the dispersion, so the sum can only fall as the dispersion
    // rises; the bracketing and bisection below depend on that.
    const auto pearson = [&](double dispersion) {
        double p = 0;
        for (const counted_runs& h : hosts) {
            both_sides(h, [&](const std::vector<double>& c, const std::vector<double>& s) {
                // The rate by counts over sizes: the fit's own wherever a
                // side's runs are of one size, as a whole run's are.
                double counts = 0;
                double sizes = 0;
                for (std::size_t k = 0; k < c.size(); ++k) {
                    counts += c[k];
                    sizes += s[k];
                }
                p += pearson_of(c, s, sizes > 0 ? counts / sizes : 0, dispersion);
            });
        }
        return p;
    };
    if (!(df > 0) || pearson(0) <= df) {
        return 0;
    }
    double low = 0;
    double high = 1;
    // The upper bound goes 1, 4, 16 and so on, and stops at 16384 even if the sum is still above
    // df; the bisection then closes in on that bound.
    while (pearson(high) > df && high < 1e4) {
        low = high;
        high *= 4;
    }
    for (int step = 0; step < 40; ++step) {
        const double mid = (low + high) / 2;
        (pearson(mid) > df ? low : high) = mid;
    }
    return (low + high) / 2;
}

std::vector<double> trended_dispersion(const std::vector<counted_runs>& hosts)
{
    const std::size_t n = hosts.size();
    // 49 hosts make one bin, so one dispersion for all; 50 make two, and 150 or more make six.
    const std::size_t bins = std::min(dispersion_bins, n / dispersion_bin_least);
    if (bins < 2) {
        return std::vector<double>(n, common_dispersion(hosts));
    }
    std::vector<double> level(n);
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) {
        level[k] = fit_counts(hosts[k], 0).level;
        order[k] = k;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return level[a] < level[b]; });
    std::vector<double> middle(bins);
    std::vector<double> at(bins);
    for (std::size_t b = 0; b < bins; ++b) {
        // Multiplying before dividing spreads the remainder and leaves no host out: 55 hosts in 2
        // bins split into 27 and 28.
        const std::size_t from = b * n / bins;
        const std::size_t to = (b + 1) * n / bins;
        std::vector<counted_runs> bin;
        for (std::size_t i = from; i < to; ++i) {
            bin.push_back(hosts[order[i]]);
        }
        at[b] = common_dispersion(bin);
        middle[b] = level[order[(from + to) / 2]];
    }
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t b = 0;
        while (b + 1 < bins && middle[b + 1] <= level[k]) {
            ++b;
        }
        // Below the first middle and from the last one on, the nearest bin's dispersion holds flat
        // rather than being extrapolated.
        if (b + 1 == bins || level[k] <= middle[b] || !(middle[b + 1] > middle[b])) {
            out[k] = at[b];
        } else {
            // With middles at -2 and -1 and dispersions 0.1 and 0.3, a level of -1.5 gives t = 0.5
            // and a dispersion of 0.2.
            const double t = (level[k] - middle[b]) / (middle[b + 1] - middle[b]);
            out[k] = at[b] + t * (at[b + 1] - at[b]);
        }
    }
    return out;
}

}  // namespace tickstat
