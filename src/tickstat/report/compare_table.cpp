// The comparison for people: what changed across the fleet, then each host,
// the worst change first.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "tickstat/core/utf8.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"

namespace tickstat {

namespace {

// Joins the two sides of a move. The figures in the hosts' table use it even where both sides are
// equal; the verdict column there uses it only where they differ.
std::string arrow(const std::string& before, const std::string& after)
{
    return before + " -> " + after;
}

// The fleet's answer and what the host calls rest on.
std::string answer_text(const comparison& c, std::size_t room)
{
    std::string out;
    // With no host on both sides there is no fleet answer to give, so this sentence is skipped;
    // the count line below still prints, as "0 hosts compared".
    if (!c.hosts.empty()) {
        const fleet_change& f = c.fleet;
        // The fleet's own p is shown against the whole alpha, the two tests under it against half
        // each: at alpha 0.05, p_means and p_verdicts are shown against 0.025. per_run and
        // one_run_each only choose the words for which test gave each p, so they must agree with
        // how the comparison computed them.
        out += wrap(words_of("The fleet: " + std::string(change_word(f.direction)) + " (p " +
                             p_shown(f.p, c.alpha) + ", alpha " + p_text(c.alpha) +
                             (f.per_run ? ": rank test of each run's mean gap within its host, p "
                                        : ": signed-rank test of each host's change of mean gap, p ") +
                             p_shown(f.p_means, c.alpha / 2) + "; verdicts more serious " +
                             std::to_string(f.more_serious) + ", less " + std::to_string(f.less_serious) +
                             (f.one_run_each ? ", McNemar's p "
                                             : ", rank test of each run's verdict within its host, p ") +
                             p_shown(f.p_verdicts, c.alpha / 2) + ")"),
                    room, 0, 2);
    }
    out += wrap(words_of(plural(c.hosts.size(), "host", "hosts") + " compared: " + std::to_string(c.worse) +
                         " worse, " + std::to_string(c.better) + " better, " + std::to_string(c.same) +
                         " within noise (~; q: each host's p adjusted for the " +
                         plural(c.tested, "host", "hosts") + " tested)"),
                room, 0, 2);
    // The count is assigned inside the condition, so the line appears only where at least one host
    // moved. more_serious is indexed by the verdict moved to, and the zeros are skipped: with
    // three hosts now set-back and nothing else, `to` becomes ": 3 to set-back". The first entry
    // brings the colon, later ones a comma.
    if (std::size_t moved = 0; (moved = regressions(c)) > 0) {
        std::string to;
        for (std::size_t v = 0; v < verdict_count; ++v) {
            if (c.more_serious[v] > 0) {
                to += to.empty() ? ": " : ", ";
                to += std::to_string(c.more_serious[v]) + " to " + keyword(verdict_at(v));
            }
        }
        out += wrap(
            words_of(plural(moved, "host", "hosts") + " moved to a more serious verdict, listed first" + to),
            room, 0, 2);
    }
    // between_runs counts the hosts tested that way, so the wording follows from comparing it with
    // the number of hosts: 5 of 5 reads "Each host", 2 of 5 reads "2 of them". At 0 the line is
    // left out.
    if (c.between_runs > 0) {
        out +=
            wrap(words_of((c.between_runs == c.hosts.size() ? std::string("Each host")
                                                            : std::to_string(c.between_runs) + " of them") +
                          " tested between its runs, several a side: against how much the runs of the " +
                          "fleet's hosts vary."),
                 room, 0, 2);
    }
    // The empty check matters because the plural wording would otherwise be printed for a
    // comparison with no hosts, where there is no call to qualify.
    if (c.calls == host_calls::one_run && !c.hosts.empty()) {
        // A run is one sample of a host whose runs vary: too few hosts to
        // see how much, and a call may be a host's ordinary day.
        out += wrap(
            words_of(c.hosts.size() == 1
                         ? "The call rests on one run a side, and a host's runs vary from run to run: "
                           "take several runs, in a folder for the host, for a call that holds."
                         : "Host calls rest on one run a side, and a host's runs vary from run to run, "
                           "more than one run shows: --fail-on worse fails for a host only where it lies "
                           "far beyond that. Take "
                           "several runs a host, in a folder per host, for host calls that hold."),
            room, 0, 2);
    }
    return out;
}

// The hosts to look at by name: those that moved the fleet most, the added,
// the gone, and how many were left out.
std::string names_text(const comparison& c, std::size_t room)
{
    std::string out;
    if (!c.contributing.empty()) {
        // Something to act on where the fleet changed and no host alone did.
        std::vector<std::string> names;
        // contributing holds indices into c.hosts, so the names are looked up here; added and gone
        // are handed to some_names as they are.
        for (const std::size_t k : c.contributing) {
            names.push_back(c.hosts[k].name);
        }
        const std::string what = std::string("Moved the fleet most, though no host alone is ") +
                                 change_word(c.fleet.direction) + ":";
        out += some_names(what, names, room);
    }
    if (!c.added.empty()) {
        out += some_names("Added (only after):", c.added, room);
    }
    if (!c.gone.empty()) {
        out += some_names("Gone (only before):", c.gone, room);
    }
    // Only the number is given here: the line sends the reader to messages printed before the
    // report for the rest.
    if (!c.left.empty()) {
        out +=
            wrap(words_of(std::to_string(c.left.size()) + " left out (see the messages above)"), room, 0, 2);
    }
    return out;
}

// How many hosts moved from each verdict to each other one.
std::string transitions_text(const comparison& c)
{
    std::string out;
    out += "Verdicts, before -> after:\n";
    // Rows come out by the verdict before, then by the verdict after, with empty pairs skipped.
    // The diagonal is not skipped, so a count at b == a prints as a move to itself, such as "fine
    // -> fine". The line is not fitted to the room: two spaces, 29 for the move and 7 for the
    // count make 38 columns.
    for (std::size_t b = 0; b < verdict_count; ++b) {
        for (std::size_t a = 0; a < verdict_count; ++a) {
            if (const std::size_t n = c.transitions[b][a]; n > 0) {
                const std::string move = arrow(keyword(verdict_at(b)), keyword(verdict_at(a)));
                out += "  " + pad_right(move, 29) + pad_left(std::to_string(n), 7) + "\n";
            }
        }
    }
    // The blank line parts this block from the hosts' table, which compare_report appends straight
    // after it.
    out += "\n";

    return out;
}

// A row per host, worst first.
std::string hosts_table(const comparison& c, std::size_t room)
{
    // On a narrow terminal the figures give way, in the order of their
    // rank, before the mean, the change and the verdicts (0). How far a
    // clock was set back is a column only where one was, in units, and the
    // last figure to go, for it is what orders the set-backs at the top.
    struct column {
        const char* head;
        int give_way;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing; that lets the array be constexpr. What a cell needs beyond its host, such as
        // alpha for q, comes through the comparison argument.
        std::string (*cell)(const comparison&, const host_change&);
    };
    // The array's order is the order on the screen, while give_way alone decides what is dropped:
    // median goes first, then p99, max, q and at last "back by", though q stands to the right of
    // it.
    static constexpr std::array<column, 8> columns{{
        {"mean", 0,
         [](const comparison&, const host_change& h) {
             return arrow(mean_shown(h.before.span, h.before.gaps), mean_shown(h.after.span, h.after.gaps));
         }},
        {"median", 1,
         [](const comparison&, const host_change& h) {
             return arrow(median_text(h.before.median_x2), median_text(h.after.median_x2));
         }},
        {"p99", 2,
         [](const comparison&, const host_change& h) {
             return arrow(to_string(h.before.p99), to_string(h.after.p99));
         }},
        {"max", 3,
         [](const comparison&, const host_change& h) {
             return arrow(to_string(h.before.max), to_string(h.after.max));
         }},
        {"back by", 5,
         [](const comparison&, const host_change& h) {
             return arrow(side_back_shown(h.before), side_back_shown(h.after));
         }},
        {"q", 4, [](const comparison& cc, const host_change& h) { return p_shown(h.q, cc.alpha); }},
        {"change", 0,
         [](const comparison&, const host_change& h) { return std::string(change_word(h.direction)); }},
        {"verdict", 0,
         [](const comparison&, const host_change& h) {
             // An unchanged verdict is written once, so that an arrow in this column means a move.
             return h.before.verdict == h.after.verdict
                        ? std::string(keyword(h.after.verdict))
                        : arrow(keyword(h.before.verdict), keyword(h.after.verdict));
         }},
    }};
    // One host set back on either side is enough to show the column for the whole table.
    const bool set_back = std::any_of(c.hosts.begin(), c.hosts.end(), [](const host_change& h) {
        return h.before.back > 0 || h.after.back > 0;
    });
    std::vector<const column*> shown;
    for (const column& col : columns) {
        // The column is recognised by its heading, so the text here and in the array must change
        // together. The string_view makes this a comparison of characters; two const char* would
        // compare addresses.
        if (set_back || std::string_view(col.head) != "back by") {
            shown.push_back(&col);
        }
    }
    table t{.name_head = "host (ms)"};
    // Pairs of rank and position among the shown columns, not among `columns`, since leaving out
    // "back by" shifts those after it: q is at 5 with it and at 4 without. Sorted by rank, the
    // positions come to 1, 2, 3, 5, 4 with the column and 1, 2, 3, 4 without.
    std::vector<std::pair<int, std::size_t>> give_way;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        t.heads.emplace_back(shown[k]->head);
        if (shown[k]->give_way > 0) {
            give_way.emplace_back(shown[k]->give_way, k);
        }
    }
    std::sort(give_way.begin(), give_way.end());
    for (const auto& [rank, k] : give_way) {
        t.give_way.push_back(k);
    }
    // c.order holds indices into c.hosts and sets the rows' order. Names and rows are pushed in
    // step, and each row takes its cells from `shown`, as the heads did, so the three stay
    // aligned.
    for (const std::size_t k : c.order) {
        const host_change& h = c.hosts[k];
        t.names.push_back(shown_name(h.name, room));
        std::vector<std::string> row;
        row.reserve(shown.size());
        for (const column* col : shown) {
            row.push_back(col->cell(c, h));
        }
        t.rows.push_back(std::move(row));
    }
    return layout_table(t, room);
}

// What each group's hosts share against the rest, the smallest q first.
std::string groups_text(const fleet_facts& ff, std::size_t room)
{
    // Dereferenced without a check, so facts given to the report must carry their groups;
    // `changes`, by contrast, is tested by the caller.
    const groups_shared& found = *ff.groups;
    std::string out = join_text(ff, room);
    for (std::size_t g = 0; g < compare_groups.size(); ++g) {
        const std::string head = "What " + group_text(compare_groups[g]) + " share (" +
                                 plural(found.hosts[g], "host", "hosts") + " with facts)";
        // A group below the minimum gets a single line and its findings are not looked at, so "too
        // few to tell" is kept apart from "no value stands out", which means that there were
        // enough hosts and nothing was found.
        if (found.hosts[g] < shared_min_hosts) {
            out += wrap(words_of(head + ": too few to tell"), room, 0, 2);
            continue;
        }
        std::size_t named = 0;
        std::size_t more = 0;
        // The findings are gathered before the heading is written, because the heading depends on
        // whether there are any. They are taken in the order they are stored, without sorting, so
        // the smallest q comes first only if the list arrives that way.
        std::string lines;
        for (const shared_finding& x : found.findings) {
            if (x.group != g) {
                continue;
            }
            // Past worst_named, findings are only counted: two beyond the limit end the group with
            // "and 2 more (see --json)".
            if (named < worst_named) {
                ++named;
                lines += wrap(finding_words(ff, x), room, 2, 4);
            } else {
                ++more;
            }
        }
        if (named == 0) {
            out += wrap(words_of(head + ": no value stands out (q below " + p_text(ff.shared.alpha) + ", " +
                                 plural(found.tests, "value", "values") + " tested)"),
                        room, 0, 2);
            continue;
        }
        out += wrap(words_of(head + ", q below " + p_text(ff.shared.alpha) + " of " +
                             plural(found.tests, "value", "values") + " tested:"),
                    room, 0, 2);
        out += lines;
        if (more > 0) {
            out += std::string("  and ") + std::to_string(more) + " more (see --json)\n";
        }
    }
    return out;
}

// --by's table: the hosts that moved per value of the fact, the largest
// share first, with the q of a value the hosts that got worse share.
std::string changes_text(const fleet_facts& ff, std::size_t room)
{
    const changes_by& by = *ff.changes;
    // The cells pushed below must follow the order of changes_heads. give_way counts them from 0,
    // without the name: on a narrow terminal 5, the q, goes first, then 3, the better count.
    table t{.name_head = fact_name(ff, by.fact),
            .heads = {changes_heads.begin(), changes_heads.end()},
            .give_way = {5, 3},
            .word = numbers_only};
    for (const change_row& r : by.rows) {
        // Looked up in the "worse" group alone, although the share beside it also counts hosts
        // whose verdict got more serious. Where there is no q for the value, the cell shows "-".
        const std::optional<double> q = group_q(ff, group_index("worse"), by.fact, r.row);
        t.names.push_back(row_label(ff, by.fact, r.row, table_value_chars));
        t.rows.push_back({std::to_string(r.row.hosts), std::to_string(r.worse),
                          std::to_string(r.more_serious), std::to_string(r.better),
                          percent_text(r.moved_share()), q ? p_shown(*q, ff.shared.alpha) : "-"});
    }
    return "Hosts by " + fact_name(ff, by.fact) +
           ", the largest share moved (worse or more serious) first:\n" + layout_table(t, room);
}

// When each side's runs began, from the first to the latest, as the
// summary says it of a fleet.
std::string when_text(const comparison& c, std::size_t room)
{
    // Index 0 is before, 1 is after. Both start from the first host, so c.hosts must not be empty;
    // starting from 0 instead would leave the earliest time stuck at 0 for ordinary times.
    std::int64_t first[2] = {c.hosts.front().before.began, c.hosts.front().after.began};
    std::int64_t latest[2] = {c.hosts.front().before.latest_began, c.hosts.front().after.latest_began};
    for (const host_change& h : c.hosts) {
        first[0] = std::min(first[0], h.before.began);
        first[1] = std::min(first[1], h.after.began);
        latest[0] = std::max(latest[0], h.before.latest_began);
        latest[1] = std::max(latest[1], h.after.latest_began);
    }
    return wrap(words_of(std::string("Runs began ") + iso_time(first[0], false) + " to " +
                         iso_time(latest[0], false) + " before, " + iso_time(first[1], false) + " to " +
                         iso_time(latest[1], false) + " after (hosts' clocks)"),
                room, 0, 2);
}

}  // namespace

