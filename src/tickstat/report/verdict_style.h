// How a verdict is coloured wherever a report colours it: a terminal's SGR
// parameters (a set-back in bold red) and the colour the pictures and the
// page draw it in, one row per verdict in the verdicts' order.
#pragma once

#include <array>
#include <cstddef>

#include "tickstat/core/verdict.h"

namespace tickstat {

struct verdict_style {
    verdict of;
    const char* sgr;
    const char* colour;
    // Text on that colour: of black and white, the one that contrasts
    // more, at least 4.5 to 1 (WCAG's AA for text) for each of these.
    const char* ink;
};

inline constexpr std::array<verdict_style, verdict_count> verdict_styles{{
    {verdict::set_back, "1;31", "#d62728", "#fff"},
    {verdict::long_gap, "33", "#ff7f0e", "#000"},
    {verdict::coarse_timer, "35", "#9467bd", "#000"},
    {verdict::coarse_clock, "34", "#1f77b4", "#fff"},
    {verdict::slow_clock, "36", "#8c564b", "#fff"},
    {verdict::fine, "32", "#2ca02c", "#000"},
}};
// In the verdicts' order, one each: a verdict added without a style, or
// rows out of order, would draw one verdict in another's colour.
static_assert(
    [] {
        for (std::size_t k = 0; k < verdict_count; ++k) {
            if (verdict_styles[k].of != verdict_at(k) || verdict_styles[k].colour == nullptr ||
                verdict_styles[k].ink == nullptr) {
                return false;
            }
        }
        return true;
    }(),
    "a style per verdict, in the verdicts' order");

inline const verdict_style& style_of(verdict v)
{
    return verdict_styles[index_of(v)];
}

}  // namespace tickstat
