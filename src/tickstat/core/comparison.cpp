#include "tickstat/core/comparison.h"

#include "tickstat/core/moderation.h"
#include "tickstat/core/quasi_likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

namespace tickstat {

run_figures figures_of(const input& in)
{
    run_figures r{.runs = in.run_count(),
                  .verdict = in.verdict,
                  .span = in.stats.span,
                  .gaps = in.stats.gap_count,
                  .long_gaps = in.stats.long_gaps,
                  .median_x2 = in.stats.median_x2,
                  .p99 = in.stats.p99,
                  .max = in.stats.max,
                  .back = in.stats.largest_backward_step,
                  .histogram = in.stats.histogram,
                  .began = in.stats.first,
                  .latest_began = in.latest_began()};
    for (const run_part& part : parts_of(in)) {
        ++r.run_verdicts[index_of(part.verdict)];
    }
    return r;
}

double mean_of(const run_figures& r)
{
    return mean_gap(r.span, r.gaps);
}

const char* host_calls_text(host_calls h)
{
    switch (h) {
        case host_calls::between_runs:
            return "between runs";
        case host_calls::against_the_fleet:
            return "against the fleet";
        case host_calls::one_run:
            break;
    }
    return "one run";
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

namespace {

// A run's distinct gaps with their counts: its histogram, where that keeps
// each value apart (as a hundred whole-millisecond gaps mostly are), else
// counted from the gaps.
std::vector<value_count> distribution_of(const summary& s)
{
    if (s.bucketed) {
        return distribution(s.gaps);
    }
    std::vector<value_count> d;
    d.reserve(s.histogram.size());
    for (const histogram_row& row : s.histogram) {
        d.push_back({row.from, row.count});
    }
    return d;
}

// Which way a host's long gaps moved, as a sign: more of them after is up.
double long_sign(const host_change& h)
{
    if (h.between_runs) {
        return h.held.change > 0 ? 1 : h.held.change < 0 ? -1 : 0;
    }
    const auto before = static_cast<double>(h.before.long_gaps) * static_cast<double>(h.after.gaps);
    const auto after = static_cast<double>(h.after.long_gaps) * static_cast<double>(h.before.gaps);
    return after > before ? 1 : after < before ? -1 : 0;
}

double rank_sign(const host_change& h)
{
    if (h.between_runs) {
        return h.typical.change > 0 ? 1 : h.typical.change < 0 ? -1 : 0;
    }
    return h.test.u > h.test.pairs / 2 ? 1 : h.test.u < h.test.pairs / 2 ? -1 : 0;
}

// Which way the host's runs lean by the test with the smaller p: the
// ranks of the gaps, or the share of them that were long.
change lean_of(const host_change& h)
{
    const double sign = h.test.p <= h.p_long ? rank_sign(h) : long_sign(h);
    return sign > 0 ? change::worse : sign < 0 ? change::better : change::same;
}

change judged_on(double p, change lean, double alpha)
{
    return p < alpha ? lean : change::same;
}

// The host's p from its tests' (as given: as they came, or against the
// fleet's empirical null): the smallest of those counted, times how many.
void combine(host_change& h, double p_rank, double p_long)
{
    h.p = 1;
    for (const auto& [counted, p] : {std::pair{h.rank_counted, p_rank}, {h.long_counted, p_long}}) {
        if (counted) {
            h.p = std::min(h.p, std::min(1.0, h.tests * p));
        }
    }
}

// How far a run's sleeps' mean strays by its gaps alone: their variance
// over their count, and never less than a clock of `step` ms can place the
// mean of so many gaps (the first and last readings each within a step).
double sleep_noise(const run_part& r, double step)
{
    const auto n = static_cast<double>(sleep_gaps(r));
    if (n < 2) {
        return 0;
    }
    const double mean = sleep_gap(r);
    const double own = std::max(0.0, (r.sleep_squares - n * mean * mean) / (n - 1)) / n;
    return std::max(own, step * step / (6 * n * n));
}

// The noise of a run that shows no sleep to speak of.
constexpr double unseen = std::numeric_limits<double>::infinity();

// A side's runs as the tests between runs take them: each run's sleeps
// without its hold-ups, and its hold-ups as a count. A typical gap with the
// hold-ups too short to be long gaps still in it (a coarse clock's 20 to
// 150 ms) is one run's luck with a rate that varies from run to run, which
// no spread of its own gaps shows: a single run before so held up was
// called against three after that were not.
runs_of_a_side side_of(const std::vector<run_part>& runs, double step)
{
    runs_of_a_side s;
    for (const run_part& r : runs) {
        s.typical.push_back(sleep_gap(r));
        // A run held up in half its gaps or more shows no sleep to speak of.
        s.noise.push_back(2 * sleep_gaps(r) > r.gaps ? sleep_noise(r, step) : unseen);
        s.held_gaps.push_back(static_cast<double>(r.held_gaps));
        s.gaps.push_back(static_cast<double>(r.gaps));
    }
    return s;
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.empty() ? 0 : v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// The sleeps between runs, each run weighted by its precision against the
// host's median run's, never above it: a run whose gaps vary more says
// less of the host's sleeps; a run whose gaps happen to vary less than the
// host's says no more, or a run of all-alike gaps would outweigh the rest.
runs_figure typical_figure(const runs_of_a_side& before, const runs_of_a_side& after)
{
    runs_figure f;
    std::vector<double> noise;
    for (const auto* side : {&before, &after}) {
        for (const double v : side->noise) {
            if (v != unseen) {
                noise.push_back(v);
            }
        }
    }
    const double median = median_of(noise);
    f.floor = median;
    f.level = std::log(std::max(median, 1e-12));
    const auto weight_of = [&](double v) {
        return v == unseen ? 0.0 : median > 0 ? median / std::max(v, median) : 1.0;
    };
    double mean[2] = {0, 0};
    double weight[2] = {0, 0};
    const runs_of_a_side* sides[2] = {&before, &after};
    for (int k = 0; k < 2; ++k) {
        for (std::size_t r = 0; r < sides[k]->typical.size(); ++r) {
            const double w = weight_of(sides[k]->noise[r]);
            weight[k] += w;
            mean[k] += w * sides[k]->typical[r];
        }
        if (!(weight[k] > 0)) {
            return f;  // no run of a side shows its sleeps: nothing to test
        }
        mean[k] /= weight[k];
    }
    f.change = mean[1] - mean[0];
    f.df = static_cast<double>(noise.size()) - 2;
    f.scale = 1 / weight[0] + 1 / weight[1];
    double squares = 0;
    for (int k = 0; k < 2; ++k) {
        for (std::size_t r = 0; r < sides[k]->typical.size(); ++r) {
            const double d = sides[k]->typical[r] - mean[k];
            const double w = weight_of(sides[k]->noise[r]);
            squares += w > 0 ? w * d * d : 0;
        }
    }
    f.s2 = f.df > 0 ? squares / f.df : 0;
    f.counted = std::max(f.s2, f.floor) > 0 || f.change != 0;
    return f;
}

counted_runs counts_of(const host_change& h)
{
    return {h.runs_before.held_gaps, h.runs_before.gaps, h.runs_after.held_gaps, h.runs_after.gaps};
}

// The hold-ups between runs as counts, at the fleet's `dispersion`.
void fit_held(host_change& h, double dispersion)
{
    const count_fit fit = fit_counts(counts_of(h), dispersion);
    double total = 0;
    for (const auto* side : {&h.runs_before, &h.runs_after}) {
        for (const double n : side->held_gaps) {
            total += n;
        }
    }
    h.held = {};
    h.held.change = total > 0 ? fit.change : 0;
    h.held.df = fit.df;
    h.held.s2 = fit.df > 0 ? fit.deviance / fit.df : 0;
    h.held.ratio = fit.ratio;
    h.held.level = fit.level;
    // With no hold-up in any run the test cannot find anything (Tarone),
    // and the sleeps' p stands undoubled.
    h.held.counted = total > 0;
}

// A host's prior for each test: its scale and degrees of freedom (0: none,
// the host alone).
struct host_prior {
    double scale = 0;
    double df = 0;
};

// The fleet's prior, fitted for the hosts of coarse clocks (a step of
// `coarse_step_ms` or more) apart from the rest where each are enough to
// place a trend: a clock's step sets how much a host's sleeps vary from run
// to run, and its hosts' levels come in clusters, across whose gap one
// trend bent up at the edge of the fine clocks' (their prior three times
// their variances there): one run before and three after found a third of
// the slower hosts of 1,000, apart two thirds.
constexpr double coarse_step_ms = 5;

moderated_prior fit_by_clock(const std::vector<double>& s2, const std::vector<double>& df,
                             const std::vector<double>& level, const std::vector<bool>& coarse)
{
    std::vector<std::size_t> of[2];
    for (std::size_t i = 0; i < s2.size(); ++i) {
        of[coarse[i] ? 1 : 0].push_back(i);
    }
    if (of[0].size() < moderation_trend_from || of[1].size() < moderation_trend_from) {
        return fit_moderated_prior(s2, df, level);
    }
    moderated_prior prior{std::vector<double>(s2.size()), std::vector<double>(s2.size()), 0};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> part[3];
        for (const std::size_t i : of[k]) {
            part[0].push_back(s2[i]);
            part[1].push_back(df[i]);
            part[2].push_back(level[i]);
        }
        const moderated_prior fitted = fit_moderated_prior(part[0], part[1], part[2]);
        for (std::size_t j = 0; j < of[k].size(); ++j) {
            prior.scale[of[k][j]] = fitted.scale[j];
            prior.df[of[k][j]] = fitted.df[j];
        }
        // The fleet's: the more numerous kind's.
        if (of[k].size() >= of[1 - k].size()) {
            prior.fleet_df = fitted.fleet_df;
        }
    }
    return prior;
}

// The host's tests between runs against its priors: the sleeps by the
// moderated t, the hold-ups by the quasi-likelihood F.
void test_between_runs(host_change& h, host_prior typical, host_prior held, double alpha)
{
    h.test.p = 1;
    if (h.typical.counted) {
        const shrunk_variance v = shrunk(h.typical.s2, h.typical.df, typical.scale, typical.df);
        const double s2 = std::max(v.s2, h.typical.floor);
        h.test.p = !(s2 > 0)  ? (h.typical.change == 0 ? 1.0 : 0.0)
                   : v.df > 0 ? t_two_sided(h.typical.change / std::sqrt(s2 * h.typical.scale), v.df)
                              : 1.0;
    }
    h.p_long = 1;
    if (h.held.counted) {
        // Never less spread than the fleet's dispersion gives a count:
        // runs whose few hold-ups happen alike say no more than that.
        // Where neither they nor the fleet's hosts at their rate say more,
        // that spread is the one to test on, and it is no estimate from a
        // few runs but the negative binomial's: a chi-square, the F's p of
        // the runs' own spread a bound below. Taken with the runs' few
        // degrees of freedom instead, a host held up ten times in each of
        // three runs after none before stayed within noise.
        const shrunk_variance v = shrunk(h.held.s2, h.held.df, held.scale, held.df);
        const double by_runs = v.s2 > 0           ? f_upper(h.held.ratio / v.s2, 1, v.df)
                               : h.held.ratio > 0 ? 0.0
                                                  : 1.0;
        if (v.s2 >= 1 || held.scale > 1) {
            h.p_long = v.df > 0 ? f_upper(h.held.ratio / std::max(v.s2, 1.0), 1, v.df) : 1.0;
        } else {
            h.p_long = std::max(by_runs, f_upper(h.held.ratio, 1, std::numeric_limits<double>::infinity()));
        }
    }
    h.rank_counted = h.typical.counted;
    h.long_counted = h.held.counted;
    h.tests = h.rank_counted && h.long_counted ? 2 : 1;
    h.testable = h.rank_counted || h.long_counted;
    combine(h, h.test.p, h.p_long);
    h.q = h.p;
    h.lean = lean_of(h);
    h.direction = judged_on(h.p, h.lean, alpha);
}

}  // namespace

namespace {

// A host's runs as ranks of their mean gaps among themselves: how many of
// its runs before and after have each, the lowest first. Compared exactly,
// as fractions: two equal means always tie.
scored_stratum ranked_means(const input& before, const input& after)
{
    struct mean {
        wide span = 0;
        wide gaps = 0;
        bool after = false;
    };
    std::vector<mean> means;
    for (const auto& [in, is_after] : {std::pair{&before, false}, {&after, true}}) {
        for (const run_part& r : parts_of(*in)) {
            if (r.gaps > 0) {
                means.push_back({r.span, static_cast<wide>(r.gaps), is_after});
            }
        }
    }
    const auto below = [](const mean& a, const mean& b) { return a.span * b.gaps < b.span * a.gaps; };
    std::sort(means.begin(), means.end(), below);
    scored_stratum s;
    for (std::size_t k = 0; k < means.size(); ++k) {
        if (k == 0 || below(means[k - 1], means[k])) {
            s.before.push_back(0);
            s.after.push_back(0);
        }
        ++(means[k].after ? s.after : s.before).back();
    }
    return s;
}

}  // namespace

host_change compared(std::string name, const input& before, const input& after, double alpha)
{
    host_change h;
    h.name = std::move(name);
    h.before_path = before.name;
    h.after_path = after.name;
    h.before = figures_of(before);
    h.after = figures_of(after);
    h.run_means = ranked_means(before, after);
    const std::vector<value_count> gaps_before = distribution_of(before.stats);
    const std::vector<value_count> gaps_after = distribution_of(after.stats);
    h.test = mann_whitney(gaps_before, gaps_after);
    if (h.before.runs + h.after.runs > 2) {
        h.between_runs = true;
        const double step =
            static_cast<double>(after.stats.clock_step.value_or(before.stats.clock_step.value_or(1)));
        h.clock_step = step;
        h.runs_before = side_of(parts_of(before), step);
        h.runs_after = side_of(parts_of(after), step);
        h.typical = typical_figure(h.runs_before, h.runs_after);
        fit_held(h, 0);
        test_between_runs(h, {}, {}, alpha);
        return h;
    }
    h.p_long = fisher_exact(h.before.long_gaps, h.before.gaps, h.after.long_gaps, h.after.gaps);
    // Tarone: a test that could not reach alpha whatever the runs held (no
    // long gap in either run, every gap one value) is not counted, so the
    // other is not halved for it; with both counted, each must reach half.
    const double least_rank = mann_whitney_least_p(gaps_before, gaps_after);
    const double least_long =
        fisher_least_p(h.before.long_gaps + h.after.long_gaps, h.before.gaps, h.after.gaps);
    const std::size_t counted = (least_rank < alpha ? 1U : 0U) + (least_long < alpha ? 1U : 0U);
    h.tests = counted == 2 ? 2 : 1;
    h.rank_counted = counted > 0 && least_rank < alpha / h.tests;
    h.long_counted = counted > 0 && least_long < alpha / h.tests;
    h.testable = h.rank_counted || h.long_counted;
    combine(h, h.test.p, h.p_long);
    h.q = h.p;
    h.lean = lean_of(h);
    h.direction = judged_on(h.p, h.lean, alpha);
    return h;
}

namespace {

// The change of a host's mean gap, exactly: after.span / after.gaps -
// before.span / before.gaps as one fraction (spans of 2^65 ms times a
// million gaps stay far inside 128 bits). A run with no gap has no mean
// and no change.
fraction mean_change(const host_change& h)
{
    if (h.before.gaps == 0 || h.after.gaps == 0) {
        return {0, 1};
    }
    const auto gaps_before = static_cast<wide>(h.before.gaps);
    const auto gaps_after = static_cast<wide>(h.after.gaps);
    return {h.after.span * gaps_before - h.before.span * gaps_after, gaps_before * gaps_after};
}

fleet_change judge_fleet(const std::vector<host_change>& hosts, double alpha)
{
    fleet_change f;
    std::vector<fraction> differences;
    differences.reserve(hosts.size());
    for (const host_change& h : hosts) {
        differences.push_back(mean_change(h));
        const int move = severity(h.before.verdict) - severity(h.after.verdict);
        f.more_serious += move > 0 ? 1U : 0U;
        f.less_serious += move < 0 ? 1U : 0U;
    }
    f.per_run = std::any_of(hosts.begin(), hosts.end(),
                            [](const host_change& h) { return h.before.runs != h.after.runs; });
    f.one_run_each = std::all_of(hosts.begin(), hosts.end(), [](const host_change& h) {
        return h.before.runs == 1 && h.after.runs == 1;
    });
    if (f.per_run) {
        std::vector<scored_stratum> means;
        means.reserve(hosts.size());
        for (const host_change& h : hosts) {
            means.push_back(h.run_means);
        }
        f.run_means = stratified_rank_sum(means);
        f.p_means = f.run_means.p;
    } else {
        f.mean_gaps = wilcoxon_signed_rank(differences);
        f.p_means = f.mean_gaps.p;
    }
    // Scored so that a more serious verdict scores higher.
    std::vector<scored_stratum> strata;
    strata.reserve(hosts.size());
    for (const host_change& h : hosts) {
        scored_stratum s{std::vector<std::size_t>(verdict_count), std::vector<std::size_t>(verdict_count)};
        for (std::size_t v = 0; v < verdict_count; ++v) {
            s.before[verdict_count - 1 - v] = h.before.run_verdicts[v];
            s.after[verdict_count - 1 - v] = h.after.run_verdicts[v];
        }
        strata.push_back(std::move(s));
    }
    f.verdicts = stratified_rank_sum(strata);
    f.p_verdicts = f.verdicts.p;
    f.p = std::min(1.0, 2 * std::min(f.p_means, f.p_verdicts));
    const double means_lean = f.per_run ? f.run_means.shift : f.mean_gaps.v - f.mean_gaps.expected;
    const change lean = f.p_means <= f.p_verdicts ? (means_lean > 0   ? change::worse
                                                     : means_lean < 0 ? change::better
                                                                      : change::same)
                                                  : (f.verdicts.shift > 0   ? change::worse
                                                     : f.verdicts.shift < 0 ? change::better
                                                                            : change::same);
    f.direction = judged_on(f.p, lean, alpha);
    return f;
}

// See summarize_comparison.
void mark_contributing(comparison& c)
{
    c.contributing.clear();
    for (host_change& h : c.hosts) {
        h.contributing = false;
    }
    const change way = c.fleet.direction;
    if (way == change::same || (way == change::worse ? c.worse : c.better) > 0) {
        return;
    }
    const int toward = way == change::worse ? 1 : -1;  // a move to a more serious verdict is worse
    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        const host_change& h = c.hosts[k];
        const int move = (severity(h.before.verdict) - severity(h.after.verdict)) * toward;
        if (move > 0 || (move == 0 && h.lean == way)) {
            candidates.push_back(k);
        }
    }
    const auto key = [&](std::size_t k) {
        const host_change& h = c.hosts[k];
        return std::make_tuple(-(severity(h.before.verdict) - severity(h.after.verdict)) * toward, h.p);
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        return key(a) != key(b) ? key(a) < key(b) : c.hosts[a].name < c.hosts[b].name;
    });
    candidates.resize(std::min(candidates.size(), contributing_most));
    for (const std::size_t k : candidates) {
        c.hosts[k].contributing = true;
    }
    c.contributing = std::move(candidates);
}

// Each test's p taken against the spread of the fleet's own hosts, where
// they vary more than one run's gaps can show (see fit_empirical_null): a
// run is a sample of a host that itself drifts from run to run. The rank
// test is fitted over the hosts it could find anything in: nearly all. The
// long gaps' test could find something only in hosts with several long
// gaps, among which the changed ones may well be most, so it is fitted over
// every host with any long gap, centred at 0.
void against_the_fleet(comparison& c)
{
    std::vector<double> z_rank(c.hosts.size());
    std::vector<double> z_long(c.hosts.size());
    std::vector<double> fit_rank;
    std::vector<double> fit_long;
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        const host_change& h = c.hosts[k];
        if (h.between_runs) {
            continue;
        }
        z_rank[k] = rank_sign(h) * z_of(h.test.p);
        z_long[k] = long_sign(h) * z_of(h.p_long);
        if (h.rank_counted) {
            fit_rank.push_back(z_rank[k]);
        }
        if (h.before.long_gaps + h.after.long_gaps > 0) {
            fit_long.push_back(z_long[k]);
        }
    }
    if (std::any_of(c.hosts.begin(), c.hosts.end(), [](const host_change& h) { return !h.between_runs; })) {
        c.calls =
            fit_rank.size() >= empirical_null_least ? host_calls::against_the_fleet : host_calls::one_run;
    }
    const empirical_null rank = fit_empirical_null(fit_rank, false);
    const empirical_null held = fit_empirical_null(fit_long, true);
    c.null_spread_rank = rank.spread;
    c.null_spread_long = held.spread;
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        host_change& h = c.hosts[k];
        if (!h.between_runs) {
            combine(h, against(rank, z_rank[k], h.test.p), against(held, z_long[k], h.p_long));
        }
    }
}

