// The fleet as a whole: how its inputs rank and what they say together.

#include <algorithm>
#include <numeric>

#include "tickstat/core/fleet.h"

namespace tickstat {

namespace {

// a's mean gap against b's, exactly: span_a / n_a < span_b / n_b without
// division (the products stay far inside 128 bits).
bool mean_less(const summary& a, const summary& b)
{
    // Multiplying across keeps the order because gap counts are not negative: a span of 10 over 4
    // gaps against 9 over 3 compares 10 * 3 = 30 with 9 * 4 = 36, so 2.5 ranks below 3.
    return a.span * static_cast<wide>(b.gap_count) < b.span * static_cast<wide>(a.gap_count);
}

// Within one verdict, which of two runs is the more serious by what the
// verdict is about: 1 for `x`, -1 for `y`, 0 where that does not tell.
// A set-back by its largest step back, a long gap by the longest, a coarse
// clock by its step, a slow clock by how little it advanced; the others by
// their mean gap, as all ties are.
int more_serious(const summary& x, const summary& y, verdict v)
{
    const auto larger = [](wide a, wide b) { return a > b ? 1 : a < b ? -1 : 0; };
    switch (v) {
        case verdict::set_back:
            return larger(x.largest_backward_step, y.largest_backward_step);
        case verdict::long_gap:
            return larger(x.max, y.max);
        case verdict::coarse_clock:
            // A run without a clock step counts as step 0, so it ranks behind one with a positive
            // step.
            return larger(x.clock_step.value_or(0), y.clock_step.value_or(0));
        case verdict::slow_clock:
            // The sign is turned here: the smaller mean is the more serious, whereas the tie-break
            // in ordered() puts the larger mean first.
            return mean_less(x, y) ? 1 : mean_less(y, x) ? -1 : 0;
        case verdict::coarse_timer:
        case verdict::fine:
            break;
    }
    return 0;
}

}  // namespace

run_part part_of(const summary& run)
{
    // short_span is what remains of the span once the long and backward gaps are taken out, and
    // short_gaps() takes the same two groups out of the count. Gaps of 10, 10, 500 (long) and -20
    // span 500; 500 - 500 - (-20) leaves 20 over 4 - 1 - 1 = 2 gaps, a typical gap of 10.
    return {.verdict = judge(run),
            .began = run.first,
            .span = run.span,
            .gaps = run.gap_count,
            .long_gaps = run.long_gaps,
            .short_span = run.span - run.long_sum - run.back_sum,
            .short_squares = run.short_squares,
            .back_gaps = run.negative_gaps,
            .held_gaps = run.held_gaps,
            .sleep_sum = run.sleep_sum,
            .sleep_squares = run.sleep_squares};
}

std::size_t short_gaps(const run_part& r)
{
    // The counts are unsigned, so no gap may be counted as both long and backward, or the
    // difference could wrap.
    return r.gaps - r.long_gaps - r.back_gaps;
}

double typical_gap(const run_part& r)
{
    const std::size_t n = short_gaps(r);
    // A run with no short gaps gives 0.0 instead of dividing by zero.
    return n == 0 ? 0.0 : static_cast<double>(r.short_span) / static_cast<double>(n);
}

std::size_t sleep_gaps(const run_part& r)
{
    // This splits the gaps differently from short_gaps(): held gaps are left out here, not long
    // ones, to match sleep_sum.
    return r.gaps - r.held_gaps - r.back_gaps;
}

double sleep_gap(const run_part& r)
{
    const std::size_t n = sleep_gaps(r);
    return n == 0 ? 0.0 : static_cast<double>(r.sleep_sum) / static_cast<double>(n);
}

std::string run_note(const input& in)
{
    // An input without a list of runs is judged by its own sample count; otherwise this starts at
    // 0 and the loop counts each run.
    std::size_t short_runs = in.runs.empty() && in.stats.samples < probe_lines ? 1U : 0U;
    std::size_t fewest = in.stats.samples;
    for (const run_part& r : in.runs) {
        // Each gap lies between two lines, so a run has one line more than it has gaps.
        const std::size_t lines = r.gaps + 1;
        short_runs += lines < probe_lines ? 1U : 0U;
        fewest = std::min(fewest, lines);
    }
    if (short_runs == 0) {
        return "";
    }
    const std::string whole = std::to_string(probe_lines);
    if (in.run_count() == 1) {
        return std::to_string(fewest) + " lines, where a probe run has " + whole +
               ": it ended early or was cut";
    }
    return std::to_string(short_runs) + " of its " + std::to_string(in.run_count()) +
           " runs short of a probe run's " + whole + " lines (the shortest " + std::to_string(fewest) + ")";
}

std::vector<run_part> parts_of(const input& in)
{
    return in.runs.empty() ? std::vector<run_part>{part_of(in.stats)} : in.runs;
}

std::int64_t input::latest_began() const
{
    std::int64_t latest = stats.first;
    for (const run_part& r : runs) {
        latest = std::max(latest, r.began);
    }
    return latest;
}

dating date_inputs(std::vector<input>& inputs, wide stale_after, std::int64_t now)
{
    // With now = 1000 and stale_after = 100, starts of 950, 1090 and 5000 make 1090 the newest,
    // since 5000 is past 1100. The ages are then 140 (stale), 0 and -3910.
    dating d{.newest = 0, .stale_after = stale_after};
    bool found = false;
    std::int64_t latest_of_all = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::int64_t t = inputs[k].latest_began();
        latest_of_all = k == 0 ? t : std::max(latest_of_all, t);
        // Widening before the subtraction keeps extreme timestamps from overflowing 64 bits.
        if (wide{t} - now <= stale_after && (!found || t > d.newest)) {
            d.newest = t;
            found = true;
        }
    }
    // When every start is too far ahead of now, the latest of them serves; with no inputs, newest
    // stays 0.
    if (!found) {
        d.newest = latest_of_all;
    }
    for (input& in : inputs) {
        in.age = wide{d.newest} - in.latest_began();
        // A stale_after of 0 turns staleness off, and an age of exactly stale_after is not yet
        // stale.
        in.stale = stale_after > 0 && in.age > stale_after;
    }
    return d;
}

