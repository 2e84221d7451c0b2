/*
 * Reduces a run's summary to one verdict: judge tries its rules in a fixed order and returns at
 * the first that applies, and keyword turns the result into text. on_steps answers a separate
 * question from the histogram rows, and judge does not consult it. The comparisons are all made on
 * integers, so no rounding can tip a run over a threshold.
 */
#include "tickstat/core/verdict.h"

#include <algorithm>

namespace tickstat {

namespace {

bool mean_at_least(const summary& s, wide ms)
{
    return s.span >= ms * static_cast<wide>(s.gap_count);
}

}  // namespace

bool on_steps(const summary& s)
{
    if (s.bucketed || s.histogram.empty()) {
        return false;
    }
    std::vector<histogram_row> rows = s.histogram;
    std::size_t kept = 0;
    // Each pass takes the value with the most gaps within 1 ms of it, then zeroes those counts so
    // the second pass cannot count them again. Rows 1:50, 15:20, 16:25 and 40:5 give 50 + 45 = 95
    // of 100, above the 80% needed.
    for (int step = 0; step < 2; ++step) {
        std::size_t best = 0;
        std::size_t best_at = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            std::size_t near = 0;
            for (const histogram_row& r : rows) {
                near += r.from >= rows[k].from - 1 && r.from <= rows[k].from + 1 ? r.count : 0;
            }
            if (near > best) {
                best = near;
                best_at = k;
            }
        }
        kept += best;
        const wide centre = rows[best_at].from;
        for (histogram_row& r : rows) {
            r.count = r.from >= centre - 1 && r.from <= centre + 1 ? 0 : r.count;
        }
    }
    return kept * 10 >= s.gap_count * 8;
}

verdict judge(const summary& s)
{
    if (s.negative_gaps > 0) {
        return verdict::set_back;
    }
    // The maximum lets a single long gap count in a run of fewer than four gaps.
    if (s.long_gaps > 0 &&
        s.long_gaps * long_gap_share <= std::max<std::size_t>(s.gap_count, long_gap_share)) {
        return verdict::long_gap;
    }
    if (s.median_x2 >= 2 * coarse_timer_ms || mean_at_least(s, coarse_timer_ms)) {
        return verdict::coarse_timer;
    }
    if (s.zero_gaps > 0 && (!s.clock_step || *s.clock_step >= coarse_clock_ms)) {
        return verdict::coarse_clock;
    }
    // With a 1 ms step and 100 gaps, a span of 99 passes and 98 does not.
    if (s.clock_step && s.span + *s.clock_step < static_cast<wide>(s.gap_count)) {
        return verdict::slow_clock;
    }
    return verdict::fine;
}

const char* keyword(verdict v)
{
    switch (v) {
        case verdict::set_back:
            return "set-back";
        case verdict::long_gap:
            return "long-gap";
        case verdict::coarse_timer:
            return "coarse-timer";
        case verdict::coarse_clock:
            return "coarse-clock";
        case verdict::slow_clock:
            return "slow-clock";
        case verdict::fine:
            break;
    }
    return "fine";
}

}  // namespace tickstat
