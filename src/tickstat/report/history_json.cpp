/*
 * Writes the history as one JSON object: the hosts, then the fleet with its moments and hourly
 * counts, then the facts when they are given. A single `json_writer` is handed by reference to
 * `host_json` and `changes_json`, which append where the caller stopped, so the order of calls is
 * the order of the output. Each begin must therefore be matched by its end before the next sibling
 * key is written. The page embeds this same text.
 */
#include "tickstat/core/utf8.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/format.h"
#include "tickstat/report/history.h"
#include "tickstat/report/json_writer.h"

namespace tickstat {

namespace {

constexpr auto one_line = json_writer::style::one_line;

// The points must be those of `h` itself, since `at` is looked up in its runs. `decimals` applies
// to the values before and after; p is written so that it reads back exactly.
void changes_json(json_writer& w, const host_history& h, const std::vector<change_point>& points,
                  int decimals)
{
    w.begin_array();
    for (const change_point& c : points) {
        w.begin_object(one_line)
            .key("at")
            .text(iso_time(h.runs[c.at].began, true))
            .key("before")
            .number(fixed(c.before, decimals))
            .key("after")
            .number(fixed(c.after, decimals))
            .key("p")
            .number(p_exact(c.p))
            .end();
    }
    w.end();
}

// Needs a host with at least one run and one that keeps its runs in the order they began, as the
// first and latest times are taken from the two ends.
void host_json(json_writer& w, const std::vector<input>& inputs, const host_history& h)
{
    w.begin_object().key("name").text(report_name(inputs[h.input].name));
    w.key("runs").number(std::to_string(h.runs.size()));
    w.key("first").text(iso_time(h.runs.front().began, true));
    w.key("latest").text(iso_time(h.runs.back().began, true));
    w.key("changed").boolean(h.changed());
    w.key("spans").begin_array();
    for (const verdict_span& s : h.spans) {
        // `first` and `last` are both inclusive run indices, so a span from 3 to 5 counts 3 runs.
        w.begin_object(one_line)
            .key("verdict")
            .text(keyword(s.verdict))
            .key("first")
            .text(iso_time(h.runs[s.first].began, true))
            .key("last")
            .text(iso_time(h.runs[s.last].began, true))
            .key("runs")
            .number(std::to_string(s.last - s.first + 1))
            .end();
    }
    w.end();
    w.key("typical_gap_changes");
    changes_json(w, h, h.typical_changes, 3);
    w.key("long_gap_share_changes");
    changes_json(w, h, h.long_changes, 4);
    w.end();
}

}  // namespace

std::string history_json_report(const std::vector<input>& inputs, const fleet_history& h,
                                const std::vector<left_out>& left, const fleet_facts* facts)
{
    json_writer w;
    w.begin_object().key("hosts").begin_array();
    for (const host_history& host : h.hosts) {
        host_json(w, inputs, host);
    }
    w.end().key("fleet").begin_object();
    w.key("hosts").number(std::to_string(h.hosts.size()));
    w.key("runs").number(std::to_string(h.runs));
    w.key("first");
    // Without hosts there is no first or last time to report; the key still needs a value, so it
    // gets null.
    h.hosts.empty() ? w.null() : w.text(iso_time(h.first, true));
    w.key("latest");
    h.hosts.empty() ? w.null() : w.text(iso_time(h.last, true));
    w.key("alpha").number(p_exact(h.alpha));
    w.key("partial").boolean(!left.empty());
    w.key("left_out").begin_array(one_line);
    for (const left_out& l : left) {
        w.begin_object().key("name").text(report_name(l.name)).key("reason").text(printable(l.reason)).end();
    }
    w.end();
    w.key("moment_hosts").number(std::to_string(h.moment_hosts));
    w.key("moments").begin_array();
    for (std::size_t g = 0; g < h.moments.size(); ++g) {
        const moment& m = h.moments[g];
        w.begin_object(facts != nullptr ? json_writer::style::lines : one_line)
            .key("first")
            .text(iso_time(m.first, true))
            .key("last")
            .text(iso_time(m.last, true))
            .key("verdict")
            .text(keyword(m.verdict));
        w.key("hosts").begin_array(one_line);
        // `m.hosts` holds positions in `h.hosts`, not in `inputs`, so a name takes two lookups.
        for (const std::size_t k : m.hosts) {
            w.text(report_name(inputs[h.hosts[k].input].name));
        }
        w.end();
        // With facts given, their `groups` must be filled in, with group `g` standing for moment
        // `g`.
        if (facts != nullptr) {
            // What its hosts share against the rest, the smallest q first.
            w.key("hosts_with_facts").number(std::to_string(facts->groups->hosts[g]));
            w.key("shared").begin_array();
            // Findings of all moments share one list; filtering by group keeps their order.
            for (const shared_finding& x : facts->groups->findings) {
                if (x.group == g) {
                    finding_json(w, *facts, x, nullptr, "", "moment_hosts");
                }
            }
            w.end();
        }
        w.end();
    }
    w.end().key("runs_by_hour").begin_array();
    for (const auto& [hour, counts] : h.by_hour) {
        w.begin_object(one_line).key("hour").text(iso_time(hour, false));
        // Verdicts with a count of 0 are written too, so every hour has the same keys.
        for (std::size_t v = 0; v < verdict_count; ++v) {
            w.key(keyword(verdict_at(v))).number(std::to_string(counts[v]));
        }
        w.end();
    }
    // Closes the hourly array and then the fleet, so the facts land beside "fleet", not inside it.
    w.end().end();
    if (facts != nullptr) {
        facts_json(w, *facts);
    }
    return w.end().finish();
}

}  // namespace tickstat
