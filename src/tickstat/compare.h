// Before and after: what a change did to each host's run, and whether the
// difference between its gaps is more than the noise of a hundred of them.
//
// Runs are paired by name. Each pair is judged once: a move to a more
// serious verdict is worse and to a less serious one better, whatever the
// test says; with the verdict unchanged, the gaps must differ by a two-sided
// Mann-Whitney U test at level `alpha`, and the side their ranks lean to
// says which. Anything else is within noise.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "tickstat/fleet.h"
#include "tickstat/stats.h"
#include "tickstat/verdict.h"

namespace tickstat {

// The distinct gaps of a run, ascending, each with how often it occurs: all
// the rank test needs, and small, since whole-millisecond gaps take few
// values.
struct value_count {
    wide value = 0;
    std::size_t count = 0;
};
std::vector<value_count> distribution(std::vector<wide> gaps);

struct rank_test {
    // The after sample's U: of all (before, after) pairs of gaps, those
    // where the after gap is longer, ties counting half. Half of all pairs
    // is no lean either way.
    double u = 0;
    double pairs = 0;  // n_before * n_after
    double p = 1;      // two-sided
    bool exact = false;
};
// Exact when neither sample has ties and each holds fewer than
// `exact_below` values; otherwise the normal approximation with the
// variance corrected for ties and a continuity correction of one half. A
// sample that is empty, or both together all one value, gives p = 1.
inline constexpr std::size_t exact_below = 50;
rank_test mann_whitney(const std::vector<value_count>& before, const std::vector<value_count>& after);

// A run's figures as a comparison shows them.
struct run_figures {
    tickstat::verdict verdict = verdict::fine;
    wide span = 0;
    std::size_t gaps = 0;
    wide median_x2 = 0;
    wide p99 = 0;
    wide max = 0;
};
run_figures figures_of(const input& in);
double mean_of(const run_figures& r);

enum class change { worse, better, same };
const char* change_word(change c);  // "worse", "better", "~"

struct host_change {
    std::string name;  // the file name the snapshots share
    std::string before_path;
    std::string after_path;
    run_figures before;
    run_figures after;
    rank_test test;
    change direction = change::same;
};
// `before` and `after` with their gaps (summary::gaps) kept.
host_change compared(std::string name, const input& before, const input& after, double alpha);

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
    std::size_t worse = 0;
    std::size_t better = 0;
    std::size_t same = 0;
    std::vector<std::size_t> order;  // host indexes, the worst change first
};
// Counts and orders what `c.hosts` holds. Worst first: worse before the
// rest and better last; then the larger move to a more serious verdict,
// then the larger rise of the mean gap, then the name.
void summarize_comparison(comparison& c);

}  // namespace tickstat
