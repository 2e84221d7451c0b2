// The HTML page: one self-contained file a browser opens from anywhere. It
// holds a JSON report as it is (the data), what the page's script needs
// besides (the page's own JSON), and the style and script of
// src/tickstat/report/page, embedded at build time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/shared.h"
#include "tickstat/report/json_writer.h"

namespace tickstat::html {

// Whether `head` begins a page tickstat wrote: the one kind of HTML file a
// page may replace; anyone's own page is left alone.
bool holds_page(std::string_view head);

// The page titled `title` (plain text) around `report` and `page_data`,
// each a JSON document. Neither can end its script element, whatever text it
// carries: every '<', '>' and '&' in it is written as a JSON escape.
std::string page(std::string_view title, std::string_view report, std::string_view page_data);

// The page's JSON members every kind of page has: "kind" and "verdicts",
// each with its colour, the most serious first.
void common_json(json_writer& w, const char* kind);

// The facts as ids the page filters by: their names, each fact's values
// (those that print alike told apart), the findings' ids and each input's,
// as the value of the member being written. `rows` are the inputs' indexes
// in the order the page's rows take (a comparison's, worst first).
void facts_ids_json(json_writer& w, const std::vector<std::size_t>& rows, const fleet_facts& ff);
void facts_ids_json(json_writer& w, const std::vector<input>& inputs, const fleet_facts& ff);

// A column of the page's data, a value per input: a JSON array, or where a
// few values recur down a long column (a verdict, "no", a null, an age in
// hours) {"words": [each value once], "at": [each input's index]}, which
// takes two or three bytes an input. A value is text, a literal as written
// (a number, true, false), or nullopt for null.
struct column {
    bool text;
    std::vector<std::optional<std::string>> cells;
};
void column_json(json_writer& w, const column& c);

// What parts a path where the page names a host: either slash, as in
// display_name, since a page made on one system is read on any.
inline constexpr const char* separators = "/\\";

// The length of what every name begins with up to and with a '/', as the
// inputs of one directory do: said once rather than on each.
std::size_t shared_directory(const std::vector<std::string>& names);

}  // namespace tickstat::html
