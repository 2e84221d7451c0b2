// Counts with more spread than chance gives them, as edgeR's
// quasi-likelihood takes them (Lund, Nettleton, McCarthy and Smyth 2012):
// each host's counts, one a run, a negative binomial of a dispersion common
// to the fleet, its mean the run's size times a rate for each side; the
// spread beyond that, its quasi-dispersion, shrunk across the hosts as a
// variance is (moderation.h) and trended on the host's rate; and the
// change tested by the ratio of the two fits' deviances to it, an F test.
// Nothing here knows about runs or hosts.
#pragma once

#include <vector>

namespace tickstat {

// One host's counts and the sizes they are of, each side's runs.
struct counted_runs {
    std::vector<double> before;  // counts
    std::vector<double> before_size;
    std::vector<double> after;
    std::vector<double> after_size;
};

struct count_fit {
    double change = 0;    // log of the after rate over the before's: infinite where one side is 0
    double deviance = 0;  // of the fit with a rate each side
    double ratio = 0;     // the deviance of one rate for both less that
    double df = 0;        // runs less 1 on each side with a count
    double level = 0;     // log of the rate over all its runs, a count per size
};
count_fit fit_counts(const counted_runs& runs, double dispersion);

// The dispersion that makes the hosts' Pearson residuals, with a rate each
// side, as many as their degrees of freedom: 0 where Poisson's spread is
// already as much.
double common_dispersion(const std::vector<counted_runs>& hosts);
// Each host's dispersion, trended on its rate: the common dispersion of the
// hosts of each of a few ranges of rates (`dispersion_bin_least` hosts or
// more each), interpolated between their middles; with fewer hosts, one
// common to all. Hosts held up in some runs and not others spread far more
// than hosts held up as often in every run, and one dispersion for both
// made the latter's change look like the former's noise.
inline constexpr std::size_t dispersion_bin_least = 25;
inline constexpr std::size_t dispersion_bins = 6;
std::vector<double> trended_dispersion(const std::vector<counted_runs>& hosts);

}  // namespace tickstat
