// The facts file of --facts: read whole through the system layer, joined to
// the runs, and every row or run that could not be joined said.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tickstat/core/facts.h"
#include "tickstat/io/inputs.h"

namespace tickstat::io {

// The table, or nothing with the reason said ("FILE: reason"): only the rows
// of the hosts of `runs` (the inputs' names), the others counted as they
// stream by, so that its memory is bounded by the runs, not the file.
std::optional<fact_table> read_facts(const std::string& path, const std::vector<std::string>& runs,
                                     const say_fn& say);

// The runs joined to `t`, each problem of the join said: malformed lines,
// hosts given twice, runs without a row and rows without a run (the first
// few named, the rest counted).
joined_facts join_and_say(const std::string& path, const fact_table& t, const std::vector<input>& inputs,
                          const say_fn& say);

}  // namespace tickstat::io
