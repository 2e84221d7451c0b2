/*
 * Streams a facts table in chunks through a reader told beforehand which hosts to keep, then joins
 * that table to the runs once they are summarised. The two steps share only the table: reading
 * yields none when the file cannot be opened, read to its end or parsed, while joining reports
 * problems and still returns its result. Messages go through the caller's `say`, prefixed with the
 * file's display name.
 */
#include "tickstat/io/facts_file.h"

#include <memory>

#include "tickstat/core/utf8.h"
#include "tickstat/io/inputs.h"
#include "tickstat/report/layout.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

namespace {

constexpr std::size_t chunk_size = 65536;

}  // namespace

std::optional<fact_table> read_facts(const std::string& path, const std::vector<std::string>& runs,
                                     const say_fn& say)
{
    const std::string shown = display_name(path);
    sys::source in;
    std::string reason;
    if (!in.open(path, reason)) {
        say(shown + ": " + reason);
        return std::nullopt;
    }
    facts_reader reader;
    // A host's folder is named for its host, as a run's file is.
    std::vector<std::string> names;
    names.reserve(runs.size());
    for (const std::string& run : runs) {
        // Drops the closing "/" that marks a folder, so "fleet/db-1/" becomes "fleet/db-1" and its
        // last part is the host.
        names.push_back(is_host_folder(run) ? run.substr(0, run.size() - 1) : run);
    }
    auto [hosts, labels] = hosts_of_runs(names, sys::path_separators());
    // Must come before the first feed, since rows are filtered as they stream by.
    reader.keep_only(std::move(hosts), std::move(labels));
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunk_size);
    for (;;) {
        std::size_t n = 0;
        const auto got = in.read(chunk.get(), chunk_size, n, -1, reason);
        if (got == sys::source::got::data) {
            // A refusal only ends the loop: the reason is picked up from reader.error() after
            // finish().
            if (!reader.feed({chunk.get(), n})) {
                break;
            }
        } else if (got == sys::source::got::end) {
            break;
        } else if (got != sys::source::got::idle) {
            // Unlike a run, which is summarised as far as it came, an interrupted facts file gives
            // no table.
            say(shown + ": " + (got == sys::source::got::failed ? reason : std::string("interrupted")));
            return std::nullopt;
        }
    }
    reader.finish();
    if (const auto& error = reader.error()) {
        say(shown + ": " + *error);
        return std::nullopt;
    }
    return std::move(reader.table());
}

joined_facts join_and_say(const std::string& path, const fact_table& t, const std::vector<input>& inputs,
                          const say_fn& say)
{
    const std::string shown = display_name(path);
    for (const skipped_line& l : t.malformed) {
        say(shown + ": line " + std::to_string(l.line) + " left out: " + l.reason);
    }
    // `malformed` may hold fewer lines than were counted: with 12 counted and 5 held, this says 7
    // more.
    if (t.malformed_count > t.malformed.size()) {
        say(shown + ": " + plural(t.malformed_count - t.malformed.size(), "more line", "more lines") +
            " left out");
    }
    if (!t.conflicting.empty()) {
        say(shown + ": rows that differ for " + some_names(t.conflicting) + ": their facts are left out");
    }
    if (!t.repeated.empty()) {
        say(shown + ": the same row more than once for " + some_names(t.repeated) + ": counted once");
    }
    joined_facts j = join_facts(t, inputs, sys::path_separators());
    if (!j.runs_without_facts.empty()) {
        say(shown + ": no row for " + plural(j.runs_without_facts.size(), "run", "runs") + ": " +
            some_names(j.runs_without_facts));
    }
    for (const joined_facts::several& s : j.rows_of_several_runs) {
        say(shown + ": " + std::to_string(s.runs.size()) + " runs joined to the row of " +
            printable(t.host(s.row)) + ", counted as one host: " + some_names(s.runs));
    }
    if (j.rows_without_runs > 0) {
        // The full count is passed as the total, so 40 rows with 5 names held end in "and 35
        // more".
        say(shown + ": no run for " + plural(j.rows_without_runs, "row", "rows") + ": " +
            some_names(j.hosts_without_runs, j.rows_without_runs));
    }
    return j;
}

}  // namespace tickstat::io
