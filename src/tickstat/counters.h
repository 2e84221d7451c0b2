// A host's runs over time, for Prometheus: the counts that only grow across
// runs (runs, runs by verdict, long gaps, steps back, and every gap that
// went forward in a histogram), kept from one run to the next in the
// metrics file itself (its format: report/metrics.h). Only counters that never fall let Prometheus tell a
// run from a restart: rate() and increase() read any fall as a reset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tickstat/stats.h"
#include "tickstat/verdict.h"

namespace tickstat {

// The histogram's upper bounds in ms, each bucket counting the gaps at or
// below it: bounds that tell a fine timer (1), a slow one (2, 3, 5), a
// 10 ms or 16 ms tick, a hold-up (20 to 100) and a pause (1000) apart.
inline constexpr std::array<int, 11> gap_bucket_ms = {0, 1, 2, 3, 5, 10, 16, 20, 50, 100, 1000};

struct metric_counts {
    std::uint64_t runs = 0;
    std::array<std::uint64_t, verdict_count> verdict_runs{};  // by severity(verdict)
    std::uint64_t long_gaps = 0;
    std::uint64_t steps_back = 0;  // negative gaps: the clock set back
    // Cumulative, as Prometheus has them: gaps at or below each bound; the
    // last is every gap observed (+Inf). A negative gap is not observed: it
    // would lower the sum, and is counted in steps_back instead.
    std::array<std::uint64_t, gap_bucket_ms.size() + 1> buckets{};
    wide gap_sum_ms = 0;
};

// `totals` with one more run, judged `v`, added; its gaps must be kept
// (summary::gaps).
metric_counts add_run(metric_counts totals, const summary& run, verdict v);

}  // namespace tickstat
