// The fleet's picture, for more inputs than can be told apart as series.
// The eye should land on the serious hosts however many fine ones there
// are, so each verdict gets a row of its own in the spread of mean gaps,
// scaled to its own largest bar, and the heat map puts the most serious
// inputs on the left, a column showing the largest share any of its inputs
// has. Its size is bounded whatever the number of inputs: inputs share
// columns and bins, gap values share rows.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"
#include "tickstat/report/heat_scale.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat {

namespace {

using namespace svg;

constexpr double width = 960;
constexpr std::size_t max_columns = 400;
constexpr std::size_t bins = 120;

// A line across the panel, or down it, behind the marks.
std::string grid_line(double x1, double x2, double y1, double y2)
{
    return element(
        "line",
        {{"x1", coord(x1)}, {"x2", coord(x2)}, {"y1", coord(y1)}, {"y2", coord(y2)}, {"class", "grid"}});
}

std::string frame(double x, double y, double w, double h)
{
    return element(
        "rect",
        {{"x", coord(x)}, {"y", coord(y)}, {"width", coord(w)}, {"height", coord(h)}, {"class", "frame"}});
}

// Panel 1's axis: the middle 98% of the inputs' mean gaps, 0 and 2 ms, on
// a symlog scale with a little room either side.
struct mean_axis {
    static constexpr double left = 170;
    static constexpr double plot_w = width - left - 30;
    static constexpr double plot_h = 220;
    double span_lo = 0;
    double span_hi = 0;
    double t_lo = 0;
    double t_hi = 0;
    double x(double t) const { return left + (t - t_lo) / (t_hi - t_lo) * plot_w; }
};
mean_axis mean_axis_of(const std::vector<input>& inputs, const fleet_summary& fleet)
{
    const std::size_t n = fleet.by_mean.size();
    const std::size_t trim = n / 100;
    const double q_lo = mean_gap(inputs[fleet.by_mean[trim]].stats);
    const double q_hi = mean_gap(inputs[fleet.by_mean[n - 1 - trim]].stats);
    mean_axis a;
    a.span_lo = symlog(std::min(q_lo, 0.0));
    a.span_hi = symlog(std::max(q_hi, 2.0));
    const double pad = (a.span_hi - a.span_lo) * 0.03;
    a.t_lo = a.span_lo - pad;
    a.t_hi = a.span_hi + pad;
    return a;
}

// The inputs' mean gaps in bins, a row per verdict; those beyond the axis
// in its edge bins, counted, and their rows marked on that side.
struct mean_bins {
    std::vector<std::array<std::size_t, bins>> counts;
    std::array<std::size_t, 2> beyond{};  // below, above
    std::vector<std::array<bool, 2>> clamped;
};
mean_bins bin_means(const std::vector<input>& inputs, const mean_axis& a)
{
    mean_bins m{std::vector<std::array<std::size_t, bins>>(verdict_count, std::array<std::size_t, bins>{}),
                {},
                std::vector<std::array<bool, 2>>(verdict_count, std::array<bool, 2>{})};
    for (const auto& in : inputs) {
        const double t = symlog(mean_gap(in.stats));
        const auto v = index_of(in.verdict);
        const bool below = t < a.t_lo;
        const bool above = t > a.t_hi;
        if (below || above) {
            ++m.beyond[above ? 1 : 0];
            m.clamped[v][above ? 1 : 0] = true;
        }
        const double at = std::clamp((t - a.t_lo) / (a.t_hi - a.t_lo), 0.0, 1.0);
        ++m.counts[v][std::min(bins - 1, static_cast<std::size_t>(at * bins))];
    }
    return m;
}

// One verdict's row: its bars, each to the row's own height, and a
// triangle outside the frame where the scale cut some of its inputs off.
std::string verdict_row(std::size_t v, double row_top, double row_h, const mean_bins& m)
{
    constexpr double left = mean_axis::left;
    constexpr double plot_w = mean_axis::plot_w;
    const double bin_w = plot_w / bins;
    const double bar_room = row_h - 6;
    const std::size_t tallest = *std::max_element(m.counts[v].begin(), m.counts[v].end());
    std::string out;
    for (std::size_t b = 0; b < bins; ++b) {
        if (m.counts[v][b] == 0) {
            continue;
        }
        // Never thinner than 2 px: one host among thousands is a mark.
        const double h =
            std::max(2.0, bar_room * static_cast<double>(m.counts[v][b]) / static_cast<double>(tallest));
        out += rect(left + bin_w * static_cast<double>(b), row_top + row_h - 1 - h, std::max(1.0, bin_w - 1),
                    h, verdict_styles[v].colour);
    }
    for (const int side : {0, 1}) {
        if (!m.clamped[v][static_cast<std::size_t>(side)]) {
            continue;
        }
        const double x = side == 0 ? left - 2 : left + plot_w + 2;
        const double tip = side == 0 ? x - 7 : x + 7;
        const double mid = row_top + row_h / 2;
        out += element("path", {{"d", std::string("M") + coord(x) + " " + coord(mid - 5) + " L" + coord(tip) +
                                          " " + coord(mid) + " L" + coord(x) + " " + coord(mid + 5) + " Z"},
                                {"fill", verdict_styles[v].colour}});
    }
    return out;
}

// Panel 1: a row per verdict that some input has, each input's mean gap
// binned along a scale that spans the middle 98% of the inputs, 0 and 2 ms;
// an input beyond it is drawn in the edge bin, which is marked.
std::string mean_gap_rows(const std::vector<input>& inputs, const fleet_summary& fleet, double top)
{
    constexpr double left = mean_axis::left;
    constexpr double plot_w = mean_axis::plot_w;
    constexpr double plot_h = mean_axis::plot_h;
    const mean_axis a = mean_axis_of(inputs, fleet);
    const mean_bins m = bin_means(inputs, a);
    std::vector<std::size_t> shown;
    for (std::size_t v = 0; v < verdict_count; ++v) {
        if (fleet.per_verdict[v] > 0) {
            shown.push_back(v);
        }
    }
    const double row_h = plot_h / static_cast<double>(shown.size());

    std::string out = element("text", {{"x", coord(left)}, {"y", coord(top - 12)}, {"class", "title"}},
                              "Mean gap per input, a row per verdict");
    for (const double tick : symlog_ticks(a.t_lo, a.t_hi, (a.t_hi - a.t_lo) * 48 / plot_w)) {
        const double x = a.x(symlog(tick));
        out += grid_line(x, x, top, top + plot_h);
        out += text(x, top + plot_h + 16, tick_label(tick), "middle");
    }
    for (std::size_t r = 0; r < shown.size(); ++r) {
        const std::size_t v = shown[r];
        const double row_top = top + row_h * static_cast<double>(r);
        out += verdict_row(v, row_top, row_h, m);
        if (r > 0) {
            out += grid_line(left, left + plot_w, row_top, row_top);
        }
        out += text(left - 12, row_top + row_h / 2 + 4,
                    std::string(keyword(verdict_at(v))) + " (" + std::to_string(fleet.per_verdict[v]) + ")",
                    "end");
    }
    out += frame(left, top, plot_w, plot_h);
    out += text(left + plot_w / 2, top + plot_h + 34,
                "mean gap of an input (ms), on a log scale either side of 0; each row to its own height",
                "middle");
    const std::size_t out_of_range = m.beyond[0] + m.beyond[1];
    if (out_of_range > 0) {
        out += text(left + plot_w / 2, top + plot_h + 52,
                    std::to_string(out_of_range) + (out_of_range == 1 ? " input" : " inputs") +
                        " beyond the axis, drawn at its edge (" + tick_label(symexp(a.span_lo)) + " to " +
                        tick_label(symexp(a.span_hi)) + " ms holds the middle 98%)",
                    "middle");
    }
    return out;
}

// The heat map's frame; its columns and rows are the fleet's.
const panel heat_map_panel{80, 408, width - 110, 240, 0, 1, 0, 1};

// Panel 2: gap values (rows) across the inputs, the most serious on the
// left (columns). Rows double in width (0, 1, 2, 3-4, 5-8, ...), so that
// 1 ms, a 16 ms tick and a 300 ms pause each get a row of their own;
// set-back gaps share the bottom one.
std::string heat_map(const std::vector<input>& inputs, const fleet_summary& fleet)
{
    std::string out;
    wide g_hi = 0;
    for (const auto& in : inputs) {
        g_hi = std::max(g_hi, in.stats.max);
    }
    const std::size_t rows = scale_row(g_hi) + 1;
    const std::size_t cols = std::min(max_columns, inputs.size());
    std::vector<std::map<std::size_t, double>> cells(cols);
    std::vector<int> col_worst(cols, severity(verdict::fine));
    for (std::size_t rank = 0; rank < fleet.worst.size(); ++rank) {
        const std::size_t c = rank * cols / fleet.worst.size();
        const input& in = inputs[fleet.worst[rank]];
        const summary& s = in.stats;
        col_worst[c] = std::min(col_worst[c], severity(in.verdict));
        for (std::size_t r = 0; r < s.scale_rows.size(); ++r) {
            if (s.scale_rows[r] > 0) {
                const double share = static_cast<double>(s.scale_rows[r]) / static_cast<double>(s.gap_count);
                cells[c][r] = std::max(cells[c][r], share);
            }
        }
    }
    panel map = heat_map_panel;
    map.x_hi = static_cast<double>(cols);
    map.y_hi = static_cast<double>(rows);
    out += element("text", {{"x", coord(map.left)}, {"y", coord(map.top - 12)}, {"class", "title"}},
                   "Gaps of each input, the most serious on the left");
    const double cell_w = map.width / static_cast<double>(cols);
    const double cell_h = map.height / static_cast<double>(rows);
    for (std::size_t c = 0; c < cols; ++c) {
        for (const auto& [r, share] : cells[c]) {
            out += rect(map.x(static_cast<double>(c)), map.y(static_cast<double>(r + 1)), cell_w + 0.05,
                        cell_h, heat_colour[heat_step(share)]);
        }
        // A strip under the map: the most serious verdict in the column.
        out += rect(map.x(static_cast<double>(c)), map.top + map.height + 4, cell_w + 0.05, 8,
                    verdict_styles[static_cast<std::size_t>(col_worst[c])].colour);
    }
    out += frame(map.left, map.top, map.width, map.height);
    const double label_size = std::min(12.0, cell_h);
    for (std::size_t r = 0; r < rows; ++r) {
        out += element("text",
                       {{"x", coord(map.left - 6)},
                        {"y", coord(map.y(static_cast<double>(r) + 0.5) + label_size / 3)},
                        {"text-anchor", "end"},
                        {"font-size", coord(label_size)}},
                       scale_row_label(r));
    }
    out += element("text",
                   {{"transform", std::string("translate(") + coord(map.left - 66) + "," +
                                      coord(map.top + map.height / 2) + ") rotate(-90)"},
                    {"text-anchor", "middle"}},
                   "gap (ms)");
    out += text(map.left + map.width / 2, map.top + map.height + 30,
                "inputs, the most serious on the left (" + std::to_string(inputs.size()) +
                    (cols < inputs.size()
                         ? " in " + std::to_string(cols) + " columns, each the largest share among its inputs"
                         : std::string()) +
                    ")",
                "middle");
    return out;
}

// Under the map: the colour scale, then the most serious by name: a list,
// not labels led to their columns, so that no name ever crosses another or
// a line.
std::string heat_legend_and_worst(const std::vector<input>& inputs, const fleet_summary& fleet)
{
    const panel& map = heat_map_panel;
    std::string out;
    double x = map.left;
    const double legend_y = map.top + map.height + 52;
    out += text(x, legend_y, "share of an input's gaps:");
    x += 196;
    for (std::size_t k = 0; k < heat_colour.size(); ++k) {
        out += rect(x, legend_y - 10, 12, 12, heat_colour[k]);
        out += text(x + 16, legend_y, heat_label[k]);
        x += 16 + text_width(heat_label[k]) + 20;
    }
    const std::size_t few = std::min(worst_named, fleet.worst.size());
    double y = legend_y + 26;
    out += text(map.left, y, "The most serious, from the left:");
    for (std::size_t k = 0; k < few; ++k) {
        const input& in = inputs[fleet.worst[k]];
        y += 15;
        out += element("text",
                       {{"x", coord(map.left + 12)}, {"y", coord(y)}, {"fill", style_of(in.verdict).colour}},
                       display_name(in.name, name_columns) + ": " + keyword(in.verdict));
    }
    return out;
}

}  // namespace

std::string fleet_svg_report(const std::vector<input>& inputs, const fleet_summary& fleet)
{
    constexpr double height = 820;
    std::string out = open(width, height);
    std::string title = std::string("Fleet of ") + std::to_string(inputs.size()) + " inputs";
    if (!inputs.empty()) {
        title += std::string(", runs began ") + iso_time(fleet.first_began, false) + " to " +
                 iso_time(fleet.dating.newest, false);
    }
    if (!fleet.stale.empty()) {
        title += std::string(" (") + std::to_string(fleet.stale.size()) + " stale)";
    }
    out += element("text", {{"x", "80"}, {"y", "24"}, {"class", "title"}}, title);
    out += verdict_legend(80, 36, fleet.per_verdict);
    if (inputs.empty()) {
        return out + "</svg>\n";
    }
    return out + mean_gap_rows(inputs, fleet, 90) + heat_map(inputs, fleet) +
           heat_legend_and_worst(inputs, fleet) + "</svg>\n";
}

}  // namespace tickstat
