// Reading probe output as people really have it: from a Linux pipe, a file a
// Windows console wrote, or one that Windows PowerShell 5 re-encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickstat {

struct read_error {
    std::size_t line = 0;  // 1-based; 0 when the error is about the whole input
    std::string message;   // printable ASCII/UTF-8 only: offending text is escaped
};

struct samples {
    std::vector<std::int64_t> values;
    std::optional<read_error> error;
};

// Parses the bytes of one input: UTF-8 (with or without a byte-order mark)
// or UTF-16LE with a byte-order mark; LF or CR LF line ends; the last line
// may lack its line feed. Every line must be an optional minus and decimal
// digits that fit a signed 64-bit integer, and there must be at least two.
// On error, `values` holds what was read before it.
samples parse_samples(std::string_view bytes);

// The offending text of a line as it may be shown on a terminal: control
// bytes and invalid UTF-8 escaped as \xNN, cut to `max_chars` with "...".
std::string shorten_for_display(std::string_view text, std::size_t max_chars = 40);

// An input's name as shown in messages, tables and plots: "-" is standard
// input, and anything else is escaped and shortened as above.
std::string display_name(const std::string& name, std::size_t max_chars = 200);

}  // namespace tickstat
