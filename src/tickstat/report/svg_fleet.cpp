// The fleet's picture, for more inputs than can be told apart as series:
// how the per-input mean gap is spread, coloured by verdict, and a heat map
// of gap values across the inputs sorted by mean gap, with names only for
// the worst few. Its size is bounded whatever the number of inputs: inputs
// share columns and gap values share rows.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tickstat/report/format.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"
#include "tickstat/utf8.h"
#include "tickstat/verdict.h"

namespace tickstat {

namespace {

using namespace svg;

constexpr std::size_t max_columns = 400;
constexpr std::size_t max_bins = 40;

// Heat map rows are scale_row's: labelled "< 0", "0", "1", "2", "3-4", ...
std::string row_label(std::size_t row)
{
    if (row == 0) {
        return "&lt; 0";
    }
    if (row <= 3) {
        return std::to_string(row - 1);
    }
    const wide top = static_cast<wide>(1) << (row - 2);
    return to_string(top / 2 + 1) + "-" + to_string(top);
}

}  // namespace

std::string fleet_svg_report(const std::vector<input>& inputs, const fleet_summary& fleet)
{
    constexpr double width = 960;
    constexpr double height = 800;
    std::string out = open(width, height);
    out += "<text x=\"80\" y=\"24\" class=\"title\">Fleet of " + std::to_string(inputs.size()) +
           " inputs</text>\n";
    out += verdict_legend(80, 36, fleet.per_verdict);
    if (inputs.empty()) {
        return out + "</svg>\n";
    }

    // Panel 1: the per-input mean gap in equal bins, stacked by verdict.
    const double lo = mean_gap(inputs[fleet.by_mean.front()].stats);
    const double hi = mean_gap(inputs[fleet.by_mean.back()].stats);
    const std::vector<double> xt = ticks(lo, hi);
    const double x_lo = xt.front();
    const double x_hi = xt.back();
    const double bin_w = (x_hi - x_lo) / static_cast<double>(max_bins);
    std::vector<std::array<std::size_t, verdict_colour.size()>> bins(
        max_bins, std::array<std::size_t, verdict_colour.size()>{});
    std::size_t tallest = 1;
    for (const auto& in : inputs) {
        const auto b = std::min(max_bins - 1, static_cast<std::size_t>(std::max(
                                                  0.0, std::floor((mean_gap(in.stats) - x_lo) / bin_w))));
        ++bins[b][static_cast<std::size_t>(severity(in.verdict))];
        std::size_t total = 0;
        for (const std::size_t c : bins[b]) {
            total += c;
        }
        tallest = std::max(tallest, total);
    }
    const std::vector<double> yt = ticks(0, static_cast<double>(tallest));
    const panel top{80, 90, width - 110, 230, x_lo, x_hi, 0, yt.back()};
    out += axes(top, xt, yt, "mean gap of an input (ms)", "inputs", "Mean gap per input");
    for (std::size_t b = 0; b < max_bins; ++b) {
        double stacked = 0;
        // The most serious at the bottom, where the eye lands.
        for (std::size_t v = 0; v < verdict_colour.size(); ++v) {
            if (bins[b][v] == 0) {
                continue;
            }
            const double x0 = top.x(x_lo + bin_w * static_cast<double>(b));
            const double y0 = top.y(stacked + static_cast<double>(bins[b][v]));
            out += "<rect x=\"" + coord(x0) + "\" y=\"" + coord(y0) + "\" width=\"" +
                   coord(top.width / max_bins * 0.9) + "\" height=\"" + coord(top.y(stacked) - y0) +
                   "\" fill=\"" + verdict_colour[v] + "\"/>\n";
            stacked += static_cast<double>(bins[b][v]);
        }
    }

    // Panel 2: gap values (rows) across the inputs sorted by mean gap
    // (columns); a cell's darkness is the share of its column's gaps. Rows
    // double in width (0, 1, 2, 3-4, 5-8, ...), so that 1 ms, a 16 ms tick
    // and a 300 ms pause each get a row of their own; set-back gaps share
    // the bottom one.
    wide g_hi = 0;
    for (const auto& in : inputs) {
        g_hi = std::max(g_hi, in.stats.max);
    }
    const std::size_t rows = scale_row(g_hi) + 1;
    const std::size_t cols = std::min(max_columns, inputs.size());
    std::vector<std::map<std::size_t, std::size_t>> cells(cols);
    std::vector<std::size_t> col_total(cols, 0);
    std::vector<int> col_worst(cols, severity(verdict::fine));
    std::vector<std::size_t> col_of(inputs.size());
    for (std::size_t rank = 0; rank < fleet.by_mean.size(); ++rank) {
        const std::size_t c = rank * cols / fleet.by_mean.size();
        const input& in = inputs[fleet.by_mean[rank]];
        const summary& s = in.stats;
        col_of[fleet.by_mean[rank]] = c;
        col_worst[c] = std::min(col_worst[c], severity(in.verdict));
        for (std::size_t r = 0; r < s.scale_rows.size(); ++r) {
            if (s.scale_rows[r] > 0) {
                cells[c][r] += s.scale_rows[r];
                col_total[c] += s.scale_rows[r];
            }
        }
    }
    const panel map{80, 400, width - 110, 280, 0, static_cast<double>(cols), 0, static_cast<double>(rows)};
    out += "<text x=\"80\" y=\"388\" class=\"title\">Gaps of each input, inputs sorted by mean gap</text>\n";
    const double cell_w = map.width / static_cast<double>(cols);
    const double cell_h = map.height / static_cast<double>(rows);
    for (std::size_t c = 0; c < cols; ++c) {
        for (const auto& [r, n] : cells[c]) {
            const double share =
                static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(col_total[c], 1));
            out += "<rect x=\"" + coord(map.x(static_cast<double>(c))) + "\" y=\"" +
                   coord(map.y(static_cast<double>(r + 1))) + "\" width=\"" + coord(cell_w + 0.05) +
                   "\" height=\"" + coord(cell_h) + "\" fill=\"#08306b\" fill-opacity=\"" +
                   fixed(0.08 + 0.92 * share, 2) + "\"/>\n";
        }
        // A strip under the map: the most serious verdict in the column.
        out += "<rect x=\"" + coord(map.x(static_cast<double>(c))) + "\" y=\"" +
               coord(map.top + map.height + 4) + "\" width=\"" + coord(cell_w + 0.05) +
               "\" height=\"8\" fill=\"" + verdict_colour[static_cast<std::size_t>(col_worst[c])] + "\"/>\n";
    }
    out += "<rect x=\"" + coord(map.left) + "\" y=\"" + coord(map.top) + "\" width=\"" + coord(map.width) +
           "\" height=\"" + coord(map.height) + "\" class=\"frame\"/>\n";
    const double label_size = std::min(12.0, cell_h);
    for (std::size_t r = 0; r < rows; ++r) {
        out += "<text x=\"" + coord(map.left - 6) + "\" y=\"" +
               coord(map.y(static_cast<double>(r) + 0.5) + label_size / 3) +
               "\" text-anchor=\"end\" font-size=\"" + coord(label_size) + "\">" + row_label(r) + "</text>\n";
    }
    out += "<text transform=\"translate(" + coord(map.left - 66) + "," + coord(map.top + map.height / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">gap (ms)</text>\n";
    out += "<text x=\"" + coord(map.left + map.width / 2) + "\" y=\"" + coord(map.top + map.height + 30) +
           "\" text-anchor=\"middle\">inputs, smallest mean gap on the left (" +
           std::to_string(inputs.size()) +
           (cols < inputs.size() ? ", " + std::to_string(cols) + " columns" : std::string()) + ")</text>\n";
    // Names only for the worst few, pointing at their columns.
    const std::size_t few = std::min(worst_named, fleet.worst.size());
    for (std::size_t k = 0; k < few; ++k) {
        const std::size_t i = fleet.worst[k];
        const double x = map.x(static_cast<double>(col_of[i]) + 0.5);
        const double y = map.top + map.height + 48 + 14 * static_cast<double>(k);
        out += "<line x1=\"" + coord(x) + "\" x2=\"" + coord(x) + "\" y1=\"" +
               coord(map.top + map.height + 12) + "\" y2=\"" + coord(y - 10) +
               "\" stroke=\"#555\" stroke-width=\"0.5\"/>\n";
        out += "<text x=\"" + coord(std::min(x, width - 320)) + "\" y=\"" + coord(y) + "\" fill=\"" +
               verdict_colour[static_cast<std::size_t>(severity(inputs[i].verdict))] + "\">" +
               xml_text(shown_name(inputs[i].name) + ": " + keyword(inputs[i].verdict)) + "</text>\n";
    }
    return out + "</svg>\n";
}

}  // namespace tickstat
