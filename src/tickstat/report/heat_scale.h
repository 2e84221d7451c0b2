#pragma once
// The gap heat map's scale, one for the SVG picture and the page's.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "tickstat/core/stats.h"

namespace tickstat {

// A cell is the darkest step its share of an input's gaps reaches. The
// lightest is dark enough to see on white, since one gap in a hundred (a
// single hold-up, a single step back) is what the picture is for.
inline constexpr std::array<const char*, 4> heat_colour = {"#9ecae1", "#4292c6", "#2171b5", "#08306b"};
inline constexpr std::array<double, 3> heat_from = {0.02, 0.10, 0.50};
inline constexpr std::array<const char*, 4> heat_label = {"under 2%", "2-9%", "10-49%", "50% or more"};

inline std::size_t heat_step(double share)
{
    return static_cast<std::size_t>(std::upper_bound(heat_from.begin(), heat_from.end(), share) -
                                    heat_from.begin());
}

// The map's rows are scale_row's: labelled "< 0", "0", "1", "2", "3-4", ...
inline std::string scale_row_label(std::size_t row)
{
    if (row == 0) {
        return "< 0";
    }
    if (row <= 3) {
        return std::to_string(row - 1);
    }
    const wide top = static_cast<wide>(1) << (row - 2);
    return to_string(top / 2 + 1) + "-" + to_string(top);
}

}  // namespace tickstat
