#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "tickstat/report/format.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"
#include "tickstat/utf8.h"
#include "tickstat/verdict.h"

namespace tickstat {

namespace {

using namespace svg;

const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// Colour swatches and names, each with its verdict, across the top, wrapped onto as many lines as
// they need; a name too long for a line of its own is squeezed to fit.
// Returns the height the legend takes beyond its first line.
double legend(std::string& out, const std::vector<input>& inputs, double width)
{
    constexpr double left = 80;
    const double right = width - 20;
    double lx = left;
    double ly = 28;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Each series' verdict beside its name: a single run's picture
        // says what the run says of its host.
        const std::string name = shown_name(inputs[k].name) + ": " + keyword(inputs[k].verdict);
        const double text_w = 7.0 * static_cast<double>(display_width(name));
        if (lx > left && lx + 20 + text_w > right) {
            lx = left;
            ly += 16;
        }
        out += "<rect x=\"" + coord(lx) + "\" y=\"" + coord(ly - 6) + "\" width=\"14\" height=\"4\" fill=\"" +
               palette[k % std::size(palette)] + "\"/>\n";
        const double room = right - lx - 20;
        out +=
            "<text x=\"" + coord(lx + 20) + "\" y=\"" + coord(ly) + "\"" +
            (text_w > room ? " textLength=\"" + coord(room) + "\" lengthAdjust=\"spacingAndGlyphs\"" : "") +
            ">" + xml_text(name) + "</text>\n";
        lx += 40 + text_w;
    }
    return ly - 28;
}

}  // namespace

std::string svg_report(const std::vector<input>& inputs)
{
    constexpr double width = 960;
    std::string names;
    const double extra = legend(names, inputs, width);
    std::string out =
        open(width, 720 + extra) + names + "<g transform=\"translate(0," + coord(extra) + ")\">\n";

    // Panel 1: every gap against its index.
    std::vector<wide> all;
    std::size_t most_gaps = 1;
    for (const auto& in : inputs) {
        all.insert(all.end(), in.stats.gaps.begin(), in.stats.gaps.end());
        most_gaps = std::max(most_gaps, in.stats.gaps.size());
    }
    double g_lo = 0;
    double g_hi = 1;
    if (!all.empty()) {
        g_lo = std::min(0.0, static_cast<double>(*std::min_element(all.begin(), all.end())));
        g_hi = static_cast<double>(*std::max_element(all.begin(), all.end()));
    }
    const std::vector<double> gy = ticks(g_lo, g_hi);
    panel top{80,         70,       width - 110, 240, 1, std::max(2.0, static_cast<double>(most_gaps)),
              gy.front(), gy.back()};
    out += axes(top, ticks(top.x_lo, top.x_hi), gy, "gap number (gap k is line k+1 minus line k)", "gap (ms)",
                "Gap between successive lines");
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const char* color = palette[k % std::size(palette)];
        out += "<polyline class=\"series\" stroke=\"" + std::string(color) + "\" data-input=\"" +
               xml_text(shown_name(inputs[k].name)) + "\" points=\"";
        const auto& gaps = inputs[k].stats.gaps;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            out += coord(top.x(static_cast<double>(i + 1)));
            out += ',';
            out += coord(top.y(static_cast<double>(gaps[i])));
        }
        out += "\"/>\n";
    }

    // Panel 2: the histogram over the gaps of all inputs, bars side by side.
    const std::vector<histogram_row> rows = histogram_of(all);
    std::vector<std::vector<std::size_t>> counts(inputs.size(), std::vector<std::size_t>(rows.size(), 0));
    std::size_t most = 1;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        for (const wide g : inputs[k].stats.gaps) {
            most = std::max(most, ++counts[k][row_of(rows, g)]);
        }
    }
    const std::vector<double> cy = ticks(0, static_cast<double>(most));
    panel bottom{80, 420,      width - 110, 220, 0, std::max<double>(1, static_cast<double>(rows.size())),
                 0,  cy.back()};
    out += axes(bottom, {}, cy, "gap (ms)", "number of gaps", "Histogram of the gaps");
    const double slot = bottom.width / std::max<double>(1, static_cast<double>(rows.size()));
    const double bar = slot * 0.8 / std::max<double>(1, static_cast<double>(inputs.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double x0 = bottom.left + slot * static_cast<double>(r) + slot * 0.1;
        out += "<text x=\"" + coord(bottom.left + slot * (static_cast<double>(r) + 0.5)) + "\" y=\"" +
               coord(bottom.top + bottom.height + 16) + "\" text-anchor=\"middle\">" + range_label(rows[r]) +
               "</text>\n";
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const double h = static_cast<double>(counts[k][r]);
            out += "<rect x=\"" + coord(x0 + bar * static_cast<double>(k)) + "\" y=\"" + coord(bottom.y(h)) +
                   "\" width=\"" + coord(bar) + "\" height=\"" + coord(bottom.y(0) - bottom.y(h)) +
                   "\" fill=\"" + palette[k % std::size(palette)] + "\"><title>" +
                   xml_text(shown_name(inputs[k].name)) + ": " + std::to_string(counts[k][r]) + " gaps of " +
                   range_label(rows[r]) + " ms</title></rect>\n";
        }
    }
    out += "</g>\n</svg>\n";
    return out;
}

}  // namespace tickstat
