// The comparison for spreadsheets and scripts: one row per pair, RFC 4180.
// Fields are appended one by one: "literal" + std::string trips a false
// -Wrestrict in GCC 12's MinGW libstdc++.

#include <algorithm>
#include <vector>

#include "tickstat/core/utf8.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"

namespace tickstat {

namespace {

void row(std::string& out, const std::vector<std::string>& fields)
{
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) {
            out += ',';
        }
        out += fields[k];
    }
    out += "\r\n";
}

// The side's figures of one round in their columns.
void figures(std::vector<std::string>& fields, const run_figures& r, int round)
{
    for (const side_figure& fig : side_figures_table) {
        if (fig.round == round) {
            fields.push_back(fig.number(r));
        }
    }
}

void figure_heads(std::string& header, const char* side, int round)
{
    for (const side_figure& fig : side_figures_table) {
        if (fig.round == round) {
            header += ',';
            header += fig.name;
            header += side;
            header += fig.unit;
        }
    }
}

int last_round()
{
    int last = 0;
    for (const side_figure& fig : side_figures_table) {
        last = std::max(last, fig.round);
    }
    return last;
}

}  // namespace

std::string compare_csv_report(const comparison& c, const fleet_facts* facts)
{
    // `status` is last: "compared" for a pair, else what became of the
    // input (added, gone, or the reason it was left out).
    std::string header = "host,before,after";
    figure_heads(header, "_before", 0);
    figure_heads(header, "_after", 0);
    for (const host_member& m : host_members_table) {
        if (m.csv) {
            header += ',';
            header += m.key;
        }
    }
    for (int round = 1; round <= last_round(); ++round) {
        figure_heads(header, "_before", round);
        figure_heads(header, "_after", round);
    }
    if (facts != nullptr) {
        // A fact named like a column of the report's own is renamed.
        std::vector<std::string> taken{"status"};
        for (std::size_t from = 0; from <= header.size();) {
            const std::size_t comma = std::min(header.find(',', from), header.size());
            taken.push_back(header.substr(from, comma - from));
            from = comma + 1;
        }
        header += facts_csv_header(*facts, taken);
    }
    header += ",status\r\n";
    // Every row has the header's columns; those without figures are blank.
    const auto columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1;
    std::string out = header;
    const auto name = [](const std::string& n) { return csv_field(report_name(n, true)); };
    for (const std::size_t k : c.order) {
        const host_change& h = c.hosts[k];
        std::vector<std::string> fields{name(h.name), name(h.before_path), name(h.after_path)};
        figures(fields, h.before, 0);
        figures(fields, h.after, 0);
        for (const host_member& m : host_members_table) {
            if (m.csv) {
                fields.push_back(m.value(h, c.alpha));
            }
        }
        for (int round = 1; round <= last_round(); ++round) {
            figures(fields, h.before, round);
            figures(fields, h.after, round);
        }
        if (facts != nullptr) {
            const std::vector<std::string> values = facts_csv_values(*facts, k);
            fields.insert(fields.end(), values.begin(), values.end());
        }
        fields.emplace_back("compared");
        row(out, fields);
    }
    const auto without_figures = [&](std::vector<std::string> fields, const std::string& status) {
        fields.resize(columns - 1);
        fields.push_back(csv_field(status));
        row(out, fields);
    };
    for (const std::string& path : c.gone) {
        without_figures({"", name(path), ""}, "gone");
    }
    for (const std::string& path : c.added) {
        without_figures({"", "", name(path)}, "added");
    }
    for (const left_out& l : c.left) {
        std::string status = "left out: ";
        status += printable(l.reason);
        without_figures({name(l.name), "", ""}, status);
    }
    return out;
}

}  // namespace tickstat
