// A host's runs over time, for Prometheus, kept from one run to the next in
// the metrics file itself (its format: report/metrics.h): the counts that
// only grow across runs (runs, runs by verdict, long gaps, steps back, and
// every gap that went forward in a histogram), since only counters that
// never fall let Prometheus tell a run from a restart; and the last few
// runs, by which the alerts judge a host in runs rather than in minutes, so
// that they hold at any interval between runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tickstat/core/stats.h"
#include "tickstat/core/verdict.h"

namespace tickstat {

// The histogram's upper bounds in ms, each bucket counting the gaps at or
// below it: bounds that tell a fine timer (1), a slow one (2, 3, 5), a
// 10 ms or 16 ms tick, a hold-up (20 to 100) and a pause (1000) apart.
inline constexpr std::array<int, 11> gap_bucket_ms = {0, 1, 2, 3, 5, 10, 16, 20, 50, 100, 1000};

// The runs a host is judged by: its latest, oldest first.
inline constexpr std::size_t recent_run_count = 5;
// A verdict recurs from the run that makes it found in this many of the
// recent runs, until the one that leaves it in `recurs_until` or fewer: a
// share that stays near a half never turns it on and off, and one run
// among many never turns it on.
inline constexpr std::size_t recurs_from = 3;
inline constexpr std::size_t recurs_until = 1;

struct recent_run {
    std::int64_t began_ms = 0;  // its first line, by the host's clock
    verdict found = verdict::fine;
    bool operator==(const recent_run&) const = default;
};

struct metric_counts {
    std::uint64_t runs = 0;
    std::array<std::uint64_t, verdict_count> verdict_runs{};  // by index_of(verdict)
    std::uint64_t long_gaps = 0;
    std::uint64_t steps_back = 0;  // negative gaps: the clock set back
    // Cumulative, as Prometheus has them: gaps at or below each bound; the
    // last is every gap observed (+Inf). A negative gap is not observed: it
    // would lower the sum, and is counted in steps_back instead.
    std::array<std::uint64_t, gap_bucket_ms.size() + 1> buckets{};
    wide gap_sum_ms = 0;
    std::vector<recent_run> recent;               // at most recent_run_count
    std::array<bool, verdict_count> recurring{};  // by index_of(verdict)
};

// How many of the recent runs found `v`.
std::size_t recent_runs_of(const metric_counts& c, verdict v);

// Twice the usual time between the recent runs' beginnings, in ms: the
// median of the steps forward between them (halved when it is printed, so
// that it stays exact); none before two runs. A step back (the host's clock
// set back between runs) is no interval.
std::optional<wide> run_interval_x2(const std::vector<recent_run>& recent);

// `totals` with one more run, judged `v`, added; its gaps must be kept
// (summary::gaps).
metric_counts add_run(metric_counts totals, const summary& run, verdict v);

}  // namespace tickstat