// Each host with several runs tested against what all of them say of how
// much a host's runs vary, at its own level: its noise for the typical gap,
// its rate for the long gaps.
void between_runs_against_the_fleet(comparison& c)
{
    c.between_runs = 0;
    std::vector<counted_runs> counts;
    for (const host_change& h : c.hosts) {
        if (h.between_runs) {
            ++c.between_runs;
            if (h.held.counted) {
                counts.push_back(counts_of(h));
            }
        }
    }
    const std::vector<double> dispersion = trended_dispersion(counts);
    struct fitted {
        std::vector<double> s2;
        std::vector<double> df;
        std::vector<double> level;
        std::vector<bool> coarse;
        std::vector<std::size_t> host;
    } of[2];
    std::size_t held = 0;
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        host_change& h = c.hosts[k];
        if (!h.between_runs) {
            continue;
        }
        fit_held(h, h.held.counted ? dispersion[held++] : 0);
        for (const auto& [t, f] : {std::pair{0, &h.typical}, {1, &h.held}}) {
            if (f->counted && f->df > 0) {
                of[t].s2.push_back(f->s2);
                of[t].df.push_back(f->df);
                of[t].level.push_back(f->level);
                of[t].coarse.push_back(h.clock_step >= coarse_step_ms);
                of[t].host.push_back(k);
            }
        }
    }
    std::vector<host_prior> priors[2] = {std::vector<host_prior>(c.hosts.size()),
                                         std::vector<host_prior>(c.hosts.size())};
    variance_prior* shown[2] = {&c.prior_typical, &c.prior_held};
    for (int t = 0; t < 2; ++t) {
        const moderated_prior prior = fit_by_clock(of[t].s2, of[t].df, of[t].level, of[t].coarse);
        for (std::size_t i = 0; i < of[t].host.size(); ++i) {
            priors[t][of[t].host[i]] = {prior.scale[i], prior.df[i]};
        }
        *shown[t] = {prior.fleet_df, prior.fleet_df > 0 ? median_of(prior.scale) : 0};
    }
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        if (c.hosts[k].between_runs) {
            test_between_runs(c.hosts[k], priors[0][k], priors[1][k], c.alpha);
        }
    }
}

