// Before and after: what a change did to each host's run, and to the fleet,
// told apart from the noise of a hundred gaps and of many hosts at once.
//
// Runs are paired by name. A host is worse or better only when its runs
// really differ by one of two tests, each two-sided: the rank test of the
// gaps (the typical sleep) and Fisher's exact test of the share of long
// gaps (how often the run is held up). Its p is the smaller of the two,
// doubled, of those that could reach alpha at all (Tarone: with no long
// gap in either run, the rank test alone, undoubled); across the hosts of
// one comparison whose tests could, the p-values are adjusted to control
// the false discovery rate at `alpha` (Benjamini-Hochberg), and the test
// with the smaller p says which way. A verdict that moves without
// that is shown, but within noise (~). The fleet as a whole is judged by
// Wilcoxon's signed-rank test of each host's change of mean gap and
// McNemar's test of the verdicts that moved to a more or a less serious
// one: the smaller p, doubled, against `alpha`. A host with several runs on
// a side is tested between its runs instead (see host_change::between_runs).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/significance.h"
#include "tickstat/core/stats.h"
#include "tickstat/core/verdict.h"

namespace tickstat {

// A run's figures as a comparison shows them; a host's runs' together.
struct run_figures {
    std::size_t runs = 1;
    tickstat::verdict verdict = verdict::fine;  // of its runs pooled, as shown
    // How many of its runs have each verdict on their own, by severity: what
    // the fleet's test of verdicts compares, like with like whatever the
    // counts (pooled, more runs are more chances of a long gap).
    std::array<std::uint32_t, verdict_count> run_verdicts{};
    wide span = 0;
    std::size_t gaps = 0;
    std::size_t long_gaps = 0;
    wide median_x2 = 0;
    wide p99 = 0;
    wide max = 0;
    wide back = 0;                         // the largest step back of its clock, 0 where none
    std::vector<histogram_row> histogram;  // its gaps, pooled, as the summary counts them
    std::int64_t began = 0;                // its first run's start, and its latest run's
    std::int64_t latest_began = 0;
};
run_figures figures_of(const input& in);
double mean_of(const run_figures& r);

// One figure of each of a host's runs, before against after: what a test
// between runs needs.
struct runs_figure {
    double change =
        0;  // the after runs' mean less the before runs' (the long gaps': log rate after / before)
    // The typical gap: the runs' variance about their side's mean, each run
    // weighted by its precision (1 for a run as precise as the host's
    // median one); the long gaps: their quasi-dispersion. What the fleet's
    // prior is fitted on and what it shrinks. A typical gap is never
    // tested on less than `floor`, what one run's own gaps make it, which
    // no run escapes.
    double s2 = 0;
    double floor = 0;
    double df = 0;         // the runs' count less 2
    double scale = 0;      // the typical gap's: 1 / the weights before + 1 / the weights after
    double ratio = 0;      // the long gaps': the deviance a common rate adds
    double level = 0;      // where the host lies, for the prior's trend: log of its noise, or of its rate
    bool counted = false;  // whether it moved or varied at all
};

// A host's runs, one side's, as the tests between runs take them.
struct runs_of_a_side {
    std::vector<double> typical;  // each run's sleeps' mean (sleep_gap)
    std::vector<double> noise;    // its variance by the run's own gaps alone
    std::vector<double> held_gaps;
    std::vector<double> gaps;
};

enum class change { worse, better, same };
const char* change_word(change c);  // "worse", "better", "~"

struct host_change {
    std::string name;  // the file name the snapshots share
    std::string before_path;
    std::string after_path;
    run_figures before;
    run_figures after;
    rank_test test;             // of the gaps: the typical sleep
    double p_long = 1;          // Fisher's exact test of the long gaps: the hold-ups
    double p = 1;               // the host's: the smaller of the two, doubled (see compared)
    bool testable = false;      // whether any test of its could reach alpha
    bool rank_counted = false;  // which tests could (Tarone), at alpha / tests
    bool long_counted = false;
    double tests = 1;            // how many could: 2 doubles the smaller p
    double q = 1;                // p adjusted across the comparison's hosts
    change lean = change::same;  // which way the test with the smaller p leans
    change direction = change::same;
    // Among the hosts that moved the fleet most, where the fleet changed and
    // no host alone did: something to act on, though not significant alone.
    bool contributing = false;
    // With several runs on a side the host is tested between its runs: each
    // run's sleeps (its gaps but those held up) by a moderated t test, and
    // its gaps held up as counts by a quasi-likelihood F test, each against
    // the fleet's hosts at its level; their p stand in `test.p` and
    // `p_long`. One run's gaps cannot say how much the host's runs vary;
    // several can.
    bool between_runs = false;
    runs_figure typical;
    runs_figure held;
    runs_of_a_side runs_before;
    runs_of_a_side runs_after;
    double clock_step = 1;  // its smallest positive gap, ms, after (before where after has none)
    // Its runs ranked by their mean gap among themselves, for the fleet's
    // test where hosts have runs unequal in number.
    scored_stratum run_means;
};
// `before` and `after` with their gaps (summary::gaps) kept. Its direction
// is judged on p, as for a comparison of this one host alone;
// summarize_comparison judges it again on q.
host_change compared(std::string name, const input& before, const input& after, double alpha);

// The fleet as a whole.
struct fleet_change {
    change direction = change::same;
    double p = 1;  // the smaller of the two tests', doubled
    // With as many runs after as before on every host: Wilcoxon's
    // signed-rank test of each host's change of mean gap. Otherwise a host's
    // mean over more runs is no longer alike under no change (hold-ups are
    // rare and long, so the mean of fewer runs is more often low), and each
    // run's mean gap is ranked within its host (stratified_rank_sum).
    bool per_run = false;
    signed_rank_test mean_gaps;
    stratified_test run_means;
    double p_means = 1;  // the one of the two used

