/*
 * Builds the JSON report as one string, in a single pass over the inputs and the fleet summary.
 * Both entry points make their own json_writer and hand it to report_json, which writes the inputs
 * if asked, then "fleet", then the facts if given. The summary refers to inputs by index, so it
 * must have been made from the same vector in the same order. Nothing is kept between calls.
 */
#include <algorithm>
#include <utility>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/json_writer.h"
#include "tickstat/report/report.h"

namespace tickstat {

namespace {

constexpr auto one_line = json_writer::style::one_line;

// An input's object: its name, its figures in the table's order (the gap
// statistics together), its verdict's sentence and its histogram.
void input_json(json_writer& w, const input& in)
{
    const summary& s = in.stats;
    // Escaped as everywhere else: a name that is not UTF-8 must not make
    // the whole document invalid.
    w.begin_object().key("name").text(report_name(in.name));
    // The flag tracks whether "gaps_ms" is open: the first gap statistic opens it, and the next
    // figure of another kind closes it. So the table must keep its gap statistics in one run, or
    // the key would appear twice, and must not end with one, or the object would still be open
    // when "verdict_text" is written.
    bool in_gaps = false;
    for (const figure& fig : run_figures_table) {
        if (fig.gap_statistic != in_gaps) {
            in_gaps ? w.end() : w.key("gaps_ms").begin_object(one_line);
            in_gaps = fig.gap_statistic;
        }
        const std::string v = fig.number(in);
        w.key(fig.json);
        // An empty word goes through number(), which writes null, so a missing word reads as null
        // and not as "".
        fig.word && !v.empty() ? w.text(v) : w.number(v);
    }
    w.key("verdict_text").text(verdict_text(s, in.verdict));
    w.key("histogram").begin_array(one_line);
    for (const auto& r : s.histogram) {
        w.begin_object()
            .key("from_ms")
            .number(to_string(r.from))
            .key("to_ms")
            .number(to_string(r.to))
            .key("count")
            .number(std::to_string(r.count))
            .end();
    }
    w.end().end();
}

// When the runs began, by their hosts' clocks (null with no input), the
// bound of stale and the stale inputs.
void when_json(json_writer& w, const std::vector<input>& inputs, const fleet_summary& f)
{
    w.key("began").begin_object(one_line);
    if (inputs.empty()) {
        w.key("first").null().key("newest").null();
    } else {
        w.key("first")
            .text(iso_time(f.first_began, true))
            .key("newest")
            .text(iso_time(f.dating.newest, true));
    }
    w.end();
    w.key("stale_after_ms").number(to_string(f.dating.stale_after));
    w.key("stale").begin_array(one_line);
    for (const std::size_t k : f.stale) {
        w.text(report_name(inputs[k].name));
    }
    w.end();
}

void report_json(json_writer& w, const std::vector<input>& inputs, const fleet_summary& f,
                 const fleet_facts* facts, bool with_inputs)
{
    w.begin_object();
    if (with_inputs) {
        w.key("inputs").begin_array();
        for (const input& in : inputs) {
            input_json(w, in);
        }
        w.end();
    }

    w.key("fleet").begin_object();
    w.key("inputs").number(std::to_string(f.inputs));
    w.key("failed").number(std::to_string(f.failed));
    // Partial: some input given is not in "inputs"; "left_out" names each.
    w.key("partial").boolean(!f.left.empty());
    w.key("left_out").begin_array(one_line);
    for (const left_out& l : f.left) {
        w.begin_object().key("name").text(report_name(l.name)).key("reason").text(printable(l.reason)).end();
    }
    w.end();
    w.key("verdicts").begin_object(one_line);
    for (std::size_t v = 0; v < verdict_count; ++v) {
        // A verdict no input has is still written, with 0, so the set of keys is the same in every
        // report.
        w.key(keyword(verdict_at(v))).number(std::to_string(f.per_verdict[v]));
    }
    w.end();
    w.key("mean_gap_ms");
    // With no inputs there is no element for a rank to index, so the whole member is null.
    // Otherwise each percentile is the mean gap of one actual input, not a value between two.
    if (inputs.empty()) {
        w.null();
    } else {
        w.begin_object(one_line);
        for (const auto& [label, pct] : percentile_labels) {
            w.key(label).number(mean_number(inputs[mean_gap_rank(f, pct)].stats));
        }
        w.end();
    }
    when_json(w, inputs, f);
    w.key("worst").begin_array(one_line);
    for (std::size_t k = 0; k < std::min(worst_named, f.worst.size()); ++k) {
        w.text(report_name(inputs[f.worst[k]].name));
    }
    // Closes "worst" and then "fleet", so that what facts_json adds lands beside "fleet" and not
    // inside it.
    w.end().end();
    if (facts != nullptr) {
        facts_json(w, *facts);
    }
    w.end();
}

}  // namespace

std::string json_report(const std::vector<input>& inputs, const fleet_summary& f, const fleet_facts* facts)
{
    json_writer w;
    report_json(w, inputs, f, facts, true);
    return w.finish();
}

// Still needs the inputs themselves: the stale and worst names and the mean gaps are looked up in
// them.
std::string json_report_but_inputs(const std::vector<input>& inputs, const fleet_summary& f,
                                   const fleet_facts* facts)
{
    json_writer w;
    report_json(w, inputs, f, facts, false);
    return w.finish();
}

}  // namespace tickstat
