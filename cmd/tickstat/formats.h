// Every report tickstat writes, a row each: the option that asks for it,
// what it is made from for a summary, a comparison and a history, and where it may
// go. The command line turns the options given into a list of (row,
// destination); a run looks each up and writes it. A new format is a
// renderer in src/tickstat/report/ and a row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tickstat/core/comparison.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/history.h"
#include "tickstat/core/shared.h"
#include "tickstat/io/delivery.h"
#include "tickstat/io/targets.h"

namespace tickstat::cli {

struct summary_options;

// What a summary's reports are made from.
struct summary_made {
    const summary_options& o;
    const std::vector<input>& inputs;
    const fleet_summary& fleet;
    const fleet_facts* facts;  // with --facts
    bool series_kept;          // every input's gaps one by one
};

// What a comparison's reports are made from.
struct compare_made {
    const comparison& c;
    const fleet_facts* facts;  // with --facts
};

// What a history's reports are made from.
struct history_made {
    const std::vector<input>& inputs;
    const fleet_history& history;
    const std::vector<left_out>& left;
    const fleet_facts* facts;  // with --facts
};

// The rows by name, in the table's order: the order --help lists their
// options in and the reports are written in.
enum class report : std::uint8_t { table, svg, html, metrics, json, csv };
inline constexpr std::size_t report_count = 6;

struct format {
    report id;
    // "--svg"; the table has none: it is what standard output gets when no
    // other report was sent there.
    const char* option;
    const char* what;  // "the plot", as a refusal names it
    // The kind of file it may replace; none for a report that only standard
    // output takes, asked for by a flag.
    const io::report_kind* file;
    // The options' help; none where the command has no such report.
    const char* summary_help;
    const char* compare_help;
    const char* history_help;
    // Written even when no input could be summarised: it names those left
    // out, for a script.
    bool without_inputs;
    // Of one host's run only.
    bool one_input;
    // The gaps of the inputs that are not fine kept for it, at most, in a
    // fleet too large to keep everyone's.
    std::size_t unfine_gaps;
    // What is written at `where` ("-": standard output), its bytes made only
    // when written.
    io::output (*summary)(const summary_made& m, const std::string& where);
    std::string (*compare)(const compare_made& m);
    std::string (*history)(const history_made& h);
};

extern const std::array<format, report_count> formats;

// A report asked for: its row, and where ("-" for standard output).
struct asked {
    const format* f;
    std::string where;
};

// Whether `reports` holds the row `id`.
bool asks(const std::vector<asked>& reports, report id);

// The reports placed by the rules of io/targets.h, standard output's first:
// the table there where no other report was sent there. Nothing, said, when
// one is refused or two want standard output.
std::optional<std::vector<asked>> place(const std::vector<asked>& reports, bool force,
                                        const io::read_files& inputs, const io::say_fn& say);

}  // namespace tickstat::cli