    std::size_t more_serious = 0;  // hosts whose verdict (pooled) moved so
    std::size_t less_serious = 0;
    // Whether each host's runs after have more serious verdicts than its
    // runs before, within each host (stratified_rank_sum; with one run a
    // side, McNemar's test of the hosts whose verdict moved).
    stratified_test verdicts;
    double p_verdicts = 1;     // its p
    bool one_run_each = true;  // every host one run a side: the test is McNemar's
};

// What a host's call rests on: its runs (several a side), one run a side
// taken against the spread of the fleet's own hosts, or one run a side
// alone, which cannot tell a host that changed from one whose runs vary.
enum class host_calls { between_runs, against_the_fleet, one_run };
const char* host_calls_text(host_calls h);  // "between runs", ...

struct comparison {
    double alpha = 0.05;
    std::string before_name;  // the snapshots as given
    std::string after_name;
    std::vector<host_change> hosts;
    std::vector<std::string> added;  // only after: paths
    std::vector<std::string> gone;   // only before
    std::vector<left_out> left;      // of either snapshot, with the reason
    // Hosts moved from each verdict (first index) to each (second).
    std::array<std::array<std::size_t, verdict_count>, verdict_count> transitions{};
    fleet_change fleet;
    std::size_t tested = 0;  // hosts counted in the correction: those testable
    // The spread of the fleet's own hosts against which each test was taken
    // (against_empirical_null); 1 where none was fitted.
    double null_spread_rank = 1;
    double null_spread_long = 1;
    // What the hosts with several runs say of how much a host's runs vary,
    // against which each of them was tested (see moderation.h).
    std::size_t between_runs = 0;  // hosts tested between runs
    variance_prior prior_typical;  // the fleet's degrees of freedom, and the scale at its median host
    variance_prior prior_held;
    // The weakest ground of any host's call.
    host_calls calls = host_calls::between_runs;
    std::size_t worse = 0;
    std::size_t better = 0;
    std::size_t same = 0;
    // Hosts whose verdict moved to a more serious one, by the verdict reached
    // (index_of): what a keeper acts on, beside the tests' calls.
    std::array<std::size_t, verdict_count> more_serious{};
    std::vector<std::size_t> order;  // host indexes, the worst change first
    // Where the fleet got worse (or better) and no host alone did: the hosts
    // that moved it most, indexes, the most first. See summarize_comparison.
    std::vector<std::size_t> contributing;
};
// How many hosts are named as having moved the fleet most.
inline constexpr std::size_t contributing_most = 10;
// Judges the hosts on their adjusted p-values and the fleet as a whole,
// then counts and orders what `c.hosts` holds. Regressions first: the hosts
// whose verdict moved to a more serious one, whatever their q, the most
// serious verdict reached first, then the larger step back or the longer
// gap, then those that got worse by the tests; then worse, within noise
// and better, each the larger move to a more serious verdict first, then
// the larger rise of the mean gap, then the name. Where the fleet changed
// and no host did that way, the hosts that moved it most are marked: those
// whose verdict moved that way, the furthest first, then those whose own
// tests lean that way, the smallest p first; at most `contributing_most`.
void summarize_comparison(comparison& c);

// Whether --fail-on worse fails: the fleet got worse, or a host did whose
// call holds. A call on one run a side holds only where nothing else can be
// asked (one host compared); in a fleet too small to place its hosts'
// spread, a host fails it only where it lies beyond what its runs can
// vary: its z against a normal `gate_spread_least` wide, or as wide as the
// hosts that lean better spread where there are `gate_spread_from` of them,
// Bonferroni's across the hosts. So every host of a small fleet far slower
// fails it, as one host alone does, and so does one host far beyond the
// rest.
inline constexpr double gate_spread_least = 1.5;
inline constexpr std::size_t gate_spread_from = 5;
bool worse_for_the_gate(const comparison& c);
// Whether a comparison is an error whatever it found: an input was left out
// (it is of part of the fleet only), or no host was compared, which would
// pass any gate. Neither passes the gate.
bool incomplete(const comparison& c);

// Whether a host's verdict moved to a more serious one.
bool more_serious(const host_change& h);
// How many hosts did, whatever verdict they reached.
std::size_t regressions(const comparison& c);

// The groups of hosts a comparison asks what they share (--facts), each by
// its keyword: the hosts that got worse, and those whose verdict moved to a
// more serious one, a fact a keeper acts on whatever the tests say.
struct compare_group {
    const char* key;
    bool (*holds)(const host_change& h);
};
extern const std::array<compare_group, 2> compare_groups;
// Where the group called `key` is in compare_groups; one that is not there
// is a mistake in the program, and ends it.
std::size_t group_index(std::string_view key);

}  // namespace tickstat
