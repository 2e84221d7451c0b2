// The comparison for scripts: the same figures as the text view, and every
// input given either in a pair or named in "added", "gone" or "left_out".

#include <cmath>
#include <tuple>

#include "tickstat/core/utf8.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/json_writer.h"

namespace tickstat {

namespace {

constexpr auto one_line = json_writer::style::one_line;

void side(json_writer& w, const run_figures& r)
{
    w.begin_object(one_line);
    for (const side_figure& fig : side_figures_table) {
        w.key(std::string(fig.name) + fig.unit);
        fig.word ? w.text(fig.number(r)) : w.number(fig.number(r));
    }
    w.end();
}

void names(json_writer& w, const std::vector<std::string>& paths)
{
    w.begin_array(one_line);
    for (const std::string& path : paths) {
        w.text(report_name(path));
    }
    w.end();
}

// The prior of the moderated tests: degrees of freedom (null: none fitted;
// "inf": the hosts' runs vary alike) and the variance.
void prior(json_writer& w, const variance_prior& v)
{
    w.begin_object().key("df");
    v.df == 0 ? w.null() : std::isinf(v.df) ? w.text("inf") : w.number(p_exact(v.df));
    w.key("s2");
    v.df == 0 ? w.null() : w.number(p_exact(v.s2));
    w.end();
}

// Each host's figures and tests, worst first.
void hosts_json(json_writer& w, const comparison& c)
{
    w.key("hosts").begin_array();
    for (const std::size_t k : c.order) {
        const host_change& h = c.hosts[k];
        w.begin_object(one_line);
        w.key("name").text(report_name(h.name));
        w.key("before_path").text(report_name(h.before_path));
        w.key("after_path").text(report_name(h.after_path));
        w.key("before");
        side(w, h.before);
        w.key("after");
        side(w, h.after);
        for (const host_member& m : host_members_table) {
            w.key(m.key);
            m.text ? w.text(m.value(h, c.alpha)) : w.number(m.value(h, c.alpha));
        }
        w.end();
    }
    w.end();
}

// "by": a row per value of --by's fact, its hosts and how many moved.
void changes_json(json_writer& w, const fleet_facts& ff)
{
    const changes_by& by = *ff.changes;
    w.key("by")
        .begin_object()
        .key("fact")
        .text(printable(ff.table.facts()[by.fact]))
        .key("values")
        .begin_array();
    for (const change_row& r : by.rows) {
        w.begin_object(one_line);
        by_row_json(w, ff, by.fact, r.row);
        w.key("hosts").number(std::to_string(r.row.hosts));
        w.key("worse").number(std::to_string(r.worse));
        w.key("more_serious").number(std::to_string(r.more_serious));
        w.key("better").number(std::to_string(r.better));
        w.key("moved").number(std::to_string(r.moved));
        w.key("moved_share").number(p_exact(r.moved_share()));
        w.key("moved_shown").text(percent_text(r.moved_share()));
        // The q of the finding that the hosts that got worse share it.
        const std::optional<double> q = group_q(ff, group_index("worse"), by.fact, r.row);
        w.key("q_worse");
        q ? w.number(p_exact(*q)) : w.null();
        w.key("q_worse_shown");
        q ? w.text(p_shown(*q, ff.shared.alpha)) : w.null();
        w.end();
    }
    w.end().end();
}

// The fleet's own tests: of the hosts' mean gaps, and of their verdicts,
// each p shown on its side of alpha / 2, which the smaller of the two,
// doubled, is judged against.
void fleet_tests_json(json_writer& w, const fleet_change& f, double alpha)
{
    w.key("tests").begin_array();
    // The test of the hosts' mean gaps: its statistic is named for it.
    const auto [means_test, statistic, value, hosts] =
        f.per_run ? std::tuple{"van Elteren stratified rank-sum, each run's mean gap within its host",
                               "shift", f.run_means.shift, f.run_means.strata}
                  : std::tuple{"Wilcoxon signed-rank, each host's change of mean gap", "v", f.mean_gaps.v,
                               f.mean_gaps.used};
    w.begin_object(one_line)
        .key("test")
        .text(means_test)
        .key("p")
        .number(p_exact(f.p_means))
        .key("p_shown")
        .text(p_shown(f.p_means, alpha / 2))
        .key(statistic)
        .number(p_exact(value))
        .key("hosts")
        .number(std::to_string(hosts))
        .end();
    w.begin_object(one_line)
        .key("test")
        .text(f.one_run_each ? "McNemar exact, verdicts more serious against less"
                             : "van Elteren stratified rank-sum, each run's verdict within its host, more "
                               "serious against less")
        .key("p")
        .number(p_exact(f.p_verdicts))
        .key("p_shown")
        .text(p_shown(f.p_verdicts, alpha / 2))
        .key("more_serious")
        .number(std::to_string(f.more_serious))
        .key("less_serious")
        .number(std::to_string(f.less_serious))
        .end();
    w.end();
}

// What else the fleet's answer rests on: the counts, the hosts that moved
// it, the spread and prior the hosts were judged against, the transitions,
// and what was added, gone and left out.
void fleet_json(json_writer& w, const comparison& c)
{
    w.key("compared").number(std::to_string(c.hosts.size()));
    w.key("worse").number(std::to_string(c.worse));
    w.key("better").number(std::to_string(c.better));
    w.key("same").number(std::to_string(c.same));
    w.key("more_serious").number(std::to_string(regressions(c)));
    // The hosts that moved a fleet that changed with no host alone, the
    // most first: not significant one by one.
    std::vector<std::string> moved;
    for (const std::size_t k : c.contributing) {
        moved.push_back(c.hosts[k].name);
    }
    w.key("contributing");
    names(w, moved);
    // How much more the fleet's own hosts spread than one run's gaps show,
    // for each test; 1 where each host's p was taken as it came.
    w.key("null_spread")
        .begin_object(one_line)
        .key("rank")
        .number(p_exact(c.null_spread_rank))
        .key("long_gaps")
        .number(p_exact(c.null_spread_long))
        .end();
    w.key("host_calls").text(host_calls_text(c.calls));
    // As --fail-on worse's exit status: a part, or nothing, never passes.
    w.key("fails_the_gate").boolean(incomplete(c) || worse_for_the_gate(c));
    w.key("between_runs").number(std::to_string(c.between_runs));
    w.key("runs_prior").begin_object(one_line).key("typical");
    prior(w, c.prior_typical);
    w.key("long_gaps");
    prior(w, c.prior_held);
    w.end();
    // transitions[before][after], in verdict order.
    w.key("verdicts").begin_array(one_line);
    for (std::size_t v = 0; v < verdict_count; ++v) {
        w.text(keyword(verdict_at(v)));
    }
    w.end();
    w.key("transitions").begin_array(one_line);
    for (std::size_t b = 0; b < verdict_count; ++b) {
        w.begin_array();
        for (std::size_t a = 0; a < verdict_count; ++a) {
            w.number(std::to_string(c.transitions[b][a]));
        }
        w.end();
    }
    w.end();
    w.key("added");
    names(w, c.added);
    w.key("gone");
    names(w, c.gone);
    w.key("partial").boolean(!c.left.empty());
    w.key("left_out").begin_array(one_line);
    for (const auto& l : c.left) {
        w.begin_object().key("name").text(report_name(l.name)).key("reason").text(printable(l.reason)).end();
    }
    w.end();
}

std::string compare_json(const comparison& c, const fleet_facts* facts, bool with_hosts)
{
    json_writer w;
    w.begin_object();
    w.key("before").text(report_name(c.before_name));
    w.key("after").text(report_name(c.after_name));
    w.key("test").text(
        "per host: the smaller p of a two-sided Mann-Whitney U test of the gaps (p_rank) and Fisher's exact "
        "test of the long gaps (p_long_gaps), of those that could reach alpha, doubled when both could (p; "
        "Tarone); q is p adjusted across the hosts whose tests could (Benjamini-Hochberg), 1 for the others. "
        "A host with several runs on a side (between_runs) is tested between its runs instead: p_rank of "
        "each run's sleeps (its gaps but those held up) by a moderated t test, p_long_gaps of each run's "
        "gaps held up as counts by a quasi-likelihood F test, each against what the fleet's hosts' runs say "
        "at the host's level (runs_prior)");
    w.key("alpha").number(p_text(c.alpha));
    if (with_hosts) {
        hosts_json(w, c);
    }
    w.key("fleet").begin_object();
    w.key("change").text(change_word(c.fleet.direction));
    w.key("p").number(p_exact(c.fleet.p));
    w.key("p_shown").text(p_shown(c.fleet.p, c.alpha));
    fleet_tests_json(w, c.fleet, c.alpha);
    fleet_json(w, c);
    w.end();
    if (facts != nullptr) {
        // What each group's hosts share, the group's keyword in each.
        facts_json(w, *facts);
        w.key("shared").begin_array();
        for (const shared_finding& x : facts->groups->findings) {
            finding_json(w, *facts, x, "group", compare_groups[x.group].key, "group_hosts");
        }
        w.end();
        w.key("group_hosts").begin_object(one_line);
        for (std::size_t g = 0; g < compare_groups.size(); ++g) {
            w.key(compare_groups[g].key).number(std::to_string(facts->groups->hosts[g]));
        }
        w.end();
        if (facts->changes) {
            changes_json(w, *facts);
        }
    }
    return w.end().finish();
}

}  // namespace

std::string compare_json_report(const comparison& c, const fleet_facts* facts)
{
    return compare_json(c, facts, true);
}

std::string compare_json_report_but_hosts(const comparison& c, const fleet_facts* facts)
{
    return compare_json(c, facts, false);
}

}  // namespace tickstat
