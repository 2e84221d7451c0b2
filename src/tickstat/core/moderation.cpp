/*
 * Estimates from all hosts' variances together what variance a host of a given level should have,
 * and how many degrees of freedom that estimate is worth, so that a variance from few runs can be
 * steadied by it. fit_moderated_prior puts aside the hosts whose variance is 0 and passes the
 * others to fit_positive, which works on log variances: a trend over level, a first answer by
 * moments, a robust one by matching winsorised spreads, then fewer degrees of freedom for hosts
 * far above the rest. The prior's scale and df, host by host, are what shrunk combines with a
 * host's own variance. Degrees of freedom of 0 mean no prior at all, infinite ones a prior that
 * replaces the host's figure. Nothing is kept between calls.
 */
#include "tickstat/core/moderation.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/polygamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <limits>
#include <numeric>

namespace tickstat {

namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();
// Beyond this many prior degrees of freedom the F is its chi-square limit.
constexpr double df_as_infinite = 1e6;
// The shares winsorised below and above, as limma's.
constexpr double winsor_low = 0.05;
// Also the share that trend_of trims from each end when it takes a plain mean; only the
// winsorising treats the two ends differently.
constexpr double winsor_high = 0.1;
// The share of the hosts each local line of the trend is fitted to: of 101 hosts, ceil(40.4) = 41.
constexpr double trend_span = 0.4;
// Passes of the trend fit, the first unweighted one included, so at most three reweightings follow
// it.
constexpr int trend_iterations = 4;

// The value an F(df1, df2) variable stays below with probability p. As df2 grows the F tends to a
// chi-square over its own degrees of freedom, hence the division by df1; infinity may be passed as
// df2, for it takes that branch.
double f_quantile(double p, double df1, double df2)
{
    if (df2 >= df_as_infinite) {
        return boost::math::quantile(boost::math::chi_squared_distribution<double>(df1), p) / df1;
    }
    return boost::math::quantile(boost::math::fisher_f_distribution<double>(df1, df2), p);
}

// The density at f. In the limit f * df1 is the chi-square variable, so the density is multiplied
// by df1 for the change of variable; without that it would not integrate to 1.
double f_density(double f, double df1, double df2)
{
    if (df2 >= df_as_infinite) {
        return boost::math::pdf(boost::math::chi_squared_distribution<double>(df1), f * df1) * df1;
    }
    return boost::math::pdf(boost::math::fisher_f_distribution<double>(df1, df2), f);
}

double f_lower(double f, double df1, double df2)
{
    if (df2 >= df_as_infinite) {
        return boost::math::cdf(boost::math::chi_squared_distribution<double>(df1), f * df1);
    }
    return boost::math::cdf(boost::math::fisher_f_distribution<double>(df1, df2), f);
}

// R's quantile of type 7 of sorted values.
double quantile_of(const std::vector<double>& sorted, double p)
{
    // The place between two values: of five values at p = 0.05 it is 0.2, a fifth of the way from
    // the first to the second. `sorted` must not be empty, or size() - 1 wraps around.
    const double at = p * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    // At p = 1 there is no value above the last, so the last stands in for it.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

// Sorts a copy, so the caller's values keep their host order. An even count gives the mean of the
// middle two.
double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return quantile_of(v, 0.5);
}

struct moments {
    double mean = 0;
    double variance = 0;
};

// The mean and variance of log F(df1, df2) winsorised as the hosts' are.
moments winsorised_moments(double df1, double df2)
{
    const double z_low = std::log(f_quantile(winsor_low, df1, df2));
    const double z_high = std::log(f_quantile(1 - winsor_high, df1, df2));
    // The density of z = log F: that of F at exp(z), times exp(z) for the change of variable.
    const auto density = [&](double z) { return f_density(std::exp(z), df1, df2) * std::exp(z); };
    using quadrature = boost::math::quadrature::gauss_kronrod<double, 31>;
    moments m;
    // Between the bounds the mean is an integral; beyond them winsorising piles the tails up on
    // the bounds themselves, 0.05 of the mass at z_low and 0.1 at z_high, which the last two terms
    // add. The variance below is put together the same way and needs this mean first.
    m.mean = quadrature::integrate([&](double z) { return z * density(z); }, z_low, z_high, 8, 1e-10) +
             z_low * winsor_low + z_high * winsor_high;
    m.variance = quadrature::integrate([&](double z) { return (z - m.mean) * (z - m.mean) * density(z); },
                                       z_low, z_high, 8, 1e-10) +
                 (z_low - m.mean) * (z_low - m.mean) * winsor_low +
                 (z_high - m.mean) * (z_high - m.mean) * winsor_high;
    return m;
}

// The x whose trigamma is y: Newton's method as limma's trigammaInverse
// takes it, from a start on the right side of the root.
double trigamma_inverse(double y)
{
    // For small x trigamma is about 1/x², for large x about 1/x; at these extremes the inverse of
    // that is close enough and needs no iteration. y must be above 0, which moment_df sees to.
    if (y > 1e7) {
        return 1 / std::sqrt(y);
    }
    if (y < 1e-6) {
        return 1 / y;
    }
    double x = 0.5 + 1 / y;
    for (int step = 0; step < 50; ++step) {
        const double tri = boost::math::trigamma(x);
        // Newton's step for 1/trigamma(x) = 1/y, which is closer to a straight line than trigamma
        // itself. The start lies above the root and the steps are negative, so x comes down to it;
        // a step that turns positive by rounding also ends the loop below.
        const double dif = tri * (1 - tri / y) / boost::math::polygamma(2, x);
        x += dif;
        if (-dif / x < 1e-8) {
            break;
        }
    }
    return x;
}

// The prior by moments, unwinsorised (limma's fitFDist), about `trend` of
// the log variances: where the robust fit starts from, and all that fewer
// hosts than winsorising needs get.
double moment_df(const std::vector<double>& z, const std::vector<double>& df1,
                 const std::vector<double>& trend)
{
    const auto n = static_cast<double>(z.size());
    std::vector<double> e(z.size());
    double trigammas = 0;
    for (std::size_t k = 0; k < z.size(); ++k) {
        // A variance on df degrees of freedom has a log that is off on average by digamma(df/2) -
        // log(df/2). Taking that away makes hosts with different df comparable.
        e[k] = z[k] - trend[k] - boost::math::digamma(df1[k] / 2) + std::log(df1[k] / 2);
        trigammas += boost::math::trigamma(df1[k] / 2) / n;
    }
    const double mean = std::accumulate(e.begin(), e.end(), 0.0) / n;
    double spread = 0;
    for (const double v : e) {
        spread += (v - mean) * (v - mean) / (n - 1);
    }
    // What sampling alone makes the logs vary is the mean trigamma(df/2); what is left is the
    // spread of the true variances, which is trigamma(d0/2) for a prior of d0 degrees of freedom.
    // A remainder of 1.645 (pi²/6) gives 2 * 1 = 2; with none left the hosts differ by no more
    // than chance, and the prior is infinite.
    spread -= trigammas;
    return spread > 0 ? 2 * trigamma_inverse(spread) : infinite;
}

// Average ranks, 1-based, as R's rank.
std::vector<double> ranks_of(const std::vector<double>& v)
{
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    std::vector<double> r(v.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        // Equal values share the mean of the places they take: 5, 7, 7, 9 rank 1, 2.5, 2.5, 4.
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) {
            ++j;
        }
        for (std::size_t k = i; k <= j; ++k) {
            r[order[k]] = static_cast<double>(i + j) / 2 + 1;
        }
        i = j + 1;
    }
    return r;
}

