// tickstat's command line, parsed into plain structs: one for the summary
// (tickstat FILE...) and one for tickstat compare BEFORE AFTER.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "formats.h"
#include "tickstat/core/fleet.h"

namespace tickstat::cli {

struct summary_options {
    std::vector<std::string> files;  // "-" for standard input; never empty
    std::vector<asked> reports;      // besides the table, in the formats' order
    bool fleet = false;
    bool force = false;
    std::size_t lines = 0;
    sort_key order = sort_key::verdict;
    std::vector<verdict> only;         // set by --only: the fleet table's rows of these verdicts
    std::size_t top = 0;               // set by --top: its first rows only
    std::optional<std::string> facts;  // set by --facts; never empty
    std::optional<std::string> by;     // set by --by, with --facts only
    double alpha = 0.05;               // for what the hosts of a verdict share
    wide stale_after = default_stale_after_ms;
    // --color: verdicts in colour where standard output is a terminal that
    // takes it (auto), or always, or never.
    enum class colour { automatic, always, never } colour = colour::automatic;
};

struct compare_options {
    std::string before;
    std::string after;
    std::vector<asked> reports;  // besides the table, in the formats' order
    bool force = false;
    double alpha = 0.05;
    bool fail_on_worse = false;
    std::optional<std::string> facts;  // set by --facts; never empty
    std::optional<std::string> by;     // set by --by, with --facts only
};

struct history_options {
    std::vector<std::string> files;  // never empty
    std::vector<asked> reports;      // besides the table, in the formats' order
    bool force = false;
    double alpha = 0.05;               // the rate of false change points on an unchanged host
    std::optional<std::string> facts;  // set by --facts; never empty
};

struct options {
    bool compare = false;     // which of the three was asked for
    bool is_history = false;  // (the summary when neither)
    summary_options summary;
    compare_options comparison;
    history_options history;
};

// Usage errors and failures alike: 1 is kept for --fail-on worse.
inline constexpr int exit_error = 2;

// Says `what` on standard error, as tickstat's own.
void complain(const std::string& what);

// The options, or the exit status when there is nothing more to do (help,
// version, a usage error, said already on standard error).
std::optional<int> parse(const std::vector<std::string>& args, options& o);

}  // namespace tickstat::cli
