#include "tickstat/report/figures.h"

#include <algorithm>
#include <string_view>

#include "tickstat/core/stats.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"

namespace tickstat {

namespace {

std::string long_gaps(const input& in)
{
    return std::to_string(in.stats.long_gaps);
}
std::string note(const input& in)
{
    return run_note(in);
}
std::string note_shown(const input& in)
{
    const std::string text = run_note(in);
    return text.empty() ? std::string("-") : text;
}
std::string runs(const input& in)
{
    return std::to_string(in.run_count());
}
std::string samples(const input& in)
{
    return std::to_string(in.stats.samples);
}
std::string span(const input& in)
{
    return to_string(in.stats.span);
}
std::string gap_min(const input& in)
{
    return to_string(in.stats.min);
}
std::string gap_median(const input& in)
{
    return median_text(in.stats);
}
std::string gap_mean_shown(const input& in)
{
    return mean_shown(in.stats);
}
std::string gap_mean(const input& in)
{
    return mean_number(in.stats);
}
std::string gap_p90(const input& in)
{
    return to_string(in.stats.p90);
}
std::string gap_p99(const input& in)
{
    return to_string(in.stats.p99);
}
std::string gap_max(const input& in)
{
    return to_string(in.stats.max);
}
std::string zero_gaps(const input& in)
{
    return std::to_string(in.stats.zero_gaps);
}
std::string negative_gaps(const input& in)
{
    return std::to_string(in.stats.negative_gaps);
}
std::string step_back_shown(const input& in)
{
    return in.stats.negative_gaps == 0 ? std::string("-") : to_string(in.stats.largest_backward_step);
}
std::string step_back(const input& in)
{
    return to_string(in.stats.largest_backward_step);
}
std::string clock_step_shown(const input& in)
{
    return in.stats.clock_step ? to_string(*in.stats.clock_step) : std::string("-");
}
std::string clock_step(const input& in)
{
    return in.stats.clock_step ? to_string(*in.stats.clock_step) : std::string();
}
std::string verdict_word(const input& in)
{
    return keyword(in.verdict);
}

std::string side_verdict(const run_figures& r)
{
    return keyword(r.verdict);
}
std::string side_mean(const run_figures& r)
{
    return mean_number(r.span, r.gaps);
}
std::string side_mean_shown(const run_figures& r)
{
    return mean_shown(r.span, r.gaps);
}
std::string side_median(const run_figures& r)
{
    return median_text(r.median_x2);
}
std::string side_p99(const run_figures& r)
{
    return to_string(r.p99);
}
std::string side_max(const run_figures& r)
{
    return to_string(r.max);
}
std::string side_gaps(const run_figures& r)
{
    return std::to_string(r.gaps);
}
std::string side_long_gaps(const run_figures& r)
{
    return std::to_string(r.long_gaps);
}
std::string side_runs(const run_figures& r)
{
    return std::to_string(r.runs);
}

}  // namespace

bool shown_in_tables(const figure& f, const std::vector<input>& inputs)
{
    const std::string_view name = f.csv;
    // The note is a sentence: the tables say it below themselves.
    if (name == "note") {
        return false;
    }
    return name != "runs" ||
           std::any_of(inputs.begin(), inputs.end(), [](const input& in) { return in.run_count() > 1; });
}

const std::array<figure, 16> run_figures_table = {{
    {"samples", "samples", "samples", "n", 2, false, false, samples, samples},
    {"span, last - first (ms)", "span_ms", "span_ms", "span", 3, false, false, span, span},
    {"gap min (ms)", "gap_min_ms", "min", nullptr, 0, true, false, gap_min, gap_min},
    {"gap median (ms)", "gap_median_ms", "median", nullptr, 0, true, false, gap_median, gap_median},
    {"gap mean (ms)", "gap_mean_ms", "mean", "mean", 0, true, false, gap_mean_shown, gap_mean},
    {"gap p90 (ms)", "gap_p90_ms", "p90", nullptr, 0, true, false, gap_p90, gap_p90},
    {"gap p99 (ms)", "gap_p99_ms", "p99", "p99", 7, true, false, gap_p99, gap_p99},
    {"gap max (ms)", "gap_max_ms", "max", "max", 8, true, false, gap_max, gap_max},
    {"zero gaps (repeated values)", "zero_gaps", "zero_gaps", "zeros", 5, false, false, zero_gaps, zero_gaps},
    {"negative gaps (clock set back)", "negative_gaps", "negative_gaps", "back", 6, false, false,
     negative_gaps, negative_gaps},
    {"largest step back (ms)", "largest_backward_step_ms", "largest_backward_step_ms", nullptr, 0, false,
     false, step_back_shown, step_back},
    {"clock step, smallest gap > 0 (ms)", "clock_step_ms", "clock_step_ms", "step", 4, false, false,
     clock_step_shown, clock_step},
    {"verdict", "verdict", "verdict", "verdict", 0, false, true, verdict_word, verdict_word},
    {"long gaps (held up)", "long_gaps", "long_gaps", nullptr, 0, false, false, long_gaps, long_gaps},
    {"runs", "runs", "runs", "runs", 1, false, false, runs, runs},
    {"note", "note", "note", nullptr, 0, false, true, note_shown, note},
}};

const std::array<side_figure, 8> side_figures_table = {{
    {"verdict", "", true, side_verdict},
    {"mean", "_ms", false, side_mean, side_mean_shown},
    {"median", "_ms", false, side_median},
    {"p99", "_ms", false, side_p99},
    {"max", "_ms", false, side_max},
    {"gaps", "", false, side_gaps},
    {"long_gaps", "", false, side_long_gaps},
    {"runs", "", false, side_runs},
}};

}  // namespace tickstat
