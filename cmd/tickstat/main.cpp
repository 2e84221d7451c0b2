// tickstat: summarises, compares and plots what tickprobe printed: the gaps
// between lines, their spread, the clock's step and whether it jumped.
//
// Each command reads as its steps: gather the inputs, place the reports,
// read and judge (or pair and compare), then make and deliver the reports.
// The options are parsed in options.cpp; everything else is a library's.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "options.h"
#include "tickstat/core/comparison.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/history.h"
#include "tickstat/core/shared.h"
#include "tickstat/core/utf8.h"
#include "tickstat/io/delivery.h"
#include "tickstat/io/facts_file.h"
#include "tickstat/io/inputs.h"
#include "tickstat/io/snapshots.h"
#include "tickstat/io/status_line.h"
#include "tickstat/report/report.h"
#include "tickstat/sys/system.h"

namespace {

using namespace tickstat;

using cli::complain;
using cli::exit_error;

// The facts file of --facts, read before the runs so that a file that
// cannot be used costs no reading, and only for the hosts of `runs`; and the
// fact of --by in it.
std::optional<fact_table> facts_of(const std::string& file, const std::optional<std::string>& by,
                                   const std::vector<std::string>& runs)
{
    std::optional<fact_table> table = io::read_facts(file, runs, complain);
    if (table && by && !table->fact_index(*by)) {
        std::string known;
        for (const std::string& f : table->facts()) {
            known += known.empty() ? "" : ", ";
            // A name with a space at either end, quoted, so the space shows.
            const bool spaced = !f.empty() && (f.front() == ' ' || f.back() == ' ');
            known += spaced ? "\"" + printable(f) + "\"" : printable(f);
        }
        complain("--by " + printable(*by) + ": " + display_name(file) + " has no such fact; it has " + known);
        return std::nullopt;
    }
    return table;
}

// The runs joined to their facts; nothing, said, when no run joined:
// "nothing is shared" would be false.
std::optional<fleet_facts> joined(const std::string& file, fact_table table, const std::vector<input>& inputs)
{
    fleet_facts ff{.file = file, .table = std::move(table)};
    ff.join = io::join_and_say(ff.file, ff.table, inputs, complain);
    if (ff.join.hosts == 0 && !inputs.empty()) {
        complain(display_name(ff.file) + ": no run joined a row of facts: " +
                 why_none_joined(ff.table, inputs, sys::path_separators()));
        return std::nullopt;
    }
    return ff;
}

// What the hosts of each verdict share, and --by's table.
std::optional<fleet_facts> explain(const cli::summary_options& o, fact_table table,
                                   const std::vector<input>& inputs)
{
    std::optional<fleet_facts> ff = joined(*o.facts, std::move(table), inputs);
    if (ff) {
        ff->shared = find_shared(inputs, ff->table, ff->join, o.alpha);
        if (o.by) {
            const std::size_t fact = *ff->table.fact_index(*o.by);
            ff->by = tabulate_by(inputs, ff->table, ff->join, fact, by_max_values,
                                 values_named(ff->shared.findings, fact));
        }
    }
    return ff;
}

// What the hosts of each of `groups` (inputs' indexes) share against the
// rest; `groups_of` says whose hosts they are.
std::optional<fleet_facts> explain_groups(const std::string& file, fact_table table,
                                          const std::vector<input>& inputs,
                                          const std::vector<std::vector<std::size_t>>& groups, double alpha,
                                          const char* groups_of)
{
    std::optional<fleet_facts> ff = joined(file, std::move(table), inputs);
    if (ff) {
        groups_shared found = find_shared_in(inputs, ff->table, ff->join, groups, alpha);
        ff->shared.alpha = alpha;
        for (const auto& row : ff->join.row_of_input) {
            ff->shared.joined += row ? 1U : 0U;
        }
        ff->shared.tests = found.tests;
        ff->shared.untested = found.untested;
        ff->groups = std::move(found);
        ff->groups_of = groups_of;
    }
    return ff;
}

// What the hosts of each moment share against the rest.
std::optional<fleet_facts> explain(const cli::history_options& o, fact_table table,
                                   const std::vector<input>& inputs, const fleet_history& h)
{
    std::vector<std::vector<std::size_t>> groups;
    for (const moment& m : h.moments) {
        groups.emplace_back();
        for (const std::size_t k : m.hosts) {
            groups.back().push_back(h.hosts[k].input);
        }
    }
    return explain_groups(*o.facts, std::move(table), inputs, groups, o.alpha, "a moment's");
}

// What the hosts that got worse, and those whose verdict got more serious,
// share against the rest of the hosts compared: each host an input of its
// name, by which its row of facts is found.
std::optional<fleet_facts> explain(const cli::compare_options& o, fact_table table, const comparison& c)
{
    std::vector<input> hosts(c.hosts.size());
    std::vector<std::vector<std::size_t>> groups(compare_groups.size());
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        hosts[k].name = c.hosts[k].name;
        for (std::size_t g = 0; g < compare_groups.size(); ++g) {
            if (compare_groups[g].holds(c.hosts[k])) {
                groups[g].push_back(k);
            }
        }
    }
    std::optional<fleet_facts> ff =
        explain_groups(*o.facts, std::move(table), hosts, groups, o.alpha, "a group's");
    if (ff) {
        ff->of_hosts = true;
    }
    if (ff && o.by) {
        std::vector<host_moves> moves(c.hosts.size());
        for (std::size_t k = 0; k < c.hosts.size(); ++k) {
            moves[k] = {.worse = c.hosts[k].direction == change::worse,
                        .more_serious = more_serious(c.hosts[k]),
                        .better = c.hosts[k].direction == change::better};
        }
        const std::size_t fact = *ff->table.fact_index(*o.by);
        ff->changes = tabulate_changes(hosts, moves, ff->table, ff->join, fact, by_max_values,
                                       values_named(ff->groups->findings, fact));
    }
    return ff;
}

