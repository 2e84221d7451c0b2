// The history's page: the JSON report, and each host's runs one by one for
// its timeline, which the JSON leaves to the CSV.

#include "tickstat/report/history.h"
#include "tickstat/report/html.h"
#include "tickstat/report/json_writer.h"

#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"

namespace tickstat {

namespace {

// A number as few bytes as it takes: "1.061", "0.01", "0".
std::string short_number(double v, int decimals)
{
    std::string s = fixed(v, decimals);
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') {
            s.pop_back();
        }
    }
    return s == "-0" ? "0" : s;
}

// Each host's runs, in the order they began, as columns, which keep a month
// of hourly runs of a thousand hosts to about 11 MB: the first run's start
// (ms since the epoch) and each next one's ms after the one before, the
// verdict's index, the typical gap and the share of long gaps, rounded as
// the CSV rounds them.
void runs_json(json_writer& w, const fleet_history& h)
{
    constexpr auto one_line = json_writer::style::one_line;
    w.key("runs").begin_array();
    for (const host_history& host : h.hosts) {
        w.begin_object().key("first").number(std::to_string(host.runs.front().began));
        w.key("after").begin_array(one_line);
        for (std::size_t k = 1; k < host.runs.size(); ++k) {
            // Wide: the two may lie at either end of what a count of ms holds.
            w.number(to_string(static_cast<wide>(host.runs[k].began) - host.runs[k - 1].began));
        }
        w.end().key("verdict").begin_array(one_line);
        for (const run_part& r : host.runs) {
            w.number(std::to_string(index_of(r.verdict)));
        }
        w.end().key("typical_gap_ms").begin_array(one_line);
        for (const run_part& r : host.runs) {
            w.number(short_number(typical_gap(r), 3));
        }
        w.end().key("long_gap_share").begin_array(one_line);
        for (const run_part& r : host.runs) {
            w.number(short_number(long_share(r), 4));
        }
        w.end().end();
    }
    w.end();
}

}  // namespace

std::string history_html_report(const std::vector<input>& inputs, const fleet_history& h,
                                const std::vector<left_out>& left, const fleet_facts* facts)
{
    json_writer w;
    w.begin_object();
    html::common_json(w, "history");
    runs_json(w, h);
    // Moments as the text report names their times.
    w.key("moment_times").begin_array(json_writer::style::one_line);
    for (const moment& m : h.moments) {
        w.text(moment_time(m));
    }
    // What "Copy names" takes away, for a playbook's --limit.
    w.end().key("host_names").begin_array(json_writer::style::one_line);
    for (const host_history& host : h.hosts) {
        w.text(report_name(host_name(inputs[host.input], html::separators)));
    }
    w.end().key("facts");
    if (facts == nullptr) {
        w.null();
    } else {
        html::facts_ids_json(w, inputs, *facts);
    }
    const std::string title =
        "tickstat history: " + std::to_string(h.hosts.size()) + (h.hosts.size() == 1 ? " host" : " hosts");
    return html::page(title, history_json_report(inputs, h, left, facts), w.end().finish());
}

}  // namespace tickstat
