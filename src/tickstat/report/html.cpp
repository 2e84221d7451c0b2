#include "tickstat/report/html.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/heat_scale.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat::page {
// Made at build time by cmake/embed_page.cmake.
extern const std::string_view template_text;
}  // namespace tickstat::page

namespace tickstat::html {

namespace {

constexpr std::string_view generator = "<meta name=\"generator\" content=\"tickstat\">";

// JSON as the content of a script element: '<' could start "</script>"
// or "<!--", so it never appears raw; '>' and '&' neither, for good measure.
// Outside strings JSON has none of the three, so each is in a string, where
// the escape reads back as the same character. The white space between
// tokens, a fifth of a fleet's report, is left out: no one reads it here.
void append_json(std::string& out, std::string_view json)
{
    out.reserve(out.size() + json.size());
    bool in_string = false;
    bool escaped = false;
    for (const char c : json) {
        if (!in_string && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
            continue;
        }
        if (in_string && !escaped && c == '"') {
            in_string = false;
        } else if (!in_string && c == '"') {
            in_string = true;
        }
        escaped = in_string && !escaped && c == '\\';
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out += c;
        }
    }
}

// A column's head where the fleet table has none: its JSON name, as words
// and without the unit, which the table's first head gives.
std::string short_head(std::string_view json)
{
    std::string head(json.substr(0, json.size() - (json.ends_with("_ms") ? 3 : 0)));
    std::replace(head.begin(), head.end(), '_', ' ');
    return head;
}

// A fact's values as the page shows them: printable, as every report has
// them, except where two would read alike (a DEL byte, shown "\x7f", and
// the text "\x7f"): those have their own backslashes doubled, so that each
// option and chip names the one value it filters to.
std::vector<std::string> values_apart(const std::vector<std::string>& values)
{
    std::vector<std::string> shown;
    shown.reserve(values.size());
    for (const std::string& v : values) {
        shown.push_back(printable(v));
    }
    std::vector<std::string> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto [from, to] = std::equal_range(sorted.begin(), sorted.end(), shown[k]);
        if (to - from < 2) {
            continue;
        }
        std::string apart;
        for (std::size_t at = 0;;) {
            const std::size_t slash = values[k].find('\\', at);
            apart += printable(std::string_view(values[k]).substr(at, slash - at));
            if (slash == std::string::npos) {
                break;
            }
            apart += "\\\\";
            at = slash + 1;
        }
        shown[k] = std::move(apart);
    }
    return shown;
}

}  // namespace

bool holds_page(std::string_view head)
{
    constexpr std::string_view doctype = "<!DOCTYPE html>";
    // The generator is within the template's first lines.
    return head.substr(0, doctype.size()) == doctype &&
           head.substr(0, 512).find(generator) != std::string_view::npos;
}

std::string page(std::string_view title, std::string_view report, std::string_view page_data)
{
    const std::string_view t = page::template_text;
    std::string out;
    std::size_t from = 0;
    const auto fill = [&](std::string_view marker, auto&& with) {
        const std::size_t at = t.find(marker, from);
        out.append(t.substr(from, at - from));
        with();
        from = at + marker.size();
    };
    fill("@TITLE@", [&] {
        // Plain text in the title element: only '&' and '<' are markup there.
        for (const char c : title) {
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
        }
    });
    fill("@REPORT@", [&] { append_json(out, report); });
    fill("@PAGE@", [&] { append_json(out, page_data); });
    out.append(t.substr(from));
    return out;
}

void common_json(json_writer& w, const char* kind)
{
    w.key("kind").text(kind);
    w.key("verdicts").begin_array(json_writer::style::one_line);
    for (std::size_t v = 0; v < verdict_count; ++v) {
        w.begin_object()
            .key("name")
            .text(keyword(verdict_at(v)))
            .key("colour")
            .text(verdict_styles[v].colour)
            .key("ink")
            .text(verdict_styles[v].ink)
            .end();
    }
    w.end();
}

void facts_ids_json(json_writer& w, const std::vector<input>& inputs, const fleet_facts& ff)
{
    std::vector<std::size_t> rows(inputs.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k] = k;
    }
    facts_ids_json(w, rows, ff);
}