input judged(std::string name, summary stats)
{
    // The verdict is taken before stats is moved into the result.
    const verdict v = judge(stats);
    return {std::move(name), std::move(stats), v, {}};
}

input judged(std::string name, const std::vector<summary>& runs)
{
    // The input's verdict comes from the pooled runs, while part_of() judges each run by itself,
    // so the two may differ.
    input in = judged(std::move(name), pooled(runs));
    // Exactly: a history keeps every host's runs at once.
    in.runs.reserve(runs.size());
    for (const summary& run : runs) {
        in.runs.push_back(part_of(run));
    }
    return in;
}

std::vector<std::size_t> ordered(const std::vector<input>& inputs, sort_key key)
{
    std::vector<std::size_t> idx(inputs.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    const auto by_name = [&](std::size_t a, std::size_t b) { return inputs[a].name < inputs[b].name; };
    // True when a belongs before b. A key that does not decide breaks out of the switch to the
    // shared tie-breaks: larger mean, larger max, then name.
    const auto worse = [&](std::size_t a, std::size_t b) {
        const summary& x = inputs[a].stats;
        const summary& y = inputs[b].stats;
        const verdict vx = inputs[a].verdict;
        const verdict vy = inputs[b].verdict;
        switch (key) {
            case sort_key::name:
                return by_name(a, b);
            case sort_key::verdict:
                if (vx != vy) {
                    // A lower severity number sorts first.
                    return severity(vx) < severity(vy);
                }
                if (const int c = more_serious(x, y, vx); c != 0) {
                    return c > 0;
                }
                break;
            case sort_key::p99:
                if (x.p99 != y.p99) {
                    return x.p99 > y.p99;
                }
                break;
            case sort_key::max:
                if (x.max != y.max) {
                    return x.max > y.max;
                }
                break;
            case sort_key::mean:
                break;
        }
        if (mean_less(y, x) || mean_less(x, y)) {
            return mean_less(y, x);
        }
        if (x.max != y.max) {
            return x.max > y.max;
        }
        return by_name(a, b);
    };
    // Only indices are sorted, so the inputs stay in place; inputs that tie on everything, name
    // included, keep their given order.
    std::stable_sort(idx.begin(), idx.end(), worse);
    return idx;
}

fleet_summary summarize_fleet(const std::vector<input>& inputs, std::vector<left_out> left,
                              std::optional<dating> when)
{
    fleet_summary f;
    f.inputs = inputs.size();
    // The count has to be read before left is moved from.
    f.failed = left.size();
    f.left = std::move(left);
    f.per_verdict.assign(verdict_count, 0);
    for (const auto& in : inputs) {
        ++f.per_verdict[index_of(in.verdict)];
    }
    f.by_mean.resize(inputs.size());
    std::iota(f.by_mean.begin(), f.by_mean.end(), std::size_t{0});
    // Ascending, smallest mean first, as mean_gap_rank() needs; ordered() runs the other way.
    std::stable_sort(f.by_mean.begin(), f.by_mean.end(), [&](std::size_t a, std::size_t b) {
        return mean_less(inputs[a].stats, inputs[b].stats);
    });
    f.worst = ordered(inputs, sort_key::verdict);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        f.first_began = k == 0 ? inputs[k].stats.first : std::min(f.first_began, inputs[k].stats.first);
        f.dating.newest =
            k == 0 ? inputs[k].latest_began() : std::max(f.dating.newest, inputs[k].latest_began());
        // The stale flag and the age sorted on below are set by date_inputs(), which must have run
        // on these inputs first.
        if (inputs[k].stale) {
            f.stale.push_back(k);
        }
    }
    // A given dating replaces the plain maximum found above, which does not discount starts far
    // ahead of now.
    if (when) {
        f.dating = *when;
    }
    std::stable_sort(f.stale.begin(), f.stale.end(),
                     [&](std::size_t a, std::size_t b) { return inputs[a].age > inputs[b].age; });
    return f;
}

std::size_t mean_gap_rank(const fleet_summary& f, std::size_t pct)
{
    // Ranks count from 1, hence the - 1: rank 9 reads element 8. The result is an index into the
    // inputs, not a mean, and the fleet must hold at least one input.
    return f.by_mean[nearest_rank(f.by_mean.size(), pct) - 1];
}

}  // namespace tickstat
