// Two snapshots of a fleet (before and after a change), paired host by host
// and read a pair at a time: only one pair's gaps are held, however large
// the fleets. Every input given ends up compared, added, gone, or named as
// left out with the reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tickstat/core/comparison.h"
#include "tickstat/io/inputs.h"
#include "tickstat/io/status_line.h"

namespace tickstat::io {

struct paired {
    std::string name;  // what the two runs share
    std::string before;
    std::string after;
};

struct pairing {
    std::vector<paired> pairs;  // in name order
    std::vector<std::string> added;
    std::vector<std::string> gone;
    std::vector<left_out> left;  // could not be listed, or the same name twice
};

// A snapshot's entries are paired by the host they stand for: a folder (a
// host's several runs) by its name, a run's file by its name without its
// extension (the directory's entry name: after the last "/", or on Windows
// "/" or "\"). A second entry for one host in one snapshot is left out,
// named. Two single files are one pair, whatever their names. A run whose namesake in the other
// snapshot could not be listed is left out with it. Nothing, said, when a
// snapshot is not there or is not runs (a single file whose first line is
// no timestamp: the facts the playbook writes beside a snapshot, say), or
// when standard input stands for both.
std::optional<pairing> pair_snapshots(const std::string& before, const std::string& after, const say_fn& say);

// Reads each pair and compares it; an input that cannot be summarised is
// left out with its reason, and so is the other of its pair. After Ctrl+C,
// what has been compared stays and the rest is named as left unread.
comparison compare_pairs(pairing p, double alpha, status_line& status, const say_fn& say);

}  // namespace tickstat::io
