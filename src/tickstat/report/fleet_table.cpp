// The fleet table: one row per input, worst first, under a summary of the
// whole; for more inputs than fit side by side.

#include <algorithm>
#include <string_view>
#include <utility>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/report.h"
#include "tickstat/report/verdict_style.h"

namespace tickstat {

namespace {

// The directory all the names share, up to and including its last
// separator; shown once above the table instead of on every row. Both
// separators count, as in display_name: a Windows path may use either.
std::string shared_directory(const std::vector<input>& inputs)
{
    std::string prefix;
    bool first = true;
    for (const auto& in : inputs) {
        if (is_standard_stream(in.name)) {
            continue;
        }
        const std::size_t sep = in.name.find_last_of("/\\");
        const std::string dir = sep == std::string::npos ? std::string() : in.name.substr(0, sep + 1);
        if (first) {
            prefix = dir;
            first = false;
        }
        while (!prefix.empty() && dir.compare(0, prefix.size(), prefix) != 0) {
            const std::size_t cut =
                prefix.size() >= 2 ? prefix.find_last_of("/\\", prefix.size() - 2) : std::string::npos;
            prefix.erase(cut == std::string::npos ? 0 : cut + 1);
        }
    }
    return prefix;
}

// What a narrowed table left out, counted; or, under a table long enough
// to scroll the summary away, the verdicts' counts again.
std::string after_the_rows(const fleet_summary& f, const fleet_view& view, std::size_t shown,
                           std::size_t room)
{
    constexpr std::size_t long_table = 40;
    if (shown < f.inputs) {
        std::string which;
        if (!view.only.empty()) {
            for (std::size_t v = 0; v < verdict_count; ++v) {
                if (std::find(view.only.begin(), view.only.end(), verdict_at(v)) != view.only.end()) {
                    which += (which.empty() ? "" : ", ") + std::string(keyword(verdict_at(v)));
                }
            }
            which += " (--only)";
        }
        if (view.top > 0 && shown == view.top) {
            which = "the first " + std::to_string(view.top) +
                    (which.empty() ? "" : " with verdict " + which) + " (--top)";
        }
        if (view.screen_rows > 0 && which.empty()) {
            which = "the first " + std::to_string(shown) +
                    ", what this terminal holds below the summary; --top N shows more, and a file or "
                    "a pipe (| less) every row";
        }
        return wrap(words_of("Showing " + std::to_string(shown) + " of " +
                             plural(f.inputs, "input", "inputs") + ": " + which + "."),
                    room, 0, 2);
    }
    if (shown <= long_table) {
        return "";
    }
    std::vector<std::string> words = words_of("Fleet of " + plural(f.inputs, "input", "inputs") + ":");
    for (std::size_t v = 0; v < verdict_count; ++v) {
        words.push_back(std::string(keyword(verdict_at(v))));
        words.push_back(std::to_string(f.per_verdict[v]) + (v + 1 < verdict_count ? "," : ""));
    }
    return wrap(words, room, 0, 2);
}

// The fleet in a few lines: how many inputs and runs, and the verdicts'
// counts.
std::string counts_text(const std::vector<input>& inputs, const fleet_summary& f, std::size_t room)
{
    std::size_t runs = 0;
    for (const input& in : inputs) {
        runs += in.run_count();
    }
    std::string out =
        wrap(words_of("Fleet: " + plural(f.inputs, "input", "inputs") + " summarised" +
                      (runs > inputs.size()
                           ? " (" + plural(runs, "run", "runs") + ": a host's folder is one input)"
                           : std::string()) +
                      (f.failed > 0 ? ", " + std::to_string(f.failed) + " left out (see the messages above)"
                                    : std::string())),
             room, 0, 2);
    for (std::size_t v = 0; v < verdict_count; ++v) {
        const std::size_t n = f.per_verdict[v];
        out += "  " + pad_right(keyword(verdict_at(v)), 13) + pad_left(std::to_string(n), 8) + "\n";
    }
    return out;
}

// When the runs began, by their hosts' clocks, and the stale inputs by name.
std::string when_text(const std::vector<input>& inputs, const fleet_summary& f, std::size_t room)
{
    const std::string first = iso_time(f.first_began, false);
    const std::string newest = iso_time(f.dating.newest, false);
    std::string out = wrap(words_of("Runs began " + first +
                                    (newest != first ? " to " + newest : std::string()) + " (hosts' clocks)"),
                           room, 0, 2);
    if (!f.stale.empty()) {
        std::vector<std::string> names;
        names.reserve(f.stale.size());
        for (const std::size_t k : f.stale) {
            names.push_back(inputs[k].name);
        }
        out += some_names(std::string("Stale (") + std::to_string(names.size()) + "), the latest run over " +
                              duration_text(f.dating.stale_after) + " behind the newest, oldest first:",
                          names, room);
    }
    return out;
}

// The mean gap across the inputs, the worst by name, the short runs, and
// what the facts say.
std::string fleet_summary_text(const std::vector<input>& inputs, const fleet_summary& f, std::size_t room,
                               const fleet_facts* facts)
{
    std::string out = when_text(inputs, f, room);
    out += "Mean gap across inputs (ms):\n";
    std::vector<std::string> figures;
    for (const auto& [label, pct] : percentile_labels) {
        figures.push_back(std::string(label) + " " + mean_shown(inputs[mean_gap_rank(f, pct)].stats));
    }
    out += wrap(figures, room, 2, 2);
    out += "Worst:\n";
    std::vector<std::string> names;
    std::size_t longest_keyword = 0;
    const std::size_t few = std::min(worst_named, f.worst.size());
    for (std::size_t k = 0; k < few; ++k) {
        names.push_back(shown_name(inputs[f.worst[k]].name, room));
        longest_keyword = std::max(longest_keyword, std::string(keyword(inputs[f.worst[k]].verdict)).size());
    }
    names = fit_apart(names, room > longest_keyword + 8 ? room - longest_keyword - 4 : 4);
    for (std::size_t k = 0; k < few; ++k) {
        out += "  " + names[k] + ": " + keyword(inputs[f.worst[k]].verdict) + "\n";
    }
    // Short runs say less than whole ones: named, as far as they fit.
    std::vector<std::string> short_runs;
    for (const input& in : inputs) {
        if (!run_note(in).empty()) {
            short_runs.push_back(in.name);
        }
    }
    if (!short_runs.empty()) {
        out += some_names("Short of a probe run's " + std::to_string(probe_lines) + " lines (" +
                              std::to_string(short_runs.size()) + "):",
                          short_runs, room);
    }
    out += "\n";
    if (facts != nullptr) {
        out += facts_text(*facts, room);
    }
    return out;
}

// The table's columns: the figures with a short head, and the order in
// which they give way on a narrow terminal (the mean and the verdict stay).
struct fleet_columns {
    std::vector<const figure*> shown;
    table t{.name_head = "input (ms)"};
};
fleet_columns columns_of(const std::vector<input>& inputs)
{
    fleet_columns c;
    std::vector<std::pair<int, std::size_t>> give_way;
    const bool steps_back =
        std::any_of(inputs.begin(), inputs.end(), [](const input& in) { return in.stats.negative_gaps > 0; });
    for (const figure& fig : run_figures_table) {
        if (fig.head != nullptr && shown_in_tables(fig, inputs) &&
            (steps_back || !fig.only_with_steps_back)) {
            if (fig.give_way > 0) {
                give_way.emplace_back(fig.give_way, c.shown.size());
            }
            if (fig.word && std::string_view(fig.csv) == "verdict") {
                c.t.word = c.shown.size();
            }
            c.shown.push_back(&fig);
            c.t.heads.emplace_back(fig.head);
        }
    }
    std::sort(give_way.begin(), give_way.end());
    for (const auto& [order, column] : give_way) {
        c.t.give_way.push_back(column);
    }
    return c;
}

}  // namespace

std::string fleet_report(const std::vector<input>& inputs, const fleet_summary& f, const fleet_view& view,
                         std::size_t columns, const fleet_facts* facts)
{
    // A line that fills the last column makes some terminals wrap.
    const std::size_t room = std::max<std::size_t>(columns, 2) - 1;
    std::string out = counts_text(inputs, f, room);
    if (!inputs.empty()) {
        out += fleet_summary_text(inputs, f, room, facts);
    }
    fleet_columns c = columns_of(inputs);
    table& t = c.t;
    const std::string dir = shared_directory(inputs);
    // On a terminal, the rows it holds below the summary (and the table's
    // head, the lines under it, the prompt after), so that the summary and
    // the worst stay in view; three at least.
    const auto lines_so_far = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    constexpr std::size_t around_the_rows = 7;
    const std::size_t screenful =
        view.screen_rows > 0 && view.top == 0 && view.only.empty()
            ? std::max<std::size_t>(3, view.screen_rows > lines_so_far + around_the_rows
                                           ? view.screen_rows - lines_so_far - around_the_rows
                                           : 0)
            : 0;
    for (const std::size_t k : ordered(inputs, view.order)) {
        if ((view.top > 0 && t.rows.size() == view.top) || (screenful > 0 && t.rows.size() == screenful)) {
            break;
        }
        if (!view.only.empty() &&
            std::find(view.only.begin(), view.only.end(), inputs[k].verdict) == view.only.end()) {
            continue;
        }
        if (view.colour) {
            t.paint.push_back(style_of(inputs[k].verdict).sgr);
        }
        std::vector<std::string> cells;
        cells.reserve(c.shown.size());
        for (const figure* fig : c.shown) {
            cells.push_back(fig->shown(inputs[k]));
        }
        t.rows.push_back(std::move(cells));
        const std::string& name = inputs[k].name;
        t.names.push_back(is_standard_stream(name) ? shown_name(name, room)
                                                   : printable(name.substr(dir.size())));
    }
    if (!dir.empty()) {
        out += fit("Inputs in " + printable(dir), room) + "\n";
    }
    out += layout_table(t, room);
    return out + after_the_rows(f, view, t.rows.size(), room);
}

}  // namespace tickstat
