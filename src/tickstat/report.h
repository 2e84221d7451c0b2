// What tickstat shows: a text table, JSON for scripts, and an SVG plot.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "stats.h"

namespace tickstat {

struct input {
    std::string name;  // as given on the command line; "-" is standard input
    summary stats;
};

// The summary table, one column per input, then each input's histogram with
// bars scaled to fit `columns` characters.
std::string text_report(const std::vector<input>& inputs, std::size_t columns);

std::string json_report(const std::vector<input>& inputs);

// One self-contained SVG: every input's gaps against their index, and the
// histogram of the gaps, one series per input.
std::string svg_report(const std::vector<input>& inputs);

}  // namespace tickstat
