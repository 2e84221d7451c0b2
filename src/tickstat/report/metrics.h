// One host's run as Prometheus metrics: the text exposition format 0.0.4
// that node_exporter's and windows_exporter's textfile collectors read (no
// timestamps, each family once with its HELP and TYPE, counters, gauges and
// one histogram), in base units: seconds. The file format in one place: its
// writer, the reader of the counts it carries from run to run, and how a
// file of it is told from others.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tickstat/core/counters.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/verdict.h"

namespace tickstat {

// The family written first, by which a file is known for tickstat's.
inline constexpr const char* build_info_family = "tickprobe_build_info";

// The le label of bucket `k` ("0.016"; "+Inf" for the last).
std::string gap_bucket_label(std::size_t k);
// The sample of runs judged `v`: tickprobe_verdict_runs_total{verdict="…"}.
std::string verdict_runs_sample(verdict v);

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

// The counts an earlier metrics file of tickstat's holds, or nothing with
// `why` set when it holds no whole, consistent set of them. A file from
// before runs were counted by verdict has those counts start at 0.
std::optional<metric_counts> read_counts(std::string_view file, std::string& why);

// Whether a file's first bytes are those of tickstat's metrics.
bool holds_metrics(std::string_view head);

}  // namespace tickstat
