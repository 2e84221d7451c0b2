/*
 * Turns a fleet's computed history into wrapped plain text: a headline, the moments when many
 * hosts changed together, a block for each changed host, and a tally of the unchanged ones by
 * verdict. history_report derives the usable width once and hands it down as room; the helpers
 * return finished text, which it joins in reading order. Spans, change points and moments carry
 * indexes rather than copies, into a host's runs, the history's hosts or the inputs, so the inputs
 * passed here must be in the order the history was built from.
 */
#include <algorithm>

#include "tickstat/core/utf8.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/format.h"
#include "tickstat/report/history.h"
#include "tickstat/report/layout.h"

namespace tickstat {

namespace {

// Both ends of a span are inclusive run indexes, so first 3 and last 5 count as 5 - 3 + 1 = 3
// runs. The newest span has no end yet and reads "since".
std::string span_text(const host_history& h, const verdict_span& s, bool newest)
{
    const std::string runs = plural(s.last - s.first + 1, "run", "runs");
    const std::string from = iso_time(h.runs[s.first].began, false);
    if (newest) {
        return std::string(keyword(s.verdict)) + " since " + from + ", " + runs;
    }
    return std::string(keyword(s.verdict)) + " " + from + " to " + iso_time(h.runs[s.last].began, false) +
           ", " + runs;
}

// Gathers the words of all change points before wrapping once, so they flow as a single paragraph.
// The share flag picks percentages over milliseconds for the values on both sides of each change.
std::string changes_text(const host_history& h, const std::vector<change_point>& points, const char* what,
                         bool share, std::size_t room)
{
    if (points.empty()) {
        return "";
    }
    std::vector<std::string> words = words_of(std::string(what));
    for (std::size_t k = 0; k < points.size(); ++k) {
        const change_point& c = points[k];
        const auto shown = [share](double v) { return share ? percent_text(v) : fixed(v, 3) + " ms"; };
        // The semicolon is added before the text is split into words, so it stays attached to the
        // closing bracket. With two points, k = 0 gets one and k = 1 does not.
        const std::vector<std::string> more = words_of(
            shown(c.before) + " to " + shown(c.after) + " at " + iso_time(h.runs[c.at].began, false) +
            " (p " + p_text(c.p) + ")" + (k + 1 < points.size() ? ";" : ""));
        words.insert(words.end(), more.begin(), more.end());
    }
    return wrap(words, room, 2, 4);
}

std::string host_text(const std::vector<input>& inputs, const host_history& h, std::size_t room)
{
    std::string out = fit(shown_name(inputs[h.input].name, room), room) + ": " +
                      plural(h.runs.size(), "run", "runs") + "\n";
    const std::size_t shown = std::min(spans_shown, h.spans.size());
    for (std::size_t k = 0; k < shown; ++k) {
        // Reads from the back, newest first: of 5 spans, k = 0 takes index 4. As k stays below the
        // size, the unsigned subtraction cannot wrap.
        const verdict_span& s = h.spans[h.spans.size() - 1 - k];
        out += wrap(words_of(span_text(h, s, k == 0)), room, 2, 4);
    }
    if (h.spans.size() > shown) {
        out += std::string("  and ") + plural(h.spans.size() - shown, "span", "spans") + " before\n";
    }
    out += changes_text(h, h.typical_changes, "typical gap", false, room);
    out += changes_text(h, h.long_changes, "long-gap share", true, room);
    return out;
}

// What a moment's hosts share against the rest of the fleet.
std::string moment_facts_text(const fleet_facts& ff, std::size_t g, std::size_t room)
{
    // The facts must come with groups filled in, numbered like the history's moments, since g
    // indexes both.
    const groups_shared& found = *ff.groups;
    if (found.hosts[g] < shared_min_hosts) {
        return wrap(words_of("too few of its hosts have facts to tell what they share"), room, 4, 6);
    }
    std::string out;
    std::size_t named = 0;
    std::size_t more = 0;
    // One list holds the findings of every moment, so those of other groups are skipped. The first
    // worst_named of this group are spelled out in list order and the rest only counted.
    for (const shared_finding& x : found.findings) {
        if (x.group == g) {
            if (named < worst_named) {
                ++named;
                out += wrap(finding_words(ff, x), room, 4, 6);
            } else {
                ++more;
            }
        }
    }
    if (more > 0) {
        out += std::string("    and ") + std::to_string(more) + " more (see --json)\n";
    }
    return named > 0 ? "    sharing:\n" + out
                     : wrap(words_of("no value of its hosts stands out"), room, 4, 6);
}

std::string moments_text(const std::vector<input>& inputs, const fleet_history& h, const fleet_facts* facts,
                         std::size_t room)
{
    if (h.moments.empty()) {
        return "";
    }
    std::string out =
        wrap(words_of(std::string("When many hosts changed at once (") + std::to_string(h.moment_hosts) +
                      " or more moving to one verdict within an hour of the first):"),
             room, 0, 2);
    for (std::size_t g = 0; g < h.moments.size(); ++g) {
        const moment& m = h.moments[g];
        std::vector<std::string> names;
        names.reserve(m.hosts.size());
        // Two lookups are needed: a moment holds positions in the history's hosts, and each of
        // those holds its position in the inputs.
        for (const std::size_t k : m.hosts) {
            names.push_back(inputs[h.hosts[k].input].name);
        }
        out += some_names(std::string("  ") + moment_time(m) + ": " + std::to_string(m.hosts.size()) +
                              " hosts moved to " + keyword(m.verdict) + ":",
                          names, room);
        if (facts != nullptr) {
            out += moment_facts_text(*facts, g, room);
        }
    }
    return out;
}

}  // namespace

// Compares the printed times, not the raw ones, so a moment whose two ends print alike shows a
// single time instead of a range.
std::string moment_time(const moment& m)
{
    const std::string first = iso_time(m.first, false);
    const std::string last = iso_time(m.last, false);
    return first == last ? first : first + " to " + last;
}

std::string history_report(const std::vector<input>& inputs, const fleet_history& h,
                           const std::vector<left_out>& left, std::size_t columns, const fleet_facts* facts)
{
    // Leaves the last column free: 80 columns give 79. Raising the width to at least 2 first keeps
    // room at 1 or more, where 0 - 1 would wrap to a huge unsigned value.
    const std::size_t room = std::max<std::size_t>(columns, 2) - 1;
    std::string out =
        wrap(words_of(std::string("History of ") + plural(h.hosts.size(), "host", "hosts") + ": " +
                      plural(h.runs, "run", "runs") +
                      (h.hosts.empty() ? std::string()
                                       : std::string(" from ") + iso_time(h.first, false) + " to " +
                                             iso_time(h.last, false) + " (hosts' clocks)") +
                      (left.empty() ? std::string()
                                    : std::string(", ") + std::to_string(left.size()) +
                                          " left out (see the messages above)")),
             room, 0, 2);
    if (facts != nullptr) {
        out += join_text(*facts, room);
    }
    out += moments_text(inputs, h, facts, room);
    std::vector<std::size_t> unchanged(verdict_count, 0);
    std::size_t changed = 0;
    // Host blocks are collected apart from the output because the heading above them states how
    // many changed, which is known only after the loop.
    std::string hosts;
    for (const host_history& host : h.hosts) {
        if (host.changed()) {
            ++changed;
            hosts += host_text(inputs, host, room);
        } else {
            // An unchanged host kept one verdict throughout, so its first span speaks for all its
            // runs. It must have at least one span.
            ++unchanged[index_of(host.spans.front().verdict)];
        }
    }
    if (changed > 0) {
        out += std::string("\n") +
               wrap(words_of(std::string("Changed: ") + plural(changed, "host", "hosts") +
                             " (a verdict that moved, or a change point at alpha " + fixed(h.alpha, 2) +
                             " by a permutation test):"),
                    room, 0, 2) +
               hosts;
    }
    if (changed < h.hosts.size()) {
        std::string counts;
        for (std::size_t v = 0; v < verdict_count; ++v) {
            if (unchanged[v] > 0) {
                counts += (counts.empty() ? "" : ", ") + std::string(keyword(verdict_at(v))) + " " +
                          std::to_string(unchanged[v]);
            }
        }
        out += std::string("\n") +
               wrap(words_of(std::string("Unchanged, one verdict throughout and no change point: ") +
                             plural(h.hosts.size() - changed, "host", "hosts") + " (" + counts + ")"),
                    room, 0, 2);
    }
    return out;
}

}  // namespace tickstat