// The log of the upper tail, or minus infinity where the tail is too small for a double;
// fit_positive tests for that before it divides by one.
double log_f_upper(double f, double df1, double df2)
{
    const double p = f_upper(f, df1, df2);
    return p > 0 ? std::log(p) : -infinite;
}

}  // namespace

double f_upper(double f, double df1, double df2)
{
    // Written so that NaN, too, gives 1: a ratio that is no number counts as no evidence.
    if (!(f > 0)) {
        return 1;
    }
    if (std::isinf(f)) {
        return 0;
    }
    if (df2 >= df_as_infinite) {
        // The complement computes the upper tail directly; 1 minus the lower tail would round the
        // small ones to 0.
        return boost::math::cdf(
            boost::math::complement(boost::math::chi_squared_distribution<double>(df1), f * df1));
    }
    return boost::math::cdf(boost::math::complement(boost::math::fisher_f_distribution<double>(df1, df2), f));
}

shrunk_variance shrunk(double s2, double df, double prior_scale, double prior_df)
{
    // The formula below would be infinity over infinity here; its limit is the prior's variance
    // alone.
    if (std::isinf(prior_df)) {
        return {prior_scale, infinite};
    }
    // No prior, as a fit that found none reports it: the host keeps its own variance and degrees
    // of freedom.
    if (!(prior_df > 0)) {
        return {s2, df};
    }
    // Each variance weighs as many as its degrees of freedom, which add up: 8 on 2 with a prior of
    // 2 on 4 gives (4 * 2 + 2 * 8) / 6 = 4, on 6.
    return {(prior_df * prior_scale + df * s2) / (prior_df + df), prior_df + df};
}

