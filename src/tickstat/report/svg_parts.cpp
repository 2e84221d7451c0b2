// Pieces every SVG picture of tickstat's is made of.

#include "tickstat/report/svg_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "tickstat/core/utf8.h"
#include "tickstat/report/format.h"

namespace tickstat::svg {

// Each tick is a whole multiple of one step, the smallest of 1, 2, 5 or 10 times a power of ten
// that is at least a sixth of the range. For 0 to 10, a sixth is 1.67, so the step is 2 and the
// ticks are 0, 2, 4, 6, 8, 10.
std::vector<double> ticks(double lo, double hi)
{
    // A single value still needs an axis around it; far from zero, adding 1
    // would change nothing in a double.
    if (!(hi > lo)) {
        hi = lo + std::max(1.0, std::abs(lo) * 1e-9);
    }
    const double raw = (hi - lo) / 6;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    // mag is the power of ten at or below raw, so the loop rounds up, and 10 * mag catches a raw
    // above 5 * mag.
    double step = mag;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * mag;
        if (step >= raw) {
            break;
        }
    }
    // Rounding outwards puts the end ticks at or beyond lo and hi, so a caller may get ticks
    // outside the range it asked for.
    const double first = std::floor(lo / step);
    const double last = std::ceil(hi / step);
    std::vector<double> out;
    // Counting in whole steps and multiplying keeps rounding errors from adding up along the axis;
    // the cap of 50 bounds the loop whatever the inputs.
    for (double k = first; k <= last && out.size() < 50; k += 1) {
        // A negative zero compares equal to 0 and is replaced here, since tick_label would print
        // it as "-0".
        out.push_back(k * step == 0 ? 0.0 : k * step);
    }
    return out;
}

// Greedy: candidates are tried in order of importance and kept only if far enough from those
// already kept. From 0 to 1.1 with a gap of 0.25, 0, 1 and 10 go in first (at 0, 0.30 and 1.04), 2
// at 0.48 is too near 1, and 5 at 0.78 fits, giving 0, 1, 5, 10. A range that holds no candidate
// gives no ticks.
std::vector<double> symlog_ticks(double t_lo, double t_hi, double gap)
{
    std::vector<double> candidates{0};
    // The multiplier is the outer loop so that every power of ten comes before any 2 or 5;
    // swapping the loops would let a 2 crowd out a 10.
    for (const double m : {1.0, 2.0, 5.0}) {
        for (int power = 0; power <= 15; ++power) {
            const double d = m * std::pow(10.0, power);
            candidates.push_back(d);
            candidates.push_back(-d);
        }
    }
    std::vector<double> out;
    for (const double c : candidates) {
        const double t = symlog(c);
        // Distances are compared in symlog units, as drawn, not in the values themselves.
        if (t >= t_lo && t <= t_hi &&
            std::all_of(out.begin(), out.end(), [&](double o) { return std::abs(symlog(o) - t) >= gap; })) {
            out.push_back(c);
        }
    }
    // Ticks were kept in order of importance, so they are put in ascending order only now.
    std::sort(out.begin(), out.end());
    return out;
}

std::string tick_label(double v)
{
    std::array<char, 32> buf{};
    // 1e4 and up as powers of ten where they are one, to stay narrow
    // beside an axis title: -1e6, not -1e+06.
    const double decade = std::abs(v) >= 1e4 ? std::round(std::log10(std::abs(v))) : 0;
    // Only an exact power takes the short form: 1000000 gives "1e6", while 20000 rounds to decade
    // 4, differs from 10000 and falls through to "20000".
    if (decade > 0 && std::abs(v) == std::pow(10.0, decade)) {
        std::snprintf(buf.data(), buf.size(), "%se%d", v < 0 ? "-1" : "1", static_cast<int>(decade));
        return buf.data();
    }
    std::snprintf(buf.data(), buf.size(), "%.6g", v);
    return buf.data();
}

namespace {

// Text between tags, escaped as it must be there: quotes need not be, and
// are left readable.
std::string content(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Each input character is looked at once, so the ampersand of an entity just written is
        // not escaped again.
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return out;
}

// Stops before the closing bracket, so that the caller can end the tag as an empty element or go
// on to content. Tag and attribute names are written as given; only values are escaped.
std::string start_tag(const char* tag, std::initializer_list<attribute> attributes)
{
    std::string out = "<";
    out += tag;
    for (const attribute& a : attributes) {
        if (a.value.empty()) {
            continue;
        }
        out += ' ';
        out += a.name;
        out += "=\"";
        out += xml_text(a.value);
        out += '"';
    }
    return out;
}

// The element around `inner`, markup already made.
std::string around(const char* tag, std::initializer_list<attribute> attributes, const std::string& inner)
{
    return start_tag(tag, attributes) + ">" + inner + "</" + tag + ">\n";
}

}  // namespace

std::string element(const char* tag, std::initializer_list<attribute> attributes)
{
    return start_tag(tag, attributes) + "/>\n";
}

std::string element(const char* tag, std::initializer_list<attribute> attributes, const std::string& text)
{
    return around(tag, attributes, content(text));
}

std::string titled(const char* tag, std::initializer_list<attribute> attributes, const std::string& title)
{
    return around(tag, attributes, std::string("<title>") + content(title) + "</title>");
}

// Ten columns make 70 px.
double text_width(std::string_view text)
{
    return px_per_column * static_cast<double>(display_width(text));
}

std::string coord(double v)
{
    return fixed(v, 1);
}

