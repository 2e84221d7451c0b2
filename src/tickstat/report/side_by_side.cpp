// Several runs side by side: a row for each of a run's figures, a column
// for each run, then each run's verdict in words and its histogram.

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/report.h"

namespace tickstat {

namespace {

std::size_t label_width()
{
    std::size_t w = 0;
    for (const figure& r : run_figures_table) {
        w = std::max(w, std::string(r.label).size());
    }
    return w;
}

std::vector<std::size_t> column_widths(const std::vector<input>& inputs, std::size_t room)
{
    std::vector<std::size_t> widths;
    for (const auto& in : inputs) {
        std::size_t w = display_width(shown_name(in.name, room));
        for (const figure& r : run_figures_table) {
            w = std::max(w, shown_in_tables(r, inputs) ? r.shown(in).size() : 0);
        }
        widths.push_back(w);
    }
    return widths;
}

}  // namespace

std::size_t text_report_width(const std::vector<input>& inputs)
{
    std::size_t w = label_width();
    // As a terminal shows the names: it is a terminal's width that this
    // is held against.
    for (const std::size_t c : column_widths(inputs, 0)) {
        w += 2 + c;
    }
    return w;
}

namespace {

// The figures a column per run, each row's label first.
std::string figures_side_by_side(const std::vector<input>& inputs, std::size_t room)
{
    const std::size_t head_w = label_width();
    const std::vector<std::size_t> widths = column_widths(inputs, room);
    std::string out = pad_right("", head_w);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        out += "  " + pad_left(shown_name(inputs[k].name, room), widths[k]);
    }
    out += '\n';
    for (const figure& r : run_figures_table) {
        if (!shown_in_tables(r, inputs)) {
            continue;
        }
        out += pad_right(r.label, head_w);
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            out += "  " + pad_left(r.shown(inputs[k]), widths[k]);
        }
        out += '\n';
    }
    return out;
}

// One run's figures where its column would not fit beside the labels:
// "label: value" a line, the value on a line of its own where both do not
// fit either.
std::string figures_narrow(const std::vector<input>& one, std::size_t room)
{
    const input& in = one.front();
    std::string out = fit(shown_name(in.name, room), room) + "\n";
    for (const figure& r : run_figures_table) {
        if (!shown_in_tables(r, one)) {
            continue;
        }
        const std::string label = std::string(r.label) + ":";
        const std::string value = r.shown(in);
        out += label;
        out += display_width(label) + 1 + display_width(value) <= room ? " " : "\n  ";
        out += value;
        out += '\n';
    }
    return out;
}

}  // namespace

std::string text_report(const std::vector<input>& inputs, std::size_t columns)
{
    // What a line may hold: a terminal's last column wraps on some.
    const std::size_t room = std::max<std::size_t>(columns, 40) - 1;
    std::string out = inputs.size() == 1 && text_report_width(inputs) > room
                          ? figures_narrow(inputs, room)
                          : figures_side_by_side(inputs, room);
    out += '\n';
    // Each sentence, of its pieces, within the line, its later lines
    // indented.
    const auto said = [&](std::initializer_list<std::string_view> pieces) {
        std::string sentence;
        for (const std::string_view piece : pieces) {
            sentence += piece;
        }
        out += wrap(words_of(sentence), room, 0, 2);
    };
    for (const auto& in : inputs) {
        // A name longer than the line is cut to fit it, its colon after.
        const std::string name = fit(shown_name(in.name, room), room - 1);
        said({name, ": ", keyword(in.verdict), ": ", verdict_text(in.stats, in.verdict)});
        if (const std::string note = run_note(in); !note.empty()) {
            said({name, ": note: ", note});
        }
        if (in.stale) {
            said({name, ": stale: its latest run began ", duration_text(in.age), " before the newest given"});
        }
    }

    for (const auto& in : inputs) {
        const summary& s = in.stats;
        // Appended, not added up: GCC 12 warns falsely of an overlap in
        // "..." + std::string here, at -O2.
        std::string head = "Gaps of ";
        head += shown_name(in.name, room);
        head += s.bucketed ? " (ms, in buckets)" : " (ms)";
        out += '\n';
        out += fit(head, room);
        out += '\n';
        std::size_t label_w = 0;
        std::size_t count_w = 0;
        std::size_t most = 1;
        for (const auto& h : s.histogram) {
            label_w = std::max(label_w, range_label(h).size());
            count_w = std::max(count_w, std::to_string(h.count).size());
            most = std::max(most, h.count);
        }
        // "label | bar count": the bar takes what is left of the line.
        const std::size_t fixed_part = label_w + 3 + 1 + count_w;
        const std::size_t bar_w = line_room(room) > fixed_part + 10 ? line_room(room) - fixed_part : 10;
        for (const auto& h : s.histogram) {
            const std::size_t len = (h.count * bar_w + most - 1) / most;
            out += pad_left(range_label(h), label_w) + " | " + std::string(len, '#') +
                   std::string(bar_w - len, ' ') + ' ' + pad_left(std::to_string(h.count), count_w) + '\n';
        }
    }
    return out;
}

}  // namespace tickstat
