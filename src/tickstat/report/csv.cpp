// One row per input for spreadsheets and scripts (RFC 4180: CR LF line ends,
// fields quoted where they hold a comma, a quote or a line break).

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/report.h"

namespace tickstat {

std::string csv_report(const std::vector<input>& inputs, const fleet_summary& f, sort_key key,
                       const fleet_facts* facts)
{
    // `left_out` is last, so that scripts reading the earlier columns by
    // position still read them; the facts come before it.
    std::string out = "name";
    std::vector<std::string> taken{"name", "left_out"};
    for (const figure& fig : run_figures_table) {
        out += ',';
        out += fig.csv;
        taken.emplace_back(fig.csv);
    }
    const std::size_t fact_columns = facts != nullptr ? facts->table.facts().size() : 0;
    if (facts != nullptr) {
        out += facts_csv_header(*facts, taken);
    }
    out += ",left_out\r\n";
    for (const std::size_t k : ordered(inputs, key)) {
        // Line breaks in a name survive, quoted; everything else that could
        // not be shown is escaped as in every other report.
        out += csv_field(report_name(inputs[k].name, true));
        for (const figure& fig : run_figures_table) {
            out += ',';
            // Words may hold commas; numbers never need quotes.
            out += fig.word ? csv_field(fig.number(inputs[k])) : fig.number(inputs[k]);
        }
        if (facts != nullptr) {
            out += facts_csv_fields(*facts, k);
        }
        out += ",\r\n";
    }
    for (const left_out& l : f.left) {
        out += csv_field(report_name(l.name, true)) +
               std::string(run_figures_table.size() + fact_columns, ',') + "," +
               csv_field(printable(l.reason)) + "\r\n";
    }
    return out;
}

}  // namespace tickstat
