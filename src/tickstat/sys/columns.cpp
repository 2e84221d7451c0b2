// What the platforms share about terminals: COLUMNS and NO_COLOR, read the
// same way on each.

#include <cstdlib>
#include <string>

#include "tickstat/sys/system.h"

namespace tickstat::sys {

std::size_t columns_from_environment(std::size_t otherwise) noexcept
{
    const char* value = std::getenv("COLUMNS");
    if (value == nullptr) {
        return otherwise;
    }
    // Whole digits only, and a width a line could have: "80x", "" and a
    // runaway number are no width.
    const std::string text = value;
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return otherwise;
    }
    const auto width = static_cast<std::size_t>(std::stoul(text));
    return width >= 20 ? width : otherwise;
}

bool colour_allowed_by_environment() noexcept
{
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return (no_colour == nullptr || *no_colour == '\0') && (term == nullptr || std::string(term) != "dumb");
}

}  // namespace tickstat::sys
