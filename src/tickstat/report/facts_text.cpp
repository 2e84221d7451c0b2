// What the hosts of a verdict share, and the verdicts by one fact, as the
// fleet table's sections.

#include "tickstat/report/facts_parts.h"

#include <algorithm>
#include <cmath>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"

namespace tickstat {

namespace {

// Takes the verdicts in their fixed order and gives each one that has hosts, but for fine, one of
// three endings: too few hosts to test, tested with nothing found, or a list of findings. The
// lines after the loop speak for the section as a whole.
std::string shared_text(const fleet_facts& ff, std::size_t room)
{
    const shared_facts& s = ff.shared;
    std::string out = "What the hosts of each verdict share (q below " + p_text(s.alpha) + ", " +
                      plural(s.tests, "value", "values") + " tested):\n";
    bool any_asked = false;
    for (std::size_t v = 0; v < verdict_count; ++v) {
        const auto verdict_v = verdict_at(v);
        if (verdict_v == verdict::fine || s.hosts[v] == 0) {
            continue;
        }
        const std::string head = std::string(keyword(verdict_v)) + ", " + plural(s.hosts[v], "host", "hosts");
        // A verdict that was not asked about must not read as one where nothing stands out: no
        // test was made, so its lack of findings says nothing. It also leaves any_asked false.
        if (!s.asked[v]) {
            out += wrap(words_of(head + ": too few to tell"), room, 2, 4);
            continue;
        }
        any_asked = true;
        std::vector<const shared_finding*> mine;
        // Keeps the order of s.findings, so that order decides which findings are named when there
        // are more than worst_named.
        for (const shared_finding& x : s.findings) {
            if (x.verdict == verdict_v) {
                mine.push_back(&x);
            }
        }
        if (mine.empty()) {
            out += wrap(words_of(head + ": no value stands out"), room, 2, 4);
            continue;
        }
        out += "  " + head + ":\n";
        for (std::size_t k = 0; k < mine.size() && k < worst_named; ++k) {
            out += wrap(finding_words(ff, *mine[k]), room, 4, 6);
        }
        // Says how many were cut: worst_named + 2 findings end in "and 2 more".
        if (mine.size() > worst_named) {
            out += "    and " + std::to_string(mine.size() - worst_named) + " more (see --json)\n";
        }
    }
    // This can follow "too few to tell" lines as well as stand alone, since those verdicts have
    // hosts but were not tested.
    if (!any_asked) {
        out += "  no verdict but fine is held by " + std::to_string(shared_min_hosts) + " hosts or more\n";
    }
    if (!s.untested.empty()) {
        std::vector<std::string> names;
        for (const std::size_t f : s.untested) {
            // names.size() is still the count before this name. Of three names, 0 + 1 and 1 + 1
            // are below 3 and get a comma; 2 + 1 is not, so the last goes without.
            names.push_back(fact_name(ff, f) + (names.size() + 1 < s.untested.size() ? "," : ""));
        }
        std::vector<std::string> words = words_of("Not tested, a value per host or nearly:");
        // The names join the list after words_of has split the sentence, so each stays one word
        // for wrap, even with a space in it.
        words.insert(words.end(), names.begin(), names.end());
        out += wrap(words, room, 2, 4);
    }
    return out;
}

// Dereferences ff.by, so it may be called only where that is set; facts_text checks it first.
std::string by_text(const fleet_facts& ff, std::size_t room)
{
    const by_fact& by = *ff.by;
    std::array<std::size_t, verdict_count> total{};
    for (const by_row& r : by.rows) {
        for (std::size_t v = 0; v < verdict_count; ++v) {
            total[v] += r.per_verdict[v];
        }
    }
    // Only the verdicts the fleet has, so that the table fits.
    table t{.name_head = fact_name(ff, by.fact), .heads = {"hosts"}};
    // Holds verdict indexes, not counts. The headings and every row's cells are built from this
    // one list, which keeps them under each other.
    std::vector<std::size_t> shown;
    for (std::size_t v = 0; v < verdict_count; ++v) {
        if (total[v] > 0) {
            shown.push_back(v);
            t.heads.emplace_back(keyword(verdict_at(v)));
        }
    }
    t.heads.emplace_back("not fine");
    for (const by_row& r : by.rows) {
        // The cells must match the headings in number and order: hosts, the shown verdicts, then
        // the share not fine.
        std::vector<std::string> cells{std::to_string(r.hosts)};
        for (const std::size_t v : shown) {
            cells.push_back(std::to_string(r.per_verdict[v]));
        }
        cells.push_back(percent_text(r.not_fine_share()));
        t.rows.push_back(std::move(cells));
        t.names.push_back(row_label(ff, by.fact, r, table_value_chars));
    }
    // On a narrow terminal the verdict columns give way, fine first; the
    // hosts and the share not fine stay.
    for (std::size_t k = shown.size(); k > 0; --k) {
        t.give_way.push_back(k);
    }
    return "Verdicts by " + fact_name(ff, by.fact) + ", the worst share first:\n" + layout_table(t, room);
}

}  // namespace

std::vector<std::string> finding_words(const fleet_facts& ff, const shared_finding& x)
{
    // "q" and its value stay on one line.
    std::vector<std::string> words = words_of(
        fact_name(ff, x.fact) + "=" + excerpt(ff.value_text(x.fact, x.value), value_chars) + ": " +
        std::to_string(x.hosts) + " of " + std::to_string(x.verdict_hosts) + " (" +
        percent_text(x.verdict_share()) + "), against " + percent_text(x.fleet_share()) + " of the fleet,");
    // Added as a single element after the rest was split at its spaces, so that wrap cannot break
    // between the two.
    words.push_back("q " + p_shown(x.q, ff.shared.alpha));
    return words;
}

// Builds the detailed line first, with a clause for each kind of mismatch that occurred, then
// replaces it with a shorter one where everything matched.
std::string join_text(const fleet_facts& ff, std::size_t room)
{
    const std::size_t runs = ff.join.row_of_input.size();
    // A comparison joins its hosts, each of its runs together.
    const auto [one, many] = ff.of_hosts ? std::pair{"host", "hosts"} : std::pair{"run", "runs"};
    std::string out = wrap(
        words_of("Facts from " + display_name(ff.file) + ": " + std::to_string(ff.shared.joined) + " of " +
                 plural(runs, one, many) + " joined" +
                 (ff.join.rows_without_runs == 0
                      ? std::string()
                      : ", " + plural(ff.join.rows_without_runs, "row", "rows") + " without a " + one) +
                 (ff.table.malformed_count == 0
                      ? std::string()
                      : ", " + plural(ff.table.malformed_count, "line", "lines") + " left out") +
                 (ff.table.conflicting.empty() ? std::string()
                                               : ", " + plural(ff.table.conflicting.size(), "host", "hosts") +
                                                     " with rows that differ") +
                 " (see the messages above)"),
        room, 0, 2);
    // All four counts must be clear. With a single run unmatched, or one line left out, the longer
    // form stays, as it points to the messages.
    if (ff.join.runs_without_facts.empty() && ff.join.rows_without_runs == 0 &&
        ff.table.malformed_count == 0 && ff.table.conflicting.empty()) {
        // The number of hosts is added only where it differs from this one: 12 runs of 4 hosts
        // read "all 12 runs joined, of 4 hosts", while 12 runs of 12 hosts stop at "joined".
        const std::size_t all = std::max(runs, ff.join.runs);
        out = wrap(
            words_of("Facts from " + display_name(ff.file) + ": all " + plural(all, one, many) + " joined" +
                     (ff.join.hosts == all ? "" : ", of " + plural(ff.join.hosts, "host", "hosts"))),
            room, 0, 2);
    }
    return out;
}

// The order is fixed: how well the facts joined comes first, since the findings and the table
// after it rest on that. The section ends with a blank line to part it from what follows.
std::string facts_text(const fleet_facts& ff, std::size_t room)
{
    std::string out = join_text(ff, room);
    out += shared_text(ff, room);
    if (ff.by) {
        // Appended, not added up: GCC 12 warns falsely of an overlap in
        // "\n" + ... here, at -O2.
        out += '\n';
        out += by_text(ff, room);
    }
    return out + "\n";
}

}  // namespace tickstat
