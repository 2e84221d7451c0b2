// What the hosts of a verdict share, and the verdicts by one fact, in each
// report: the text sections, JSON, CSV and the bars of --by --svg.

#include <algorithm>
#include <cmath>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/format.h"
#include "tickstat/report/json_writer.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat {

namespace {

// Values are a host's own text: shown escaped, and cut where long.
constexpr std::size_t value_chars = 40;
// Shorter than the limit for text because a chart label is right-aligned to end at x = 222, eight
// units short of the bars. A longer one would run out of the picture on its left.
constexpr std::size_t svg_value_chars = 28;

// The index must be one the table has, as nothing checks it here. The cut form is for people to
// read; JSON and CSV write the whole name through printable instead.
std::string fact_name(const fleet_facts& ff, std::size_t fact)
{
    return excerpt(ff.table.facts()[fact], value_chars);
}

// Reads ff.by for the fact's index, so --by must have been asked for. r.value counts only in a
// value row; a row that folds three values reads "(3 other values)", and its r.value is not looked
// at.
std::string row_label(const fleet_facts& ff, const by_row& r, std::size_t chars = value_chars)
{
    switch (r.what) {
        case by_row::kind::no_value:
            return "(no value)";
        case by_row::kind::other:
            return "(" + plural(r.folded, "other value", "other values") + ")";
        case by_row::kind::value:
            break;
    }
    return excerpt(ff.value_text(ff.by->fact, r.value), chars);
}

// These words go into both the JSON and the CSV, where scripts tell the rows without a value of
// their own apart by them, so changing one changes both formats. A kind that is neither value nor
// other comes out as "no value".
const char* row_kind(by_row::kind k)
{
    return k == by_row::kind::value ? "value" : k == by_row::kind::other ? "other" : "no value";
}

// Walks the verdicts in index order and gives each one that has hosts, fine aside, one of three
// endings: too few hosts to tell, nothing stands out, or a list of findings. The untested facts
// close the section. `room` is the width that the lines are wrapped to.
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
        // Not asked differs from asked and nothing found: the first says nothing about the hosts,
        // the second is a result. The loop moves on before any_asked is set, so a verdict that was
        // too small does not count as tested.
        if (!s.asked[v]) {
            out += wrap(words_of(head + ": too few to tell"), room, 2, 4);
            continue;
        }
        any_asked = true;
        // Pointers into s.findings, which stays unchanged while they are used. They keep the order
        // of the findings, so the ones named below are the earliest of this verdict.
        std::vector<const shared_finding*> mine;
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
            const shared_finding& x = *mine[k];
            // "q" and its value stay on one line.
            std::vector<std::string> words =
                words_of(fact_name(ff, x.fact) + "=" + excerpt(ff.value_text(x.fact, x.value), value_chars) +
                         ": " + std::to_string(x.hosts) + " of " + std::to_string(x.verdict_hosts) + " (" +
                         percent_text(x.verdict_share()) + "), against " + percent_text(x.fleet_share()) +
                         " of the fleet,");
            words.push_back("q " + p_shown(x.q, s.alpha));
            out += wrap(words, room, 4, 6);
        }
        // The loop above stops at worst_named, and this line accounts for the rest. If the limit
        // were 5, a verdict with 7 findings would list five and then say "and 2 more".
        if (mine.size() > worst_named) {
            out += "    and " + std::to_string(mine.size() - worst_named) + " more (see --json)\n";
        }
    }
    // Reached both when no host holds a verdict other than fine and when every such verdict was
    // too small. In the second case it follows the "too few to tell" lines and gives the number of
    // hosts they fell short of.
    if (!any_asked) {
        out += "  no verdict but fine is held by " + std::to_string(shared_min_hosts) + " hosts or more\n";
    }
    if (!s.untested.empty()) {
        std::vector<std::string> names;
        for (const std::size_t f : s.untested) {
            // The size is read before the name is added, so it is the index of this name. With
            // three names, 0 + 1 and 1 + 1 are below 3 and get a comma; 2 + 1 is not, and the last
            // name goes without.
            names.push_back(fact_name(ff, f) + (names.size() + 1 < s.untested.size() ? "," : ""));
        }
        std::vector<std::string> words = words_of("Not tested, a value per host or nearly:");
        // Each name goes in as one word, comma included, rather than through words_of, so that a
        // name with spaces in it is not broken across lines.
        words.insert(words.end(), names.begin(), names.end());
        out += wrap(words, room, 2, 4);
    }
    return out;
}

