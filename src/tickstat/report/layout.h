// Laying text out in a terminal's columns: names cut to fit and kept apart,
// prose wrapped between words, and tables whose least useful columns give
// way on a narrow terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tickstat/core/verdict.h"

namespace tickstat {

// The width of a report for a file or a pipe that COLUMNS does not size:
// none, so that its tables keep every name whole and every column, and a
// name can be found in it with grep. Prose and histograms, which need a
// line's length, take the 80 columns such a file has always had. Wider than
// any terminal (its width is 16 bits) or any COLUMNS read (five digits).
inline constexpr std::size_t any_width = 1'000'000;
// Whether `room` (a width, or a width less a few columns) is any_width's.
constexpr bool unbounded(std::size_t room)
{
    return room > any_width / 2;
}
// The columns a line of prose or a histogram's bar takes within `room`.
constexpr std::size_t line_room(std::size_t room)
{
    return unbounded(room) ? 79 : room;
}
// An input's name in a text report within `room`: on a terminal its
// directories shortened past name_columns, whole where there is no width.
std::string shown_name(const std::string& name, std::size_t room);

// Cuts `text` (already printable) to `width` columns with "..." in the
// middle: a host's name tends to differ at its start (node-0057...) and its
// end (...-b.txt), rarely in a domain in between.
std::string fit(const std::string& text, std::size_t width);

// Each text cut to `width` columns by fit(), and never two alike that were
// not alike before.
std::vector<std::string> fit_apart(const std::vector<std::string>& texts, std::size_t width);

// Words within `width` columns (line_room's), broken between them: the
// first line indented by `first`, the others by `next`.
std::string wrap(const std::vector<std::string>& words, std::size_t width, std::size_t first,
                 std::size_t next);
std::vector<std::string> words_of(const std::string& text);

// "1 input", "2 inputs".
std::string plural(std::size_t n, const char* one, const char* many);
// "Added: a.txt, b.txt, and 3 more", wrapped: `what`, the first few of
// `names` as shown names, and how many more.
std::string some_names(const std::string& what, const std::vector<std::string>& names, std::size_t width);

// A table of names (already printable) and rows of cells under `heads`,
// every line within `room` columns. Numbers are right-aligned a space
// apart; the name and the word column (the verdict; the last unless `word`
// says, none where it is `numbers_only`) get two spaces. While the name lacks room, the columns in
// `give_way` are dropped in that order. Where `paint` has a row's SGR
// parameters ("1;31"), its word is in that colour.
inline constexpr std::size_t numbers_only = static_cast<std::size_t>(-1);
struct table {
    std::string name_head{};
    std::vector<std::string> heads{};
    std::vector<std::string> names{};
    std::vector<std::vector<std::string>> rows{};
    std::vector<std::size_t> give_way{};
    std::vector<const char*> paint{};
    std::optional<std::size_t> word{};
};

std::string layout_table(const table& t, std::size_t room);

}  // namespace tickstat
