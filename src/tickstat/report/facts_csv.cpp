// What --facts adds to the CSV report: a column per fact; and --by's CSV.

#include "tickstat/report/facts_parts.h"

#include <algorithm>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"
#include "tickstat/report/report.h"

namespace tickstat {

// The names come from unique_headers in the order of the facts, the order facts_csv_values also
// keeps. `taken` has to list the caller's other columns, or a fact could repeat one of their
// names.
std::string facts_csv_header(const fleet_facts& ff, const std::vector<std::string>& taken)
{
    std::string out;
    for (const std::string& name : unique_headers(ff.table.facts(), taken)) {
        out += ',';
        out += csv_field(name);
    }
    return out;
}

// A free name is kept as it is; a clash gets "fact_" in front, and a number from 2 up if that is
// taken too. With "hosts" taken, the facts "hosts" and "fact_hosts" become "fact_hosts" and
// "fact_fact_hosts", since each name chosen counts as taken for the next.
std::vector<std::string> unique_headers(const std::vector<std::string>& facts, std::vector<std::string> taken)
{
    std::vector<std::string> out;
    for (const std::string& fact : facts) {
        // Compared as written: two facts whose names print alike (a DEL
        // byte, and the text "\x7f") are as much a clash as equal ones.
        const std::string shown = printable(fact, true);
        const auto is_taken = [&](const std::string& name) {
            return std::find(taken.begin(), taken.end(), name) != taken.end();
        };
        std::string name = is_taken(shown) ? "fact_" + shown : shown;
        for (std::size_t k = 2; is_taken(name); ++k) {
            name = "fact_" + shown + "_" + std::to_string(k);
        }
        taken.push_back(name);
        out.push_back(std::move(name));
    }
    return out;
}

// Returns a field for each fact, already quoted where needed, so a caller must not pass them
// through csv_field again. A run that joined no row gets the same number of fields, all empty.
std::vector<std::string> facts_csv_values(const fleet_facts& ff, std::size_t input)
{
    std::vector<std::string> out(ff.table.facts().size());
    if (const auto row = ff.join.row_of_input[input]) {
        for (std::size_t f = 0; f < out.size(); ++f) {
            out[f] = csv_field(printable(ff.value_text(f, ff.table.value(*row, f)), true));
        }
    }
    return out;
}

// Puts a comma before each field, the last one included but none after it, to follow a field
// already written.
std::string facts_csv_fields(const fleet_facts& ff, std::size_t input)
{
    std::string out;
    for (const std::string& field : facts_csv_values(ff, input)) {
        out += ',';
        out += field;
    }
    return out;
}

// Needs ff.by to be set. The verdict columns are written in index order, the order in which
// per_verdict is read below.
std::string by_csv_report(const fleet_facts& ff)
{
    const by_fact& by = *ff.by;
    std::vector<std::string> columns{"row", "hosts"};
    for (std::size_t v = 0; v < verdict_count; ++v) {
        columns.emplace_back(keyword(verdict_at(v)));
    }
    columns.insert(columns.end(), {"not_fine_share", "values"});
    // The fact named like one of them is told apart, as in the per-run CSV.
    std::string out = csv_field(unique_headers({ff.table.facts()[by.fact]}, columns).front());
    for (const std::string& c : columns) {
        out += ',' + c;
    }
    out += "\r\n";
    for (const by_row& r : by.rows) {
        // Left empty for folded values and for hosts without a value; the "row" column next to it
        // tells them apart.
        out += r.what == by_row::kind::value ? csv_field(printable(ff.value_text(by.fact, r.value), true))
                                             : std::string();
        out += ',';
        out += row_kind(r.what);
        out += ',';
        out += std::to_string(r.hosts);
        for (const std::size_t n : r.per_verdict) {
            out += ',';
            out += std::to_string(n);
        }
        out += ',';
        out += p_exact(r.not_fine_share());
        out += ',';
        out += std::to_string(r.what == by_row::kind::other   ? r.folded
                              : r.what == by_row::kind::value ? 1
                                                              : 0);
        out += "\r\n";
    }
    return out;
}

}  // namespace tickstat
