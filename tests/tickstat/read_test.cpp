// Reading what the probe printed: every encoding and line end people have,
// and everything else refused by line and text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tickstat/core/read.h"

namespace {

// Runs byte strings through tickstat::parse_samples and compares what comes back with tables of
// expected results. Three kinds of input are covered: text that parses whole, text that is refused
// with a line number and message, and text whose last line was cut off. Each test walks its own
// table, and a case's `what` labels its failure. The outcome lies in three parts of the result:
// the values, an optional error and an optional cut line, and a cut line can come with good values
// and no error.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

using namespace std::string_literals;

// The input is a std::string, not a char pointer, so that the zero bytes of the UTF-16 cases stay
// part of it.
struct good_input {
    const char* what;
    std::string bytes;
    std::vector<std::int64_t> values;
};

TEST(ParseSamples, ReadsEveryEncodingAndLineEndPeopleHave)
{
    // Literals are split where a digit follows an escape: "\xBF" "1" in one piece would read as
    // the single escape \xBF1, and "\0" "2" as the octal \02. The s suffix keeps the length, which
    // a plain literal would lose at its first zero byte.
    const good_input cases[] = {
        {"LF", "1797349980250\n1797349980251\n", {1797349980250, 1797349980251}},
        {"CR LF", "1\r\n2\r\n", {1, 2}},
        {"no final line feed", "1\n2", {1, 2}},
        {"negative and zero", "-5\n0\n-0\n", {-5, 0, 0}},
        {"int64 limits", "9223372036854775807\n-9223372036854775808\n", {int64_max, int64_min}},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "1\n2\n",
         {1, 2}},
        // What Windows PowerShell 5 writes for `tickprobe > out.txt`.
        {"UTF-16LE with BOM and CR LF",
         "\xFF\xFE"
         "1\0\r\0\n\0-\0"
         "2\0\r\0\n\0"s,
         {1, -2}},
        {"UTF-16LE without a final line end",
         "\xFF\xFE"
         "7\0\n\0"
         "8\0"s,
         {7, 8}},
    };
    for (const auto& c : cases) {
        const tickstat::samples s = tickstat::parse_samples(c.bytes);
        // The message is streamed only when the expectation fails, that is when there is an error,
        // so an empty one is not dereferenced.
        EXPECT_FALSE(s.error) << c.what << ": " << s.error->message;
        EXPECT_EQ(s.values, c.values) << c.what;
    }
}

struct bad_input {
    const char* what;
    std::string bytes;
    std::size_t line;
    std::string message;
};

