#include "tickstat/report/compare.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/html.h"
#include "tickstat/report/json_writer.h"

#include <string>
#include <string_view>
#include <vector>

namespace tickstat {

namespace {

// A path of each host, said as its directory once and what follows, null
// where that is the host's own name, as it is in a snapshot of the fleet.
void paths_json(json_writer& w, const comparison& c, const std::string& (*path)(const host_change&))
{
    constexpr auto one_line = json_writer::style::one_line;
    std::vector<std::string> paths;
    paths.reserve(c.order.size());
    for (const std::size_t k : c.order) {
        paths.push_back(report_name(path(c.hosts[k])));
    }
    const std::size_t shared = html::shared_directory(paths);
    w.begin_object(one_line).key("directory").text(paths.empty() ? "" : paths[0].substr(0, shared));
    w.key("names").begin_array(one_line);
    for (std::size_t n = 0; n < paths.size(); ++n) {
        const std::string rest = paths[n].substr(shared);
        rest == report_name(c.hosts[c.order[n]].name) ? w.null() : w.text(rest);
    }
    w.end().end();
}

// Each host of the JSON's "hosts", worst first, by column rather than an
// object each, the members in the JSON's order: at 100,000 hosts the
// objects were most of an 87 MB page.
void hosts_json(json_writer& w, const comparison& c)
{
    w.key("hosts").begin_object();
    w.key("name").begin_array(json_writer::style::one_line);
    for (const std::size_t k : c.order) {
        w.text(report_name(c.hosts[k].name));
    }
    w.end().key("before_path");
    paths_json(w, c, [](const host_change& h) -> const std::string& { return h.before_path; });
    w.key("after_path");
    paths_json(w, c, [](const host_change& h) -> const std::string& { return h.after_path; });
    for (const bool before : {true, false}) {
        w.key(before ? "before" : "after").begin_object();
        for (const side_figure& fig : side_figures_table) {
            html::column col{fig.word, {}};
            col.cells.reserve(c.order.size());
            for (const std::size_t k : c.order) {
                col.cells.emplace_back(fig.number(before ? c.hosts[k].before : c.hosts[k].after));
            }
            w.key(std::string(fig.name) + fig.unit);
            html::column_json(w, col);
        }
        w.end();
    }
    for (const host_member& m : host_members_table) {
        html::column col{m.text, {}};
        col.cells.reserve(c.order.size());
        for (const std::size_t k : c.order) {
            col.cells.emplace_back(m.value(c.hosts[k], c.alpha));
        }
        w.key(m.key);
        html::column_json(w, col);
    }
    w.end();
}

}  // namespace

std::string compare_html_report(const comparison& c, const fleet_facts* facts)
{
    json_writer w;
    w.begin_object();
    html::common_json(w, "compare");
    hosts_json(w, c);
    // Each side's figures as the JSON's "before" and "after" name them.
    w.key("sides").begin_array();
    for (const side_figure& fig : side_figures_table) {
        w.begin_object(json_writer::style::one_line)
            .key("name")
            .text(fig.name)
            .key("words")
            .text(fig.words)
            // A host opened labels each row with the unit of its number.
            .key("label")
            .text(std::string(fig.words) +
                  (std::string_view(fig.unit) == "_ms" && !fig.in_units ? " (ms)" : ""))
            .key("unit")
            .text(fig.unit)
            .key("word")
            .boolean(fig.word)
            .key("column")
            .boolean(fig.round == 0)
            .end();
    }
    w.end();
    // Each change's word as the JSON has it, and its colour and label as
    // the picture draws it.
    w.key("changes").begin_array();
    for (const change ch : {change::worse, change::better, change::same}) {
        const auto k = static_cast<std::size_t>(ch);
        w.begin_object(json_writer::style::one_line)
            .key("name")
            .text(change_word(ch))
            .key("colour")
            .text(change_colour[k])
            .key("label")
            .text(change_label[k])
            .end();
    }
    w.end();
    // What the comparison's table shows where it is not the number the JSON
    // carries (a mean to three decimals), host by host in the JSON's order:
    // {"mean_ms": [[before, after], ...]}, so that the page shows the same.
    w.key("shown").begin_object();
    for (const side_figure& fig : side_figures_table) {
        if (fig.shown == nullptr) {
            continue;
        }
        w.key(std::string(fig.name) + fig.unit).begin_array();
        for (const std::size_t k : c.order) {
            w.begin_array(json_writer::style::one_line)
                .text(fig.shown(c.hosts[k].before))
                .text(fig.shown(c.hosts[k].after))
                .end();
        }
        w.end();
    }
    w.end();
    // Each host's gaps, before and after, as [from, to, count] rows: what
    // a host opened draws side by side.
    w.key("histograms").begin_array();
    for (const std::size_t k : c.order) {
        w.begin_array(json_writer::style::one_line);
        for (const run_figures* side : {&c.hosts[k].before, &c.hosts[k].after}) {
            w.begin_array(json_writer::style::one_line);
            for (const histogram_row& r : side->histogram) {
                w.begin_array(json_writer::style::one_line)
                    .number(to_string(r.from))
                    .number(to_string(r.to))
                    .number(std::to_string(r.count))
                    .end();
            }
            w.end();
        }
        w.end();
    }
    w.end();
    // The tests' p of each host (the rank test's, Fisher's, the host's) as
    // the text report rounds a p.
    w.key("p_shown").begin_array();
    for (const std::size_t k : c.order) {
        const host_change& h = c.hosts[k];
        w.begin_array(json_writer::style::one_line)
            .text(p_shown(h.test.p, c.alpha))
            .text(p_shown(h.p_long, c.alpha))
            .text(p_shown(h.p, c.alpha))
            .end();
    }
    w.end();
    // What the reports call each group whose shared facts are shown, and
    // the heads of --by's table, as the text has them.
    w.key("groups").begin_array();
    for (const compare_group& g : compare_groups) {
        w.begin_object(json_writer::style::one_line)
            .key("key")
            .text(g.key)
            .key("title")
            .text("What " + group_text(g) + " share")
            .end();
    }
    w.end();
    w.key("by_heads").begin_array(json_writer::style::one_line);
    for (const char* head : changes_heads) {
        w.text(head);
    }
    w.end();
    w.key("facts");
    if (facts == nullptr) {
        w.null();
    } else {
        html::facts_ids_json(w, c.order, *facts);
    }
    // The picture, as --svg draws it.
    w.key("picture").text(compare_svg_report(c, facts));
    const std::string title =
        "tickstat compare: " + std::to_string(c.hosts.size()) + (c.hosts.size() == 1 ? " host" : " hosts");
    return html::page(title, compare_json_report_but_hosts(c, facts), w.end().finish());
}

}  // namespace tickstat
