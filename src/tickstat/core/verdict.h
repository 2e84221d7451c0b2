// What a run says about its host, as a keyword scripts read (the sentence
// people read is the reports': report/format.h). The rules and their
// thresholds are these, and man/tickstat.1 says them in words; they are
// judged on the whole-millisecond gaps the probe printed after each 1 ms
// sleep.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "tickstat/core/stats.h"

namespace tickstat {

// What a run says about its host, most serious first: where several apply,
// the first one wins.
enum class verdict { set_back, long_gap, coarse_timer, coarse_clock, slow_clock, fine };
inline constexpr std::size_t verdict_count = static_cast<std::size_t>(verdict::fine) + 1;

// `fine` is what is left when no rule finds anything: each measure of a run
// has a rule that can take it from `fine`.
//
// A run has the long-gap verdict when one long gap (see stats.h), or some
// (up to one in `long_gap_share` of its gaps), stand out from the rest. More
// than that is the run's timer rather than a hold-up, and is caught by the
// mean: a long gap is at least 11 ms, so more than one in four of them make
// the mean gap at least 2.75 ms, a coarse timer; one more long gap can never
// make a run fine.
inline constexpr std::size_t long_gap_share = 4;
// A typical gap (the median), or a mean gap, of this many ms or more: the
// timer is coarse, or went coarse during the run.
inline constexpr wide coarse_timer_ms = 2;
// A clock whose smallest step is this many ms or more, with repeated values:
// the clock is coarse.
inline constexpr wide coarse_clock_ms = 2;
// Every sleep lasts at least 1 ms, so over n gaps the clock must advance at
// least n ms, less the one step that truncation to the clock's step can
// hide. A clock that advanced less ran slow or stood still (slow-clock).

verdict judge(const summary& s);
const char* keyword(verdict v);
// Whether a run's gaps keep to a timer's step or two (a 15.6 ms tick gives
// 15 and 16; a timer gone coarse mid-run, 1 and then 15 or 16): most gaps
// within 1 ms of one value, or of two. Gaps scattered over many values are
// a busy or contended host, whatever the mean.
bool on_steps(const summary& s);
// Every verdict, most serious first: the order that sorting, the tables, the
// pictures and the metrics take. Whatever is kept per verdict (counts,
// colours) is indexed by index_of, never by the enum's own value, so that
// the enum may be reordered or grown without a table silently shifting.
inline constexpr std::array<verdict, verdict_count> verdicts_by_severity{
    verdict::set_back,     verdict::long_gap,   verdict::coarse_timer,
    verdict::coarse_clock, verdict::slow_clock, verdict::fine};

// A verdict's place in verdicts_by_severity.
constexpr std::size_t index_of(verdict v)
{
    std::size_t k = 0;
    while (k < verdict_count && verdicts_by_severity[k] != v) {
        ++k;
    }
    return k;
}
constexpr verdict verdict_at(std::size_t index)
{
    return verdicts_by_severity[index];
}
static_assert(
    [] {
        for (std::size_t k = 0; k < verdict_count; ++k) {
            if (index_of(verdicts_by_severity[k]) != k) {
                return false;
            }
        }
        return verdicts_by_severity.back() == verdict::fine;
    }(),
    "each verdict once, fine last: what no rule finds anything in");

// How serious, for sorting: 0 is the most serious.
constexpr int severity(verdict v)
{
    return static_cast<int>(index_of(v));
}

}  // namespace tickstat
