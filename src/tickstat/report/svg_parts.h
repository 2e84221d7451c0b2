// Pieces every SVG picture of tickstat's is made of: the document's opening,
// round axis ticks, and panels with their frames, grids and titles.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tickstat/core/verdict.h"
#include "tickstat/report/verdict_style.h"

namespace tickstat::svg {

// Round numbers for an axis that covers lo to hi: steps of 1, 2 or 5 times a
// power of ten, about six of them, from a tick at or below lo to one at or
// above hi. Never empty, never NaN.
std::vector<double> ticks(double lo, double hi);
std::string tick_label(double v);
// A coordinate, to one decimal.
std::string coord(double v);
// How wide `text` is drawn in the pictures' font (sans-serif, 12 px): about
// 7 px a column, as a terminal counts columns, so that a wide character or
// an emoji takes two and a combining mark none. Every picture lays its text
// out by this one measure.
inline constexpr double px_per_column = 7.0;
double text_width(std::string_view text);

// Gaps and mean gaps run from an hour back to a few ms ahead, and what
// tells hosts apart is 1 against 2 against 16 ms: a log scale on either
// side of 0, linear within 1 of it.
inline double symlog(double v)
{
    return std::copysign(std::log10(1 + std::abs(v)), v);
}
inline double symexp(double t)
{
    return std::copysign(std::pow(10.0, std::abs(t)) - 1, t);
}
// Ticks for a symlog scale from t_lo to t_hi (in symlog units): 0, ±1,
// ±10, ±100, ... and then 2s and 5s where they fit, none nearer another
// than `gap` units.
std::vector<double> symlog_ticks(double t_lo, double t_hi, double gap);

// With `log`, both axes are logarithmic: their bounds and every value
// placed on them must then be above 0. With `symlog_y`, the y axis is
// symlog's, its side below 0 drawn `below_zero` as tall for each unit, so
// that a set-back an hour long leaves room to tell 1 ms from 2.
struct panel {
    double left, top, width, height;
    double x_lo, x_hi, y_lo, y_hi;
    bool log = false;
    bool symlog_y = false;
    double below_zero = 1;
    double x(double v) const { return left + (at(v) - at(x_lo)) / (at(x_hi) - at(x_lo)) * width; }
    double y(double v) const
    {
        return top + height - (at_y(v) - at_y(y_lo)) / (at_y(y_hi) - at_y(y_lo)) * height;
    }
    double at(double v) const { return log ? std::log10(v) : v; }
    double at_y(double v) const { return symlog_y ? symlog(v) * (v < 0 ? below_zero : 1) : at(v); }
};

// Frame, grid, tick labels and axis titles of a panel.
std::string axes(const panel& p, const std::vector<double>& xt, const std::vector<double>& yt,
                 const std::string& x_title, const std::string& y_title, const std::string& title);

// The verdicts' colours in a row from (x, y), each with its count.
std::string verdict_legend(double x, double y, const std::vector<std::size_t>& per_verdict);

// One element on a line of its own: its attributes in the order given,
// each value escaped (one whose value is empty left out, so that an
// attribute can be given where it applies), and its text (escaped) or
// none: <circle cx="4.0" cy="2.0" r="5" fill="#d62728"/>.
struct attribute {
    const char* name;
    std::string value;
};
std::string element(const char* tag, std::initializer_list<attribute> attributes);
std::string element(const char* tag, std::initializer_list<attribute> attributes, const std::string& text);
// One element whose only content is its tooltip: <rect …><title>…</title></rect>.
std::string titled(const char* tag, std::initializer_list<attribute> attributes, const std::string& title);

// A filled rectangle, and a text at (x, y) anchored as `anchor` says
// ("middle", "end"; "" for the start): the marks and labels most pictures
// are made of.
std::string rect(double x, double y, double w, double h, const char* fill);
std::string text(double x, double y, const std::string& body, const char* anchor = "");

// The XML declaration, the <svg> element's start, shared styles and a white
// background.
std::string open(double width, double height);

// Whether a file's first bytes are those of an SVG picture: a document
// whose root element is <svg>, after what may come before it (a byte-order
// mark, an XML declaration, comments, a doctype, white space). An HTML page
// with an inline <svg> in it is a page, not a plot.
bool holds_svg(std::string_view head);

}  // namespace tickstat::svg