// Whether a host with one run a side, in a fleet too small to place its
// hosts' spread, lies beyond what a host's runs can vary: its signed z
// against a normal of `gate_spread_least`, or wider where the hosts that
// lean better say so (under no change a host leans either way alike, so
// theirs is the unchanged hosts' spread, however many got worse), each
// host's p Bonferroni's across the hosts tested: the gate is one answer.
bool far_beyond_the_rest(const comparison& c)
{
    std::vector<double> better;
    std::size_t tested = 0;
    for (const host_change& h : c.hosts) {
        if (!h.between_runs && h.testable) {
            ++tested;
            if (h.lean == change::better) {
                better.push_back(z_of(h.p));
            }
        }
    }
    double spread = gate_spread_least;
    if (better.size() >= gate_spread_from) {
        std::sort(better.begin(), better.end());
        const std::size_t mid = better.size() / 2;
        const double median = better.size() % 2 == 1 ? better[mid] : (better[mid - 1] + better[mid]) / 2;
        spread = std::max(1.0, 1.4826 * median);
    }
    const opposite_tail tail = fit_opposite_tail(better);
    return std::any_of(c.hosts.begin(), c.hosts.end(), [&](const host_change& h) {
        const double z = z_of(h.p);
        return !h.between_runs && h.testable && h.lean == change::worse &&
               static_cast<double>(tested) * std::erfc(z / spread / std::sqrt(2.0)) < c.alpha &&
               expected_beyond(tail, z) < c.alpha;
    });
}

