/*
 * Folds one run into the totals carried over from earlier runs, then judges which verdicts recur
 * from the trimmed window of latest runs, so the new run must be appended before they are counted.
 */
#include "tickstat/core/counters.h"

#include <algorithm>

namespace tickstat {

metric_counts add_run(metric_counts totals, const summary& run, verdict v)
{
    totals.runs += 1;
    totals.verdict_runs[index_of(v)] += 1;
    totals.long_gaps += run.long_gaps;
    totals.steps_back += run.negative_gaps;
    for (const wide gap : run.gaps) {
        if (gap < 0) {
            continue;
        }
        for (std::size_t k = 0; k < totals.buckets.size(); ++k) {
            // The last bucket has no bound, so its index is tested first to keep the lookup in
            // range; a gap of 4 raises the buckets from 5 up.
            if (k == gap_bucket_ms.size() || gap <= gap_bucket_ms[k]) {
                ++totals.buckets[k];
            }
        }
        totals.gap_sum_ms += gap;
    }
    totals.recent.push_back({run.first, v});
    if (totals.recent.size() > recent_run_count) {
        totals.recent.erase(totals.recent.begin());
    }
    for (std::size_t k = 0; k < verdict_count; ++k) {
        const std::size_t found = recent_runs_of(totals, verdict_at(k));
        // With exactly two found, the earlier state stands, whether on or off.
        totals.recurring[k] = found >= recurs_from || (totals.recurring[k] && found > recurs_until);
    }
    return totals;
}

std::size_t recent_runs_of(const metric_counts& c, verdict v)
{
    return static_cast<std::size_t>(
        std::count_if(c.recent.begin(), c.recent.end(), [v](const recent_run& r) { return r.found == v; }));
}

std::optional<wide> run_interval_x2(const std::vector<recent_run>& recent)
{
    std::vector<wide> steps;
    for (std::size_t k = 1; k < recent.size(); ++k) {
        const wide step = static_cast<wide>(recent[k].began_ms) - recent[k - 1].began_ms;
        if (step > 0) {
            steps.push_back(step);
        }
    }
    if (steps.empty()) {
        return std::nullopt;
    }
    std::sort(steps.begin(), steps.end());
    const std::size_t n = steps.size();
    // Steps of 10 and 20 give 30, twice their median of 15, without a division.
    return n % 2 == 1 ? 2 * steps[n / 2] : steps[n / 2 - 1] + steps[n / 2];
}

}  // namespace tickstat
