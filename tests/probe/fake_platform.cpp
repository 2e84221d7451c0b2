/*
 * Stands in for sleeping, reading the clock and writing: each call returns at once and appends to
 * one shared log, which keeps their order. The log outlives a run, so reset() comes before each
 * test.
 */
#include "fake_platform.h"

#include <cstddef>
#include <utility>

#include "probe/platform.h"

namespace {
std::vector<fake::event> log;
std::vector<std::int64_t> readings{0};
std::size_t next_reading = 0;
}  // namespace

namespace fake {

void script_clock(std::vector<std::int64_t> r)
{
    readings = std::move(r);
    next_reading = 0;
}

const std::vector<event>& events()
{
    return log;
}

void reset()
{
    log.clear();
    script_clock({0});
}

}  // namespace fake

namespace tickprobe {

void sleep_ns(std::int64_t ns) noexcept
{
    log.push_back({fake::call::sleep, ns, {}});
}

std::int64_t now_ns() noexcept
{
    log.push_back({fake::call::clock, 0, {}});
    // Wraps round the script, which must not be empty: with 3 readings, the 101st call gets index
    // 100 % 3 = 1.
    const std::int64_t r = readings[next_reading % readings.size()];
    ++next_reading;
    return r;
}

void write_out(std::string_view bytes) noexcept
{
    log.push_back({fake::call::write, 0, std::string(bytes)});
}

}  // namespace tickprobe
