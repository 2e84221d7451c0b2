#include "tickstat/core/verdict.h"

#include <algorithm>

namespace tickstat {

namespace {

bool mean_at_least(const summary& s, wide ms)
{
    return s.span >= ms * static_cast<wide>(s.gap_count);
}

// Whether a run's gaps keep to a timer's step or two (a 15.6 ms tick gives
// 15 and 16; a timer gone coarse mid-run, 1 and then 15 or 16): most gaps
// within 1 ms of one value, or of two. Gaps scattered over many values are
// a busy or contended host, whatever the mean.
bool on_steps(const summary& s)
{
    if (s.bucketed || s.histogram.empty()) {
        return false;
    }
    std::vector<histogram_row> rows = s.histogram;
    std::size_t kept = 0;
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

}  // namespace

verdict judge(const summary& s)
{
    if (s.negative_gaps > 0) {
        return verdict::set_back;
    }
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

std::string verdict_text(const summary& s, verdict v)
{
    switch (v) {
        case verdict::set_back:
            return "the clock was set back during the run (" + std::to_string(s.negative_gaps) +
                   (s.negative_gaps == 1 ? " time" : " times") + ", by up to " +
                   to_string(s.largest_backward_step) + " ms)";
        case verdict::long_gap:
            return std::to_string(s.long_gaps) + (s.long_gaps == 1 ? " gap" : " gaps") +
                   " far above the typical one (largest " + to_string(s.max) +
                   " ms): the process was held up, the VM paused, or the clock stepped forward; the output "
                   "cannot tell which";
        case verdict::coarse_timer:
            if (!on_steps(s)) {
                return "1 ms sleeps last " + mean_text(s, 3) + " ms on average, scattered from " +
                       to_string(s.min) + " to " + to_string(s.max) +
                       " ms rather than on a timer's step: the host is busy or contended (its CPU, or the "
                       "hypervisor's), more than its timer is coarse";
            }
            if (s.median_x2 >= 2 * coarse_timer_ms) {
                return "a 1 ms sleep typically lasts " + median_text(s) + " ms: the timer is coarse";
            }
            return "a 1 ms sleep lasts " + mean_text(s, 3) + " ms on average, though typically " +
                   median_text(s) + " ms: the timer went coarse during the run, or often is";
        case verdict::coarse_clock:
            return "the clock moves in steps of " +
                   (s.clock_step ? to_string(*s.clock_step) + " ms" : "more than the run") +
                   ": repeated values, then jumps";
        case verdict::slow_clock:
            return "the clock advanced " + to_string(s.span) + " ms over " + std::to_string(s.gap_count) +
                   " sleeps of at least 1 ms each: it ran slow or stood still";
        case verdict::fine:
            break;
    }
    return "sleeps last close to the 1 ms asked, and the clock steps by 1 ms or less";
}

}  // namespace tickstat