void facts_ids_json(json_writer& w, const std::vector<std::size_t>& rows, const fleet_facts& ff)
{
    constexpr auto one_line = json_writer::style::one_line;
    const fact_table& t = ff.table;
    w.begin_object().key("names").begin_array(one_line);
    for (const std::string& name : t.facts()) {
        w.text(printable(name));
    }
    w.end().key("values").begin_array();
    for (std::size_t fact = 0; fact < t.facts().size(); ++fact) {
        w.begin_array(one_line);
        for (const std::string& v : values_apart(t.values(fact))) {
            w.text(v);
        }
        w.end();
    }
    // The findings' fact and value ids, in the report's order: the
    // report names a value by its text, which two values may share.
    w.end().key("shared").begin_array(one_line);
    for (const shared_finding& x : ff.shared.findings) {
        w.begin_array(one_line).number(std::to_string(x.fact)).number(std::to_string(x.value)).end();
    }
    // Each input's value ids, one per fact; null for a run without facts.
    w.end().key("of_input").begin_array(one_line);
    for (const std::size_t k : rows) {
        const auto row = ff.join.row_of_input[k];
        if (!row) {
            w.null();
            continue;
        }
        w.begin_array(one_line);
        for (std::size_t fact = 0; fact < t.facts().size(); ++fact) {
            w.number(std::to_string(t.value(*row, fact)));
        }
        w.end();
    }
    w.end();
    // --by's rows in the report's order: a value's id, "other" for the
    // values folded into one row, null for no value; for the page to count
    // the hosts shown in the same rows.
    if (ff.by) {
        w.key("by").begin_object(one_line).key("fact").number(std::to_string(ff.by->fact));
        w.key("rows").begin_array(one_line);
        for (const by_row& r : ff.by->rows) {
            r.what == by_row::kind::value   ? w.number(std::to_string(r.value))
            : r.what == by_row::kind::other ? w.text("other")
                                            : w.null();
        }
        w.end().end();
    }
    w.end();
}

void column_json(json_writer& w, const column& c)
{
    constexpr auto one_line = json_writer::style::one_line;
    constexpr std::size_t most_words = 100;
    const auto put = [&](const std::optional<std::string>& v) {
        !v ? w.null() : c.text ? w.text(*v) : w.number(*v);
    };
    std::vector<const std::optional<std::string>*> words;
    std::vector<std::size_t> at;
    if (c.cells.size() >= 2 * most_words) {
        std::unordered_map<std::string, std::size_t> word_at;
        for (const auto& v : c.cells) {
            // A null and the text "null" are different words.
            const auto [it, added] = word_at.try_emplace(v ? "v" + *v : "n", words.size());
            if (added && words.size() == most_words) {
                break;
            }
            if (added) {
                words.push_back(&v);
            }
            at.push_back(it->second);
        }
    }
    if (at.size() < c.cells.size()) {
        w.begin_array(one_line);
        for (const auto& v : c.cells) {
            put(v);
        }
        w.end();
        return;
    }
    w.begin_object(one_line).key("words").begin_array(one_line);
    for (const auto* v : words) {
        put(*v);
    }
    w.end().key("at").begin_array(one_line);
    for (const std::size_t k : at) {
        w.number(std::to_string(k));
    }
    w.end().end();
}

