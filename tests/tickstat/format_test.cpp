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

}  // namespace
