// A row per run (RFC 4180, as csv.cpp): a spreadsheet's or a script's own
// view of each host's history.

#include "tickstat/core/utf8.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/format.h"
#include "tickstat/report/history.h"

namespace tickstat {

namespace {

// Whether a change point of `points` falls on run `k`.
bool changes_at(const std::vector<change_point>& points, std::size_t k)
{
    // `at` is an index into the host's runs, so `k` must count the same vector that the points
    // were found in.
    for (const change_point& c : points) {
        if (c.at == k) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string history_csv_report(const std::vector<input>& inputs, const fleet_history& h,
                               const std::vector<left_out>& left, const fleet_facts* facts)
{
    // left_out stays last, as in the summary's CSV; the facts before it.
    const std::vector<std::string> columns{"name",
                                           "began",
                                           "verdict",
                                           "typical_gap_ms",
                                           "long_gap_share",
                                           "typical_gap_changes",
                                           "long_gap_share_changes",
                                           "left_out"};
    std::string out;
    // Stops one short: the last name is written after the facts' columns, by hand.
    for (std::size_t c = 0; c + 1 < columns.size(); ++c) {
        out += (c == 0 ? "" : ",") + columns[c];
    }
    if (facts != nullptr) {
        out += facts_csv_header(*facts, columns);
    }
    out += ",left_out\r\n";
    // A comma for each fact in the table, to keep the rows of left-out inputs as wide as the
    // others. It is empty without facts.
    const std::string no_facts(facts != nullptr ? facts->table.facts().size() : 0, ',');
    for (const host_history& host : h.hosts) {
        // The name and the facts belong to the host, so they are built once and repeated on each
        // of its rows.
        const std::string name = csv_field(report_name(inputs[host.input].name, true));
        const std::string host_facts = facts != nullptr ? facts_csv_fields(*facts, host.input) : "";
        for (std::size_t k = 0; k < host.runs.size(); ++k) {
            const run_part& r = host.runs[k];
            out += name;
            out += ',';
            // Three decimals for the gap and four for the share, the same precision as the change
            // points in the JSON report.
            out += iso_time(r.began, true) + "," + keyword(r.verdict) + "," + fixed(typical_gap(r), 3) + "," +
                   fixed(long_share(r), 4) + "," + (changes_at(host.typical_changes, k) ? "true" : "false") +
                   "," + (changes_at(host.long_changes, k) ? "true" : "false");
            out += host_facts;
            // The comma opens an empty left_out field, as this input was read.
            out += ",\r\n";
        }
    }
    // Six commas leave began through long_gap_share_changes empty. With two facts the row has 6 +
    // 2 + 1 commas, hence ten fields, matching 7 columns, 2 facts and left_out.
    for (const left_out& l : left) {
        out += csv_field(report_name(l.name, true)) + ",,,,,," + no_facts + "," +
               csv_field(printable(l.reason)) + "\r\n";
    }
    return out;
}

}  // namespace tickstat
