// The inputs tickstat was given, as every report sees them: each one's name,
// figures and verdict, the ones left out with their reasons, and what they
// say as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tickstat/core/stats.h"
#include "tickstat/core/verdict.h"

namespace tickstat {

// What one of a host's runs says on its own, for tests between runs: how
// long its typical sleeps were, and how often it was held up.
struct run_part {
    tickstat::verdict verdict = verdict::fine;  // the run's own
    std::int64_t began = 0;                     // its first sample, by its host's clock
    wide span = 0;                              // its last sample less its first
    std::size_t gaps = 0;
    std::size_t long_gaps = 0;
    wide short_span = 0;        // its gaps but the long ones and the steps back, added up
    double short_squares = 0;   // and their squares added up
    std::size_t back_gaps = 0;  // its steps back: the clock set back
    std::size_t held_gaps = 0;  // as its summary counts them
    wide sleep_sum = 0;
    double sleep_squares = 0;
};
run_part part_of(const summary& run);

// A run's typical gap, in ms: the mean of its gaps but the long ones and
// the steps back, neither of which is a sleep that lasted as sleeps do;
// 0 where none is left. And how many gaps it is the mean of.
double typical_gap(const run_part& r);
std::size_t short_gaps(const run_part& r);
// Its sleeps' mean, without the gaps held up, and how many it is of.
double sleep_gap(const run_part& r);
std::size_t sleep_gaps(const run_part& r);

// The lines of a whole probe run.
inline constexpr std::size_t probe_lines = 101;

// One input summarised and judged: a run, or a host's folder of runs.
struct input {
    std::string name;  // as given on the command line; "-" is standard input
    summary stats;     // of all its runs together
    tickstat::verdict verdict = verdict::fine;
    // A host's several runs, one a part, in name order; empty for one run,
    // which costs a fleet of single runs nothing (see parts_of).
    std::vector<run_part> runs;
    // How much older its latest run is than the newest run given, and
    // whether that is past the bound: set by date_inputs, for the set of
    // inputs it is part of (0 and false until then).
    wide age = 0;
    bool stale = false;
    [[nodiscard]] std::size_t run_count() const { return runs.empty() ? 1 : runs.size(); }
    // When its first and its latest run began (stats.first is the first).
    [[nodiscard]] std::int64_t latest_began() const;
};
// Each run's part, one run's included.
std::vector<run_part> parts_of(const input& in);
input judged(std::string name, summary stats);
// A host's runs, each with its gaps kept, judged as one.
input judged(std::string name, const std::vector<summary>& runs);

// What a report notes of an input that is still summarised: a run shorter
// than a probe's (ended early, or cut), which says less than a whole one;
// "" for none.
std::string run_note(const input& in);

// An input that is not summarised, and why: it could not be read, was not
// probe output, or was left unread when Ctrl+C ended the reading.
struct left_out {
    std::string name;
    std::string reason;
};

// When the inputs were taken, as a whole. Every time is a run's first line,
// by its own host's clock: there is no other.
struct dating {
    std::int64_t newest = 0;  // the latest run the others are aged against
    wide stale_after = 0;     // an input whose latest run is older than this by more is stale; 0: none is
};
// An input is stale, unless told otherwise, when its latest run began more
// than a day before the newest: a play or a timer gathers a fleet's runs
// within minutes, so a day means a host that stopped reporting.
inline constexpr wide default_stale_after_ms = wide{24} * 60 * 60 * 1000;
// Ages each input against the newest run given, and marks the stale ones.
// The newest leaves out runs dated more than `stale_after` after `now`
// (tickstat's own clock, ms since the epoch), unless every run is: a host
// whose clock runs days ahead would otherwise make every other input look
// stale (its own age is then below zero).
dating date_inputs(std::vector<input>& inputs, wide stale_after, std::int64_t now);

// The reports name this many of the worst inputs.
inline constexpr std::size_t worst_named = 5;
// The fleet's percentiles of the per-input mean gap, as every report labels
// them.
inline constexpr std::pair<const char*, std::size_t> percentile_labels[] = {
    {"min", 0}, {"median", 50}, {"p90", 90}, {"p99", 99}, {"max", 100}};

// How the fleet table and the worst inputs are ordered.
enum class sort_key { verdict, name, mean, p99, max };

// What a set of inputs says as a whole.
struct fleet_summary {
    std::size_t inputs = 0;
    std::size_t failed = 0;  // inputs left out, as `left` lists them
    std::vector<tickstat::left_out> left;
    std::vector<std::size_t> per_verdict;  // indexed by verdict
    std::vector<std::size_t> by_mean;      // input indexes, smallest mean gap first
    std::vector<std::size_t> worst;        // input indexes, most serious first
    // When the runs were taken: the first run's start of all, the newest
    // (see dating), the bound, and the stale inputs' indexes, oldest first.
    std::int64_t first_began = 0;
    tickstat::dating dating;
    std::vector<std::size_t> stale;
};
// Dated by date_inputs; without, against the newest run, none stale.
fleet_summary summarize_fleet(const std::vector<input>& inputs, std::vector<left_out> left = {},
                              std::optional<dating> when = std::nullopt);
// Input indexes in the order `key` gives (worst first for verdict, mean,
// p99 and max; by name otherwise). By verdict, the runs of one verdict come
// the most serious first by what it is about (a set-back by its step back,
// a long gap by the longest), then by mean gap.
std::vector<std::size_t> ordered(const std::vector<input>& inputs, sort_key key);
// The input at the nearest-rank percentile `pct` of the per-input mean gap.
std::size_t mean_gap_rank(const fleet_summary& f, std::size_t pct);

}  // namespace tickstat