// The group is told by its predicate: the one holding `more_serious` gets the first wording and
// any other the second, so a further group in compare_groups would need its own case here. The
// picture's footnotes use the same words.
std::string group_text(const compare_group& g)
{
    return g.holds == more_serious ? "the hosts whose verdict got more serious" : "the hosts that got worse";
}

std::string compare_report(const comparison& c, std::size_t columns, const fleet_facts* facts)
{
    // One column less than the terminal has, and at least 1. Raising columns to 2 first keeps the
    // unsigned subtraction from wrapping round at 0: 80 gives 79, and both 0 and 1 give 1.
    const std::size_t room = std::max<std::size_t>(columns, 2) - 1;
    std::string out = fit("Before: " + shown_name(c.before_name, room), room) + "\n" +
                      fit("After:  " + shown_name(c.after_name, room), room) + "\n";
    if (!c.hosts.empty()) {
        out += when_text(c, room);
    }
    // This comes before the return for an empty comparison, so hosts that were added, gone or left
    // out are still reported when none could be compared.
    out += answer_text(c, room) + names_text(c, room);
    if (c.hosts.empty()) {
        return out;
    }
    // Without facts the report goes straight on to the verdicts and the hosts; the table by a fact
    // needs `changes` as well, which changes_text dereferences.
    if (facts != nullptr) {
        out += groups_text(*facts, room);
        if (facts->changes) {
            out += changes_text(*facts, room) + "\n";
        }
    }
    return out + transitions_text(c) + hosts_table(c, room);
}

}  // namespace tickstat
