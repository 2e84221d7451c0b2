// What --facts adds to the fleet's reports, as each report carries it: a
// section of the fleet table, members of the JSON, columns of the CSV.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/shared.h"
#include "tickstat/report/json_writer.h"

namespace tickstat {

// The fleet table's sections: what the join found, what the hosts of each
// verdict share, and the table of --by; every line within `room`.
std::string facts_text(const fleet_facts& ff, std::size_t room);

// The JSON members "facts", "shared" and (with --by) "by", into the
// report's top-level object.
void facts_json(json_writer& w, const fleet_facts& ff);

// The facts' names as CSV headers, each unlike every name in `taken` (the
// report's own columns) and every other: a fact named like a column gets
// "fact_" before it, and a number after where that is taken too, since a
// reader by header name would otherwise lose a column.
std::vector<std::string> unique_headers(const std::vector<std::string>& facts,
                                        std::vector<std::string> taken);

// A run's facts as CSV fields, each after a comma, and their header.
std::string facts_csv_header(const fleet_facts& ff, const std::vector<std::string>& taken);
std::string facts_csv_fields(const fleet_facts& ff, std::size_t input);

}  // namespace tickstat
