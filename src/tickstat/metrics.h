// A host's runs over time, for Prometheus: the counts that only grow across
// runs (runs, long gaps, steps back, and every gap in a histogram), kept
// from one run to the next in the metrics file itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tickstat/stats.h"

namespace tickstat {

// The histogram's upper bounds in ms, each bucket counting the gaps at or
// below it: bounds that tell a fine timer (1), a slow one (2, 3, 5), a
// 10 ms or 16 ms tick, a hold-up (20 to 100) and a pause (1000) apart.
inline constexpr std::array<int, 11> gap_bucket_ms = {0, 1, 2, 3, 5, 10, 16, 20, 50, 100, 1000};

// The le label of bucket `k` ("0.016"; "+Inf" for the last).
std::string gap_bucket_label(std::size_t k);

struct metric_counts {
    std::uint64_t runs = 0;
    std::uint64_t long_gaps = 0;
    std::uint64_t steps_back = 0;  // negative gaps: the clock set back
    // Cumulative, as Prometheus has them: gaps at or below each bound; the
    // last is every gap (+Inf).
    std::array<std::uint64_t, gap_bucket_ms.size() + 1> buckets{};
    wide gap_sum_ms = 0;
};

// `totals` with one more run added; its gaps must be kept (summary::gaps).
metric_counts add_run(metric_counts totals, const summary& run);

// The counts an earlier metrics file of tickstat's holds, or nothing with
// `why` set when it holds no whole, consistent set of them.
std::optional<metric_counts> read_counts(std::string_view file, std::string& why);

// Whether a file's first bytes are those of tickstat's metrics.
bool holds_metrics(std::string_view head);

}  // namespace tickstat
