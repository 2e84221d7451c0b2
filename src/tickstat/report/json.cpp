#include <algorithm>
#include <utility>

#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/report.h"
#include "tickstat/utf8.h"
#include "tickstat/verdict.h"

namespace tickstat {

std::string json_report(const std::vector<input>& inputs, const fleet_summary& f, const fleet_facts* facts)
{
    std::string out = "{\n  \"inputs\": [";
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const summary& s = inputs[k].stats;
        out += k == 0 ? "\n" : ",\n";
        out += "    {\n";
        // Escaped as everywhere else: a name that is not UTF-8 must not make
        // the whole document invalid.
        out += "      \"name\": " + json_string(report_name(inputs[k].name)) + ",\n";
        // The figures in the table's order, the gap statistics together.
        bool in_gaps = false;
        for (const figure& fig : run_figures_table) {
            if (fig.gap_statistic != in_gaps) {
                out += in_gaps ? "},\n" : "      \"gaps_ms\": {";
            } else if (in_gaps) {
                out += ", ";
            }
            in_gaps = fig.gap_statistic;
            // Appended piece by piece: "literal" + std::string trips a false
            // -Wrestrict in GCC 12's MinGW libstdc++.
            const std::string v = fig.number(inputs[k]);
            out += in_gaps ? "" : "      ";
            out += '"';
            out += fig.json;
            out += "\": ";
            if (v.empty()) {
                out += "null";
            } else if (fig.word) {
                out += json_string(v);
            } else {
                out += v;
            }
            out += in_gaps ? "" : ",\n";
        }
        out += "      \"verdict_text\": " + json_string(verdict_text(s, inputs[k].verdict)) + ",\n";
        out += "      \"histogram\": [";
        for (std::size_t h = 0; h < s.histogram.size(); ++h) {
            const auto& r = s.histogram[h];
            out += (h == 0 ? "" : ", ");
            out += "{\"from_ms\": " + to_string(r.from) + ", \"to_ms\": " + to_string(r.to) +
                   ", \"count\": " + std::to_string(r.count) + "}";
        }
        out += "]\n    }";
    }
    out += inputs.empty() ? "],\n" : "\n  ],\n";

    out += "  \"fleet\": {\n";
    out += "    \"inputs\": " + std::to_string(f.inputs) + ",\n";
    out += "    \"failed\": " + std::to_string(f.failed) + ",\n";
    // Partial: some input given is not in "inputs"; "left_out" names each.
    out += std::string("    \"partial\": ") + (f.left.empty() ? "false" : "true") + ",\n";
    out += "    \"left_out\": [";
    for (std::size_t k = 0; k < f.left.size(); ++k) {
        const left_out& l = f.left[k];
        out += std::string(k == 0 ? "" : ", ") + "{\"name\": " + json_string(report_name(l.name)) +
               ", \"reason\": " + json_string(printable(l.reason)) + "}";
    }
    out += "],\n";
    out += "    \"verdicts\": {";
    for (std::size_t v = 0; v < verdict_count; ++v) {
        out += std::string(v == 0 ? "" : ", ") + "\"" + keyword(static_cast<verdict>(v)) +
               "\": " + std::to_string(f.per_verdict[v]);
    }
    out += "},\n";
    out += "    \"mean_gap_ms\": ";
    if (inputs.empty()) {
        out += "null";
    } else {
        out += "{";
        const char* sep = "";
        for (const auto& [label, pct] : percentile_labels) {
            out +=
                std::string(sep) + "\"" + label + "\": " + mean_number(inputs[mean_gap_rank(f, pct)].stats);
            sep = ", ";
        }
        out += "}";
    }
    out += ",\n    \"worst\": [";
    for (std::size_t k = 0; k < std::min(worst_named, f.worst.size()); ++k) {
        const std::string& name = inputs[f.worst[k]].name;
        out += std::string(k == 0 ? "" : ", ") + json_string(report_name(name));
    }
    out += "]\n  }";
    out += facts != nullptr ? ",\n" + facts_json(*facts) : "\n";
    return out + "}\n";
}

}  // namespace tickstat