// A host of one run a side called only where the hosts that lean the other
// way say few unchanged hosts would lie as far: the fitted null says how
// wide the fleet's hosts spread where most of them are, which a fleet whose
// hold-ups come and go widely (most runs none, a few many) far outruns in
// its tails. Each host's q is raised to the false share the opposite side
// estimates at the nearest distance that still takes it in, as
// Benjamini-Hochberg's is the least over the distances beyond its own.
void against_the_opposite_tail(comparison& c)
{
    std::vector<double> z[2];
    std::vector<std::size_t> hosts[2];
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        const host_change& h = c.hosts[k];
        if (!h.between_runs && h.testable && h.lean != change::same) {
            const int side = h.lean == change::worse ? 0 : 1;
            z[side].push_back(z_of(h.p));
            hosts[side].push_back(k);
        }
    }
    for (int side = 0; side < 2; ++side) {
        const opposite_tail tail = fit_opposite_tail(z[1 - side]);
        if (!(tail.index > 0)) {
            continue;
        }
        std::vector<std::size_t> order(z[side].size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        // Nearest first: the share at each distance is the least of it and
        // every nearer one's, whose counts of this side take it in too.
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return z[side][a] < z[side][b]; });
        double least = 1;
        for (std::size_t r = 0; r < order.size(); ++r) {
            const double distance = z[side][order[r]];
            const auto this_side = static_cast<double>(order.size() - r);
            least = std::min(least, expected_beyond(tail, distance) / this_side);
            host_change& h = c.hosts[hosts[side][order[r]]];
            h.q = std::max(h.q, least);
        }
    }
}

}  // namespace