std::string axes(const panel& p, const std::vector<double>& xt, const std::vector<double>& yt,
                 const std::string& x_title, const std::string& y_title, const std::string& title)
{
    std::string out =
        element("text", {{"x", coord(p.left)}, {"y", coord(p.top - 12)}, {"class", "title"}}, title);
    // Every y tick is drawn, with no range check as for x below, so the panel's y bounds must
    // already take in all of yt.
    for (const double t : yt) {
        out += element("line", {{"x1", coord(p.left)},
                                {"x2", coord(p.left + p.width)},
                                {"y1", coord(p.y(t))},
                                {"y2", coord(p.y(t))},
                                {"class", "grid"}});
        out += element("text", {{"x", coord(p.left - 6)}, {"y", coord(p.y(t) + 4)}, {"text-anchor", "end"}},
                       tick_label(t));
    }
    for (const double t : xt) {
        // ticks() may start below x_lo or end above x_hi; such labels would land outside the
        // frame.
        if (t < p.x_lo || t > p.x_hi) {
            continue;
        }
        out += element("text",
                       {{"x", coord(p.x(t))}, {"y", coord(p.top + p.height + 16)}, {"text-anchor", "middle"}},
                       tick_label(t));
    }
    // Drawn after the grid, so that its border covers the ends of the grid lines.
    out += element("rect", {{"x", coord(p.left)},
                            {"y", coord(p.top)},
                            {"width", coord(p.width)},
                            {"height", coord(p.height)},
                            {"class", "frame"}});
    out += element(
        "text",
        {{"x", coord(p.left + p.width / 2)}, {"y", coord(p.top + p.height + 36)}, {"text-anchor", "middle"}},
        x_title);
    // The translation comes first, so the title turns about its own anchor point and reads upwards
    // beside the tick labels.
    out += element("text",
                   {{"transform", std::string("translate(") + coord(p.left - 48) + "," +
                                      coord(p.top + p.height / 2) + ") rotate(-90)"},
                    {"text-anchor", "middle"}},
                   y_title);
    return out;
}

std::string rect(double x, double y, double w, double h, const char* fill)
{
    return element(
        "rect",
        {{"x", coord(x)}, {"y", coord(y)}, {"width", coord(w)}, {"height", coord(h)}, {"fill", fill}});
}

std::string text(double x, double y, const std::string& body, const char* anchor)
{
    return element("text", {{"x", coord(x)}, {"y", coord(y)}, {"text-anchor", anchor}}, body);
}

// Leaves the svg element open: the caller appends the marks and then the closing tag. The view box
// equals the size, so one unit is one pixel, as text_width assumes.
std::string open(double width, double height)
{
    const std::string w = coord(width);
    const std::string h = coord(height);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n"
           "<style>.title{font-size:15px;font-weight:bold} .grid{stroke:#ddd;stroke-width:1} "
           ".frame{fill:none;stroke:#333;stroke-width:1} .series{fill:none;stroke-width:1.5}</style>\n"
           "<rect width=\"" +
           w + "\" height=\"" + h + "\" fill=\"white\"/>\n";
}

bool holds_svg(std::string_view head)
{
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        head.remove_prefix(3);
    }
    // Drops everything up to and including `end`; if it is missing, drops all that is left and
    // returns false, which makes the callers below give up.
    const auto skip_past = [&](std::string_view end) {
        const std::size_t at = head.find(end);
        head.remove_prefix(at == std::string_view::npos ? head.size() : at + end.size());
        return at != std::string_view::npos;
    };
    for (;;) {
        // With nothing but white space left, the search gives npos and the minimum turns that into
        // the whole length, leaving head empty and ending the loop.
        head.remove_prefix(std::min(head.size(), head.find_first_not_of(" \t\r\n")));
        if (head.substr(0, 4) == "<!--") {
            if (!skip_past("-->")) {
                return false;
            }
        } else if (head.substr(0, 2) == "<?") {
            if (!skip_past("?>")) {
                return false;
            }
        } else if (head.substr(0, 9) == "<!DOCTYPE") {
            // An internal subset in brackets may hold '>' of its own.
            const std::size_t bracket = head.find('[');
            if (bracket != std::string_view::npos && bracket < head.find('>') && !skip_past("]")) {
                return false;
            }
            if (!skip_past(">")) {
                return false;
            }
        } else {
            break;
        }
    }
    // The character after the name must end it, so a longer name that merely starts with svg is
    // refused, as is a head cut off right after those four characters.
    return head.substr(0, 4) == "<svg" && head.size() > 4 &&
           std::string_view(" \t\r\n/>").find(head[4]) != std::string_view::npos;
}

// per_verdict is indexed by verdict and needs an entry for each style; a verdict with a count of 0
// is still listed.
std::string verdict_legend(double x, double y, const std::vector<std::size_t>& per_verdict)
{
    std::string out;
    for (std::size_t v = 0; v < verdict_styles.size(); ++v) {
        const std::string label =
            std::string(keyword(verdict_at(v))) + " (" + std::to_string(per_verdict[v]) + ")";
        out += element("rect", {{"x", coord(x)},
                                {"y", coord(y)},
                                {"width", "12"},
                                {"height", "12"},
                                {"fill", verdict_styles[v].colour}});
        out += element("text", {{"x", coord(x + 16)}, {"y", coord(y + 10)}}, label);
        // 16 px to the label's start, the label, then 24 px of space: a label of 10 columns moves
        // x on by 110.
        x += 40 + text_width(label);
    }
    return out;
}

}  // namespace tickstat::svg