// A smooth curve of y over x that outlying points hardly pull: straight lines fitted locally at a
// limited number of anchors, interpolated in between, then refitted with less weight on the points
// far from the curve. The values come back in the order of `x`, though the work is done on sorted
// copies.
std::vector<double> lowess(const std::vector<double>& x, const std::vector<double>& y, double span,
                           int iterations)
{
    const std::size_t n = x.size();
    std::vector<double> fitted(n, 0);
    if (n == 0) {
        return fitted;
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    for (std::size_t k = 0; k < n; ++k) {
        xs[k] = x[order[k]];
        ys[k] = y[order[k]];
    }
    // How many nearest points each line is fitted to: at least two where there are two, and never
    // more than there are.
    const std::size_t near = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(span * static_cast<double>(n))), std::min<std::size_t>(n, 2), n);
    std::vector<std::size_t> anchors;
    const std::size_t count = std::min(n, lowess_anchors);
    for (std::size_t a = 0; a < count; ++a) {
        // Evenly spread places, both ends included: 4 anchors among 10 points fall on 0, 3, 6 and
        // 9. A single anchor is a case of its own, as count - 1 would divide by 0.
        const std::size_t at = count == 1 ? 0 : a * (n - 1) / (count - 1);
        // Anchors at an x already taken are dropped, so their x strictly rise and the
        // interpolation never divides by 0.
        if (anchors.empty() || xs[at] > xs[anchors.back()]) {
            anchors.push_back(at);
        }
    }
    std::vector<double> robustness(n, 1);
    std::vector<double> at_anchor(anchors.size());
    std::vector<double> fit(n);
    for (int pass = 0; pass < iterations; ++pass) {
        std::size_t lo = 0;
        for (std::size_t a = 0; a < anchors.size(); ++a) {
            const double x0 = xs[anchors[a]];
            // Slides the window of `near` points right while the point about to enter is nearer to
            // x0 than the one that would leave. Anchors ascend, so within a pass `lo` never has to
            // go back.
            while (lo + near < n && xs[lo + near] - x0 < x0 - xs[lo]) {
                ++lo;
            }
            const double h = std::max(x0 - xs[lo], xs[lo + near - 1] - x0);
            double sw = 0;
            double sx = 0;
            double sy = 0;
            for (std::size_t k = lo; k < lo + near; ++k) {
                // Distance as a share of the window's reach. The slight stretch keeps the furthest
                // point below 1 and its weight just above 0; where all the window's x are equal, h
                // is 0 and each point counts as being at x0.
                const double d = h > 0 ? std::abs(xs[k] - x0) / (h * 1.000001) : 0;
                const double w = std::pow(1 - d * d * d, 3) * robustness[k];
                sw += w;
                sx += w * xs[k];
                sy += w * ys[k];
            }
            // Reweighting can leave a whole window without weight; the anchor then takes its left
            // neighbour's fit, or its own y if it is the first.
            if (!(sw > 0)) {
                at_anchor[a] = a > 0 ? at_anchor[a - 1] : ys[anchors[a]];
                continue;
            }
            const double mx = sx / sw;
            const double my = sy / sw;
            double sxx = 0;
            double sxy = 0;
            for (std::size_t k = lo; k < lo + near; ++k) {
                const double d = h > 0 ? std::abs(xs[k] - x0) / (h * 1.000001) : 0;
                const double w = std::pow(1 - d * d * d, 3) * robustness[k];
                sxx += w * (xs[k] - mx) * (xs[k] - mx);
                sxy += w * (xs[k] - mx) * (ys[k] - my);
            }
            const double range = xs[n - 1] - xs[0];
            // Where the weighted x hardly spread compared with the whole range, a slope would be
            // rounding noise divided by almost 0, so the weighted mean is used instead.
            at_anchor[a] = sxx > 1e-14 * range * range * sw ? my + sxy / sxx * (x0 - mx) : my;
        }
        std::size_t a = 0;
        for (std::size_t k = 0; k < n; ++k) {
            while (a + 1 < anchors.size() && xs[anchors[a + 1]] <= xs[k]) {
                ++a;
            }
            if (a + 1 >= anchors.size() || xs[anchors[a]] >= xs[k]) {
                fit[k] = at_anchor[a];
            } else {
                const double t = (xs[k] - xs[anchors[a]]) / (xs[anchors[a + 1]] - xs[anchors[a]]);
                fit[k] = at_anchor[a] + t * (at_anchor[a + 1] - at_anchor[a]);
            }
        }
        if (pass + 1 == iterations) {
            break;
        }
        std::vector<double> residual(n);
        for (std::size_t k = 0; k < n; ++k) {
            residual[k] = std::abs(ys[k] - fit[k]);
        }
        // Six times the median distance from the curve. A point that far or further loses its
        // weight; one at half of it keeps (1 - 0.25)² = 0.5625.
        const double cut = 6 * median_of(residual);
        // A median of 0 means the curve already passes through about half the points or more;
        // there is no scale to weigh the others by, so the fit stands.
        if (!(cut > 0)) {
            break;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double u = residual[k] / cut;
            robustness[k] = u < 1 ? (1 - u * u) * (1 - u * u) : 0;
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        fitted[order[k]] = fit[k];
    }
    return fitted;
}

