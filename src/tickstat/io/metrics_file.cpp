#include "tickstat/io/metrics_file.h"

#include <optional>

#include "tickstat/core/counters.h"
#include "tickstat/core/utf8.h"

namespace tickstat::io {

namespace {

// The counters as the metrics file at `where` left them, or none (said).
metric_counts earlier_counts(const std::string& where, const say_fn& say)
{
    if (is_standard_stream(where)) {
        return {};
    }
    std::string why;
    std::optional<metric_counts> counts;
    if (const auto bytes = read_small_file(where, 1 << 20, why)) {
        counts = read_counts(*bytes, why);
    }
    if (!counts) {
        say(display_name(where) + ": the counters start afresh (" + why + ")");
        return {};
    }
    return *counts;
}

}  // namespace

output metrics_update(const std::string& where, const input& run, const build_facts& build, wide read_at_ms,
                      bool force, const say_fn& say)
{
    output o = to_file("the metrics", where, metrics_file, force, [&run, where, build, read_at_ms, say] {
        const metric_counts totals = add_run(earlier_counts(where, say), run.stats, run.verdict);
        return metrics_report(run, totals, build, read_at_ms);
    });
    // Read by an exporter that runs as another user.
    o.file.readable_by_all = true;
    o.file.locked = true;
    return o;
}

}  // namespace tickstat::io
