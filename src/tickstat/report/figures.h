// A run's figures, each once: its row in the side-by-side table, its CSV
// column and its JSON member, and how each shows it. The reports of runs
// walk this table, so that a figure added here is in all of them, in the
// same order.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tickstat/core/comparison.h"
#include "tickstat/core/fleet.h"

namespace tickstat {

struct figure {
    const char* label;  // the side-by-side table's row
    const char* csv;    // the CSV column
    const char* json;   // the JSON member: within "gaps_ms" for a gap statistic
    // The fleet table's short head, or nullptr where it has no column: it
    // must fit a terminal beside the names.
    const char* head;
    // On a narrow terminal the fleet table's columns give way in this
    // order, 1 first; 0 never gives way. The figures a run's verdict
    // rests on least (p90, median, long gaps) go first, so that they are
    // columns of a wide terminal and of a file only; the run's time next.
    int give_way;
    bool gap_statistic;
    bool word;  // JSON carries it as a string
    // For people: "-" where the run has none.
    std::string (*shown)(const input&);
    // For scripts: "" where the run has none (an empty CSV field, JSON null).
    std::string (*number)(const input&);
    // A column of the fleet table only where some run has a step back:
    // where none has, the count of steps back says so in less room.
    bool only_with_steps_back = false;
};

extern const std::array<figure, 20> run_figures_table;
// Whether the tables for people show `f`: the count of runs only where a
// host has several, the note never (CSV and JSON always carry both).
bool shown_in_tables(const figure& f, const std::vector<input>& inputs);

// The figures a comparison shows of each side of a pair, each once: CSV
// calls a figure NAME_before + UNIT and NAME_after + UNIT, JSON NAME + UNIT
// within "before" and "after".
struct side_figure {
    const char* name;
    const char* words;  // as people read it: the page's column head
    const char* unit;   // "" or "_ms"
    bool word;          // JSON carries it as a string
    std::string (*number)(const run_figures&);
    // As the comparison's table shows it, where that is not the number.
    std::string (*shown)(const run_figures&) = nullptr;
    // Added after the others, in rounds: 0 for the first; a later round's
    // columns come last in CSV but for the status (the round's before
    // figures, then its after), after every earlier round's, so that
    // scripts reading the earlier columns by position still read them; and
    // no column of the page's table, only of a host opened.
    int round = 0;
    // `shown` carries its own unit ("1 h"), so its label has none.
    bool in_units = false;
};

extern const std::array<side_figure, 11> side_figures_table;
// How far a side's clock was set back, in units ("1 h"), or "-".
std::string side_back_shown(const run_figures& r);

// A compared host's members after its name, paths and sides, each once, in
// the order of its JSON object: the JSON writes an object a host, the page
// a column a member, the CSV a column of those it has.
struct host_member {
    const char* key;
    bool text;  // a JSON string; else a literal: a number, true or false
    bool csv;   // a column of the CSV too, after the first round's figures
    std::string (*value)(const host_change& h, double alpha);
};

extern const std::array<host_member, 11> host_members_table;

}  // namespace tickstat
