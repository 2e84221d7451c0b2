// A host's runs over time: in the order they were taken, the spans of one
// verdict, and where its typical gap or its share of long gaps changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/core/verdict.h"

namespace tickstat {

// What a run says, as a number to follow over time: its typical gap (see
// fleet.h), and the share of its gaps that are long.
double long_share(const run_part& r);

// Runs of one verdict in a row: indexes into the runs, inclusive.
struct verdict_span {
    tickstat::verdict verdict = verdict::fine;
    std::size_t first = 0;
    std::size_t last = 0;
};
// `runs` in the order they were taken.
std::vector<verdict_span> spans_of(const std::vector<run_part>& runs);

// Where the mean of a series shifts: the index of the first value after the
// change, the means on either side up to the next change each way, and the
// permutation test's p.
struct change_point {
    std::size_t at = 0;
    double before = 0;
    double after = 0;
    double p = 1;
};
// The permutations each split is tested by, at most.
inline constexpr std::size_t change_permutations = 199;
// Binary segmentation with a scan for spells: the piece of a segment that,
// told apart from the rest, explains most of its spread (a split in two, a
// step; or a stretch within, a spell that came and went) is kept when
// shuffles of the segment explain as much in at most `alpha` of
// `change_permutations`, its ends become change points, and each part is
// searched again. On a series with no change the first piece is kept in at
// most `alpha` of series, so a series gets any change point falsely in at
// most `alpha` of cases. Each part keeps at least two values. `seed` makes
// the shuffles, and so the answer, the same on every machine.
std::vector<change_point> change_points(const std::vector<double>& x, double alpha, std::uint64_t seed);

// One host's runs in the order they began, its spans of one verdict, and
// the change points of its typical gap and of its share of long gaps.
struct host_history {
    std::size_t input = 0;  // its index among the inputs
    std::vector<run_part> runs{};
    std::vector<verdict_span> spans{};
    std::vector<change_point> typical_changes{};
    std::vector<change_point> long_changes{};
    [[nodiscard]] bool changed() const
    {
        return spans.size() > 1 || !typical_changes.empty() || !long_changes.empty();
    }
};
// Each of the two series tested at half of `alpha`: a host whose runs never
// changed shows a change point falsely in at most `alpha` of hosts.
host_history history_of(const input& in, std::size_t index, double alpha);

// When many hosts moved to one verdict within an hour: the first move and
// the last (ms since the epoch), the verdict, and the hosts' indexes among
// the histories. The hour runs from the first move, wherever the clock's
// hour begins: a roll-out from 10:55 to 11:04 is one moment.
struct moment {
    std::int64_t first = 0;
    std::int64_t last = 0;
    tickstat::verdict verdict = verdict::fine;
    std::vector<std::size_t> hosts{};
};
inline constexpr std::int64_t hour_ms = 3'600'000;
// The start of the span of `step` ms (counted from the epoch) that `ms`
// falls in; the earliest time there is, where that start is earlier still.
std::int64_t span_start(std::int64_t ms, std::int64_t step);
// The hour (UTC) a run began in.
std::int64_t hour_of(std::int64_t ms);

struct fleet_history {
    std::vector<host_history> hosts{};  // in the inputs' order
    double alpha = 0.05;
    std::size_t runs = 0;
    std::int64_t first = 0;  // the first run's start and the latest's
    std::int64_t last = 0;
    // A moment needs this many hosts: 3, or a twentieth of the fleet if
    // more. The moments, the most hosts first; none overlaps another of
    // its verdict.
    std::size_t moment_hosts = 3;
    std::vector<moment> moments{};
    // The runs of each verdict that began in each hour, the hours in order.
    std::vector<std::pair<std::int64_t, std::vector<std::size_t>>> by_hour{};
};
fleet_history history_of_fleet(const std::vector<input>& inputs, double alpha);

}  // namespace tickstat
