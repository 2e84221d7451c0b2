// How a verdict is coloured wherever a report colours it: a terminal's SGR
// parameters (a set-back in bold red) and the colour the pictures and the
// page draw it in, one row per verdict in the verdicts' order.
#pragma once

#include <array>
#include <cstddef>

#include "tickstat/core/verdict.h"

namespace tickstat {

struct verdict_style {
    const char* sgr;
    const char* colour;
};

inline constexpr std::array<verdict_style, verdict_count> verdict_styles{{
    {"1;31", "#d62728"},  // set-back
    {"33", "#ff7f0e"},    // long-gap
    {"35", "#9467bd"},    // coarse-timer
    {"34", "#1f77b4"},    // coarse-clock
    {"36", "#8c564b"},    // slow-clock
    {"32", "#2ca02c"},    // fine
}};
// A verdict added without a style would be drawn with none.
static_assert(verdict_styles.back().colour != nullptr, "a style per verdict");

inline const verdict_style& style_of(verdict v)
{
    return verdict_styles[static_cast<std::size_t>(v)];
}

}  // namespace tickstat
