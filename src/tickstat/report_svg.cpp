/*
 * Draws the inputs as one SVG document: a legend, a line chart of the gaps in sequence, and a
 * histogram of them. Axis limits come from the data through ticks(), a panel turns values into
 * page coordinates, and axes() draws the frame around them. The legend is laid out first, since
 * its extra height sets the page height and how far both panels move down. An input's position in
 * the list picks its colour in all three places, so they must walk the list in the same order.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "format.h"
#include "report.h"
#include "text.h"

namespace tickstat {

namespace {

// Round numbers for an axis that covers lo to hi: steps of 1, 2 or 5 times
// a power of ten, about six of them, from a tick at or below lo to one at or
// above hi.
std::vector<double> ticks(double lo, double hi)
{
    // A single value still needs an axis around it; far from zero, adding 1
    // would change nothing in a double.
    if (!(hi > lo)) {
        // The relative part takes over for large values: at 1e18 it adds 1e9, where neighbouring
        // doubles are 128 apart.
        hi = lo + std::max(1.0, std::abs(lo) * 1e-9);
    }
    // For 0 to 47, raw is 7.83 and mag 1; steps 1, 2 and 5 are too small, so 10 is taken and the
    // ticks run from 0 to 50.
    const double raw = (hi - lo) / 6;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * mag;
        if (step >= raw) {
            break;
        }
    }
    const double first = std::floor(lo / step);
    const double last = std::ceil(hi / step);
    std::vector<double> out;
    // Counting in whole steps keeps rounding errors from adding up, and the cap ends the loop
    // whatever the limits are.
    for (double k = first; k <= last && out.size() < 50; k += 1) {
        // Negative zero compares equal to 0 and is replaced, as it would be labelled "-0".
        out.push_back(k * step == 0 ? 0.0 : k * step);
    }
    return out;
}

std::string tick_label(double v)
{
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "%.6g", v);
    return buf.data();
}

// Ten colours, used again from the start for the eleventh input.
const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// Maps data values to page coordinates. SVG's y grows downwards, so y() subtracts: with top 420,
// height 220 and a range of 0 to 50, the value 25 lands at 530. Both ranges must be wider than
// zero, or the division fails.
struct panel {
    double left, top, width, height;
    double x_lo, x_hi, y_lo, y_hi;
    double x(double v) const { return left + (v - x_lo) / (x_hi - x_lo) * width; }
    double y(double v) const { return top + height - (v - y_lo) / (y_hi - y_lo) * height; }
};

std::string f(double v)
{
    return fixed(v, 1);
}

// Colour swatches and names across the top, wrapped onto as many lines as
// they need; a name too long for a line of its own is squeezed to fit.
// Returns the height the legend takes beyond its first line.
double legend(std::string& out, const std::vector<input>& inputs, double width)
{
    constexpr double left = 80;
    const double right = width - 20;
    double lx = left;
    double ly = 28;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string name = shown_name(inputs[k].name);
        // Text cannot be measured here, so a column is reckoned as 7 units wide.
        const double text_w = 7.0 * static_cast<double>(display_width(name));
        // The first name on a line never wraps, however long, since a new line would give it no
        // more room.
        if (lx > left && lx + 20 + text_w > right) {
            lx = left;
            ly += 16;
        }
        out += "<rect x=\"" + f(lx) + "\" y=\"" + f(ly - 6) + "\" width=\"14\" height=\"4\" fill=\"" +
               palette[k % std::size(palette)] + "\"/>\n";
        // Only a name at the start of a line can exceed this. At width 960 it has 840 units, or
        // 120 columns; one of 130 columns, reckoned at 910, is squeezed into 840.
        const double room = right - lx - 20;
        out += "<text x=\"" + f(lx + 20) + "\" y=\"" + f(ly) + "\"" +
               (text_w > room ? " textLength=\"" + f(room) + "\" lengthAdjust=\"spacingAndGlyphs\"" : "") +
               ">" + xml_text(name) + "</text>\n";
        lx += 40 + text_w;
    }
    return ly - 28;
}

// Frame, grid, tick labels and axis titles of a panel.
std::string axes(const panel& p, const std::vector<double>& xt, const std::vector<double>& yt,
                 const std::string& x_title, const std::string& y_title, const std::string& title)
{
    std::string out;
    out += "<text x=\"" + f(p.left) + "\" y=\"" + f(p.top - 12) + "\" class=\"title\">" + xml_text(title) +
           "</text>\n";
    // These ticks are not filtered as the x ticks are: both callers take the panel's y range from
    // the first and last of them, so none falls outside.
    for (const double t : yt) {
        out += "<line x1=\"" + f(p.left) + "\" x2=\"" + f(p.left + p.width) + "\" y1=\"" + f(p.y(t)) +
               "\" y2=\"" + f(p.y(t)) + "\" class=\"grid\"/>\n";
        out += "<text x=\"" + f(p.left - 6) + "\" y=\"" + f(p.y(t) + 4) + "\" text-anchor=\"end\">" +
               tick_label(t) + "</text>\n";
    }
    for (const double t : xt) {
        // ticks() may start below the range: for gaps 1 to 100 it gives 0, 20 and so on to 100,
        // and the 0 would stand left of the frame.
        if (t < p.x_lo || t > p.x_hi) {
            continue;
        }
        out += "<text x=\"" + f(p.x(t)) + "\" y=\"" + f(p.top + p.height + 16) +
               "\" text-anchor=\"middle\">" + tick_label(t) + "</text>\n";
    }
    out += "<rect x=\"" + f(p.left) + "\" y=\"" + f(p.top) + "\" width=\"" + f(p.width) + "\" height=\"" +
           f(p.height) + "\" class=\"frame\"/>\n";
    out += "<text x=\"" + f(p.left + p.width / 2) + "\" y=\"" + f(p.top + p.height + 36) +
           "\" text-anchor=\"middle\">" + xml_text(x_title) + "</text>\n";
    out += "<text transform=\"translate(" + f(p.left - 48) + "," + f(p.top + p.height / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + xml_text(y_title) + "</text>\n";
    return out;
}

}  // namespace

std::string svg_report(const std::vector<input>& inputs)
{
    constexpr double width = 960;
    std::string names;
    // Must come before the header is put together, which needs the height; the legend's markup
    // waits in names and goes in outside the shifted group.
    const double extra = legend(names, inputs, width);
    const std::string height = f(720 + extra);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"" +
        height + "\" viewBox=\"0 0 960 " + height +
        "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        "<style>.title{font-size:15px;font-weight:bold} .grid{stroke:#ddd;stroke-width:1} "
        ".frame{fill:none;stroke:#333;stroke-width:1} .series{fill:none;stroke-width:1.5}</style>\n"
        "<rect width=\"960\" height=\"" +
        height + "\" fill=\"white\"/>\n" + names + "<g transform=\"translate(0," + f(extra) + ")\">\n";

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
        // With no negative gap the axis starts at zero, so heights can be compared; negative gaps
        // extend it downwards.
        g_lo = std::min(0.0, static_cast<double>(*std::min_element(all.begin(), all.end())));
        g_hi = static_cast<double>(*std::max_element(all.begin(), all.end()));
    }
    const std::vector<double> gy = ticks(g_lo, g_hi);
    // The upper x limit is at least 2, because a single gap would otherwise give a range of 1 to 1
    // and a division by zero.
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
            // Gaps are numbered from 1, to match the axis title and the panel's lower limit.
            out += f(top.x(static_cast<double>(i + 1)));
            out += ',';
            out += f(top.y(static_cast<double>(gaps[i])));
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
    // No x ticks are passed, as the loop below writes each row's range under its bars.
    out += axes(bottom, {}, cy, "gap (ms)", "number of gaps", "Histogram of the gaps");
    // The lower bounds of 1 here and for the bars avoid dividing by zero when there are no rows or
    // inputs.
    const double slot = bottom.width / std::max<double>(1, static_cast<double>(rows.size()));
    // Bars share the middle 80% of a slot, leaving a tenth free on each side: 4 rows and 2 inputs
    // give slots of 212.5 and bars of 85.
    const double bar = slot * 0.8 / std::max<double>(1, static_cast<double>(inputs.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double x0 = bottom.left + slot * static_cast<double>(r) + slot * 0.1;
        out += "<text x=\"" + f(bottom.left + slot * (static_cast<double>(r) + 0.5)) + "\" y=\"" +
               f(bottom.top + bottom.height + 16) + "\" text-anchor=\"middle\">" + range_label(rows[r]) +
               "</text>\n";
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const double h = static_cast<double>(counts[k][r]);
            // A rect is placed by its upper edge, so it starts at the count's height and reaches
            // down to the zero line.
            out += "<rect x=\"" + f(x0 + bar * static_cast<double>(k)) + "\" y=\"" + f(bottom.y(h)) +
                   "\" width=\"" + f(bar) + "\" height=\"" + f(bottom.y(0) - bottom.y(h)) + "\" fill=\"" +
                   palette[k % std::size(palette)] + "\"><title>" + xml_text(shown_name(inputs[k].name)) +
                   ": " + std::to_string(counts[k][r]) + " gaps of " + range_label(rows[r]) +
                   " ms</title></rect>\n";
        }
    }
    out += "</g>\n</svg>\n";
    return out;
}

}  // namespace tickstat