namespace {

moderated_prior fit_positive(const std::vector<double>& s2_given, const std::vector<double>& df_given,
                             const std::vector<double>& level)
{
    const std::size_t n = s2_given.size();
    // All zeros is the answer for "no prior", returned as it is for too few hosts and for a median
    // variance of 0.
    moderated_prior prior{std::vector<double>(n, 0), std::vector<double>(n, 0), 0};
    if (n < moderation_least) {
        return prior;
    }
    std::vector<double> x = s2_given;
    const double m = median_of(x);
    if (!(m > 0)) {
        return prior;
    }
    for (double& v : x) {
        // Lifts variances of 0, or next to it, to a tiny share of the median so that their logs
        // are finite.
        v = std::max(v, m * 1e-12);
    }
    // Hosts of fewer degrees of freedom are taken to the most's, each to the
    // variance at its own tail's place (limma's way).
    std::vector<double> z(n);
    for (std::size_t k = 0; k < n; ++k) {
        z[k] = std::log(x[k]);
    }
    // With enough hosts the expected log variance follows the level; with fewer it is one trimmed
    // mean for them all. Of 25 hosts two are cut at each end and 21 averaged.
    const bool trended = n >= moderation_trend_from;
    const auto trend_of = [&](const std::vector<double>& values) {
        if (trended) {
            return lowess(level, values, trend_span, trend_iterations);
        }
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // R's mean(z, trim = 0.1).
        const auto cut = static_cast<std::size_t>(std::floor(static_cast<double>(n) * winsor_high));
        const double mean = std::accumulate(sorted.begin() + static_cast<std::ptrdiff_t>(cut),
                                            sorted.end() - static_cast<std::ptrdiff_t>(cut), 0.0) /
                            static_cast<double>(n - 2 * cut);
        return std::vector<double>(n, mean);
    };
    std::vector<double> df1 = df_given;
    const double df_most = *std::max_element(df1.begin(), df1.end());
    std::vector<double> trend = trend_of(z);
    const double start_df = moment_df(z, df1, trend);
    const auto scale_at = [&](const std::vector<double>& t, double corrected_by) {
        std::vector<double> s(n);
        for (std::size_t k = 0; k < n; ++k) {
            s[k] = std::exp(t[k] + corrected_by);
        }
        return s;
    };
    // Few hosts: no share of them is far off by winsorising; the moments'
    // fit is the prior.
    if (static_cast<double>(n) * winsor_low < 1 && static_cast<double>(n) * winsor_high < 1) {
        // Fewer than ten hosts come here. `corr` is the mean log variance about the trend, free of
        // the bias of each host's own degrees of freedom.
        double corr = 0;
        for (std::size_t k = 0; k < n; ++k) {
            corr += (z[k] - trend[k] - boost::math::digamma(df1[k] / 2) + std::log(df1[k] / 2)) /
                    static_cast<double>(n);
        }
        const double d0 = start_df;
        // The prior's own degrees of freedom bias the logs the other way, so that is put back. For
        // an infinite prior the term tends to 0, but computing it would give NaN.
        corr += std::isinf(d0) ? 0 : boost::math::digamma(d0 / 2) - std::log(d0 / 2);
        prior.scale = scale_at(trend, corr);
        prior.df.assign(n, d0);
        prior.fleet_df = d0;
        return prior;
    }
    if (std::any_of(df1.begin(), df1.end(), [&](double d) { return d < df_most - 1e-14; })) {
        std::vector<double> e(n);
        double mean = 0;
        for (std::size_t k = 0; k < n; ++k) {
            e[k] = z[k] - trend[k] - boost::math::digamma(df1[k] / 2) + std::log(df1[k] / 2);
            mean += e[k] / static_cast<double>(n);
        }
        // Capped to stay finite for digamma and the log, yet high enough that the F functions
        // still take their chi-square branch.
        const double d0 = std::min(start_df, df_as_infinite);
        const double shift =
            mean + (std::isinf(start_df) ? 0 : boost::math::digamma(d0 / 2) - std::log(d0 / 2));
        for (std::size_t k = 0; k < n; ++k) {
            if (df1[k] < df_most - 1e-14) {
                const double s = std::exp(trend[k] + shift);
                const double f = x[k] / s;
                const double upper = f_upper(f, df1[k], d0);
                const double lower = f_lower(f, df1[k], d0);
                // The variance keeps its tail probability but moves to the distribution with the
                // most degrees of freedom: one with 0.1 above it on its own df is placed where 0.1
                // lies above on df_most. The smaller of the two tails decides which side it is
                // measured from.
                const double mapped =
                    upper < lower ? f_quantile(1 - upper, df_most, d0) : f_quantile(lower, df_most, d0);
                x[k] = std::max(mapped, 1e-12) * s;
                z[k] = std::log(x[k]);
                df1[k] = df_most;
            }
        }
        // The moved values change the trend, which is therefore fitted again; from here on each
        // host has the same degrees of freedom, df_most.
        trend = trend_of(z);
    }
    const double d1 = df_most;
    std::vector<double> residual(n);
    for (std::size_t k = 0; k < n; ++k) {
        residual[k] = z[k] - trend[k];
    }
    std::vector<double> sorted = residual;
    std::sort(sorted.begin(), sorted.end());
    const double low = quantile_of(sorted, winsor_low);
    const double high = quantile_of(sorted, 1 - winsor_high);
    double wmean = 0;
    for (const double r : residual) {
        wmean += std::clamp(r, low, high) / static_cast<double>(n);
    }
    double wvar = 0;
    for (const double r : residual) {
        const double w = std::clamp(r, low, high) - wmean;
        wvar += w * w / static_cast<double>(n - 1);
    }
    // The prior's degrees of freedom: those whose winsorised log F spreads
    // as the hosts' winsorised log variances do, none left over and it is
    // infinite.
    double d0 = infinite;
    // The winsorised spread of log F is least for an infinite prior. Hosts that spread no more
    // than that, or that had no spread left by moments, keep the infinite one.
    if (std::log(wvar / winsorised_moments(d1, infinite).variance) > 0 && std::isfinite(start_df)) {
        // Above 0 where the hosts spread more than a prior of this many degrees of freedom
        // explains. `link` is d / (1 + d), which brings 0 to infinity into 0 to 1 for the
        // bisection: 9 is 0.9.
        const auto gap = [&](double link) {
            return std::log(wvar / winsorised_moments(d1, link / (1 - link)).variance);
        };
        double lo = start_df / (1 + start_df);
        // The moments' answer is the least allowed: outliers can only have made it too low, so the
        // search goes upward from it.
        if (gap(lo) >= 0) {
            d0 = start_df;
        } else {
            // About 1e9 degrees of freedom, past df_as_infinite, where the gap is known to be
            // above 0. The root thus stays between `lo` and `hi`.
            double hi = 1 - 1e-9;
            for (int step = 0; step < 60 && hi - lo > 1e-10; ++step) {
                const double mid = (lo + hi) / 2;
                (gap(mid) < 0 ? lo : hi) = mid;
            }
            d0 = lo / (1 - lo);
        }
        if (d0 >= df_as_infinite) {
            d0 = infinite;
        }
    }
    const moments mom = winsorised_moments(d1, std::isinf(d0) ? df_as_infinite : d0);
    // The winsorised log variances centre on the prior's log scale plus the winsorised mean of log
    // F; taking the latter off leaves the scale.
    prior.scale = scale_at(trend, wmean - mom.mean);
    prior.fleet_df = d0;
    prior.df.assign(n, d0);
    // Hosts whose variance lies further out than so many hosts would: a
    // weight of their own, the less the further.
    std::vector<double> f(n);
    std::vector<double> log_tail(n);
    for (std::size_t k = 0; k < n; ++k) {
        f[k] = x[k] / prior.scale[k];
        log_tail[k] = log_f_upper(f[k], d1, std::isinf(d0) ? df_as_infinite : d0);
    }
    const std::vector<double> r = ranks_of(f);
    std::vector<double> not_outlier(n);
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
        // The share of hosts expected at or beyond this one by rank alone, with half a host for
        // itself: the highest of 100 gets 0.005.
        const double log_empirical =
            std::log(static_cast<double>(n) - r[k] + 0.5) - std::log(static_cast<double>(n));
        // How much rarer the host's variance is than its rank accounts for: a tail of 0.0005 at a
        // rank share of 0.005 gives a weight of 0.1. A host that is not rarer is held at 1, so
        // only high variances count as outliers.
        const double lp = std::min(log_tail[k] - log_empirical, 0.0);
        not_outlier[k] = std::exp(lp);
        any = any || lp < 0;
    }
    if (!any) {
        return prior;
    }
    std::vector<double> df_shrunk(n);
    if (std::isinf(d0)) {
        // As limma: the far hosts get the pooled degrees of freedom, scaled.
        const double pooled = static_cast<double>(n) * d1;
        for (std::size_t k = 0; k < n; ++k) {
            df_shrunk[k] = not_outlier[k] < 1 ? not_outlier[k] * pooled : infinite;
        }
    } else {
        const double least_log_tail = *std::min_element(log_tail.begin(), log_tail.end());
        double df_outlier = 0;
        if (std::isfinite(least_log_tail)) {
            // The degrees of freedom at which the furthest host would be ordinary, with half the
            // tail beyond it, taking the log tail as roughly proportional to them: a tail of 0.001
            // on 10 gives 0.693 / 6.908 * 10, about 1. The next two lines repeat the step from
            // there, as the proportion is only rough; a tail too small for a double gives 0.
            df_outlier = std::log(0.5) / least_log_tail * d0;
            const double newer = log_f_upper(*std::max_element(f.begin(), f.end()), d1, df_outlier);
            df_outlier = std::isfinite(newer) && newer < 0 ? std::log(0.5) / newer * df_outlier : 0;
        }
        for (std::size_t k = 0; k < n; ++k) {
            // A blend by weight: 0.25 between 8 for the fleet and 2 for an outlier gives 3.5.
            df_shrunk[k] = not_outlier[k] * d0 + (1 - not_outlier[k]) * df_outlier;
        }
    }
    // Monotone in the tail's place: a host further out never gets more.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return log_tail[a] < log_tail[b]; });
    if (!std::isinf(d0)) {
        std::vector<double> ordered(n);
        double sum = 0;
        double least = infinite;
        std::size_t at_least = 0;
        for (std::size_t i = 0; i < n; ++i) {
            ordered[i] = df_shrunk[order[i]];
            sum += ordered[i];
            // Goes from the furthest host inward and finds where the running mean is lowest; the
            // hosts up to there all get that mean. So 3, 1, 4 has means 3, 2, 2.67 and becomes 2,
            // 2, 4, rather than leaving the furthest host with more than the next.
            if (sum / static_cast<double>(i + 1) < least) {
                least = sum / static_cast<double>(i + 1);
                at_least = i;
            }
        }
        for (std::size_t i = 0; i <= at_least; ++i) {
            ordered[i] = least;
        }
        for (std::size_t i = 0; i < n; ++i) {
            df_shrunk[order[i]] = ordered[i];
        }
    }
    double running = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Lifts whatever still falls below a host further out. For an infinite prior this is the
        // only levelling.
        running = std::max(running, df_shrunk[order[i]]);
        prior.df[order[i]] = running;
    }
    return prior;
}

}  // namespace

