// The arithmetic every reader of probe output otherwise does by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tickstat {

// Differences of two signed 64-bit timestamps need 65 bits; 128 keeps every
// sum and difference of them exact.
__extension__ typedef __int128 wide;

std::string to_string(wide v);

struct histogram_row {
    wide from = 0;  // gap in ms, inclusive
    wide to = 0;    // inclusive; equal to `from` when not bucketed
    std::size_t count = 0;
};

struct summary {
    std::size_t samples = 0;
    std::int64_t first = 0;     // the first sample: when the run began, by its host's clock
    std::size_t gap_count = 0;  // samples - 1
    wide span = 0;              // last minus first, ms
    std::vector<wide> gaps;     // in sample order; dropped (empty) when no report needs them
    wide min = 0;
    wide median_x2 = 0;  // twice the median: the two middle gaps added when their count is even
    wide p90 = 0;        // nearest rank: the smallest gap with at least 90% of gaps at or below it
    wide p99 = 0;
    wide max = 0;
    std::size_t zero_gaps = 0;       // repeated values: the clock is coarser than the sleep
    std::size_t negative_gaps = 0;   // the clock was set back
    wide largest_backward_step = 0;  // magnitude of the most negative gap, 0 when none
    std::optional<wide> clock_step;  // smallest positive gap, none when no gap is positive
    std::vector<histogram_row> histogram;
    bool bucketed = false;
    // Gaps counted by scale_row: exact whatever the histogram's buckets, so
    // that a fleet's picture places every gap where its value belongs.
    std::vector<std::size_t> scale_rows;
    std::size_t long_gaps = 0;  // gaps far above the typical one: see long_gap_factor
    wide long_sum = 0;          // those gaps added up
    wide back_sum = 0;          // the negative gaps added up
    // The squares of the gaps neither long nor negative added up (as
    // doubles: a gap may be 2^65).
    double short_squares = 0;
    // Its gaps held up (see hold_up_from), long ones among them, and the
    // sleeps left, neither held up nor negative, added up and their squares:
    // the run's sleeps as its clock shows them, without the hold-ups too
    // short to be long gaps that a coarse clock leaves among them.
    std::size_t held_gaps = 0;
    wide sleep_sum = 0;
    double sleep_squares = 0;
};

// A gap is long when it is at least `long_gap_factor` times the typical gap
// (the median of the positive gaps, the lower one of the middle two) and at
// least `long_gap_margin_ms` above it. The typical gap leaves out zero
// gaps: with a coarse clock most gaps are 0 and the rest are its step, which
// is not long.
inline constexpr wide long_gap_factor = 10;
inline constexpr wide long_gap_margin_ms = 10;
// A gap is held up when no sleep of the run lasts so long: on a clock
// coarser than the sleep (most gaps 0), two of its steps or more, since a
// sleep shorter than a step never spans two; on a finer clock, more than
// twice the tenth of its positive gaps; never past where a gap is long.

// The nearest-rank percentile: the 1-based rank of the smallest of `n`
// sorted values with at least `pct` percent of them at or below it.
inline std::size_t nearest_rank(std::size_t n, std::size_t pct)
{
    const std::size_t rank = (pct * n + 99) / 100;
    return rank > 0 ? rank : 1;
}

// At most this many histogram rows: beyond it, equal-width buckets. The
// histogram is what stays of an input's gaps once a fleet's are dropped, so
// its bound is set here, where the gaps still are, not by a report.
inline constexpr std::size_t max_histogram_rows = 20;

// Needs at least two samples.
summary summarize(const std::vector<std::int64_t>& samples);
// Several runs of one host as one: their gaps together (never one across
// two runs), their spans and counts added, `first` the earliest. Each must
// have kept its gaps.
summary pooled(const std::vector<summary>& runs);

// The mean gap as a double, for tests and pictures rather than for text;
// 0 when there is no gap.
double mean_gap(wide span, std::size_t gaps);
inline double mean_gap(const summary& s)
{
    return mean_gap(s.span, s.gap_count);
}

// Histogram rows for any set of gaps (one row per distinct value, or equal
// buckets beyond max_histogram_rows), and the row a gap falls in.
std::vector<histogram_row> histogram_of(std::vector<wide> gaps, bool* bucketed = nullptr);
std::size_t row_of(const std::vector<histogram_row>& rows, wide gap);

// Rows that double in width, so that 1 ms, a 16 ms tick and a 300 ms pause
// each get one of their own: 0 for negative gaps, 1 for 0, 2 for 1, then
// 2, 3-4, 5-8, 9-16, ...
std::size_t scale_row(wide gap);

}  // namespace tickstat
