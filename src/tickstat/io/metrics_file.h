// A host's metrics file, updated by one more run: the counters it holds read
// back, the run added, the file replaced whole. The read and the write are
// made under the file's lock (see report_file), so that writers at the same
// time each add their own run.
#pragma once

#include <string>

#include "tickstat/core/fleet.h"
#include "tickstat/io/delivery.h"
#include "tickstat/report/metrics.h"

namespace tickstat::io {

// The output that adds `run`, read at `read_at_ms`, to the metrics file at
// `where` ("-": standard output, with the counters of this run alone). A
// missing, foreign or damaged file starts the counters afresh, said.
// `run` must outlive the output.
output metrics_update(const std::string& where, const input& run, const build_facts& build, wide read_at_ms,
                      bool force, const say_fn& say);

}  // namespace tickstat::io
