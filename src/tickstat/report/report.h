// What tickstat shows: a text table per input or per fleet, CSV and JSON for
// scripts, and an SVG picture. Each renderer is a file of this folder; they
// read the fleet's model and write nothing themselves.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/shared.h"

namespace tickstat {

// The summary table, one column per input, each input's verdict, then each
// input's histogram with bars scaled to fit `columns` characters.
std::string text_report(const std::vector<input>& inputs, std::size_t columns);
// How wide that table is: when it is wider than the terminal, the fleet
// table takes its place.
std::size_t text_report_width(const std::vector<input>& inputs);

// Which rows of the fleet table are shown, in what order, and how.
struct fleet_view {
    sort_key order = sort_key::verdict;
    std::vector<verdict> only{};  // these verdicts' rows; empty for all
    std::size_t top = 0;          // the first rows only; 0 for all
    bool colour = false;          // verdicts in colour, for a terminal
    // A terminal's height, for a table that would scroll the summary away:
    // without --top or --only, only the rows it holds with the summary are
    // shown, and a line says how to see the rest. 0 for a file or a pipe,
    // which get every row.
    std::size_t screen_rows = 0;
};

// The fleet: a summary of all inputs, then a row per input as `view`
// asks, every line within `columns`, and what was not shown, counted.
// With `facts` (--facts), what the hosts of each verdict share, and the
// table of --by, come before the rows.
std::string fleet_report(const std::vector<input>& inputs, const fleet_summary& f, const fleet_view& view,
                         std::size_t columns, const fleet_facts* facts = nullptr);

// One row per input with a header row, RFC 4180; the inputs left out come
// last, each with its reason in the last column and no figures. With
// `facts`, each run's facts are columns before that last one.
std::string csv_report(const std::vector<input>& inputs, const fleet_summary& f, sort_key key,
                       const fleet_facts* facts = nullptr);

// With `facts`: "facts" (the join), "shared" (the findings) and, with --by,
// "by".
std::string json_report(const std::vector<input>& inputs, const fleet_summary& f,
                        const fleet_facts* facts = nullptr);
// The same but for "inputs": the page holds those by column, not as an
// object each, which at 100,000 hosts would be most of its size.
std::string json_report_but_inputs(const std::vector<input>& inputs, const fleet_summary& f,
                                   const fleet_facts* facts = nullptr);

// --by with --csv: a row per value of the fact, its hosts and its verdicts.
std::string by_csv_report(const fleet_facts& facts);

// At most this many inputs are drawn as series side by side; a larger fleet
// gets a picture of its own.
inline constexpr std::size_t max_series = 12;

// One self-contained SVG: every input's gaps against their index, and the
// histogram of the gaps, one series per input.
std::string svg_report(const std::vector<input>& inputs);
// The fleet's picture: the per-input mean gap's distribution coloured by
// verdict, and a heat map of gap values across the inputs, sorted.
std::string fleet_svg_report(const std::vector<input>& inputs, const fleet_summary& f);
// --by with --svg: a bar per value of the fact, split by verdict.
std::string by_svg_report(const fleet_facts& facts);

// The page to explore the fleet in a browser (see html.h): the verdicts, a
// table of every input to sort and filter, each input's gaps; with `facts`,
// what the hosts share and a filter per fact.
std::string html_report(const std::vector<input>& inputs, const fleet_summary& f,
                        const fleet_facts* facts = nullptr);
// A fleet too large for every input's gaps one by one keeps, for the page,
// those of the inputs that are not fine up to this many gaps in all: about a
// megabyte of the page, and bounded memory whatever the fleet.
inline constexpr std::size_t page_gaps = 250000;

}  // namespace tickstat
