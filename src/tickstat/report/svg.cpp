#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat {

namespace {

using namespace svg;

// As many colours as runs are drawn side by side, no two alike.
constexpr const char* palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b",
                                   "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#000000", "#393b79"};
static_assert(std::size(palette) == max_series, "a colour for every run drawn side by side");

// Gaps within this of 0 are drawn to a linear scale; beyond, one set-back
// or pause would flatten every other gap, and the scale is symlog's.
constexpr double linear_reach = 100;

// Colour swatches and names, each with its verdict, across the top, wrapped onto as many lines as
// they need; a name too long for a line of its own is squeezed to fit.
// Returns the height the legend takes beyond its first line.
double legend(std::string& out, const std::vector<input>& inputs, double width)
{
    constexpr double left = 80;
    if (inputs.size() == 1) {
        // One run: its name and verdict are the picture's title.
        out += element("text", {{"x", coord(left)}, {"y", "28"}, {"class", "title"}},
                       display_name(inputs[0].name, name_columns) + ": " + keyword(inputs[0].verdict) +
                           ", began " + iso_time(inputs[0].stats.first, false));
        return 0;
    }
    const double right = width - 20;
    double lx = left;
    double ly = 28;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Each series' verdict beside its name: a single run's picture
        // says what the run says of its host.
        const std::string name = display_name(inputs[k].name, name_columns) + ": " +
                                 keyword(inputs[k].verdict) + ", began " +
                                 iso_time(inputs[k].stats.first, false);
        const double text_w = text_width(name);
        if (lx > left && lx + 20 + text_w > right) {
            lx = left;
            ly += 16;
        }
        out += element("rect", {{"x", coord(lx)},
                                {"y", coord(ly - 6)},
                                {"width", "14"},
                                {"height", "4"},
                                {"fill", palette[k % std::size(palette)]}});
        // Squeezed where it is too long for the line.
        const double room = right - lx - 20;
        const bool squeezed = text_w > room;
        out += element("text",
                       {{"x", coord(lx + 20)},
                        {"y", coord(ly)},
                        {"textLength", squeezed ? coord(room) : ""},
                        {"lengthAdjust", squeezed ? "spacingAndGlyphs" : ""}},
                       name);
        lx += 40 + text_w;
    }
    return ly - 28;
}

// Panel 1's y axis: linear, or symlog where a gap lies beyond
// linear_reach either way, with room above the tallest gap so that a peak
// never merges into the frame.
struct gap_axis {
    double lo = 0;
    double hi = 0;
    bool symlog = false;
    double below_zero = 1;
    std::vector<double> ticks;
};
gap_axis gap_axis_of(const std::vector<wide>& all)
{
    double g_lo = 0;
    double g_hi = 1;
    if (!all.empty()) {
        g_lo = std::min(0.0, static_cast<double>(*std::min_element(all.begin(), all.end())));
        g_hi = static_cast<double>(*std::max_element(all.begin(), all.end()));
    }
    gap_axis a;
    a.symlog = g_lo < -linear_reach || g_hi > linear_reach;
    if (a.symlog) {
        // At least three fifths of the height for the gaps above 0, where
        // the sleeps are, however far a set-back reaches below.
        const double t_hi = symlog(std::max(g_hi, 2.0)) * 1.05;
        const double t_lo = symlog(g_lo) * 1.05;
        if (t_lo < 0) {
            a.below_zero = std::min(1.0, t_hi / 1.5 / -t_lo);
        }
        a.lo = symexp(t_lo);
        a.hi = symexp(t_hi);
        const double gap = (t_hi - t_lo * a.below_zero) * 22 / 240;
        a.ticks = symlog_ticks(0, t_hi, gap);
        for (const double t : symlog_ticks(t_lo, -gap / a.below_zero, gap / a.below_zero)) {
            a.ticks.push_back(t);
        }
        std::sort(a.ticks.begin(), a.ticks.end());
    } else {
        a.ticks = ticks(g_lo, g_hi + std::max(1.0, (g_hi - g_lo) * 0.05));
        a.lo = a.ticks.front();
        a.hi = a.ticks.back();
    }
    return a;
}

