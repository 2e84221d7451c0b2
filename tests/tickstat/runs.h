// Runs made from their gaps, for the tests of what tickstat judges: a first
// timestamp of a real run's size, then each gap added; as samples, or read
// and judged as an input.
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

// The samples of a run of 101 lines whose 100 gaps repeat `gaps` in turn:
// the shape of a real host's output.
inline std::vector<std::int64_t> samples_of(const std::vector<std::int64_t>& gaps)
{
    std::vector<std::int64_t> samples{1797349980250};
    for (std::size_t k = 0; k < 100; ++k) {
        samples.push_back(samples.back() + gaps[k % gaps.size()]);
    }
    return samples;
}

// `samples` with the gap before sample `at` made `gap`, the rest shifted.
inline std::vector<std::int64_t> with_gap(std::vector<std::int64_t> samples, std::size_t at, std::int64_t gap)
{
    const std::int64_t shift = gap - (samples[at] - samples[at - 1]);
    for (std::size_t k = at; k < samples.size(); ++k) {
        samples[k] += shift;
    }
    return samples;
}

// The samples of a run from (count, gap) pairs: {{55, 1}, {45, 16}} is 55
// gaps of 1 ms, then 45 of 16 ms.
inline std::vector<std::int64_t> samples_of_parts(const std::vector<std::pair<int, std::int64_t>>& parts)
{
    std::vector<std::int64_t> samples{1797349980000};
    for (const auto& [count, gap] : parts) {
        for (int k = 0; k < count; ++k) {
            samples.push_back(samples.back() + gap);
        }
    }
    return samples;
}

// The run named `name` whose successive gaps are `gaps`, begun at `began`
// (ms since the epoch), summarised and judged as tickstat reads it.
inline tickstat::input run_of(const std::string& name, const std::vector<std::int64_t>& gaps,
                              std::int64_t began = 1797349980000)
{
    std::vector<std::int64_t> samples{began};
    for (const std::int64_t g : gaps) {
        samples.push_back(samples.back() + g);
    }
    return tickstat::judged(name, tickstat::summarize(samples));
}

}  // namespace test_runs
