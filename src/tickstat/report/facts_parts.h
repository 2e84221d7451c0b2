// What --facts adds to the fleet's reports, as each report carries it: a
// section of the fleet table (facts_text.cpp), members of the JSON
// (facts_json.cpp), columns of the CSV and --by's CSV (facts_csv.cpp), and
// --by's picture (facts_svg.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/shared.h"
#include "tickstat/report/json_writer.h"

namespace tickstat {

// Values are a host's own text: shown escaped, and cut where long.
inline constexpr std::size_t value_chars = 40;
inline constexpr std::size_t svg_value_chars = 28;
// In a text table, which fits names to the width itself (and keeps them
// whole in a file): cut only where a value runs away.
inline constexpr std::size_t table_value_chars = 200;
// A fact's name, and a row of --by's table, as the reports show them.
std::string fact_name(const fleet_facts& ff, std::size_t fact);
std::string row_label(const fleet_facts& ff, std::size_t fact, const by_row& r,
                      std::size_t chars = value_chars);
// A row's kind as CSV and JSON name it: "value", "other", "no value".
const char* row_kind(by_row::kind k);

// What the join found, in a few lines; and a finding's words, for `wrap`:
// "kernel=6.1.0-3: 5 of 5 (100%), against 20% of the fleet, q 0.001".
std::string join_text(const fleet_facts& ff, std::size_t room);
std::vector<std::string> finding_words(const fleet_facts& ff, const shared_finding& x);

// The fleet table's sections: what the join found, what the hosts of each
// verdict share, and the table of --by; every line within `room`.
std::string facts_text(const fleet_facts& ff, std::size_t room);

// The JSON members "facts", "shared" (but for a history, whose moments
// hold theirs) and (with --by) "by", into the report's top-level object.
void facts_json(json_writer& w, const fleet_facts& ff);
// One finding as an object: first its group's member (`group_key`, as
// "verdict": "long-gap"; none for a moment's, which holds it), and its
// group's hosts with a value for the fact as `hosts_key`.
// The q of the finding that a group's hosts share a --by row's value
// (find_shared_in's groups); none where nothing was found of it.
std::optional<double> group_q(const fleet_facts& ff, std::size_t group, std::size_t fact, const by_row& r);
// A --by row's value (null for a row that is not one), its kind, and how
// many values an "other" row folds: the members every --by JSON row opens
// with, of an object already begun.
void by_row_json(json_writer& w, const fleet_facts& ff, std::size_t fact, const by_row& r);
void finding_json(json_writer& w, const fleet_facts& ff, const shared_finding& x, const char* group_key,
                  const std::string& group, const char* hosts_key);

// The facts' names as CSV headers, each unlike every name in `taken` (the
// report's own columns) and every other: a fact named like a column gets
// "fact_" before it, and a number after where that is taken too, since a
// reader by header name would otherwise lose a column.
std::vector<std::string> unique_headers(const std::vector<std::string>& facts,
                                        std::vector<std::string> taken);

// A run's facts as CSV fields, each after a comma, and their header.
std::string facts_csv_header(const fleet_facts& ff, const std::vector<std::string>& taken);
std::string facts_csv_fields(const fleet_facts& ff, std::size_t input);
// The same fields one by one, each a CSV field (empty without facts).
std::vector<std::string> facts_csv_values(const fleet_facts& ff, std::size_t input);

}  // namespace tickstat