// The inputs a comparison reads, for the rule that none is written over.
std::vector<std::string> inputs_of(const io::pairing& pairs)
{
    std::vector<std::string> names;
    for (const io::paired& p : pairs.pairs) {
        names.push_back(p.before);
        names.push_back(p.after);
    }
    names.insert(names.end(), pairs.added.begin(), pairs.added.end());
    names.insert(names.end(), pairs.gone.begin(), pairs.gone.end());
    return names;
}

// What a command reads, for the rule that no report is written over it:
// its runs, and the facts file.
io::read_files read_with_facts(std::vector<std::string> runs, const std::optional<std::string>& facts)
{
    if (facts) {
        runs.push_back(*facts);
    }
    return io::read_files(std::move(runs));
}

// Each report placed, as its row makes it from `made`.
std::vector<io::output> outputs_of(
    const std::vector<cli::asked>& placed, bool force,
    const std::function<io::output(const cli::format&, const std::string&)>& made)
{
    std::vector<io::output> outputs;
    for (const cli::asked& a : placed) {
        io::output o = made(*a.f, a.where);
        o.file.where = a.where;
        if (!is_standard_stream(a.where)) {
            o.what = a.f->what;
            o.file.kind = a.f->file;
            o.file.force = force;
        }
        outputs.push_back(std::move(o));
    }
    return outputs;
}

// tickstat compare: the snapshots paired, read a pair at a time, compared.
int run_compare(const cli::compare_options& o)
{
    std::optional<io::pairing> paired = io::pair_snapshots(o.before, o.after, complain);
    if (!paired) {
        return exit_error;
    }
    io::pairing& pairs = *paired;
    const std::vector<std::string> names = inputs_of(pairs);
    const io::read_files read_here = read_with_facts(names, o.facts);
    const auto placed = cli::place(o.reports, o.force, read_here, complain);
    if (!placed) {
        return exit_error;
    }
    std::optional<fact_table> table;
    if (o.facts && !(table = facts_of(*o.facts, o.by, names))) {
        return exit_error;
    }
    io::status_line status(sys::error_columns());
    comparison c = io::compare_pairs(std::move(pairs), o.alpha, status, complain);
    c.before_name = o.before;
    c.after_name = o.after;
    std::optional<fleet_facts> facts;
    if (table && !(facts = explain(o, std::move(*table), c))) {
        return exit_error;
    }
    const cli::compare_made made{.c = c, .facts = facts ? &*facts : nullptr};

    const std::vector<io::output> outputs =
        outputs_of(*placed, o.force, [&made](const cli::format& f, const std::string&) {
            io::output out;
            out.bytes = [&made, &f] { return f.compare(made); };
            return out;
        });
    const bool nothing = c.hosts.empty() && c.left.empty();
    const int exit_status = incomplete(c) ? exit_error : o.fail_on_worse && worse_for_the_gate(c) ? 1 : 0;
    const bool delivered = io::deliver(outputs, read_here, complain);
    if (nothing) {
        complain("no host is in both snapshots: nothing was compared");
    }
    return delivered ? exit_status : exit_error;
}