moderated_prior fit_moderated_prior(const std::vector<double>& s2, const std::vector<double>& df,
                                    const std::vector<double>& level)
{
    // A variance of exactly 0 is runs too coarse to show their spread (a
    // 10 ms clock puts a run's typical gap on steps of a tenth of a ms, and
    // two runs a side were often alike): fitted as limma offsets it, a tenth
    // of a fleet's hosts so made every host's prior worth one degree of
    // freedom. The prior is fitted on the others and given to these at their
    // level, as limma gives it to the variances it cannot fit.
    std::vector<std::size_t> fitted;
    for (std::size_t k = 0; k < s2.size(); ++k) {
        if (s2[k] > 0) {
            fitted.push_back(k);
        }
    }
    // With no zeros there is nothing to set aside; with too few others to fit, all go in together
    // and fit_positive lifts the zeros to its floor.
    if (fitted.size() == s2.size() || fitted.size() < moderation_least) {
        return fit_positive(s2, df, level);
    }
    std::vector<double> part[3];
    for (const std::size_t k : fitted) {
        part[0].push_back(s2[k]);
        part[1].push_back(df[k]);
        part[2].push_back(level[k]);
    }
    const moderated_prior on = fit_positive(part[0], part[1], part[2]);
    // Hosts set aside get the fleet's degrees of freedom, not an outlier's lowered ones; their
    // scales are filled in below.
    moderated_prior prior{std::vector<double>(s2.size(), 0), std::vector<double>(s2.size(), on.fleet_df),
                          on.fleet_df};
    if (!(on.fleet_df > 0)) {
        return prior;
    }
    // Each of the others at its level: the fitted scales' logs interpolated
    // between the nearest levels, the end ones beyond them.
    std::vector<std::size_t> order(fitted.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return part[2][a] < part[2][b]; });
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        prior.scale[fitted[i]] = on.scale[i];
        prior.df[fitted[i]] = on.df[i];
    }
    for (std::size_t k = 0; k < s2.size(); ++k) {
        if (s2[k] > 0) {
            continue;
        }
        // The first fitted host, by level, that is not below this one; its predecessor is strictly
        // below, so the two enclose the level.
        const auto above = std::lower_bound(order.begin(), order.end(), level[k],
                                            [&](std::size_t i, double v) { return part[2][i] < v; });
        if (above == order.begin() || above == order.end()) {
            prior.scale[k] = on.scale[above == order.end() ? order.back() : order.front()];
            continue;
        }
        const std::size_t hi = *above;
        const std::size_t lo = *(above - 1);
        const double span = part[2][hi] - part[2][lo];
        const double t = span > 0 ? (level[k] - part[2][lo]) / span : 0;
        // Interpolated in logs, as the trend was fitted: halfway between scales of 1 and 4 lies 2.
        prior.scale[k] =
            std::exp(std::log(on.scale[lo]) + t * (std::log(on.scale[hi]) - std::log(on.scale[lo])));
    }
    return prior;
}

}  // namespace tickstat
