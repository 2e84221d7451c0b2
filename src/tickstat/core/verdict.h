// What a run says about its host, in one word for scripts and a sentence for
// people. The rules and their thresholds are these, and man/tickstat.1 says
// them in words; they are judged on the whole-millisecond gaps the probe
// printed after each 1 ms sleep.
#pragma once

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
// One sentence, with the run's own figures.
std::string verdict_text(const summary& s, verdict v);
// How serious, for sorting: 0 is the most serious.
inline int severity(verdict v)
{
    return static_cast<int>(v);
}

}  // namespace tickstat