// Needs ff.by to be set; facts_text checks that before calling. A first pass over the rows finds
// the verdicts that occur at all, and a second fills the cells for those alone.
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
    // Indexes of the verdicts that get a column. Heads and cells are both made from this list in
    // the same order, which keeps each count under its own verdict.
    std::vector<std::size_t> shown;
    for (std::size_t v = 0; v < verdict_count; ++v) {
        if (total[v] > 0) {
            shown.push_back(v);
            t.heads.emplace_back(keyword(verdict_at(v)));
        }
    }
    t.heads.emplace_back("not fine");
    for (const by_row& r : by.rows) {
        // The cells must follow the order of t.heads: hosts, the shown verdicts, then the share
        // not fine.
        std::vector<std::string> cells{std::to_string(r.hosts)};
        for (const std::size_t v : shown) {
            cells.push_back(std::to_string(r.per_verdict[v]));
        }
        cells.push_back(percent_text(r.not_fine_share()));
        t.rows.push_back(std::move(cells));
        t.names.push_back(row_label(ff, r));
    }
    // On a narrow terminal the verdict columns give way, fine first; the
    // hosts and the share not fine stay.
    for (std::size_t k = shown.size(); k > 0; --k) {
        // Column 0 is the hosts, so the verdicts shown take columns 1 up to shown.size(). With
        // three of them this adds 3, 2, 1; column 0 and the last one, 4, are left out and so never
        // give way.
        t.give_way.push_back(k);
    }
    // Nothing here sorts: the heading holds only because by.rows comes with the worst share first.
    return "Verdicts by " + fact_name(ff, by.fact) + ", the worst share first:\n" + layout_table(t, room);
}

// Writes an array as the value of a key, so the caller must have written that key just before.
// `input_names` picks the escaping: report_name for the names of runs, printable for facts and
// hosts.
void names_json(json_writer& w, const std::vector<std::string>& names, bool input_names)
{
    w.begin_array(json_writer::style::one_line);
    for (const std::string& name : names) {
        w.text(input_names ? report_name(name) : printable(name));
    }
    w.end();
}

}  // namespace

// Opens with a sentence on how the join went, then adds what the verdicts share and, with --by,
// the table. A blank line ends the section, so whatever follows it needs none of its own.
std::string facts_text(const fleet_facts& ff, std::size_t room)
{
    // One slot for each input, joined or not, so this counts the runs of the report.
    const std::size_t runs = ff.join.row_of_input.size();
    // A clause on trouble appears only where its count is not zero, as in "3 of 4 runs joined, 1
    // row without a run". The pointer to the messages above is part of this form alone.
    std::string out = wrap(
        words_of("Facts from " + display_name(ff.file) + ": " + std::to_string(ff.shared.joined) + " of " +
                 plural(runs, "run", "runs") + " joined" +
                 (ff.join.rows_without_runs == 0
                      ? std::string()
                      : ", " + plural(ff.join.rows_without_runs, "row", "rows") + " without a run") +
                 (ff.table.malformed_count == 0
                      ? std::string()
                      : ", " + plural(ff.table.malformed_count, "line", "lines") + " left out") +
                 (ff.table.conflicting.empty() ? std::string()
                                               : ", " + plural(ff.table.conflicting.size(), "host", "hosts") +
                                                     " with rows that differ") +
                 " (see the messages above)"),
        room, 0, 2);
    // With nothing left over on either side and no line left out or in conflict, the sentence
    // built above is replaced as a whole by a shorter one. A new kind of trouble needs a clause
    // above and a test here, or it would be hidden behind "all runs joined".
    if (ff.join.runs_without_facts.empty() && ff.join.rows_without_runs == 0 &&
        ff.table.malformed_count == 0 && ff.table.conflicting.empty()) {
        // The larger of the two counts is named, so the number is never below either. Hosts are
        // mentioned only where they differ from it: six runs on two hosts read "all 6 runs joined,
        // of 2 hosts", while six on six stop at "joined".
        const std::size_t all = std::max(runs, ff.join.runs);
        out = wrap(words_of("Facts from " + display_name(ff.file) + ": all " + plural(all, "run", "runs") +
                            " joined" +
                            (ff.join.hosts == all ? "" : ", of " + plural(ff.join.hosts, "host", "hosts"))),
                   room, 0, 2);
    }
    out += shared_text(ff, room);
    if (ff.by) {
        out += "\n" + by_text(ff, room);
    }
    return out + "\n";
}

