// The one JSON writer every report uses: commas, breaks and indents placed
// for it, checked on whole documents.

#include <gtest/gtest.h>

#include <string>

#include "tickstat/report/json_writer.h"

namespace {

using tickstat::json_writer;
constexpr auto one_line = json_writer::style::one_line;

TEST(JsonWriter, PlacesEveryCommaBreakAndIndent)
{
    json_writer w;
    w.begin_object();
    w.key("name").text("a \"quoted\"\nname");
    // An array in the breaking style that is closed while empty stays on its line as [].
    w.key("empty").begin_array().end();
    w.key("runs").begin_array();
    // Numbers are handed over as text, and an empty text is written as null, as the mean shows.
    w.begin_object(one_line).key("n").number("101").key("mean").number("").key("whole").boolean(true).end();
    // The histogram is begun without a style, yet stays on the line: whatever is inside a one-line
    // object is written on one line too.
    w.begin_object(one_line)
        .key("n")
        .number("2")
        .key("histogram")
        .begin_array()
        .number("1")
        .number("2")
        .end()
        .end();
    w.end();
    w.key("fleet").begin_object().key("verdicts").begin_object(one_line).end().key("none").null().end();
    w.end();
    EXPECT_EQ(w.finish(),
              "{\n"
              "  \"name\": \"a \\\"quoted\\\"\\u000aname\",\n"
              "  \"empty\": [],\n"
              "  \"runs\": [\n"
              "    {\"n\": 101, \"mean\": null, \"whole\": true},\n"
              "    {\"n\": 2, \"histogram\": [1, 2]}\n"
              "  ],\n"
              "  \"fleet\": {\n"
              "    \"verdicts\": {},\n"
              "    \"none\": null\n"
              "  }\n"
              "}\n");
}

}  // namespace
