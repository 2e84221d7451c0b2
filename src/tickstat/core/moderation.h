// What a fleet's hosts say together of how much one host's figure varies
// from run to run, for the tests of hosts with few runs: empirical Bayes as
// limma's eBayes(robust = TRUE, trend = TRUE) takes it (Smyth 2004; Phipson,
// Lee, Majewski, Alexander and Smyth 2016). Each host's variance, with its
// degrees of freedom, is one draw from a scaled F distribution whose scale
// follows the host's level (a coarse clock's runs vary more than a fine
// one's) and whose prior degrees of freedom say how alike the hosts are; it
// is fitted on the log variances winsorised, so that a few hosts far off do
// not set everyone's weight, and those far off are then given a weight of
// their own, less. Nothing here knows about runs or hosts.
#pragma once

#include <cstddef>
#include <vector>

namespace tickstat {

// Fewer hosts fit nothing: each is tested on its own variance alone.
inline constexpr std::size_t moderation_least = 3;
// From this many hosts the prior's scale follows their level; below it one
// scale fits all, as too few hosts cannot place a trend.
inline constexpr std::size_t moderation_trend_from = 20;

struct moderated_prior {
    std::vector<double> scale;  // s0^2 at each host's level
    std::vector<double> df;     // each host's prior degrees of freedom: 0, none; may be infinite
    double fleet_df = 0;        // the fleet's, before any host far off was given less
};
// `s2` the hosts' variances, `df` their degrees of freedom (each > 0),
// `level` where each host lies (any scale; ignored below
// moderation_trend_from hosts).
moderated_prior fit_moderated_prior(const std::vector<double>& s2, const std::vector<double>& df,
                                    const std::vector<double>& level);

// A host's variance shrunk towards its prior: (d0 s0^2 + d s^2) / (d0 + d),
// with d0 + d degrees of freedom (s0^2 alone, infinite, where d0 is).
struct shrunk_variance {
    double s2 = 0;
    double df = 0;
};
shrunk_variance shrunk(double s2, double df, double prior_scale, double prior_df);

// The robust local linear fit of `y` on `x` (lowess: each point's
// neighbourhood a share `span` of the points, weighted by the tricube of
// their distance, then by the bisquare of their residuals, `iterations`
// times in all), fitted at up to `lowess_anchors` points and interpolated
// between them, as R's lowess does with its delta.
inline constexpr std::size_t lowess_anchors = 64;
std::vector<double> lowess(const std::vector<double>& x, const std::vector<double>& y, double span,
                           int iterations);

// The upper tail of Snedecor's F with `df1` and `df2` degrees of freedom
// (df2 may be infinite: a chi-square over df1).
double f_upper(double f, double df1, double df2);

}  // namespace tickstat
