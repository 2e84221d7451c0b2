// What --facts adds to the JSON report: the join, the findings and --by.

#include "tickstat/report/facts_parts.h"

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"
#include "tickstat/report/json_writer.h"

namespace tickstat {

namespace {

// The array is the value of whichever key the caller wrote last. An empty list still gives an
// array, so scripts can read the key without testing for it.
void names_json(json_writer& w, const std::vector<std::string>& names, bool input_names)
{
    w.begin_array(json_writer::style::one_line);
    for (const std::string& name : names) {
        w.text(input_names ? report_name(name) : printable(name));
    }
    w.end();
}

// "facts": the file, the join and what it could not join, and the tests.
void join_json(json_writer& w, const fleet_facts& ff)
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
    // `several.row` is a row of the table, which is where the host's name is found.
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
    for (const std::size_t f : ff.shared.untested) {
        untested.push_back(t.facts()[f]);
    }
    w.key("untested");
    names_json(w, untested, false);
    w.key("alpha").number(p_text(ff.shared.alpha));
    w.key("tests").number(std::to_string(ff.shared.tests));
    // `groups_of` is set into the middle of the sentence, before "hosts", so its wording has to
    // fit there. The first piece is made a std::string because two character pointers cannot be
    // added.
    w.key("test").text(
        std::string("Fisher's exact test, one-sided, of each value among ") + ff.groups_of +
        " hosts against the fleet; q is p adjusted across every value tested (Benjamini-Hochberg)");
    // Ends "facts" here, so the findings and "by" become keys beside it.
    w.end();
}

}  // namespace

// Writes one finding as an object of its own, for an array the caller has open. The caller names
// the group: `group_key` and `group` say whose finding it is, and `hosts_key` labels the number of
// hosts in that group. It stands outside the unnamed namespace so that other sources can call it.
void finding_json(json_writer& w, const fleet_facts& ff, const shared_finding& x, const char* group_key,
                  const std::string& group, const char* hosts_key)
{
    constexpr auto one_line = json_writer::style::one_line;
    const fact_table& t = ff.table;
    w.begin_object(one_line);
    // With a null key the object names no group, and `group` is ignored; that suits a list whose
    // place already tells the group.
    if (group_key != nullptr) {
        w.key(group_key).text(group);
    }
    w.key("fact")
        .text(printable(t.facts()[x.fact]))
        .key("value")
        .text(printable(ff.value_text(x.fact, x.value)))
        .key("hosts")
        .number(std::to_string(x.hosts))
        .key(hosts_key)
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

namespace {

// "shared": each finding, the most serious verdict's first.
void findings_json(json_writer& w, const fleet_facts& ff)
{
    w.key("shared").begin_array();
    for (const shared_finding& x : ff.shared.findings) {
        // Here the groups are the verdicts, so the count of the group's hosts goes under
        // "verdict_hosts".
        finding_json(w, ff, x, "verdict", keyword(x.verdict), "verdict_hosts");
    }
    w.end();
}

// "by": a row per value of the fact, its hosts and its verdicts.
void by_json(json_writer& w, const fleet_facts& ff)
{
    constexpr auto one_line = json_writer::style::one_line;
    const fact_table& t = ff.table;
    w.key("by")
        .begin_object()
        .key("fact")
        .text(printable(t.facts()[ff.by->fact]))
        .key("values")
        .begin_array();
    // by_row_json writes the keys that say which row this is, and the counts follow in the same
    // object, which is closed only after the shares.
    for (const by_row& r : ff.by->rows) {
        w.begin_object(one_line);
        by_row_json(w, ff, ff.by->fact, r);
        w.key("hosts").number(std::to_string(r.hosts)).key("verdicts").begin_object();
        for (std::size_t v = 0; v < verdict_count; ++v) {
            w.key(keyword(verdict_at(v))).number(std::to_string(r.per_verdict[v]));
        }
        // This first end closes "verdicts"; the one after "not_fine_shown" closes the row.
        w.end().key("not_fine_share").number(p_exact(r.not_fine_share()));
        w.key("not_fine_shown").text(percent_text(r.not_fine_share())).end();
    }
    w.end().end();
}

}  // namespace

// Writes keys into an object the caller has open and leaves it open, so that the caller can add
// its own. The fact is passed in and ff.by is not read, so it also works for rows of another fact.
void by_row_json(json_writer& w, const fleet_facts& ff, std::size_t fact, const by_row& r)
{
    w.key("value");
    // Null for folded values and for hosts without one, so neither can be mistaken for a host's
    // own text. "row" says which it is.
    r.what == by_row::kind::value ? w.text(printable(ff.value_text(fact, r.value))) : w.null();
    w.key("row").text(row_kind(r.what));
    if (r.what == by_row::kind::other) {
        w.key("values").number(std::to_string(r.folded));
    }
}

void facts_json(json_writer& w, const fleet_facts& ff)
{
    join_json(w, ff);
    // A history's or a comparison's findings are its groups', which its
    // report says where it says the groups.
    if (!ff.groups) {
        findings_json(w, ff);
    }
    if (ff.by) {
        by_json(w, ff);
    }
}

}  // namespace tickstat