TEST(ParseSamples, RejectsAnythingElseNamingTheLineAndText)
{
    // Longer than the 40 characters a message quotes, so the expected text is 40 letters and then
    // "...".
    const std::string long_line(100, 'a');
    const bad_input cases[] = {
        {"empty", "", 0, "empty input: no samples"},
        {"only a BOM", "\xEF\xBB\xBF", 0, "empty input: no samples"},
        {"one sample", "5\n", 0, "only 1 sample: at least 2 are needed for a gap"},
        {"a word", "1\nabc\n", 2, "not a timestamp (an optional minus and decimal digits): \"abc\""},
        {"an empty line", "1\n\n2\n", 2, "not a timestamp (an optional minus and decimal digits): \"\""},
        {"a trailing blank line", "1\n2\n\n", 3,
         "not a timestamp (an optional minus and decimal digits): \"\""},
        {"a leading space", "1\n 2\n", 2, "not a timestamp (an optional minus and decimal digits): \" 2\""},
        {"a plus sign", "+1\n2\n", 1, "not a timestamp (an optional minus and decimal digits): \"+1\""},
        {"a lone minus", "-\n2\n", 1, "not a timestamp (an optional minus and decimal digits): \"-\""},
        {"a fraction", "1.5\n2\n", 1, "not a timestamp (an optional minus and decimal digits): \"1.5\""},
        {"above int64", "1\n9223372036854775808\n", 2,
         "number outside the signed 64-bit range: \"9223372036854775808\""},
        {"below int64", "-9223372036854775809\n1\n", 1,
         "number outside the signed 64-bit range: \"-9223372036854775809\""},
        {"control bytes are escaped", "1\r\r\n2\n", 1,
         "not a timestamp (an optional minus and decimal digits): \"1\\x0d\""},
        {"escape sequences are escaped", "1\n\x1b[2J\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"\\x1b[2J\""},
        {"invalid UTF-8 is escaped", "1\n\xC3\x28\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"\\xc3(\""},
        {"valid UTF-8 is kept", "1\n\xC3\xA9t\xC3\xA9\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"\xC3\xA9t\xC3\xA9\""},
        {"a long line is shortened", "1\n" + long_line + "\n", 2,
         "not a timestamp (an optional minus and decimal digits): \"" + std::string(40, 'a') + "...\""},
        {"UTF-16LE without BOM",
         "1\0\n\0"s
         "2\0\n\0"s,
         1, "not a timestamp (an optional minus and decimal digits): \"1\\x00\""},
        {"UTF-16BE",
         "\xFE\xFF\0"
         "1\0\n"s,
         0, "UTF-16 big-endian input is not supported; use UTF-8 or UTF-16LE"},
        {"UTF-16LE lone surrogate",
         "\xFF\xFE"
         "1\0\n\0\x00\xD8\n\0"s,
         2, "not a timestamp (an optional minus and decimal digits): \"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        const tickstat::samples s = tickstat::parse_samples(c.bytes);
        // Stops the test here, since the next two checks read through `error`.
        ASSERT_TRUE(s.error) << c.what;
        EXPECT_EQ(s.error->line, c.line) << c.what;
        EXPECT_EQ(s.error->message, c.message) << c.what;
    }
}

struct cut_case {
    const char* what;
    std::string bytes;
    std::vector<std::int64_t> values;
    std::size_t cut_line;  // 0: none was cut
};

// The probe ends every line with a line feed; a write cut short by a full
// disk or a file-size limit leaves the start of a line without one.
TEST(ParseSamples, ACutLastLineIsNamedAndLeftOutNeverTakenForASample)
{
    // A last line without a line feed counts as cut only when it is shorter than the line before:
    // "17" has 2 digits against 13, so it is dropped, while "3" after "2" is kept. A carriage
    // return does not count towards the length: "10\r" is 2 digits against 3.
    const cut_case cases[] = {
        {"the start of a timestamp", "1797349980000\n1797349980001\n17", {1797349980000, 1797349980001}, 3},
        {"only its minus", "-5\n-6\n-", {-5, -6}, 3},
        {"CR LF, cut after the digits", "100\r\n101\r\n10\r", {100, 101}, 3},
        {"UTF-16LE",
         "\xFF\xFE"
         "1\0"
         "0\0\n\0"
         "1\0"
         "1\0\n\0"
         "1\0"s,
         {10, 11},
         3},
        {"as long as the line before: a hand-made file", "1\n2\n3", {1, 2, 3}, 0},
        {"longer than the line before", "9\n10", {9, 10}, 0},
        {"a single line has nothing to compare with", "5", {5}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tickstat::samples s = tickstat::parse_samples(c.bytes);
        // The single line "5" is kept as a value but is one sample too few for a gap, so the
        // absence of an error is checked only from two values up.
        if (c.values.size() >= 2) {
            EXPECT_FALSE(s.error) << s.error->message;
        }
        EXPECT_EQ(s.values, c.values);
        EXPECT_EQ(s.cut_line.has_value(), c.cut_line != 0);
        if (s.cut_line) {
            EXPECT_EQ(s.cut_line->line, c.cut_line);
            // Only the start of the message is fixed; rfind from position 0 matches nowhere else.
            EXPECT_EQ(s.cut_line->message.rfind("a cut line, left out: \"", 0), 0U) << s.cut_line->message;
        }
    }
    // With one whole sample before the cut, there is no gap to summarise.
    const tickstat::samples one = tickstat::parse_samples("1797349980000\n17");
    // The cut "17" is not counted, which leaves one sample and the same message as an input of one
    // line.
    ASSERT_TRUE(one.error);
    EXPECT_EQ(one.error->message, "only 1 sample: at least 2 are needed for a gap");
}

}  // namespace