// Panel 1: every gap against its index, a line per input.
std::string gaps_panel(const std::vector<input>& inputs, const std::vector<wide>& all, double width,
                       double top_y)
{
    std::size_t most_gaps = 1;
    for (const auto& in : inputs) {
        most_gaps = std::max(most_gaps, in.stats.gaps.size());
    }
    const gap_axis a = gap_axis_of(all);
    const panel top{
        80,   top_y, width - 110, 240,      1,           std::max(2.0, static_cast<double>(most_gaps)),
        a.lo, a.hi,  false,       a.symlog, a.below_zero};
    std::string out =
        axes(top, ticks(top.x_lo, top.x_hi), a.ticks, "gap number (gap k is line k+1 minus line k)",
             a.symlog ? "gap (ms, log scale either side of 0)" : "gap (ms)", "Gap between successive lines");
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        std::string points;
        const auto& gaps = inputs[k].stats.gaps;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            points += i > 0 ? " " : "";
            points += coord(top.x(static_cast<double>(i + 1)));
            points += ',';
            points += coord(top.y(static_cast<double>(gaps[i])));
        }
        out += element("polyline", {{"class", "series"},
                                    {"stroke", palette[k % std::size(palette)]},
                                    {"data-input", display_name(inputs[k].name, name_columns)},
                                    {"points", points}});
    }
    return out;
}

// Panel 2: the histogram over the gaps of all inputs, bars side by side.
std::string histogram_panel(const std::vector<input>& inputs, const std::vector<wide>& all, double width,
                            double top_y)
{
    const std::vector<histogram_row> rows = histogram_of(all);
    std::vector<std::vector<std::size_t>> counts(inputs.size(), std::vector<std::size_t>(rows.size(), 0));
    std::size_t most = 1;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        for (const wide g : inputs[k].stats.gaps) {
            most = std::max(most, ++counts[k][row_of(rows, g)]);
        }
    }
    const std::vector<double> cy = ticks(0, static_cast<double>(most));
    const panel bottom{
        80, top_y, width - 110, 220, 0, std::max<double>(1, static_cast<double>(rows.size())), 0, cy.back()};
    std::string out = axes(bottom, {}, cy, "gap (ms): one slot per value or range present, not to scale",
                           "number of gaps", "Histogram of the gaps");
    const double slot = bottom.width / std::max<double>(1, static_cast<double>(rows.size()));
    const double bar = slot * 0.8 / std::max<double>(1, static_cast<double>(inputs.size()));
    double label_end = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double x0 = bottom.left + slot * static_cast<double>(r) + slot * 0.1;
        // Labels that would run into the one before are left to the bars' tooltips.
        const std::string label = range_label(rows[r]);
        const double centre = bottom.left + slot * (static_cast<double>(r) + 0.5);
        const double half = text_width(label) / 2;
        if (centre - half > label_end + 6) {
            out += element("text",
                           {{"x", coord(centre)},
                            {"y", coord(bottom.top + bottom.height + 16)},
                            {"text-anchor", "middle"}},
                           label);
            label_end = centre + half;
        }
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            if (counts[k][r] == 0) {
                continue;
            }
            // Never thinner than 2 px: a single gap of its kind is a bar to see.
            const double h = std::max(2.0, bottom.y(0) - bottom.y(static_cast<double>(counts[k][r])));
            out += titled("rect",
                          {{"x", coord(x0 + bar * static_cast<double>(k))},
                           {"y", coord(bottom.y(0) - h)},
                           {"width", coord(bar)},
                           {"height", coord(h)},
                           {"fill", palette[k % std::size(palette)]}},
                          display_name(inputs[k].name, name_columns) + ": " + std::to_string(counts[k][r]) +
                              " gaps of " + range_label(rows[r]) + " ms");
        }
    }
    return out;
}

}  // namespace

std::string svg_report(const std::vector<input>& inputs)
{
    constexpr double width = 960;
    std::string names;
    const double extra = legend(names, inputs, width);
    std::vector<wide> all;
    for (const auto& in : inputs) {
        all.insert(all.end(), in.stats.gaps.begin(), in.stats.gaps.end());
    }
    return open(width, 740 + extra) + names + gaps_panel(inputs, all, width, 70 + extra) +
           histogram_panel(inputs, all, width, 440 + extra) + "</svg>\n";
}

}  // namespace tickstat
