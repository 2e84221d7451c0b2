// What `tickstat history` shows: each host's runs over time, its spans of
// one verdict and where it changed, and the moments many hosts changed at
// once; as text, CSV (a row per run), JSON, a picture and a page. Each is a file of this
// folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/history.h"
#include "tickstat/core/shared.h"

namespace tickstat {

// When a moment's hosts moved, for people: its first move to its last, to
// the second.
std::string moment_time(const moment& m);

// A host's spans are shown this many at most, the newest first.
inline constexpr std::size_t spans_shown = 6;

// With `facts` (--facts), what the hosts of each moment share against the
// rest, beside each moment.
//
// The fleet in a few lines, the moments, then every host that changed
// (its spans, newest first, and its change points) and a count of those
// that did not; every line within `columns`.
std::string history_report(const std::vector<input>& inputs, const fleet_history& h,
                           const std::vector<left_out>& left, std::size_t columns, const fleet_facts* facts);
// A row per run, each host's in the order they began, with its verdict,
// figures, whether a change point falls on it and its host's facts; then
// the inputs left out, with the reason in the last column.
std::string history_csv_report(const std::vector<input>& inputs, const fleet_history& h,
                               const std::vector<left_out>& left, const fleet_facts* facts);
// Hosts given a timeline in the picture, at most: those that changed
// first.
inline constexpr std::size_t timelines_shown = 12;
// The fleet's runs by verdict over time, and a timeline a host with its
// change points; its size bounded whatever the runs.
std::string history_svg_report(const std::vector<input>& inputs, const fleet_history& h,
                               const fleet_facts* facts);
std::string history_json_report(const std::vector<input>& inputs, const fleet_history& h,
                                const std::vector<left_out>& left, const fleet_facts* facts);
// The page: the JSON report, and each host's runs one by one for the
// timeline a host opened shows.
std::string history_html_report(const std::vector<input>& inputs, const fleet_history& h,
                                const std::vector<left_out>& left, const fleet_facts* facts);

}  // namespace tickstat
