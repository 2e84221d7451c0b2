/*
 * Turns the figures of a run into the short strings that reports print: medians, means, p-values,
 * shares, times, durations, padded names and escaped fields. Integer quantities stay in `wide`
 * arithmetic until they are text, so no precision is lost to a double; real numbers go through
 * `fixed` or `p_digits`. The larger helpers build on the smaller: `verdict_text` uses
 * `median_text`, `mean_text` and `duration_text`, and `p_shown` falls back on `p_exact`. Nothing
 * here keeps state between calls, so the functions can be called in any order.
 */
#include "tickstat/report/format.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tickstat/core/utf8.h"

namespace tickstat {

// Takes twice the median, which is whole even when the median lies between two values.
std::string median_text(wide median_x2)
{
    // The sign is split off first because integer division truncates toward zero: -1 / 2 is 0 and
    // would lose its minus, whereas here -1 becomes "-0.5".
    const wide magnitude = median_x2 < 0 ? -median_x2 : median_x2;
    // Appended piece by piece: "literal" + std::string trips a false
    // -Wrestrict in GCC 12's MinGW libstdc++.
    std::string text(median_x2 < 0 ? "-" : "");
    text += to_string(magnitude / 2);
    text += magnitude % 2 != 0 ? ".5" : "";
    return text;
}

std::string mean_text(wide span, std::size_t gaps, int decimals)
{
    const auto n = static_cast<wide>(gaps);
    // No gaps means no mean; this also keeps the division below from dividing by zero.
    if (n == 0) {
        return "-";
    }
    wide scale = 1;
    for (int k = 0; k < decimals; ++k) {
        scale *= 10;
    }
    // |span| < 2^65, so |span| * 10^12 still fits 128 bits with room.
    const wide magnitude = span < 0 ? -span : span;
    // Adding half the divisor before dividing rounds the magnitude half up, hence half away from
    // zero once the sign is back. A span of 5 over 3 gaps at 3 decimals gives (5 * 1000 * 2 + 3) /
    // 6 = 1667, printed "1.667".
    const wide scaled = (magnitude * scale * 2 + n) / (2 * n);
    const std::string frac = to_string(scaled % scale);
    // The minus depends on the rounded value: -1 over 3000 gaps at 3 decimals rounds to 0 and
    // prints "0.000".
    std::string text(span < 0 && scaled != 0 ? "-" : "");
    text += to_string(scaled / scale);
    if (decimals > 0) {
        text += '.';
        // Restores the leading zeros an integer drops: 1050 at 3 decimals leaves 50, which must
        // become "050". The remainder is below 10^decimals, so the subtraction cannot wrap.
        text.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
        text += frac;
    }
    return text;
}

std::string mean_number(wide span, std::size_t gaps)
{
    std::string text = mean_text(span, gaps, 12);
    // The "-" of a run without gaps has no point and passes through unchanged. Otherwise the point
    // stops the trimming, so "10.000000000000" becomes "10." and then "10", not "1".
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

std::string verdict_text(const summary& s, verdict v)
{
    switch (v) {
        case verdict::set_back:
            return "the clock was set back during the run (" + std::to_string(s.negative_gaps) +
                   (s.negative_gaps == 1 ? " time" : " times") + ", by up to " +
                   duration_text(s.largest_backward_step) + ")";
        case verdict::long_gap:
            return std::to_string(s.long_gaps) + (s.long_gaps == 1 ? " gap" : " gaps") +
                   " far above the typical one (largest " + duration_text(s.max) +
                   "): the process was held up, the VM paused, or the clock stepped forward; the output "
                   "cannot tell which";
        case verdict::coarse_timer:
            // The order of the three cases matters: gaps off the timer's steps are reported as
            // load before the median is considered, and the last case is left with a median below
            // the threshold.
            if (!on_steps(s)) {
                return "1 ms sleeps last " + mean_text(s, 3) + " ms on average, scattered from " +
                       to_string(s.min) + " to " + to_string(s.max) +
                       " ms rather than on a timer's step: the host is busy or contended (its CPU, or the "
                       "hypervisor's), more than its timer is coarse";
            }
            // Both sides are doubled, so a half-millisecond median is compared exactly.
            if (s.median_x2 >= 2 * coarse_timer_ms) {
                return "a 1 ms sleep typically lasts " + median_text(s) + " ms: the timer is coarse";
            }
            return "a 1 ms sleep lasts " + mean_text(s, 3) + " ms on average, though typically " +
                   median_text(s) + " ms: the timer went coarse during the run, or often is";
        case verdict::coarse_clock:
            return "the clock moves in steps of " +
                   (s.clock_step ? to_string(*s.clock_step) + " ms" : "more than the run") +
                   ": repeated values, then jumps";
        case verdict::slow_clock:
            return "the clock advanced " + to_string(s.span) + " ms over " + std::to_string(s.gap_count) +
                   " sleeps of at least 1 ms each: it ran slow or stood still";
        // Leaves the switch for the closing sentence. Without a default label, compilers that
        // check enum switches can point out a verdict added later.
        case verdict::fine:
            break;
    }
    return "sleeps last close to the 1 ms asked, and the clock steps by 1 ms or less";
}

std::string report_name(const std::string& name, bool keep_line_breaks)
{
    return is_standard_stream(name) ? name : printable(name, keep_line_breaks);
}

std::string pad_left(const std::string& s, std::size_t width)
{
    const std::size_t w = display_width(s);
    // The comparison comes before the subtraction, which is unsigned and would wrap for text wider
    // than the column. Such text is returned whole, never cut.
    return w >= width ? s : std::string(width - w, ' ') + s;
}

std::string pad_right(const std::string& s, std::size_t width)
{
    const std::size_t w = display_width(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

std::string range_label(const histogram_row& r)
{
    return r.from == r.to ? to_string(r.from) : to_string(r.from) + ".." + to_string(r.to);
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters; as unsigned they are copied untouched.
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

std::string xml_text(const std::string& s)
{
    std::string out;
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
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

std::string iso_time(std::int64_t ms, bool to_the_ms)
{
    // 0000-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999Z.
    constexpr std::int64_t earliest = -62'167'219'200'000;
    constexpr std::int64_t latest = 253'402'300'799'999;
    // Within these bounds the year has four digits, and the text without milliseconds is 20
    // characters long, a length the picture's `time_ticks` tests for.
    if (ms < earliest || ms > latest) {
        return std::to_string(ms) + " ms";
    }
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{ms}};
    // Floors rather than truncates, so that the time of day is not negative before 1970: -1 ms is
    // 1969-12-31 at 23:59:59.999.
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{t - day};
    std::array<char, 32> buf{};
    const int n =
        std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count()));
    std::string out(buf.data(), static_cast<std::size_t>(n));
    if (to_the_ms) {
        const auto milli = static_cast<int>(time.subseconds().count());
        out += '.';
        out += static_cast<char>('0' + milli / 100);
        out += static_cast<char>('0' + milli / 10 % 10);
        out += static_cast<char>('0' + milli % 10);
    }
    return out + 'Z';
}

std::string duration_text(wide ms)
{
    if (ms < 0) {
        return std::string("-") + duration_text(-ms);
    }
    struct unit {
        wide ms;
        const char* name;
    };
    static constexpr std::array<unit, 5> units{
        {{86'400'000, "d"}, {3'600'000, "h"}, {60'000, "min"}, {1'000, "s"}, {1, "ms"}}};
    std::size_t u = 0;
    // Stops at the last unit whatever the value, so 0 becomes "0 ms".
    while (u + 1 < units.size() && ms < units[u].ms) {
        ++u;
    }
    std::string out = to_string(ms / units[u].ms) + " " + units[u].name;
    if (u + 1 < units.size()) {
        // Looks at the adjacent unit alone: 3,605,000 ms is "1 h", since its minutes are 0 and the
        // 5 s are not considered.
        if (const wide next = ms % units[u].ms / units[u + 1].ms; next > 0) {
            out += std::string(" ") + to_string(next) + " " + units[u + 1].name;
        }
    }
    return out;
}

std::string fixed(double v, int decimals)
{
    // The largest double has 309 digits before the point, which leaves room for a sign, the point
    // and dozens of decimals.
    std::array<char, 400> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    std::string out(buf.data(), res.ptr);
    // "-0.0" says nothing that "0.0" does not.
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) {
        out.erase(0, 1);
    }
    return out;
}

namespace {

// A decimal number as a spreadsheet reads one: a sign, digits, a fraction
// and an exponent.
bool plain_number(std::string_view t)
{
    // Starts past a leading sign. `digits` then advances `k` over a run of digits and fails if
    // there is none, so ".5" and "1." are both refused.
    std::size_t k = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
    const auto digits = [&] {
        const std::size_t from = k;
        while (k < t.size() && t[k] >= '0' && t[k] <= '9') {
            ++k;
        }
        return k > from;
    };
    if (!digits()) {
        return false;
    }
    if (k < t.size() && t[k] == '.' && (++k, !digits())) {
        return false;
    }
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
        ++k;
        k += k < t.size() && (t[k] == '+' || t[k] == '-') ? 1U : 0U;
        if (!digits()) {
            return false;
        }
    }
    // Anything left over disqualifies the text: "-2+3" stops at its plus, and `csv_field` then
    // treats it as a formula.
    return k == t.size();
}

}  // namespace

std::string csv_field(const std::string& text)
{
    // A spreadsheet runs what begins as a formula would (OWASP's CSV
    // injection): a leading quote keeps it text, and the field is quoted so
    // that the quote is plainly not part of a number.
    const bool formula = !text.empty() &&
                         std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos &&
                         !plain_number(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // So =A1 becomes "'=A1" with its quotes, a"b becomes "a""b", and -2 has already been returned
    // bare.
    std::string out = formula ? "\"'" : "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

std::string p_text(double p)
{
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "%.3g", p);
    return buf.data();
}

namespace {

std::string p_digits(double p, int digits)
{
    std::array<char, 40> buf{};
    std::snprintf(buf.data(), buf.size(), "%.*g", digits, p);
    return buf.data();
}

}  // namespace

std::string p_exact(double p)
{
    // Tries ever longer forms until one reads back equal. 17 significant digits identify any IEEE
    // double, so the last resort needs no test: 0.05 takes one digit, 0.1 + 0.2 all 17.
    for (int digits = 1; digits < 17; ++digits) {
        std::string text = p_digits(p, digits);
        if (std::strtod(text.c_str(), nullptr) == p) {
            return text;
        }
    }
    return p_digits(p, 17);
}

// With alpha 0.05, a p of 0.04996 rounds to "0.05" at two and at three digits, which would look
// not significant; four digits give "0.04996". The last resort reads back as `p` itself, so it
// falls on the right side too.
std::string p_shown(double p, double alpha)
{
    for (int digits = 2; digits < 17; ++digits) {
        std::string text = p_digits(p, digits);
        if ((std::strtod(text.c_str(), nullptr) < alpha) == (p < alpha)) {
            return text;
        }
    }
    return p_exact(p);
}

std::string percent_text(double share)
{
    const double pct = 100 * share;
    // Exact 0 and 1 skip these cases and print as "0%" and "100%".
    if (share > 0 && share < 1) {
        if (pct < 0.1) {
            return "<0.1%";
        }
        if (pct >= 99.95) {
            return ">99.9%";
        }
        // The limits sit where rounding would change the form: 9.96 would print as "10.0%" and so
        // goes on to "10%", while 99.7 would round to "100%" and so keeps its decimal. From 99.95
        // even one decimal would give 100.0, hence the case before.
        if (pct < 9.95 || pct >= 99.5) {
            return fixed(pct, 1) + "%";
        }
    }
    return fixed(pct, 0) + "%";
}

}  // namespace tickstat
