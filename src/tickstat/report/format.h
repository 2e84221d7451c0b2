// Small pieces of text that every report is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tickstat/core/stats.h"
#include "tickstat/core/verdict.h"

namespace tickstat {

// An input's name in a report's line (display_name's width): its
// directories are shortened beyond this many columns, so that it shares
// the line; the file name is kept whole.
inline constexpr std::size_t name_columns = 60;

// An input's name in the reports scripts read (JSON, CSV): "-" stays "-",
// anything else made printable in full, with line breaks kept where
// `keep_line_breaks` (CSV quotes them).
std::string report_name(const std::string& name, bool keep_line_breaks = false);

// Padding by the columns the text takes, not its bytes: a CJK file name is
// twice as wide as it is long in characters.
std::string pad_left(const std::string& s, std::size_t width);
std::string pad_right(const std::string& s, std::size_t width);

// The median, exactly: "2", or "1.5" when it lies halfway.
std::string median_text(wide median_x2);
inline std::string median_text(const summary& s)
{
    return median_text(s.median_x2);
}
// The mean gap (the span over the number of gaps) in decimal, rounded half
// away from zero to `decimals` places; never "-0.000".
std::string mean_text(wide span, std::size_t gaps, int decimals);
inline std::string mean_text(const summary& s, int decimals)
{
    return mean_text(s.span, s.gap_count, decimals);
}
// A mean gap as every table and the page show it: to the microsecond.
inline std::string mean_shown(wide span, std::size_t gaps)
{
    return mean_text(span, gaps, 3);
}
inline std::string mean_shown(const summary& s)
{
    return mean_shown(s.span, s.gap_count);
}
// The same, with the trailing zeros of the fraction (and a bare point)
// dropped: for JSON and CSV, which read numbers rather than columns.
std::string mean_number(wide span, std::size_t gaps);
inline std::string mean_number(const summary& s)
{
    return mean_number(s.span, s.gap_count);
}

// "15" or "15..16" for a histogram row.
std::string range_label(const histogram_row& r);

// What a verdict says of a run, in one sentence with the run's own figures.
std::string verdict_text(const summary& s, verdict v);

// `s` (valid UTF-8, as display_name and printable give) as a JSON string and
// as XML character data or an attribute value.
std::string json_string(const std::string& s);
std::string xml_text(const std::string& s);

// One CSV field (RFC 4180): quoted, with its quotes doubled, where it holds
// a comma, a quote or a line break; and where a spreadsheet would take it
// for a formula (it begins with = + - @, a tab or a carriage return, and is
// not a plain number such as -2), quoted with a ' before it.
std::string csv_field(const std::string& text);

// A probability to three significant digits ("0.0312", "1", "2.5e-07"):
// a JSON number too.
std::string p_text(double p);
// A probability for scripts: the shortest decimal that reads back as the
// same double, so that a p just below alpha never prints as alpha.
std::string p_exact(double p);
// A probability for people: two significant digits, or as many more as it
// takes for the shown value to fall on the same side of `alpha` as `p`.
std::string p_shown(double p, double alpha);

// A share (0 to 1) for people: whole percents, one decimal below 10%, and
// never 0% or 100% for a share that is not ("<0.1%", "99.7%", ">99.9%").
std::string percent_text(double share);

// When a run began (ms since the epoch) in UTC, as ISO 8601: to the
// millisecond for scripts ("2026-12-17T10:00:00.123Z"), to the second for
// people ("2026-12-17T10:00:00Z"). A time outside the years 0000-9999,
// which ISO 8601 writes only by agreement, is its milliseconds since the
// epoch ("-62167219200001 ms").
std::string iso_time(std::int64_t ms, bool to_the_ms);
// A duration in units people read: its two largest ("480 ms", "2 s 500 ms",
// "59 min 59 s", "1 h", "3 d 4 h"), cut below them, not rounded.
std::string duration_text(wide ms);

// A fixed-point decimal of a double that is known to be finite.
std::string fixed(double v, int decimals);

}  // namespace tickstat
