// One host's run as Prometheus metrics: the text exposition format 0.0.4
// that node_exporter's and windows_exporter's textfile collectors read (no
// timestamps, each family once with its HELP and TYPE, counters, gauges and
// one histogram), in base units: seconds.
#pragma once

#include <string>

#include "tickstat/fleet.h"
#include "tickstat/metrics.h"

namespace tickstat {

// What the program is and was built for; labels of tickprobe_build_info.
struct build_facts {
    std::string version;
    std::string os;
    std::string arch;
};

// The last run's figures and verdict, the counts across runs (`totals`,
// this run included), and when the run was read, in ms since the epoch.
std::string metrics_report(const input& run, const metric_counts& totals, const build_facts& build,
                           wide read_at_ms);

}  // namespace tickstat
