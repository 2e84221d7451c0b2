// What a run says about its host, in one word for scripts and a sentence for
// people. The rules and their thresholds are these, and man/tickstat.1 says
// them in words; they are judged on the whole-millisecond gaps the probe
// printed after each 1 ms sleep.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "stats.h"

namespace tickstat {

// A gap is long when it is at least `long_gap_factor` times the typical gap
// (the median of the positive gaps, the lower one of the middle two) and at
// least `long_gap_margin_ms` above it; a run has the long-gap verdict when
// one such gap, or a few (up to one in `long_gap_share` of its gaps), stand
// out from the rest.
inline constexpr wide long_gap_factor = 10;
inline constexpr wide long_gap_margin_ms = 10;
inline constexpr std::size_t long_gap_share = 10;
// A typical gap (the median) of this many ms or more: the timer is coarse.
inline constexpr wide coarse_timer_ms = 2;
// A clock whose smallest step is this many ms or more, with repeated values:
// the clock is coarse.
inline constexpr wide coarse_clock_ms = 2;

// The number of long gaps among `sorted` gaps.
std::size_t count_long_gaps(const std::vector<wide>& sorted);

verdict judge(const summary& s);
const char* keyword(verdict v);
// One sentence, with the run's own figures.
std::string verdict_text(const summary& s);
// How serious, for sorting: 0 is the most serious.
inline int severity(verdict v)
{
    return static_cast<int>(v);
}

}  // namespace tickstat
