#include "tickstat/report/figures.h"

#include "tickstat/stats.h"
#include "tickstat/verdict.h"

namespace tickstat {

namespace {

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
    return mean_text(in.stats, 3);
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

}  // namespace

const std::array<figure, 13> run_figures_table = {{
    {"samples", "samples", "samples", false, false, samples, samples},
    {"span, last - first (ms)", "span_ms", "span_ms", false, false, span, span},
    {"gap min (ms)", "gap_min_ms", "min", true, false, gap_min, gap_min},
    {"gap median (ms)", "gap_median_ms", "median", true, false, gap_median, gap_median},
    {"gap mean (ms)", "gap_mean_ms", "mean", true, false, gap_mean_shown, gap_mean},
    {"gap p90 (ms)", "gap_p90_ms", "p90", true, false, gap_p90, gap_p90},
    {"gap p99 (ms)", "gap_p99_ms", "p99", true, false, gap_p99, gap_p99},
    {"gap max (ms)", "gap_max_ms", "max", true, false, gap_max, gap_max},
    {"zero gaps (repeated values)", "zero_gaps", "zero_gaps", false, false, zero_gaps, zero_gaps},
    {"negative gaps (clock set back)", "negative_gaps", "negative_gaps", false, false, negative_gaps,
     negative_gaps},
    {"largest step back (ms)", "largest_backward_step_ms", "largest_backward_step_ms", false, false,
     step_back_shown, step_back},
    {"clock step, smallest gap > 0 (ms)", "clock_step_ms", "clock_step_ms", false, false, clock_step_shown,
     clock_step},
    {"verdict", "verdict", "verdict", false, true, verdict_word, verdict_word},
}};

}  // namespace tickstat
