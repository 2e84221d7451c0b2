// What tickstat shows: a text table per input or per fleet, CSV and JSON for
// scripts, and an SVG picture.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "stats.h"

namespace tickstat {

struct input {
    std::string name;  // as given on the command line; "-" is standard input
    summary stats;
};

// The summary table, one column per input, each input's verdict, then each
// input's histogram with bars scaled to fit `columns` characters.
std::string text_report(const std::vector<input>& inputs, std::size_t columns);
// How wide that table is: when it is wider than the terminal, the fleet
// table takes its place.
std::size_t text_report_width(const std::vector<input>& inputs);

// The reports name this many of the worst inputs.
inline constexpr std::size_t worst_named = 5;
// The fleet's percentiles of the per-input mean gap, as every report labels
// them.
inline constexpr std::pair<const char*, std::size_t> percentile_labels[] = {
    {"min", 0}, {"median", 50}, {"p90", 90}, {"p99", 99}, {"max", 100}};

// How the fleet table and the worst inputs are ordered.
enum class sort_key { verdict, name, mean, p99, max };

// An input that is not summarised, and why: it could not be read, was not
// probe output, or was left unread when Ctrl+C ended the reading.
struct left_out {
    std::string name;
    std::string reason;
};

// What a set of inputs says as a whole.
struct fleet_summary {
    std::size_t inputs = 0;
    std::size_t failed = 0;  // inputs left out, as `left` lists them
    std::vector<tickstat::left_out> left;
    std::vector<std::size_t> per_verdict;  // indexed by verdict
    std::vector<std::size_t> by_mean;      // input indexes, smallest mean gap first
    std::vector<std::size_t> worst;        // input indexes, most serious first
};
fleet_summary summarize_fleet(const std::vector<input>& inputs, std::vector<left_out> left = {});
// Input indexes in the order `key` gives (worst first for verdict, mean,
// p99 and max; by name otherwise).
std::vector<std::size_t> ordered(const std::vector<input>& inputs, sort_key key);
// The input at the nearest-rank percentile `pct` of the per-input mean gap.
std::size_t mean_gap_rank(const fleet_summary& f, std::size_t pct);

// The fleet: a summary of all inputs, then one row per input, every line
// within `columns`.
std::string fleet_report(const std::vector<input>& inputs, const fleet_summary& f, sort_key key,
                         std::size_t columns);

// One row per input with a header row, RFC 4180; the inputs left out come
// last, each with its reason in the last column and no figures.
std::string csv_report(const std::vector<input>& inputs, const fleet_summary& f, sort_key key);

std::string json_report(const std::vector<input>& inputs, const fleet_summary& f);

// At most this many inputs are drawn as series side by side; a larger fleet
// gets a picture of its own.
inline constexpr std::size_t max_series = 12;

// One self-contained SVG: every input's gaps against their index, and the
// histogram of the gaps, one series per input.
std::string svg_report(const std::vector<input>& inputs);
// The fleet's picture: the per-input mean gap's distribution coloured by
// verdict, and a heat map of gap values across the inputs, sorted.
std::string fleet_svg_report(const std::vector<input>& inputs, const fleet_summary& f);

}  // namespace tickstat