bool worse_for_the_gate(const comparison& c)
{
    if (c.fleet.direction == change::worse) {
        return true;
    }
    if (c.calls == host_calls::one_run && far_beyond_the_rest(c)) {
        return true;
    }
    return std::any_of(c.hosts.begin(), c.hosts.end(), [&](const host_change& h) {
        return h.direction == change::worse &&
               (h.between_runs || c.calls != host_calls::one_run || c.hosts.size() == 1);
    });
}

bool incomplete(const comparison& c)
{
    return !c.left.empty() || c.hosts.empty();
}

void summarize_comparison(comparison& c)
{
    c.calls = host_calls::between_runs;
    between_runs_against_the_fleet(c);
    against_the_fleet(c);
    // Only the hosts whose tests could find something count in the
    // correction (which ones depends on their margins alone, so the false
    // discovery rate holds); the others are ~ with q 1.
    std::vector<double> p;
    std::vector<std::size_t> tested;
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        c.hosts[k].q = 1;
        if (c.hosts[k].testable) {
            p.push_back(c.hosts[k].p);
            tested.push_back(k);
        }
    }
    const std::vector<double> q = benjamini_hochberg(p);
    for (std::size_t t = 0; t < tested.size(); ++t) {
        c.hosts[tested[t]].q = q[t];
    }
    c.tested = tested.size();
    if (c.calls == host_calls::against_the_fleet) {
        against_the_opposite_tail(c);
    }
    for (host_change& h : c.hosts) {
        h.direction = judged_on(h.q, h.lean, c.alpha);
    }
    c.fleet = judge_fleet(c.hosts, c.alpha);
    c.transitions = {};
    c.worse = c.better = c.same = 0;
    c.more_serious = {};
    for (const host_change& h : c.hosts) {
        ++c.transitions[index_of(h.before.verdict)][index_of(h.after.verdict)];
        ++(h.direction == change::worse ? c.worse : h.direction == change::better ? c.better : c.same);
        if (more_serious(h)) {
            ++c.more_serious[index_of(h.after.verdict)];
        }
    }
    mark_contributing(c);
    c.order.resize(c.hosts.size());
    for (std::size_t k = 0; k < c.order.size(); ++k) {
        c.order[k] = k;
    }
    const auto key = [&](std::size_t k) {
        const host_change& h = c.hosts[k];
        const bool regressed = more_serious(h);
        const int group = regressed                      ? 0
                          : h.direction == change::worse ? 1
                          : h.direction == change::same  ? 2
                                                         : 3;
        // How far into trouble: the verdict reached, then its size (the
        // step back of a set-back, else the longest gap).
        const int reached = regressed ? severity(h.after.verdict) : 0;
        const wide size = !regressed ? 0 : h.after.verdict == verdict::set_back ? h.after.back : h.after.max;
        const int called = regressed && h.direction == change::worse ? 0 : 1;
        const int move = severity(h.before.verdict) - severity(h.after.verdict);
        return std::make_tuple(group, reached, -size, called, -move, -(mean_of(h.after) - mean_of(h.before)));
    };
    std::stable_sort(c.order.begin(), c.order.end(), [&](std::size_t a, std::size_t b) {
        const auto ka = key(a);
        const auto kb = key(b);
        return ka != kb ? ka < kb : c.hosts[a].name < c.hosts[b].name;
    });
}

bool more_serious(const host_change& h)
{
    return severity(h.after.verdict) < severity(h.before.verdict);
}

std::size_t regressions(const comparison& c)
{
    std::size_t n = 0;
    for (const std::size_t k : c.more_serious) {
        n += k;
    }
    return n;
}

const std::array<compare_group, 2> compare_groups = {{
    {"worse", [](const host_change& h) { return h.direction == change::worse; }},
    {"more-serious", more_serious},
}};

std::size_t group_index(std::string_view key)
{
    for (std::size_t g = 0; g < compare_groups.size(); ++g) {
        if (key == compare_groups[g].key) {
            return g;
        }
    }
    std::abort();
}

}  // namespace tickstat
