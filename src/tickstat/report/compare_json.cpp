// The comparison for scripts: the same figures as the text view, and every
// input given either in a pair or named in "added", "gone" or "left_out".

#include <cmath>

#include "tickstat/report/compare.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/utf8.h"

namespace tickstat {

namespace {

std::string side(const run_figures& r)
{
    std::string out = "{";
    for (const side_figure& fig : side_figures_table) {
        out += out.size() > 1 ? ", \"" : "\"";
        out += fig.name;
        out += fig.unit;
        out += "\": ";
        const char* quote = fig.word ? "\"" : "";
        out += quote;
        out += fig.number(r);
        out += quote;
    }
    return out + "}";
}

std::string names(const std::vector<std::string>& paths)
{
    std::string out = "[";
    for (std::size_t k = 0; k < paths.size(); ++k) {
        out += (k == 0 ? "" : ", ") + json_string(report_name(paths[k]));
    }
    return out + "]";
}

}  // namespace

std::string compare_json_report(const comparison& c)
{
    std::string out = "{\n  \"before\": " + json_string(report_name(c.before_name)) + ",\n";
    out += "  \"after\": " + json_string(report_name(c.after_name)) + ",\n";
    out +=
        "  \"test\": \"per host: the smaller p of a two-sided Mann-Whitney U test of the gaps (p_rank) and "
        "Fisher's exact test of the long gaps (p_long_gaps), of those that could reach alpha, doubled when "
        "both could (p; Tarone); q is p adjusted across the hosts whose tests could (Benjamini-Hochberg), "
        "1 for the others. A host with several runs on a side (between_runs) is tested between its runs "
        "instead: p_rank of each run's typical gap, p_long_gaps of each run's share of long gaps, each a "
        "moderated t test against the variance of the fleet's hosts' runs (runs_prior)\",\n";
    out += "  \"alpha\": " + p_text(c.alpha) + ",\n";
    out += "  \"hosts\": [";
    for (std::size_t k = 0; k < c.order.size(); ++k) {
        const host_change& h = c.hosts[c.order[k]];
        out += k == 0 ? "\n" : ",\n";
        out += "    {\"name\": " + json_string(report_name(h.name)) +
               ", \"before_path\": " + json_string(report_name(h.before_path)) +
               ", \"after_path\": " + json_string(report_name(h.after_path)) + ",\n";
        out += "     \"before\": " + side(h.before) + ",\n";
        out += "     \"after\": " + side(h.after) + ",\n";
        out += "     \"u\": " + median_text(static_cast<wide>(std::llround(2 * h.test.u))) +
               ", \"p_rank\": " + p_exact(h.test.p) + ", \"exact\": " + (h.test.exact ? "true" : "false") +
               ", \"p_long_gaps\": " + p_exact(h.p_long) + ", \"p\": " + p_exact(h.p) +
               ", \"q\": " + p_exact(h.q) + ", \"change\": \"" + change_word(h.direction) +
               "\", \"contributing\": " + (h.contributing ? "true" : "false") +
               ", \"between_runs\": " + (h.between_runs ? "true" : "false") + "}";
    }
    out += c.hosts.empty() ? "],\n" : "\n  ],\n";
    out += "  \"fleet\": {\n";
    const fleet_change& f = c.fleet;
    out += "    \"change\": \"" + std::string(change_word(f.direction)) + "\", \"p\": " + p_exact(f.p) +
           ",\n    \"tests\": [{\"test\": \"Wilcoxon signed-rank, each host's change of mean gap\", \"p\": " +
           p_exact(f.mean_gaps.p) + ", \"v\": " + p_exact(f.mean_gaps.v) +
           ", \"hosts\": " + std::to_string(f.mean_gaps.used) +
           "},\n              {\"test\": \"McNemar exact, verdicts more serious against less\", \"p\": " +
           p_exact(f.p_verdicts) + ", \"more_serious\": " + std::to_string(f.more_serious) +
           ", \"less_serious\": " + std::to_string(f.less_serious) + "}],\n";
    out += "    \"compared\": " + std::to_string(c.hosts.size()) + ", \"worse\": " + std::to_string(c.worse) +
           ", \"better\": " + std::to_string(c.better) + ", \"same\": " + std::to_string(c.same) + ",\n";
    // The hosts that moved a fleet that changed with no host alone, the
    // most first: not significant one by one.
    std::vector<std::string> moved;
    for (const std::size_t k : c.contributing) {
        moved.push_back(c.hosts[k].name);
    }
    out += "    \"contributing\": " + names(moved) + ",\n";
    // How much more the fleet's own hosts spread than one run's gaps show,
    // for each test; 1 where each host's p was taken as it came.
    out += "    \"null_spread\": {\"rank\": " + p_exact(c.null_spread_rank) +
           ", \"long_gaps\": " + p_exact(c.null_spread_long) + "},\n";
    // The prior of the moderated tests: degrees of freedom (null: none
    // fitted; "inf": the hosts' runs vary alike) and the variance.
    const auto prior = [](const variance_prior& v) {
        return std::string("{\"df\": ") +
               (v.df == 0          ? std::string("null")
                : std::isinf(v.df) ? std::string("\"inf\"")
                                   : p_exact(v.df)) +
               ", \"s2\": " + (v.df == 0 ? std::string("null") : p_exact(v.s2)) + "}";
    };
    out += "    \"host_calls\": \"" + std::string(host_calls_text(c.calls)) +
           "\", \"fails_the_gate\": " + (worse_for_the_gate(c) ? "true" : "false") + ",\n";
    out += "    \"between_runs\": " + std::to_string(c.between_runs) +
           ", \"runs_prior\": {\"typical\": " + prior(c.prior_typical) +
           ", \"long_gaps\": " + prior(c.prior_held) + "},\n";
    // transitions[before][after], in verdict order.
    out += "    \"verdicts\": [";
    for (std::size_t v = 0; v < verdict_count; ++v) {
        out += std::string(v == 0 ? "\"" : ", \"") + keyword(static_cast<verdict>(v)) + "\"";
    }
    out += "],\n    \"transitions\": [";
    for (std::size_t b = 0; b < verdict_count; ++b) {
        out += b == 0 ? "[" : ", [";
        for (std::size_t a = 0; a < verdict_count; ++a) {
            out += (a == 0 ? "" : ", ") + std::to_string(c.transitions[b][a]);
        }
        out += "]";
    }
    out += "],\n";
    out += "    \"added\": " + names(c.added) + ",\n";
    out += "    \"gone\": " + names(c.gone) + ",\n";
    out += std::string("    \"partial\": ") + (c.left.empty() ? "false" : "true") + ",\n";
    out += "    \"left_out\": [";
    for (std::size_t k = 0; k < c.left.size(); ++k) {
        out += std::string(k == 0 ? "" : ", ") + "{\"name\": " + json_string(report_name(c.left[k].name)) +
               ", \"reason\": " + json_string(printable(c.left[k].reason)) + "}";
    }
    out += "]\n  }\n}\n";
    return out;
}

}  // namespace tickstat
