// What `tickstat compare` shows: a text view that fits the terminal, CSV
// and JSON with the same figures, and an SVG picture of the change. Each
// is a file of this folder; they read the comparison and write nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "tickstat/core/comparison.h"
#include "tickstat/core/shared.h"

namespace tickstat {

// A host's change as the pictures colour it: worse, better, within noise,
// in `change`'s order.
inline constexpr std::array<const char*, 3> change_colour = {"#d62728", "#2ca02c", "#7f7f7f"};
inline constexpr std::array<const char*, 3> change_label = {"worse", "better", "within noise (~)"};

// With `facts` (--facts), what the hosts of each of compare_groups share
// against the rest, in every report.
//
// The fleet's change (counts, the verdict transitions, the worst few), then
// one row per host, worst first; every line within `columns`.
std::string compare_report(const comparison& c, std::size_t columns, const fleet_facts* facts = nullptr);
// One row per pair, worst first, with its host's facts; then the added,
// gone and left-out inputs, each with no figures and what became of it in
// the last column.
std::string compare_csv_report(const comparison& c, const fleet_facts* facts = nullptr);
std::string compare_json_report(const comparison& c, const fleet_facts* facts = nullptr);
// The same but "hosts", which the page holds by column.
std::string compare_json_report_but_hosts(const comparison& c, const fleet_facts* facts = nullptr);
// Each host's mean gap before against after, coloured by its change, with
// the worst few named, and below it what each group's hosts share; bounded
// in size whatever the number of hosts.
std::string compare_svg_report(const comparison& c, const fleet_facts* facts = nullptr);
// The page to explore it in a browser: the fleet's answer, then every host's
// before and after, sortable and filtered by how it changed.
std::string compare_html_report(const comparison& c, const fleet_facts* facts = nullptr);

// A group of compare_groups as the reports name it: "the hosts that got
// worse".
std::string group_text(const compare_group& g);
// The heads of --by's table of a comparison, in the text and the page.
inline constexpr std::array<const char*, 6> changes_heads = {"hosts",  "worse", "more serious",
                                                             "better", "moved", "q worse"};

}  // namespace tickstat