// Adds the keys "facts", "shared" and, with --by, "by" to an object that the caller has open and
// closes itself. Every begin here has its own end, and a missing one would nest the later keys in
// the wrong place.
void facts_json(json_writer& w, const fleet_facts& ff)
{
    constexpr auto one_line = json_writer::style::one_line;
    const fact_table& t = ff.table;
    w.key("facts").begin_object();
    w.key("file").text(report_name(ff.file));
    w.key("facts");
    names_json(w, t.facts(), false);
    w.key("joined").number(std::to_string(ff.shared.joined));
    w.key("hosts").number(std::to_string(ff.join.hosts));
    // Hosts that several runs joined, each counted once.
    w.key("hosts_of_several_runs").begin_array(one_line);
    // The entry holds a row of the table, not a name, so the host is looked up there; the runs are
    // already names.
    for (const joined_facts::several& several : ff.join.rows_of_several_runs) {
        w.begin_object().key("host").text(printable(t.host(several.row))).key("runs");
        names_json(w, several.runs, true);
        w.end();
    }
    w.end();
    w.key("runs_without_facts");
    names_json(w, ff.join.runs_without_facts, true);
    // The first few named; a file of millions of hosts is not listed whole.
    w.key("hosts_without_runs");
    names_json(w, ff.join.hosts_without_runs, false);
    w.key("rows_without_runs").number(std::to_string(ff.join.rows_without_runs));
    w.key("repeated");
    names_json(w, t.repeated, false);
    w.key("conflicting");
    names_json(w, t.conflicting, false);
    w.key("malformed_lines").number(std::to_string(t.malformed_count));
    w.key("malformed").begin_array(one_line);
    for (const auto& m : t.malformed) {
        w.begin_object().key("line").number(std::to_string(m.line)).key("reason").text(m.reason).end();
    }
    w.end();
    std::vector<std::string> untested;
    // The untested facts are kept as indexes, and names_json takes names, so they are looked up
    // first.
    for (const std::size_t f : ff.shared.untested) {
        untested.push_back(t.facts()[f]);
    }
    w.key("untested");
    names_json(w, untested, false);
    w.key("alpha").number(p_text(ff.shared.alpha));
    w.key("tests").number(std::to_string(ff.shared.tests));
    w.key("test").text(
        "Fisher's exact test, one-sided, of each value among a verdict's hosts against the fleet; q is p "
        "adjusted across every value tested (Benjamini-Hochberg)");
    // Closes "facts", so that "shared" and "by" stand beside it and not inside it.
    w.end();
    w.key("shared").begin_array();
    for (const shared_finding& x : ff.shared.findings) {
        // q is written twice: as a number through p_exact for scripts, and in "q_shown" as the
        // words the text report prints for the same finding, so that the two reports can be
        // matched.
        w.begin_object(one_line)
            .key("verdict")
            .text(keyword(x.verdict))
            .key("fact")
            .text(printable(t.facts()[x.fact]))
            .key("value")
            .text(printable(ff.value_text(x.fact, x.value)))
            .key("hosts")
            .number(std::to_string(x.hosts))
            .key("verdict_hosts")
            .number(std::to_string(x.verdict_hosts))
            .key("value_hosts")
            .number(std::to_string(x.value_hosts))
            .key("fleet_hosts")
            .number(std::to_string(x.fleet_hosts))
            .key("fleet_share")
            .number(p_exact(x.fleet_share()))
            .key("p")
            .number(p_exact(x.p))
            .key("q")
            .number(p_exact(x.q))
            .key("q_shown")
            .text(p_shown(x.q, ff.shared.alpha))
            .end();
    }
    w.end();
    // Without --by the key is left out altogether, not written as null.
    if (!ff.by) {
        return;
    }
    w.key("by")
        .begin_object()
        .key("fact")
        .text(printable(t.facts()[ff.by->fact]))
        .key("values")
        .begin_array();
    // A folded row and the row without a value both have null as their value, and "row" says which
    // of the two it is. Only a folded row has "values", the number of values it stands for.
    for (const by_row& r : ff.by->rows) {
        w.begin_object(one_line).key("value");
        r.what == by_row::kind::value ? w.text(printable(ff.value_text(ff.by->fact, r.value))) : w.null();
        w.key("row").text(row_kind(r.what));
        if (r.what == by_row::kind::other) {
            w.key("values").number(std::to_string(r.folded));
        }
        w.key("hosts").number(std::to_string(r.hosts)).key("verdicts").begin_object();
        // Verdicts that no host has are written too, as 0, so each row has the same keys. The text
        // table drops such columns to save width.
        for (std::size_t v = 0; v < verdict_count; ++v) {
            w.key(keyword(verdict_at(v))).number(std::to_string(r.per_verdict[v]));
        }
        w.end().key("not_fine_share").number(p_exact(r.not_fine_share())).end();
    }
    w.end().end();
}

