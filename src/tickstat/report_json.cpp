/*
 * Builds the JSON report as one string, appending each input's name, statistics and histogram rows
 * in the order given. Layout, separators and brackets are written by hand, so a new field must
 * bring its own comma.
 */
#include "format.h"
#include "report.h"
#include "text.h"

namespace tickstat {

std::string json_report(const std::vector<input>& inputs)
{
    std::string out = "{\n  \"inputs\": [";
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const summary& s = inputs[k].stats;
        // The separator goes before an entry rather than after it, so the last one leaves no
        // trailing comma, which JSON forbids; the histogram loop does the same.
        out += k == 0 ? "\n" : ",\n";
        out += "    {\n";
        // Escaped as everywhere else: a name that is not UTF-8 must not make
        // the whole document invalid.
        out +=
            "      \"name\": " + json_string(inputs[k].name == "-" ? "-" : printable(inputs[k].name)) + ",\n";
        out += "      \"samples\": " + std::to_string(s.samples) + ",\n";
        out += "      \"span_ms\": " + to_string(s.span) + ",\n";
        out += "      \"gaps_ms\": {\"min\": " + to_string(s.min) + ", \"median\": " + median_text(s) +
               ", \"mean\": " + mean_number(s) + ", \"p90\": " + to_string(s.p90) +
               ", \"p99\": " + to_string(s.p99) + ", \"max\": " + to_string(s.max) + "},\n";
        out += "      \"zero_gaps\": " + std::to_string(s.zero_gaps) + ",\n";
        out += "      \"negative_gaps\": " + std::to_string(s.negative_gaps) + ",\n";
        out += "      \"largest_backward_step_ms\": " + to_string(s.largest_backward_step) + ",\n";
        // Without a clock step the key stays and holds null, which a reader can tell from a step
        // of 0 ms.
        out += "      \"clock_step_ms\": " + (s.clock_step ? to_string(*s.clock_step) : std::string("null")) +
               ",\n";
        out += "      \"histogram\": [";
        for (std::size_t h = 0; h < s.histogram.size(); ++h) {
            const auto& r = s.histogram[h];
            out += (h == 0 ? "" : ", ");
            out += "{\"from_ms\": " + to_string(r.from) + ", \"to_ms\": " + to_string(r.to) +
                   ", \"count\": " + std::to_string(r.count) + "}";
        }
        out += "]\n    }";
    }
    // An empty list closes right after its opening bracket, as "inputs": [].
    out += inputs.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace tickstat
