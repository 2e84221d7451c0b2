/*
 * Turns the figures of one run, or of one side of a comparison, into the text that reports print,
 * and ties each text to its column's names in constant tables. The small functions are reached
 * through those tables: csv_report, for one, walks run_figures_table for its header and again for
 * each row, so the two agree by order alone. Where a figure reads differently to people and to
 * scripts it has two functions, the one for people ending in _shown. None of them keeps state;
 * they only read what was worked out before.
 */
#include "tickstat/report/figures.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tickstat/core/stats.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"

namespace tickstat {

namespace {

// The functions from here to the first side_ one share this signature, which lets
// run_figures_table hold any of them in the same slot.
std::string long_gaps(const input& in)
{
    return std::to_string(in.stats.long_gaps);
}
std::string note(const input& in)
{
    return run_note(in);
}
// An empty note becomes a dash here, so that a reader sees there is none; note passes the empty
// text on as it is.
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
// The count of negative gaps decides on the dash, not the size of the step. The plain step_back
// has no such case and prints its number either way.
std::string step_back_shown(const input& in)
{
    return in.stats.negative_gaps == 0 ? std::string("-") : duration_text(in.stats.largest_backward_step);
}
std::string step_back(const input& in)
{
    return to_string(in.stats.largest_backward_step);
}
std::string clock_step_shown(const input& in)
{
    return in.stats.clock_step ? to_string(*in.stats.clock_step) : std::string("-");
}
// Without a clock step the text is empty rather than a dash: in the CSV the field then holds
// nothing between its commas, and a script meets no word in a column of numbers.
std::string clock_step(const input& in)
{
    return in.stats.clock_step ? to_string(*in.stats.clock_step) : std::string();
}
std::string began(const input& in)
{
    return iso_time(in.stats.first, true);
}
std::string began_shown(const input& in)
{
    return iso_time(in.stats.first, false);
}
std::string latest_began(const input& in)
{
    return iso_time(in.latest_began(), true);
}
std::string latest_began_shown(const input& in)
{
    return iso_time(in.latest_began(), false);
}
std::string age(const input& in)
{
    return to_string(in.age);
}
// Below zero only for a host whose clock runs far ahead of the rest (see
// date_inputs).
std::string age_shown(const input& in)
{
    // The word carries the sign, so the age is negated before it is formatted: -5000 is passed on
    // as 5000 and followed by "ahead". An age of 0 takes the plain form.
    return in.age < 0 ? duration_text(-in.age) + " ahead" : duration_text(in.age);
}
// csv_report writes this field without quoting, which holds as long as neither word has a comma or
// a quote in it.
std::string stale(const input& in)
{
    return in.stale ? "true" : "false";
}
std::string stale_shown(const input& in)
{
    return in.stale ? "yes" : "no";
}
std::string verdict_word(const input& in)
{
    return keyword(in.verdict);
}

std::string side_verdict(const run_figures& r)
{
    return keyword(r.verdict);
}
// No mean is stored for a side: the span and the number of gaps are handed over, and the mean is
// worked out from them when printed.
std::string side_mean(const run_figures& r)
{
    return mean_number(r.span, r.gaps);
}
std::string side_mean_shown(const run_figures& r)
{
    return mean_shown(r.span, r.gaps);
}
// The side holds twice its median as a whole number, so that a median halfway between two values
// keeps its half: 10.5 is held as 21.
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
std::string side_back(const run_figures& r)
{
    return to_string(r.back);
}
std::string side_runs(const run_figures& r)
{
    return std::to_string(r.runs);
}
std::string side_began(const run_figures& r)
{
    return iso_time(r.began, true);
}
std::string side_latest_began(const run_figures& r)
{
    return iso_time(r.latest_began, true);
}

}  // namespace

// Outside the unnamed namespace, unlike its neighbours, so code elsewhere can call it. It tests
// the step itself, where step_back_shown tests a count.
std::string side_back_shown(const run_figures& r)
{
    return r.back > 0 ? duration_text(r.back) : std::string("-");
}

// Answers for a whole column, not for one row, since it looks at all the inputs. Columns are known
// by their CSV names, so renaming one in run_figures_table without changing it here would quietly
// bring back a hidden column.
bool shown_in_tables(const figure& f, const std::vector<input>& inputs)
{
    const std::string_view name = f.csv;
    // The note is a sentence, and staleness is said in words: the tables
    // say them below or above themselves.
    if (name == "note" || name == "stale") {
        return false;
    }
    // An age is against the others; where none is stale, the line of
    // when the runs began says how far apart they are.
    if (name == "age_ms") {
        // One stale input shows the column for every row; an empty list hides it.
        return std::any_of(inputs.begin(), inputs.end(), [](const input& in) { return in.stale; });
    }
    // Any other column is shown without a look at the inputs. These two need one input of several
    // runs: with run counts of 1, 1 and 3 both appear, with 1, 1 and 1 neither.
    return (name != "runs" && name != "latest_began") ||
           std::any_of(inputs.begin(), inputs.end(), [](const input& in) { return in.run_count() > 1; });
}

// The order of entries is the order of the CSV's columns. The size must be kept in step by hand:
// an entry too many does not compile, but one too few leaves an empty entry at the end that loops
// still visit. The last two functions of an entry are the text for people, then the one for
// scripts; a figure that needs no difference names the same function twice.
const std::array<figure, 20> run_figures_table = {{
    {"samples", "samples", "samples", "n", 6, false, false, samples, samples},
    {"span, last - first (ms)", "span_ms", "span_ms", "span", 7, false, false, span, span},
    {"gap min (ms)", "gap_min_ms", "min", nullptr, 0, true, false, gap_min, gap_min},
    {"gap median (ms)", "gap_median_ms", "median", "median", 2, true, false, gap_median, gap_median},
    {"gap mean (ms)", "gap_mean_ms", "mean", "mean", 0, true, false, gap_mean_shown, gap_mean},
    {"gap p90 (ms)", "gap_p90_ms", "p90", "p90", 1, true, false, gap_p90, gap_p90},
    {"gap p99 (ms)", "gap_p99_ms", "p99", "p99", 12, true, false, gap_p99, gap_p99},
    {"gap max (ms)", "gap_max_ms", "max", "max", 13, true, false, gap_max, gap_max},
    {"zero gaps (repeated values)", "zero_gaps", "zero_gaps", "zeros", 10, false, false, zero_gaps,
     zero_gaps},
    {"negative gaps (clock set back)", "negative_gaps", "negative_gaps", "back", 11, false, false,
     negative_gaps, negative_gaps},
    {"largest step back", "largest_backward_step_ms", "largest_backward_step_ms", "back by", 14, false, false,
     step_back_shown, step_back, true},
    {"clock step, smallest gap > 0 (ms)", "clock_step_ms", "clock_step_ms", "step", 9, false, false,
     clock_step_shown, clock_step},
    {"verdict", "verdict", "verdict", "verdict", 0, false, true, verdict_word, verdict_word},
    {"long gaps (held up)", "long_gaps", "long_gaps", "long", 3, false, false, long_gaps, long_gaps},
    {"runs", "runs", "runs", "runs", 5, false, false, runs, runs},
    {"note", "note", "note", nullptr, 0, false, true, note_shown, note},
    // Last, so that scripts reading the earlier CSV columns by position
    // still read them.
    {"began (UTC)", "began", "began", "began", 4, false, true, began_shown, began},
    {"latest run began (UTC)", "latest_began", "latest_began", nullptr, 0, false, true, latest_began_shown,
     latest_began},
    {"age, behind the newest", "age_ms", "age_ms", "age", 8, false, false, age_shown, age},
    {"stale", "stale", "stale", nullptr, 0, false, false, stale_shown, stale},
}};

// Entries are filled by position and may stop early, leaving the rest at their defaults. Only the
// mean and the step back name a second function for people; the two dates write nullptr there just
// to reach the number after it.
const std::array<side_figure, 11> side_figures_table = {{
    {"verdict", "verdict", "", true, side_verdict},
    {"mean", "mean gap", "_ms", false, side_mean, side_mean_shown},
    {"median", "median gap", "_ms", false, side_median},
    {"p99", "99th percentile gap", "_ms", false, side_p99},
    {"max", "longest gap", "_ms", false, side_max},
    {"gaps", "gaps", "", false, side_gaps},
    {"long_gaps", "long gaps", "", false, side_long_gaps},
    {"runs", "runs", "", false, side_runs},
    {"began", "first run began", "", true, side_began, nullptr, 1},
    {"latest_began", "latest run began", "", true, side_latest_began, nullptr, 1},
    {"back", "set back by", "_ms", false, side_back, side_back_shown, 2, true},
}};

namespace {

// Spelled out because std::to_string would turn a bool into 1 or 0.
std::string literal(bool b)
{
    return b ? "true" : "false";
}

}  // namespace

// Every function takes alpha so that one loop can call them all, though only q_shown uses it. For
// u, median_text expects a doubled whole number: 12.5 is passed as 25, and rounding, not
// truncating, absorbs a small floating-point error. The entries p_rank, p_long_gaps and p read
// three different fields and cannot stand in for each other.
const std::array<host_member, 11> host_members_table = {{
    {"u", false, true,
     [](const host_change& h, double) { return median_text(static_cast<wide>(std::llround(2 * h.test.u))); }},
    {"p_rank", false, true, [](const host_change& h, double) { return p_exact(h.test.p); }},
    {"exact", false, false, [](const host_change& h, double) { return literal(h.test.exact); }},
    {"p_long_gaps", false, true, [](const host_change& h, double) { return p_exact(h.p_long); }},
    {"p", false, true, [](const host_change& h, double) { return p_exact(h.p); }},
    {"q", false, true, [](const host_change& h, double) { return p_exact(h.q); }},
    // As the table rounds it, so that a page shows what the text shows.
    {"q_shown", true, false, [](const host_change& h, double alpha) { return p_shown(h.q, alpha); }},
    {"change", true, true,
     [](const host_change& h, double) { return std::string(change_word(h.direction)); }},
    {"more_serious", false, false, [](const host_change& h, double) { return literal(more_serious(h)); }},
    {"contributing", false, false, [](const host_change& h, double) { return literal(h.contributing); }},
    {"between_runs", false, false, [](const host_change& h, double) { return literal(h.between_runs); }},
}};

}  // namespace tickstat
