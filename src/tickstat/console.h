// What tickstat needs to know about its console, per platform.
#pragma once

#include <cstddef>

namespace tickstat {

// The width of the terminal that standard output is, or 80 when it is not one.
std::size_t output_columns() noexcept;

// Standard input read as bytes: no CR LF translation, no end at Ctrl+Z.
void binary_stdin() noexcept;

}  // namespace tickstat