// Each name brings its own comma in front, so the result can be added straight after the caller's
// columns, and a table without facts adds nothing. `taken` must hold the caller's column names,
// including those it writes after the facts.
std::string facts_csv_header(const fleet_facts& ff, const std::vector<std::string>& taken)
{
    std::string out;
    for (const std::string& name : unique_headers(ff.table.facts(), taken)) {
        out += ',';
        out += csv_field(name);
    }
    return out;
}

// Returns one name for each fact, in the same order, so headers and fields line up. `taken` is a
// copy that grows with each name chosen, which also keeps the facts apart from each other. With
// "name" taken, two facts called "name" become "fact_name" and "fact_name_2".
std::vector<std::string> unique_headers(const std::vector<std::string>& facts, std::vector<std::string> taken)
{
    std::vector<std::string> out;
    for (const std::string& fact : facts) {
        // Compared as written: two facts whose names print alike (a DEL
        // byte, and the text "\x7f") are as much a clash as equal ones.
        const std::string shown = printable(fact, true);
        const auto is_taken = [&](const std::string& name) {
            return std::find(taken.begin(), taken.end(), name) != taken.end();
        };
        std::string name = is_taken(shown) ? "fact_" + shown : shown;
        for (std::size_t k = 2; is_taken(name); ++k) {
            // Built afresh from `shown` each time, so a further clash gives "_3" and not "_2_3".
            name = "fact_" + shown + "_" + std::to_string(k);
        }
        taken.push_back(name);
        out.push_back(std::move(name));
    }
    return out;
}

// Writes a comma for each fact whether or not the run was joined. A run without a row gets ",,,"
// for three facts, and the columns after them stay in place. `input` is the run's index among the
// inputs, not its place in the sorted report.
std::string facts_csv_fields(const fleet_facts& ff, std::size_t input)
{
    std::string out;
    const auto row = ff.join.row_of_input[input];
    for (std::size_t f = 0; f < ff.table.facts().size(); ++f) {
        out += ',';
        if (row) {
            out += csv_field(printable(ff.value_text(f, ff.table.value(*row, f)), true));
        }
    }
    return out;
}

// Needs ff.by to be set. The fact's own column comes first and the fixed ones after it, and the
// fields of a row are written by hand in the order of `columns`, so a change to one must be made
// to the other.
std::string by_csv_report(const fleet_facts& ff)
{
    const by_fact& by = *ff.by;
    std::vector<std::string> columns{"row", "hosts"};
    for (std::size_t v = 0; v < verdict_count; ++v) {
        columns.emplace_back(keyword(verdict_at(v)));
    }
    columns.insert(columns.end(), {"not_fine_share", "values"});
    // The fact named like one of them is told apart, as in the per-run CSV.
    std::string out = csv_field(unique_headers({ff.table.facts()[by.fact]}, columns).front());
    for (const std::string& c : columns) {
        out += ',' + c;
    }
    out += "\r\n";
    for (const by_row& r : by.rows) {
        out += r.what == by_row::kind::value ? csv_field(printable(ff.value_text(by.fact, r.value), true))
                                             : std::string();
        out += ',';
        out += row_kind(r.what);
        out += ',';
        out += std::to_string(r.hosts);
        for (const std::size_t n : r.per_verdict) {
            out += ',';
            out += std::to_string(n);
        }
        out += ',';
        out += p_exact(r.not_fine_share());
        out += ',';
        // How many values the row stands for: the number folded, 1 for a value of its own, 0 for
        // hosts without one. Rows of 1, 1, 3 and 0 add up to five values.
        out += std::to_string(r.what == by_row::kind::other   ? r.folded
                              : r.what == by_row::kind::value ? 1
                                                              : 0);
        out += "\r\n";
    }
    return out;
}

