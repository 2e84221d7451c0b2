// Fleets as they are, for the statistics of compare: clocks of 1, 10 and
// 15.625 ms, a few coarse timers whose 1 ms sleep lasts a whole tick,
// sleeps a little over the 1 ms asked, and hold-ups (10 to 300 ms) from
// almost none to a dozen a run at a rate of the host's own, which varies
// from run to run (a gamma draw about it, mildly or widely). A host's
// sleeps drift from run to run, each run like the one before it, and with
// the hour of the day the run was taken at.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/stats.h"

namespace fleets_as_they_are {

struct host {
    double clock = 1;     // the step of its clock, ms
    double sleep = 1;     // how long its 1 ms sleep lasts, on average
    double hold_ups = 0;  // a run, on average
    double daily = 0;     // how far its sleeps swing with the hour, ms
    double drift = 0;     // its sleeps' offset in the run before, ms: runs follow one another
};

// How widely a host's hold-ups vary from run to run: the gamma's CV.
enum class variation { mild, wide };
inline const char* name_of(variation v)
{
    return v == variation::mild ? "mild" : "wide";
}

inline std::vector<host> fleet_of(std::size_t hosts, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<host> fleet(hosts);
    for (host& h : fleet) {
        const double x = u(random);
        h.clock = x < 0.7 ? 1 : x < 0.85 ? 10 : 15.625;
        h.sleep = u(random) < 0.05 ? 15.625 : 1.02 + u(random) * 0.2;
        // Log-uniform from 0.01 to 12 a run.
        h.hold_ups = std::exp(std::log(0.01) + u(random) * std::log(1200.0));
        h.daily = u(random) * 0.05;
    }
    return fleet;
}

// One run of `h`, its sleeps `extra` ms longer, taken at `hour`.
inline tickstat::summary run_of(host& h, variation v, double extra, double hour, std::mt19937_64& random)
{
    const double shape = v == variation::mild ? 4 : 0.25;  // CV 0.5 or 2
    std::gamma_distribution<double> rate_of_the_run(shape, 1 / shape);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> step(0, 0.02);
    std::exponential_distribution<double> jitter(20);  // 0.05 ms on average
    h.drift = 0.5 * h.drift + step(random);
    const double sleep = std::max(0.5, h.sleep + extra + h.drift + h.daily * std::sin(hour / 24 * 6.2832));
    const double held = std::min(0.5, h.hold_ups * rate_of_the_run(random) / 100);
    double t = 1797349980000.0 + u(random) * 1000;
    const auto reading = [&] { return static_cast<std::int64_t>(std::floor(t / h.clock) * h.clock); };
    std::int64_t last = reading();
    std::vector<std::int64_t> gaps;
    for (int k = 0; k < 100; ++k) {
        t += sleep + jitter(random) + (u(random) < held ? 10 + u(random) * 290 : 0);
        const std::int64_t now = reading();
        gaps.push_back(now - last);
        last = now;
    }
    return test_runs::run_of("run", gaps).stats;
}

// A host's `runs` runs, each at an hour of its own: one run as a run, more
// as a host's folder.
inline tickstat::input runs_of(const std::string& name, host& h, variation v, double extra, std::size_t runs,
                               std::mt19937_64& random)
{
    std::uniform_real_distribution<double> hour(0, 24);
    std::vector<tickstat::summary> each;
    for (std::size_t r = 0; r < runs; ++r) {
        each.push_back(run_of(h, v, extra, hour(random), random));
    }
    return runs == 1 ? tickstat::judged(name, each.front()) : tickstat::judged(name, each);
}

}  // namespace fleets_as_they_are
