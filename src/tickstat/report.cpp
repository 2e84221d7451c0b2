/*
 * Renders the summaries of several inputs as a text table with bars, as JSON, or as an SVG
 * picture. Each report function builds one string and returns it, leaving the writing to its
 * caller. Names reach the text and SVG forms shortened through shown(), while JSON carries them
 * whole, and each format has its own escaping. The SVG pools the gaps of all inputs first, so that
 * both panels share their scales and bins, then maps values to pixels through `panel`. Inputs keep
 * their order throughout, which is what ties a colour to an input.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "read.h"

namespace tickstat {

namespace {

// Names in tables and plots are kept short enough to share a line.
std::string shown(const std::string& name)
{
    return display_name(name, 60);
}

// Shortest text that reads back as the same double.
std::string number(double v)
{
    std::array<char, 32> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return {buf.data(), res.ptr};
}

// The 64 characters leave ample room for a gap between two signed 64-bit values, which has at most
// 20 digits before the point.
std::string fixed(double v, int decimals)
{
    std::array<char, 64> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    return {buf.data(), res.ptr};
}

// Width is counted in bytes. Text that is already wide enough comes back whole, never cut.
std::string pad_left(const std::string& s, std::size_t width)
{
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string pad_right(const std::string& s, std::size_t width)
{
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A row for a single value shows as "5", a row for several as "8..15".
std::string range_label(const histogram_row& r)
{
    return r.from == r.to ? to_string(r.from) : to_string(r.from) + ".." + to_string(r.to);
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        // Unsigned, so that bytes of 0x80 and above are not negative and do not count as control
        // characters; UTF-8 text passes through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            std::array<char, 8> buf{};
            std::snprintf(buf.data(), buf.size(), "\\u%04x", u);
            out += buf.data();
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Covers quotes as well as angle brackets, since the result is used in attributes and in element
// text. Control bytes are not handled here: input names have had theirs escaped by shown() before
// they arrive.
std::string xml_text(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// The table is laid out in two passes over the same `rows`: one to measure each column, one to
// print it. Every value is therefore formatted twice, and a new line in the table needs one new
// entry in `rows` and nothing else.
std::string text_report(const std::vector<input>& inputs, std::size_t columns)
{
    struct row {
        const char* label;
        std::string (*value)(const summary&);
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in `row`.
    static const row rows[] = {
        {"samples", [](const summary& s) { return std::to_string(s.samples); }},
        {"span, last - first (ms)", [](const summary& s) { return to_string(s.span); }},
        {"gap min (ms)", [](const summary& s) { return to_string(s.min); }},
        {"gap median (ms)",
         [](const summary& s) { return fixed(s.median, s.median == std::floor(s.median) ? 0 : 1); }},
        {"gap mean (ms)", [](const summary& s) { return fixed(s.mean, 3); }},
        {"gap p90 (ms)", [](const summary& s) { return to_string(s.p90); }},
        {"gap p99 (ms)", [](const summary& s) { return to_string(s.p99); }},
        {"gap max (ms)", [](const summary& s) { return to_string(s.max); }},
        {"zero gaps (repeated values)", [](const summary& s) { return std::to_string(s.zero_gaps); }},
        {"negative gaps (clock set back)", [](const summary& s) { return std::to_string(s.negative_gaps); }},
        {"largest step back (ms)",
         [](const summary& s) {
             return s.negative_gaps == 0 ? std::string("-") : to_string(s.largest_backward_step);
         }},
        {"clock step, smallest gap > 0 (ms)",
         [](const summary& s) { return s.clock_step ? to_string(*s.clock_step) : std::string("-"); }},
    };
    std::size_t label_width = 0;
    for (const auto& r : rows) {
        label_width = std::max(label_width, std::string(r.label).size());
    }
    std::vector<std::size_t> widths;
    for (const auto& in : inputs) {
        // A column is as wide as the longer of its heading and its widest value.
        std::size_t w = shown(in.name).size();
        for (const auto& r : rows) {
            w = std::max(w, r.value(in.stats).size());
        }
        widths.push_back(w);
    }

    std::string out = pad_right("", label_width);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        out += "  " + pad_left(shown(inputs[k].name), widths[k]);
    }
    out += '\n';
    for (const auto& r : rows) {
        out += pad_right(r.label, label_width);
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            out += "  " + pad_left(r.value(inputs[k].stats), widths[k]);
        }
        out += '\n';
    }

    for (const auto& in : inputs) {
        const summary& s = in.stats;
        out += "\nGaps of " + shown(in.name) + " (ms" + (s.bucketed ? ", in buckets" : "") + ")\n";
        std::size_t label_w = 0;
        std::size_t count_w = 0;
        // Starts at 1, so that the division that scales the bars cannot be by zero.
        std::size_t most = 1;
        for (const auto& h : s.histogram) {
            label_w = std::max(label_w, range_label(h).size());
            count_w = std::max(count_w, std::to_string(h.count).size());
            most = std::max(most, h.count);
        }
        // "label | bar count": the bar takes what is left of the line.
        const std::size_t fixed_part = label_w + 3 + 1 + count_w;
        // Leaves one column of the line unused: with 80 columns, labels of 5 and counts of 4, the
        // fixed part is 13 and the bar 66, giving a line of 79. Where too little is left the bar
        // is 10 wide and the line may run past the width. The comparison comes before the
        // subtraction because these are unsigned.
        const std::size_t bar_w = columns > fixed_part + 10 ? columns - fixed_part - 1 : 10;
        for (const auto& h : s.histogram) {
            // Rounded up, so that a small count stays visible: 1 of 1000 on a bar of 50 gives (50
            // + 999) / 1000 = 1 mark. A count of 0 still gives none, and the largest gives exactly
            // `bar_w`, so the padding below cannot go negative.
            const std::size_t len = (h.count * bar_w + most - 1) / most;
            out += pad_left(range_label(h), label_w) + " | " + std::string(len, '#') +
                   std::string(bar_w - len, ' ') + ' ' + pad_left(std::to_string(h.count), count_w) + '\n';
        }
    }
    return out;
}

// Built by hand, with doubles written by number() so that they read back exactly, where the text
// table rounds them. A missing clock step is null, not the "-" of the table.
std::string json_report(const std::vector<input>& inputs)
{
    std::string out = "{\n  \"inputs\": [";
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const summary& s = inputs[k].stats;
        // The separator goes before each element except the first, so no comma is left after the
        // last.
        out += k == 0 ? "\n" : ",\n";
        out += "    {\n";
        out += "      \"name\": " + json_string(inputs[k].name) + ",\n";
        out += "      \"samples\": " + std::to_string(s.samples) + ",\n";
        out += "      \"span_ms\": " + to_string(s.span) + ",\n";
        out += "      \"gaps_ms\": {\"min\": " + to_string(s.min) + ", \"median\": " + number(s.median) +
               ", \"mean\": " + number(s.mean) + ", \"p90\": " + to_string(s.p90) +
               ", \"p99\": " + to_string(s.p99) + ", \"max\": " + to_string(s.max) + "},\n";
        out += "      \"zero_gaps\": " + std::to_string(s.zero_gaps) + ",\n";
        out += "      \"negative_gaps\": " + std::to_string(s.negative_gaps) + ",\n";
        out += "      \"largest_backward_step_ms\": " + to_string(s.largest_backward_step) + ",\n";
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
    // With no inputs the bracket closes on the line it opened, giving "inputs": [].
    out += inputs.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

namespace {

// Round numbers for an axis that covers lo to hi: steps of 1, 2 or 5 times
// a power of ten, about six of them, from a tick at or below lo to one at or
// above hi.
std::vector<double> ticks(double lo, double hi)
{
    // Equal ends, such as gaps that are all 0, would give a step of 0. Written as a negation so
    // that it also catches a NaN.
    if (!(hi > lo)) {
        hi = lo + 1;
    }
    // For 0 to 50, raw is 8.33 and mag is 1; 1, 2 and 5 are too small, so the step is 10 and the
    // ticks are 0, 10, 20, 30, 40 and 50. The factor 10 guarantees a step of at least raw, since
    // raw is below ten times mag.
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
    // Counts in whole steps and multiplies, so that rounding errors do not add up from tick to
    // tick. The limit of 50 bounds the list whatever the range.
    for (double k = first; k <= last && out.size() < 50; k += 1) {
        // Turns a negative zero into a plain one, which would otherwise be labelled "-0".
        out.push_back(k * step == 0 ? 0.0 : k * step);
    }
    return out;
}

// Six significant digits hide the noise of the multiplication: 3 * 0.1 is labelled "0.3". Large
// values switch to an exponent, so 1234567 becomes "1.23457e+06".
std::string tick_label(double v)
{
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "%.6g", v);
    return buf.data();
}

// Indexed modulo its size of ten, so an eleventh input has the colour of the first.
const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// Maps data values to SVG coordinates. The low and high ends of each axis must differ, as both
// mappings divide by the difference; the callers see to that when they choose the ranges. Values
// are not clipped to the frame.
struct panel {
    double left, top, width, height;
    double x_lo, x_hi, y_lo, y_hi;
    double x(double v) const { return left + (v - x_lo) / (x_hi - x_lo) * width; }
    // Turned over because SVG's y grows downwards: with top 70, height 240 and a range of 0 to 50,
    // the value 50 lands at 70, 25 at 190 and 0 at 310.
    double y(double v) const { return top + height - (v - y_lo) / (y_hi - y_lo) * height; }
};

std::string f(double v)
{
    return fixed(v, 1);
}

// Frame, grid, tick labels and axis titles of a panel.
std::string axes(const panel& p, const std::vector<double>& xt, const std::vector<double>& yt,
                 const std::string& x_title, const std::string& y_title, const std::string& title)
{
    std::string out;
    out += "<text x=\"" + f(p.left) + "\" y=\"" + f(p.top - 12) + "\" class=\"title\">" + xml_text(title) +
           "</text>\n";
    // Drawn without a range check, because both panels take their y range from the first and last
    // of these ticks.
    for (const double t : yt) {
        out += "<line x1=\"" + f(p.left) + "\" x2=\"" + f(p.left + p.width) + "\" y1=\"" + f(p.y(t)) +
               "\" y2=\"" + f(p.y(t)) + "\" class=\"grid\"/>\n";
        out += "<text x=\"" + f(p.left - 6) + "\" y=\"" + f(p.y(t) + 4) + "\" text-anchor=\"end\">" +
               tick_label(t) + "</text>\n";
    }
    for (const double t : xt) {
        // ticks() reaches past the range on both sides: for 1 to 101 it gives 0 to 120 in steps of
        // 20, and 0 and 120 would be labelled outside the frame.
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

// Elements are appended in painting order, since SVG draws later ones on top: background, then for
// each panel its grid and frame, then its data. The size of 960 by 720 in the header and the panel
// positions further down belong together; changing one means changing the other.
std::string svg_report(const std::vector<input>& inputs)
{
    constexpr double width = 960;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"720\" viewBox=\"0 0 960 720\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n"
        "<style>.title{font-size:15px;font-weight:bold} .grid{stroke:#ddd;stroke-width:1} "
        ".frame{fill:none;stroke:#333;stroke-width:1} .series{fill:none;stroke-width:1.5}</style>\n"
        "<rect width=\"960\" height=\"720\" fill=\"white\"/>\n";

    // Panel 1: every gap against its index.
    std::vector<wide> all;
    // At least 1, so that inputs without gaps still give a valid axis.
    std::size_t most_gaps = 1;
    for (const auto& in : inputs) {
        all.insert(all.end(), in.stats.gaps.begin(), in.stats.gaps.end());
        most_gaps = std::max(most_gaps, in.stats.gaps.size());
    }
    double g_lo = 0;
    double g_hi = 1;
    if (!all.empty()) {
        // The axis is pulled down to 0 when all gaps are above it, so that heights compare from
        // zero; negative gaps extend it further down.
        g_lo = std::min(0.0, static_cast<double>(*std::min_element(all.begin(), all.end())));
        g_hi = static_cast<double>(*std::max_element(all.begin(), all.end()));
    }
    const std::vector<double> gy = ticks(g_lo, g_hi);
    // The x axis begins at 1, the number of the first gap. Its end is kept at 2 or more, because
    // with a single gap both ends would be 1 and the mapping would divide by zero. The y range is
    // that of the ticks, not of the data, so the frame closes on a grid line.
    panel top{80,         70,       width - 110, 240, 1, std::max(2.0, static_cast<double>(most_gaps)),
              gy.front(), gy.back()};
    out += axes(top, ticks(top.x_lo, top.x_hi), gy, "gap number (gap k is line k+1 minus line k)", "gap (ms)",
                "Gap between successive lines");
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const char* color = palette[k % std::size(palette)];
        out += "<polyline class=\"series\" stroke=\"" + std::string(color) + "\" data-input=\"" +
               xml_text(shown(inputs[k].name)) + "\" points=\"";
        const auto& gaps = inputs[k].stats.gaps;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            // Gap numbers begin at 1 as the axis title counts them, so index 0 is drawn at x = 1.
            out += f(top.x(static_cast<double>(i + 1)));
            out += ',';
            out += f(top.y(static_cast<double>(gaps[i])));
        }
        out += "\"/>\n";
    }
    // Legend, across the top.
    double lx = 80;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string name = shown(inputs[k].name);
        out += "<rect x=\"" + f(lx) + "\" y=\"22\" width=\"14\" height=\"4\" fill=\"" +
               palette[k % std::size(palette)] + "\"/>\n";
        out += "<text x=\"" + f(lx + 20) + "\" y=\"28\">" + xml_text(name) + "</text>\n";
        // Text cannot be measured here, so its width is estimated at 7 per byte, plus 40 for the
        // swatch and the space around it: after a name of 5 bytes at 80 the next entry begins at
        // 155.
        lx += 40 + 7.0 * static_cast<double>(name.size());
    }

    // Panel 2: the histogram over the gaps of all inputs, bars side by side.
    const std::vector<histogram_row> rows = histogram_of(all);
    std::vector<std::vector<std::size_t>> counts(inputs.size(), std::vector<std::size_t>(rows.size(), 0));
    std::size_t most = 1;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        for (const wide g : inputs[k].stats.gaps) {
            // Counts and tracks the tallest bar in one step. It is the highest count of a single
            // input in a row, not the sum over inputs, as the bars are not stacked.
            most = std::max(most, ++counts[k][row_of(rows, g)]);
        }
    }
    const std::vector<double> cy = ticks(0, static_cast<double>(most));
    // One unit of x is one row. The guard against 0 rows keeps the mapping and the slot width
    // finite when there are no gaps at all.
    panel bottom{80, 420,      width - 110, 220, 0, std::max<double>(1, static_cast<double>(rows.size())),
                 0,  cy.back()};
    // No x ticks are passed: rows are ranges, not points on a scale, so each gets its own label in
    // the loop below.
    out += axes(bottom, {}, cy, "gap (ms)", "number of gaps", "Histogram of the gaps");
    const double slot = bottom.width / std::max<double>(1, static_cast<double>(rows.size()));
    // Bars share 80 % of the slot, and the rest is left as a margin of 10 % on each side. With 10
    // rows and 2 inputs the slot is 85 and a bar 34, so the first row's bars start at 88.5 and
    // 122.5 and end at 156.5, inside the slot from 80 to 165.
    const double bar = slot * 0.8 / std::max<double>(1, static_cast<double>(inputs.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double x0 = bottom.left + slot * static_cast<double>(r) + slot * 0.1;
        out += "<text x=\"" + f(bottom.left + slot * (static_cast<double>(r) + 0.5)) + "\" y=\"" +
               f(bottom.top + bottom.height + 16) + "\" text-anchor=\"middle\">" + range_label(rows[r]) +
               "</text>\n";
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const double h = static_cast<double>(counts[k][r]);
            // An SVG rectangle is placed by its top edge, so it starts at the y of the count and
            // its height is the distance down to the y of 0. A count of 0 gives a height of 0. The
            // nested title is what a browser shows when the pointer rests on the bar.
            out += "<rect x=\"" + f(x0 + bar * static_cast<double>(k)) + "\" y=\"" + f(bottom.y(h)) +
                   "\" width=\"" + f(bar) + "\" height=\"" + f(bottom.y(0) - bottom.y(h)) + "\" fill=\"" +
                   palette[k % std::size(palette)] + "\"><title>" + xml_text(shown(inputs[k].name)) + ": " +
                   std::to_string(counts[k][r]) + " gaps of " + range_label(rows[r]) + " ms</title></rect>\n";
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace tickstat
