// One row per input for spreadsheets and scripts (RFC 4180: CR LF line ends,
// fields quoted where they hold a comma, a quote or a line break).

#include "tickstat/report/format.h"
#include "tickstat/report/report.h"
#include "tickstat/utf8.h"
#include "tickstat/verdict.h"

namespace tickstat {

std::string csv_report(const std::vector<input>& inputs, const fleet_summary& f, sort_key key)
{
    // `left_out` is last, so that scripts reading the earlier columns by
    // position still read them.
    constexpr std::size_t figures = 13;
    std::string out =
        "name,samples,span_ms,gap_min_ms,gap_median_ms,gap_mean_ms,gap_p90_ms,gap_p99_ms,gap_max_ms,zero_"
        "gaps,"
        "negative_gaps,largest_backward_step_ms,clock_step_ms,verdict,left_out\r\n";
    for (const std::size_t k : ordered(inputs, key)) {
        const summary& s = inputs[k].stats;
        // Line breaks in a name survive, quoted; everything else that could
        // not be shown is escaped as in every other report.
        out += csv_field(report_name(inputs[k].name, true));
        for (const std::string& v :
             {std::to_string(s.samples), to_string(s.span), to_string(s.min), median_text(s), mean_number(s),
              to_string(s.p90), to_string(s.p99), to_string(s.max), std::to_string(s.zero_gaps),
              std::to_string(s.negative_gaps), to_string(s.largest_backward_step),
              s.clock_step ? to_string(*s.clock_step) : std::string(),
              std::string(keyword(inputs[k].verdict))}) {
            out += "," + v;
        }
        out += ",\r\n";
    }
    for (const left_out& l : f.left) {
        out += csv_field(report_name(l.name, true)) + std::string(figures, ',') + "," +
               csv_field(printable(l.reason)) + "\r\n";
    }
    return out;
}

}  // namespace tickstat
