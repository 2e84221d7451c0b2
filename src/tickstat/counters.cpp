/*
 * Folds one judged run into the running totals, taken and returned by value.
 */
#include "tickstat/counters.h"

namespace tickstat {

metric_counts add_run(metric_counts totals, const summary& run, verdict v)
{
    totals.runs += 1;
    totals.verdict_runs[static_cast<std::size_t>(severity(v))] += 1;
    totals.long_gaps += run.long_gaps;
    totals.steps_back += run.negative_gaps;
    for (const wide gap : run.gaps) {
        if (gap < 0) {
            continue;
        }
        // There is no early exit because buckets are cumulative: a gap of 4 raises the 5 ms bucket
        // and every later one.
        for (std::size_t k = 0; k < totals.buckets.size(); ++k) {
            if (k == gap_bucket_ms.size() || gap <= gap_bucket_ms[k]) {
                ++totals.buckets[k];
            }
        }
        totals.gap_sum_ms += gap;
    }
    return totals;
}

}  // namespace tickstat