std::size_t shared_directory(const std::vector<std::string>& names)
{
    std::size_t n = names.empty() ? 0 : names[0].size();
    for (const std::string& name : names) {
        const auto end = name.begin() + static_cast<std::ptrdiff_t>(std::min(n, name.size()));
        n = static_cast<std::size_t>(std::mismatch(name.begin(), end, names[0].begin()).first - name.begin());
    }
    const std::size_t slash = n == 0 ? std::string::npos : names[0].rfind('/', n - 1);
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace tickstat::html

namespace tickstat {

namespace {

// The columns of the page's table: every other report's figures, in their
// order; a gap statistic is a member of "gaps_ms".
void columns_json(json_writer& w)
{
    constexpr auto one_line = json_writer::style::one_line;
    w.key("columns").begin_array();
    for (const figure& fig : run_figures_table) {
        w.begin_object(one_line)
            .key("key")
            .text(fig.json)
            .key("in")
            .text(fig.gap_statistic ? "gaps_ms" : "")
            .key("label")
            .text(fig.label)
            .key("head")
            .text(fig.head != nullptr ? fig.head : html::short_head(fig.json))
            .key("word")
            .boolean(fig.word)
            .end();
    }
    w.end();
}

// Each input's place in the tables' order (the most serious first), and its
// gaps one by one where they were kept: [input, [gaps]].
void rank_and_series_json(json_writer& w, const std::vector<input>& inputs)
{
    constexpr auto one_line = json_writer::style::one_line;
    std::vector<std::size_t> rank(inputs.size());
    const std::vector<std::size_t> order = ordered(inputs, sort_key::verdict);
    for (std::size_t k = 0; k < order.size(); ++k) {
        rank[order[k]] = k;
    }
    w.key("rank").begin_array(one_line);
    for (const std::size_t r : rank) {
        w.number(std::to_string(r));
    }
    w.end();
    w.key("series").begin_array();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (inputs[k].stats.gaps.empty()) {
            continue;
        }
        w.begin_array(one_line).number(std::to_string(k)).begin_array(one_line);
        for (const wide g : inputs[k].stats.gaps) {
            w.number(to_string(g));
        }
        w.end().end();
    }
    w.end();
    // A host of several runs: each run's time, gaps and verdict, in the
    // order its gaps follow one another in its series, so that the page
    // draws where each run begins.
    w.key("run_parts").begin_array();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (inputs[k].runs.size() < 2) {
            continue;
        }
        w.begin_array(one_line).number(std::to_string(k)).begin_array(one_line);
        for (const run_part& part : inputs[k].runs) {
            w.begin_array(one_line)
                .text(iso_time(part.began, false))
                .number(std::to_string(part.gaps))
                .text(keyword(part.verdict))
                .end();
        }
        w.end().end();
    }
    w.end();
    w.key("series_note")
        .text(
            "Its gaps one by one were not kept: in a fleet this large they are kept for the inputs that are "
            "not fine, as far as a bound allows. Its histogram:");
}

// Each input's name and figures by column rather than an object each: at
// 100,000 hosts the page is a third of the size and ready in half the time.
// A figure JSON carries as a number is that number, null where the run has
// none; a word (a verdict, a time) is held as the tables show it, which
// sorts as the word does, so that a time is not held twice. An input's
// verdict sentence is an index into the sentences, few in any fleet; its
// histogram is [from, to, count] rows.
void inputs_json(json_writer& w, const std::vector<input>& inputs)
{
    constexpr auto one_line = json_writer::style::one_line;
    std::vector<std::string> names;
    names.reserve(inputs.size());
    for (const input& in : inputs) {
        names.push_back(report_name(in.name));
    }
    const std::size_t shared = html::shared_directory(names);
    w.key("inputs").begin_object().key("directory").text(names.empty() ? "" : names[0].substr(0, shared));
    w.key("names").begin_array(one_line);
    for (const std::string& name : names) {
        w.text(name.substr(shared));
    }
    // What "Copy names" takes away, for a playbook's --limit.
    w.end().key("hosts").begin_array(one_line);
    for (const input& in : inputs) {
        w.text(report_name(host_name(in, html::separators)));
    }
    w.end().key("figures").begin_object();
    for (const figure& fig : run_figures_table) {
        html::column c{fig.word, {}};
        c.cells.reserve(inputs.size());
        for (const input& in : inputs) {
            std::string number = fig.number(in);
            c.cells.emplace_back(
                number.empty() ? std::nullopt : std::optional(fig.word ? fig.shown(in) : std::move(number)));
        }
        w.key(fig.json);
        html::column_json(w, c);
    }
    std::vector<std::string> sentences;
    std::unordered_map<std::string, std::size_t> sentence_at;
    w.end().key("verdict_text").begin_array(one_line);
    for (const input& in : inputs) {
        std::string text = verdict_text(in.stats, in.verdict);
        const auto [at, added] = sentence_at.try_emplace(text, sentences.size());
        if (added) {
            sentences.push_back(std::move(text));
        }
        w.number(std::to_string(at->second));
    }
    w.end().key("verdict_texts").begin_array();
    for (const std::string& text : sentences) {
        w.text(text);
    }
    w.end().key("histograms").begin_array();
    for (const input& in : inputs) {
        w.begin_array(one_line);
        for (const histogram_row& r : in.stats.histogram) {
            w.begin_array(one_line)
                .number(to_string(r.from))
                .number(to_string(r.to))
                .number(std::to_string(r.count))
                .end();
        }
        w.end();
    }
    // Its gaps counted in the heat map's rows, up to its last gap's row.
    std::size_t rows = 0;
    w.end().key("scale_rows").begin_array();
    for (const input& in : inputs) {
        const std::vector<std::size_t>& counts = in.stats.scale_rows;
        std::size_t n = counts.size();
        while (n > 0 && counts[n - 1] == 0) {
            --n;
        }
        rows = std::max(rows, n);
        w.begin_array(one_line);
        for (std::size_t r = 0; r < n; ++r) {
            w.number(std::to_string(counts[r]));
        }
        w.end();
    }
    w.end().end();
    // The heat map's scale and the labels of its rows.
    w.key("heat").begin_object(one_line).key("colours").begin_array(one_line);
    for (const char* colour : heat_colour) {
        w.text(colour);
    }
    w.end().key("from").begin_array(one_line);
    for (const double from : heat_from) {
        w.number(fixed(from, 2));
    }
    w.end().key("labels").begin_array(one_line);
    for (const char* label : heat_label) {
        w.text(label);
    }
    w.end().key("rows").begin_array(one_line);
    for (std::size_t r = 0; r < rows; ++r) {
        w.text(scale_row_label(r));
    }
    w.end().end();
}

// What the tables show where it is not the number the JSON carries (a mean
// to three decimals, "-" for a step back there never was), so that the page
// shows the same digits: {"mean": [each input's], ...}; and the mean gap
// across the inputs as the fleet table gives it.
void shown_json(json_writer& w, const std::vector<input>& inputs, const fleet_summary& f)
{
    constexpr auto one_line = json_writer::style::one_line;
    w.key("shown").begin_object();
    for (const figure& fig : run_figures_table) {
        if (fig.word) {
            continue;
        }
        html::column c{true, {}};
        c.cells.reserve(inputs.size());
        bool differs = false;
        for (const input& in : inputs) {
            std::string text = fig.shown(in);
            const std::string number = fig.number(in);
            differs = differs || text != (number.empty() ? "-" : number);
            c.cells.emplace_back(std::move(text));
        }
        if (!differs) {
            continue;
        }
        w.key(fig.json);
        html::column_json(w, c);
    }
    // When the runs began and the bound of stale, as the fleet table says them.
    w.end().key("when").begin_object(one_line);
    w.key("first").text(iso_time(f.first_began, false)).key("newest").text(iso_time(f.dating.newest, false));
    w.key("stale_after").text(duration_text(f.dating.stale_after)).end();
    w.key("mean_gap_shown");
    if (inputs.empty()) {
        w.null();
        return;
    }
    w.begin_object(one_line);
    for (const auto& [label, pct] : percentile_labels) {
        w.key(label).text(mean_shown(inputs[mean_gap_rank(f, pct)].stats));
    }
    w.end();
}

}  // namespace

std::string html_report(const std::vector<input>& inputs, const fleet_summary& f, const fleet_facts* facts)
{
    json_writer w;
    w.begin_object();
    html::common_json(w, "fleet");
    columns_json(w);
    inputs_json(w, inputs);
    rank_and_series_json(w, inputs);
    shown_json(w, inputs, f);
    w.key("facts");
    if (facts == nullptr) {
        w.null();
    } else {
        html::facts_ids_json(w, inputs, *facts);
    }
    const std::string title =
        "tickstat: " + std::to_string(inputs.size()) + (inputs.size() == 1 ? " input" : " inputs");
    return html::page(title, json_report_but_inputs(inputs, f, facts), w.end().finish());
}

}  // namespace tickstat
