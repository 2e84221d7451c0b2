// Text as every report writes it: whole characters, and CSV fields that a
// spreadsheet opens as the text they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tickstat/core/utf8.h"
#include "tickstat/report/format.h"

namespace {

TEST(Text, StepsThroughWholeCharactersOnly)
{
    // Each case: the text, then the offset of every character's first byte.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::size_t> starts;
    } cases[] = {
        {"empty", "", {}},
        {"ASCII", "ab", {0, 1}},
        {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z", {0, 2, 5, 9}},
        {"a stray continuation byte stays with the character before it",
         "a\x80"
         "b",
         {0, 2}},
        {"a stray continuation byte first stands alone",
         "\x80"
         "a",
         {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> forward;
        for (std::size_t at = 0; at < c.text.size(); at = tickstat::next_char(c.text, at)) {
            forward.push_back(at);
        }
        EXPECT_EQ(forward, c.starts);
        std::vector<std::size_t> backward;
        for (std::size_t at = c.text.size(); at > 0;) {
            at = tickstat::prev_char(c.text, at);
            backward.insert(backward.begin(), at);
        }
        EXPECT_EQ(backward, c.starts);
        for (std::size_t at = 0; at < c.text.size(); ++at) {
            const std::size_t start = tickstat::char_start(c.text, at);
            EXPECT_LE(start, at);
            EXPECT_NE(std::find(c.starts.begin(), c.starts.end(), start), c.starts.end()) << at;
            EXPECT_GT(tickstat::next_char(c.text, start), at);
        }
    }
}

TEST(Text, TakesTheColumnsATerminalDrawsItIn)
{
    // Each case: the text, the columns it takes (as xterm, VTE and the
    // Windows Terminal draw it).
    const struct {
        const char* what;
        std::string text;
        std::size_t columns;
    } cases[] = {
        {"ASCII", "node-1", 6},
        {"a letter and its combining accent", "e\xCC\x81", 1},
        {"CJK ideographs", "\xE6\xBC\xA2\xE5\xAD\x97", 4},
        {"a Hangul syllable, and one made of its jamo", "\xED\x95\x9C\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",
         4},
        {"a full-width letter and a half-width katakana", "\xEF\xBC\xA1\xEF\xBD\xB1", 3},
        {"emoji drawn as pictures: a face, a rocket, a dinosaur",
         "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80\xF0\x9F\xA6\x96", 6},
        {"a warning sign, text by default", "\xE2\x9A\xA0", 1},
        {"a zero-width joiner and space",
         "a\xE2\x80\x8D\xE2\x80\x8B"
         "b",
         2},
        {"an ideograph of plane 2", "\xF0\xA0\x80\x80", 2},
        {"the soft hyphen, which terminals show", "\xC2\xAD", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickstat::display_width(c.text), c.columns) << c.what;
    }
}

TEST(Csv, AFieldIsQuotedWhereItMustBeAndNeverReadAsAFormula)
{
    // Facts come from managed hosts and inventories, and CSV is opened in
    // spreadsheets: what a spreadsheet would take for a formula (OWASP's
    // list: = + - @, a tab or a carriage return first) is kept text by a
    // leading quote, while a number, negative ones too, stays a number.
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        {"web-1", "web-1"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+1", "\"'=1+1\""},
        {"+1+1", "\"'+1+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1:A2)", "\"'@SUM(A1:A2)\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        {"-2", "-2"},
        {"+3", "+3"},
        {"-1.5", "-1.5"},
        {"-1e3", "-1e3"},
        {"-", "\"'-\""},
        {"", ""},
        {"5.4-generic", "5.4-generic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickstat::csv_field(c.text), c.field) << c.text;
    }
}

// A run's first line is any int64 the host's clock gave: ISO 8601 within
// its four-digit years, the milliseconds themselves beyond.
TEST(Time, ARunsStartIsIsoUtcAndADurationIsInUnitsPeopleRead)
{
    const struct {
        std::int64_t ms;
        std::string to_the_ms;
        std::string to_the_second;
    } times[] = {
        {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
        {1797349980250, "2026-12-15T15:53:00.250Z", "2026-12-15T15:53:00Z"},
        {951782400000, "2000-02-29T00:00:00.000Z", "2000-02-29T00:00:00Z"},
        {-1, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},
        {-62167219200000, "0000-01-01T00:00:00.000Z", "0000-01-01T00:00:00Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59Z"},
        {-62167219200001, "-62167219200001 ms", "-62167219200001 ms"},
        {253402300800000, "253402300800000 ms", "253402300800000 ms"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 ms", "-9223372036854775808 ms"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(tickstat::iso_time(t.ms, true), t.to_the_ms) << t.ms;
        EXPECT_EQ(tickstat::iso_time(t.ms, false), t.to_the_second) << t.ms;
    }
    const struct {
        tickstat::wide ms;
        std::string text;
    } durations[] = {
        {0, "0 ms"},
        {480, "480 ms"},
        {1000, "1 s"},
        {2500, "2 s 500 ms"},
        {3599999, "59 min 59 s"},
        {3600000, "1 h"},
        {3660000, "1 h 1 min"},
        {86400000, "1 d"},
        {273600000 + 59999, "3 d 4 h"},
        {-90000, "-1 min 30 s"},
        {tickstat::wide{1} << 65, "427007964669 d 4 h"},
    };
    for (const auto& d : durations) {
        EXPECT_EQ(tickstat::duration_text(d.ms), d.text) << tickstat::to_string(d.ms);
    }
}

}  // namespace
