/*
 * Turns a series of integer samples into the gaps between neighbours, and describes those gaps by
 * order statistics, counts, sums and histogram rows. One entry point takes a single series and
 * another joins finished summaries; both put gaps, counts and span in place before the shared
 * description step. That step sorts a copy, and its helpers rely on the order to find their limits
 * by binary search. Gaps stay in the wide integer type, with doubles for squares and the mean.
 */
#include "tickstat/core/stats.h"

#include <algorithm>

namespace tickstat {

std::string to_string(wide v)
{
    if (v == 0) {
        return "0";
    }
    // The value is never negated whole, since the most negative one has no positive counterpart.
    // The remainder takes the sign of v, so each digit is flipped instead: -42 gives -2, then -4.
    const bool negative = v < 0;
    std::string digits;
    while (v != 0) {
        const int d = static_cast<int>(v % 10);
        digits += static_cast<char>('0' + (negative ? -d : d));
        v /= 10;
    }
    if (negative) {
        digits += '-';
    }
    return {digits.rbegin(), digits.rend()};
}

namespace {

// Needs a sample that is sorted and not empty; the rank counts from 1, hence the step back.
wide percentile(const std::vector<wide>& sorted, std::size_t pct)
{
    return sorted[nearest_rank(sorted.size(), pct) - 1];
}

void count_long_gaps(const std::vector<wide>& sorted, summary& s)
{
    const auto positive = std::upper_bound(sorted.begin(), sorted.end(), wide{0});
    if (positive == sorted.end()) {
        return;
    }
    // The lower median of the positive gaps: of four, the second. Zero and negative gaps have no
    // say in what is typical.
    const wide typical = std::max<wide>(1, *(positive + (sorted.end() - positive - 1) / 2));
    const wide threshold = std::max(typical * long_gap_factor, typical + long_gap_margin_ms);
    const auto first_long = std::lower_bound(positive, sorted.end(), threshold);
    s.long_gaps = static_cast<std::size_t>(sorted.end() - first_long);
    for (auto g = first_long; g != sorted.end(); ++g) {
        s.long_sum += *g;
    }
    const auto zero = std::lower_bound(sorted.begin(), sorted.end(), wide{0});
    // True when zero gaps make up more than half of all gaps, negative ones included in the total.
    const bool coarse = 2 * static_cast<std::size_t>(positive - zero) > sorted.size();
    // The tenth of the positive gaps, not their median: a run held up in
    // most of its gaps still has its sleeps among the shortest.
    const wide shortest = *(positive + (sorted.end() - positive - 1) / 10);
    // With a shortest of 15, gaps from 31 count as held, or from 30 if coarse and 15 is the
    // smallest positive gap. Capping at the threshold makes every long gap a held one too.
    const wide held_from = std::min(threshold, coarse ? 2 * *positive : 2 * shortest + 1);
    const auto first_held = std::lower_bound(positive, sorted.end(), held_from);
    s.held_gaps = static_cast<std::size_t>(sorted.end() - first_held);
    // Starts at the zeros, so negative gaps add nothing to the sleep sums.
    for (auto g = zero; g != first_held; ++g) {
        s.sleep_sum += *g;
        s.sleep_squares += static_cast<double>(*g) * static_cast<double>(*g);
    }
}

double squares(std::vector<wide>::const_iterator from, std::vector<wide>::const_iterator to)
{
    double sum = 0;
    for (; from != to; ++from) {
        sum += static_cast<double>(*from) * static_cast<double>(*from);
    }
    return sum;
}

// Everything that follows from the gaps, once `gaps`, the counts and the
// span are in place.
void describe_gaps(summary& s)
{
    if (s.gaps.empty()) {
        return;
    }
    std::vector<wide> sorted = s.gaps;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    s.min = sorted.front();
    s.max = sorted.back();
    // Two 65-bit gaps add up without loss in 128 bits; halving waits until
    // the median is printed, so that it stays exact.
    s.median_x2 = n % 2 == 1 ? 2 * sorted[n / 2] : sorted[n / 2 - 1] + sorted[n / 2];
    s.largest_backward_step = s.min < 0 ? -s.min : 0;
    s.p90 = percentile(sorted, 90);
    s.p99 = percentile(sorted, 99);
    for (const wide g : sorted) {
        if (g == 0) {
            ++s.zero_gaps;
        } else if (g < 0) {
            ++s.negative_gaps;
            s.back_sum += g;
        } else if (!s.clock_step) {
            // In ascending order the first positive gap met is the smallest one.
            s.clock_step = g;
        }
    }
    count_long_gaps(sorted, s);
    // Must follow the counting above: sorted, the negative gaps lie at the front and the long ones
    // at the back, so both counts serve as offsets.
    s.short_squares = squares(sorted.begin() + static_cast<std::ptrdiff_t>(s.negative_gaps),
                              sorted.end() - static_cast<std::ptrdiff_t>(s.long_gaps));
    for (const wide g : sorted) {
        const std::size_t row = scale_row(g);
        if (row >= s.scale_rows.size()) {
            s.scale_rows.resize(row + 1, 0);
        }
        ++s.scale_rows[row];
    }
    // Gives the sorted copy away, so this has to be its last use.
    s.histogram = histogram_of(std::move(sorted), &s.bucketed);
}

}  // namespace

summary summarize(const std::vector<std::int64_t>& samples)
{
    summary s;
    s.samples = samples.size();
    s.first = samples.empty() ? 0 : samples.front();
    s.gap_count = samples.empty() ? 0 : samples.size() - 1;
    s.gaps.reserve(s.gap_count);
    for (std::size_t k = 1; k < samples.size(); ++k) {
        // Widened before subtracting, because two distant 64-bit samples can differ by more than
        // 64 bits hold.
        s.gaps.push_back(static_cast<wide>(samples[k]) - samples[k - 1]);
    }
    if (!s.gaps.empty()) {
        s.span = static_cast<wide>(samples.back()) - samples.front();
    }
    describe_gaps(s);
    return s;
}

summary pooled(const std::vector<summary>& runs)
{
    summary s;
    for (const summary& run : runs) {
        s.first = s.samples == 0 ? run.first : std::min(s.first, run.first);
        s.samples += run.samples;
        s.gap_count += run.gap_count;
        s.span += run.span;
    }
    s.gaps.reserve(s.gap_count);
    for (const summary& run : runs) {
        // Gaps are joined run by run, so none arises between the end of one run and the start of
        // the next.
        s.gaps.insert(s.gaps.end(), run.gaps.begin(), run.gaps.end());
    }
    describe_gaps(s);
    return s;
}

std::vector<histogram_row> histogram_of(std::vector<wide> gaps, bool* bucketed)
{
    std::vector<histogram_row> rows;
    if (bucketed != nullptr) {
        *bucketed = false;
    }
    if (gaps.empty()) {
        return rows;
    }
    // Sorted, equal gaps stand together: one row per run of them.
    if (!std::is_sorted(gaps.begin(), gaps.end())) {
        std::sort(gaps.begin(), gaps.end());
    }
    for (std::size_t k = 0; k < gaps.size();) {
        const std::size_t next = static_cast<std::size_t>(
            std::upper_bound(gaps.begin() + static_cast<std::ptrdiff_t>(k), gaps.end(), gaps[k]) -
            gaps.begin());
        rows.push_back({gaps[k], gaps[k], next - k});
        k = next;
    }
    if (rows.size() <= max_histogram_rows) {
        return rows;
    }
    if (bucketed != nullptr) {
        *bucketed = true;
    }
    rows.clear();
    const wide lo = gaps.front();
    const wide hi = gaps.back();
    const auto n = static_cast<wide>(max_histogram_rows);
    // Rounded up, so that n rows always cover the range: were n 10, gaps from 0 to 24 would get
    // width 3 and nine rows, the last cut to 24 alone.
    const wide width = (hi - lo + 1 + n - 1) / n;
    for (wide from = lo; from <= hi; from += width) {
        rows.push_back({from, std::min(from + width - 1, hi), 0});
    }
    for (const wide g : gaps) {
        ++rows[row_of(rows, g)].count;
    }
    return rows;
}

std::size_t row_of(const std::vector<histogram_row>& rows, wide gap)
{
    // Finds the first row starting beyond the gap and steps back one. A gap below all rows lands
    // in row 0, one above them in the last.
    const auto it = std::upper_bound(rows.begin(), rows.end(), gap,
                                     [](wide g, const histogram_row& r) { return g < r.from; });
    return it == rows.begin() ? 0 : static_cast<std::size_t>(it - rows.begin()) - 1;
}

std::size_t scale_row(wide gap)
{
    if (gap < 0) {
        return 0;
    }
    std::size_t row = 1;
    // Upper limits run 0, 1, 2, 4, 8, so a gap of 5 passes four of them and lands in row 5, which
    // holds 5 to 8.
    for (wide top = 0; gap > top; top = top == 0 ? 1 : 2 * top) {
        ++row;
    }
    return row;
}

double mean_gap(wide span, std::size_t gaps)
{
    return gaps == 0 ? 0 : static_cast<double>(span) / static_cast<double>(gaps);
}

}  // namespace tickstat
