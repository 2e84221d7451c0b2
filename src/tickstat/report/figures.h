// A run's figures, each once: its row in the side-by-side table, its CSV
// column and its JSON member, and how each shows it. The reports of runs
// walk this table, so that a figure added here is in all of them, in the
// same order.
#pragma once

#include <array>
#include <string>

#include "tickstat/fleet.h"

namespace tickstat {

struct figure {
    const char* label;  // the side-by-side table's row
    const char* csv;    // the CSV column
    const char* json;   // the JSON member: within "gaps_ms" for a gap statistic
    bool gap_statistic;
    bool word;  // JSON carries it as a string
    // For people: "-" where the run has none.
    std::string (*shown)(const input&);
    // For scripts: "" where the run has none (an empty CSV field, JSON null).
    std::string (*number)(const input&);
};

extern const std::array<figure, 13> run_figures_table;

}  // namespace tickstat