// tickstat FILE...: each input summarised and judged, then the fleet.
int run_summary(const cli::summary_options& o)
{
    io::gathered given = io::gather_inputs(o.files, complain);
    for (const cli::asked& a : o.reports) {
        if (!a.f->one_input) {
            continue;
        }
        const std::string what = std::string(a.f->option) + " writes one host's run: ";
        if (given.names.size() + given.left.size() > 1) {
            complain(what + "give it one input, not " +
                     std::to_string(given.names.size() + given.left.size()));
            return exit_error;
        }
        // Its runs would be counted again each time the folder was given.
        if (!given.names.empty() && io::is_host_folder(given.names.front())) {
            const std::string& folder = given.names.front();
            complain(what + display_name(folder.substr(0, folder.size() - 1)) +
                     " is a host's folder of runs; give it one of them");
            return exit_error;
        }
    }
    const io::read_files read_here = read_with_facts(given.names, o.facts);
    std::optional<std::vector<cli::asked>> placed = cli::place(o.reports, o.force, read_here, complain);
    if (!placed) {
        return exit_error;
    }
    std::optional<fact_table> table;
    if (o.facts && !(table = facts_of(*o.facts, o.by, given.names))) {
        return exit_error;
    }

    std::vector<input> inputs;
    std::vector<left_out> left = std::move(given.left);
    io::status_line status(sys::error_columns());
    std::size_t unfine_gaps = 0;
    for (const cli::asked& a : o.reports) {
        unfine_gaps = std::max(unfine_gaps, a.f->unfine_gaps);
    }
    const io::read_options reading{
        .lines = o.lines, .keep_series = given.names.size() <= max_series, .unfine_gaps = unfine_gaps};
    {
        const io::catching_interrupts ctrl_c;
        io::read_inputs(given.names, reading, status, complain, inputs, left);
    }
    const int exit_status = left.empty() ? 0 : exit_error;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const dating when = date_inputs(inputs, o.stale_after, static_cast<std::int64_t>(now.count()));
    const fleet_summary fleet = summarize_fleet(inputs, std::move(left), when);
    std::optional<fleet_facts> facts;
    if (table && !(facts = explain(o, std::move(*table), inputs))) {
        return exit_error;
    }
    if (inputs.empty()) {
        // Nothing to show but what was said above; JSON and CSV still tell
        // a script which inputs were left out. An earlier metrics file is
        // left as it was: its staleness tells of the failure.
        std::erase_if(*placed, [](const cli::asked& a) { return !a.f->without_inputs; });
        if (placed->empty()) {
            return exit_error;
        }
    }
    const cli::summary_made made{.o = o,
                                 .inputs = inputs,
                                 .fleet = fleet,
                                 .facts = facts ? &*facts : nullptr,
                                 .series_kept = reading.keep_series};
    const std::vector<io::output> outputs = outputs_of(
        *placed, o.force,
        [&made](const cli::format& f, const std::string& where) { return f.summary(made, where); });
    return io::deliver(outputs, read_here, complain) ? exit_status : exit_error;
}

// tickstat history: each host's runs read, in the order they began, and
// followed over time; then the fleet's moments.
int run_history(const cli::history_options& o)
{
    // A folder of files alone is one host's runs, not a snapshot of hosts
    // of one run each, which has no history.
    io::gathered given = io::gather_inputs(o.files, complain, true);
    const io::read_files read_here = read_with_facts(given.names, o.facts);
    const std::optional<std::vector<cli::asked>> placed = cli::place(o.reports, o.force, read_here, complain);
    if (!placed) {
        return exit_error;
    }
    std::optional<fact_table> table;
    if (o.facts && !(table = facts_of(*o.facts, std::nullopt, given.names))) {
        return exit_error;
    }
    std::vector<input> inputs;
    std::vector<left_out> left = std::move(given.left);
    {
        io::status_line status(sys::error_columns());
        const io::catching_interrupts ctrl_c;
        // A run's figures are all a history needs: no gaps kept.
        io::read_inputs(given.names, {.lines = 0, .keep_series = false, .unfine_gaps = 0}, status, complain,
                        inputs, left);
    }
    const fleet_history history = history_of_fleet(inputs, o.alpha);
    std::optional<fleet_facts> facts;
    if (table && !(facts = explain(o, std::move(*table), inputs, history))) {
        return exit_error;
    }
    const cli::history_made made{
        .inputs = inputs, .history = history, .left = left, .facts = facts ? &*facts : nullptr};
    std::vector<cli::asked> writing = *placed;
    if (inputs.empty()) {
        std::erase_if(writing, [](const cli::asked& a) { return !a.f->without_inputs; });
    }
    const std::vector<io::output> outputs =
        outputs_of(writing, o.force, [&made](const cli::format& f, const std::string&) {
            io::output out;
            out.bytes = [&made, &f] { return f.history(made); };
            return out;
        });
    const bool delivered = io::deliver(outputs, read_here, complain);
    return delivered && left.empty() && !inputs.empty() ? 0 : exit_error;
}

int run(const std::vector<std::string>& args)
{
    cli::options o;
    if (const auto done = cli::parse(args, o)) {
        return *done;
    }
    if (o.is_history) {
        return run_history(o.history);
    }
    return o.compare ? run_compare(o.comparison) : run_summary(o.summary);
}

}  // namespace

int main(int argc, char** argv)
{
    sys::prepare_streams();
    // Out of memory, mostly: say so instead of aborting.
    try {
        return run(sys::arguments(argc, argv));
    } catch (const std::exception& e) {
        complain(e.what());
        return exit_error;
    }
}
