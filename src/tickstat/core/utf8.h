// Turning names and offending input into text that every report can carry:
// a terminal line, a JSON string and XML alike. File names are bytes on
// POSIX and may be anything; what reaches a report is valid UTF-8 with
// nothing invisible, reordering or forbidden in it. Four ways, one a
// purpose: printable (any text, whole), excerpt (a piece of it, cut short),
// display_name (an input's name for people) and, in report/format.h,
// report_name (an input's name for scripts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tickstat {

// `text` with every byte that is not part of valid UTF-8, and every C0
// control and DEL, written as \xNN; C1 controls, U+FFFE and U+FFFF (which
// XML forbids), and the invisible and direction-changing characters (U+200B
// to U+200F, U+2028 to U+202E, U+2060 to U+2069, U+FEFF) as \u{XXXX}.
// Everything else, backslashes included, is kept; with `keep_line_breaks`,
// so are LF and CR (for CSV, which quotes them).
std::string printable(std::string_view text, bool keep_line_breaks = false);

// printable(text), cut after `max_chars` characters of `text` with "...";
// `more` says that `text` is itself only the start of something longer.
std::string excerpt(std::string_view text, std::size_t max_chars = 40, bool more = false);

// Whether a name given for an input or a report means the standard stream
// ("-": standard input to read, standard output to write).
inline bool is_standard_stream(std::string_view name)
{
    return name == "-";
}

// An input's name as shown: "(stdin)" for "-", and anything else made
// printable. Longer than `max_width` columns, the directories are shortened
// from the left ("..." stands for what was cut); the file name itself is
// always kept whole, so that names differing only at the end stay apart.
std::string display_name(const std::string& name, std::size_t max_width = 200);

// Columns that valid UTF-8 text takes on a terminal, as Unicode's own data
// gives them (see scripts/unicode_width.py): two for East Asian wide and
// full-width characters, emoji drawn as pictures among them; none for
// combining marks and format characters; one for the rest.
std::size_t display_width(std::string_view utf8);

// The UTF-8 character starting at `s[0]`: its length in bytes (0 when the
// bytes there are not valid UTF-8) and code point.
std::size_t utf8_decode(std::string_view s, char32_t& cp);
void append_utf8(std::string& out, char32_t cp);

// Stepping through UTF-8 a character at a time, so that text is never cut
// inside one. `at` is a byte offset: char_start gives the first byte of the
// character holding s[at], next_char the first byte after it (s.size() at
// the end), prev_char the first byte of the character ending before `at`
// (0 at the start).
std::size_t char_start(std::string_view s, std::size_t at);
std::size_t next_char(std::string_view s, std::size_t at);
std::size_t prev_char(std::string_view s, std::size_t at);

}  // namespace tickstat
