// A row per run (RFC 4180, as csv.cpp): a spreadsheet's or a script's own
// view of each host's history.

#include "tickstat/core/utf8.h"
#include "tickstat/report/format.h"
#include "tickstat/report/history.h"

namespace tickstat {

namespace {

// Whether a change point of `points` falls on run `k`.
bool changes_at(const std::vector<change_point>& points, std::size_t k)
{
    for (const change_point& c : points) {
        if (c.at == k) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string history_csv_report(const std::vector<input>& inputs, const fleet_history& h,
                               const std::vector<left_out>& left)
{
    std::string out =
        "name,began,verdict,typical_gap_ms,long_gap_share,typical_gap_changes,long_gap_share_changes,left_"
        "out\r\n";
    for (const host_history& host : h.hosts) {
        const std::string name = csv_field(report_name(inputs[host.input].name, true));
        for (std::size_t k = 0; k < host.runs.size(); ++k) {
            const run_part& r = host.runs[k];
            out += name + "," + iso_time(r.began, true) + "," + keyword(r.verdict) + "," +
                   fixed(typical_gap(r), 3) + "," + fixed(long_share(r), 4) + "," +
                   (changes_at(host.typical_changes, k) ? "true" : "false") + "," +
                   (changes_at(host.long_changes, k) ? "true" : "false") + ",\r\n";
        }
    }
    for (const left_out& l : left) {
        out += csv_field(report_name(l.name, true)) + ",,,,,,," + csv_field(printable(l.reason)) + "\r\n";
    }
    return out;
}

}  // namespace tickstat