// Needs ff.by to be set. Draws a line for each row: the label, a bar split by verdict, and the
// counts. The bars start at x = 230 and end at 560, and the counts start at 568, which leaves them
// 392 of the 960 units.
std::string by_svg_report(const fleet_facts& ff)
{
    using namespace svg;
    const by_fact& by = *ff.by;
    constexpr double width = 960;
    constexpr double bar_h = 18;
    constexpr double pitch = 24;
    // Values are cut to fit the room left of the bars; the counts right of
    // them fit within the picture.
    constexpr double left = 230;
    constexpr double bar_w = 330;
    constexpr double top = 80;
    // Ten rows give 80 + 240 + 56 = 376. The last 56 units hold the note under the bars.
    const double height = top + pitch * static_cast<double>(by.rows.size()) + 56;
    std::string out = open(width, height);
    out += "<text x=\"20\" y=\"24\" class=\"title\">" + xml_text("Verdicts by " + fact_name(ff, by.fact)) +
           ", each value's hosts as 100%</text>\n";
    // A value's share of hosts not fine invites chasing it; only the tests
    // say which ones stand out from noise. A value's mark is its finding
    // with the smallest q.
    const auto finding_of = [&](const by_row& r) -> const shared_finding* {
        // One value may have a finding under more than one verdict. The comparison is strict, so
        // of two with the same q the earlier one stays; null means that the row gets no mark.
        const shared_finding* best = nullptr;
        if (r.what != by_row::kind::value) {
            return best;
        }
        for (const shared_finding& f : ff.shared.findings) {
            if (f.fact == by.fact && f.value == r.value && (best == nullptr || f.q < best->q)) {
                best = &f;
            }
        }
        return best;
    };
    std::vector<std::size_t> total(verdict_count, 0);
    for (const by_row& r : by.rows) {
        for (std::size_t v = 0; v < verdict_count; ++v) {
            total[v] += r.per_verdict[v];
        }
    }
    out += verdict_legend(20, 36, total);
    double y = top;
    for (const by_row& r : by.rows) {
        out += "<text x=\"" + coord(left - 8) + "\" y=\"" + coord(y + 13) + "\" text-anchor=\"end\">" +
               xml_text(row_label(ff, r, svg_value_chars)) + "</text>\n";
        double x = left;
        for (std::size_t v = 0; v < verdict_count; ++v) {
            // An empty verdict draws nothing, and a row without hosts never reaches the division
            // below.
            if (r.per_verdict[v] == 0 || r.hosts == 0) {
                continue;
            }
            // Each part is as wide as its share of the row's own hosts, so bars of small and large
            // values can be compared: 3 of 12 hosts make 330 * 3 / 12 = 82.5 units. The next part
            // starts where this one ends.
            const double w = bar_w * static_cast<double>(r.per_verdict[v]) / static_cast<double>(r.hosts);
            out += "<rect x=\"" + coord(x) + "\" y=\"" + coord(y) + "\" width=\"" + coord(w) +
                   "\" height=\"" + coord(bar_h) + "\" fill=\"" + verdict_styles[v].colour + "\"><title>" +
                   xml_text(std::string(keyword(verdict_at(v))) + ": " + std::to_string(r.per_verdict[v])) +
                   "</title></rect>\n";
            x += w;
        }
        const shared_finding* found = finding_of(r);
        out += "<text x=\"" + coord(left + bar_w + 8) + "\" y=\"" + coord(y + 13) + "\"" +
               (found != nullptr ? " font-weight=\"bold\"" : "") + ">" +
               xml_text(plural(r.hosts, "host", "hosts") + ", " + percent_text(r.not_fine_share()) +
                        " not fine" +
                        (found != nullptr ? std::string(" * ") + keyword(found->verdict) + ", q " +
                                                p_shown(found->q, ff.shared.alpha)
                                          : std::string())) +
               "</text>\n";
        y += pitch;
    }
    // After the loop y is one pitch below the last row. With ten rows that is 320, so the note
    // sits at 340 in a picture 376 high.
    out += "<text x=\"20\" y=\"" + coord(y + 20) + "\">" +
           xml_text("* more common among a verdict's hosts than in the fleet (q below " +
                    p_shown(ff.shared.alpha, 1) + "); values without it are within noise") +
           "</text>\n";
    return out + "</svg>\n";
}

}  // namespace tickstat
