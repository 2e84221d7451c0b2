// Runs made from their gaps, for the tests of what tickstat judges: a first
// timestamp of a real run's size, then each gap added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/stats.h"

namespace test_runs {

// Gaps from {gap in ms, how many} pairs: {{1, 90}, {2, 10}}.
inline std::vector<std::int64_t> gaps(std::initializer_list<std::pair<std::int64_t, int>> counts)
{
    std::vector<std::int64_t> out;
    for (const auto& [gap, count] : counts) {
        out.insert(out.end(), static_cast<std::size_t>(count), gap);
    }
    return out;
}

// The run named `name` whose successive gaps are `gaps`, summarised and
// judged as tickstat reads it.
inline tickstat::input run_of(const std::string& name, const std::vector<std::int64_t>& gaps)
{
    std::vector<std::int64_t> samples{1797349980000};
    for (const std::int64_t g : gaps) {
        samples.push_back(samples.back() + g);
    }
    return tickstat::judged(name, tickstat::summarize(samples));
}

}  // namespace test_runs
