// The fleet table: one row per input, worst first, under a summary of the
// whole; for more inputs than fit side by side.

#include <algorithm>
#include <array>

#include "format.h"
#include "report.h"
#include "text.h"
#include "verdict.h"

namespace tickstat {

namespace {

// The last `width` columns of `text`, behind "...": for a name, the end is
// what tells hosts apart.
std::string keep_tail(const std::string& text, std::size_t width)
{
    if (display_width(text) <= width) {
        return text;
    }
    std::string_view rest(text);
    while (!rest.empty() && display_width(rest) + 3 > width) {
        std::size_t step = 1;
        while (step < rest.size() && (static_cast<unsigned char>(rest[step]) & 0xC0) == 0x80) {
            ++step;
        }
        rest.remove_prefix(step);
    }
    return "..." + std::string(rest);
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string fleet_report(const std::vector<input>& inputs, const fleet_summary& f, sort_key key,
                         std::size_t columns)
{
    std::string out = "Fleet: " + plural(f.inputs, "input", "inputs") + " summarised";
    if (f.failed > 0) {
        out += ", " + std::to_string(f.failed) + " left out (see the messages above)";
    }
    out += "\n";
    for (int v = 0; v <= severity(verdict::fine); ++v) {
        const std::size_t n = f.per_verdict[static_cast<std::size_t>(v)];
        out += "  " + pad_right(keyword(static_cast<verdict>(v)), 13) + pad_left(std::to_string(n), 8) + "\n";
    }
    if (!inputs.empty()) {
        out += "Mean gap across inputs (ms):\n ";
        for (const auto& [label, pct] : std::array<std::pair<const char*, std::size_t>, 5>{
                 {{"min", 0}, {"median", 50}, {"p90", 90}, {"p99", 99}, {"max", 100}}}) {
            out += std::string(" ") + label + " " + mean_text(inputs[mean_gap_rank(f, pct)].stats, 3);
        }
        out += "\nWorst:";
        const std::size_t few = std::min<std::size_t>(5, f.worst.size());
        for (std::size_t k = 0; k < few; ++k) {
            const input& in = inputs[f.worst[k]];
            const std::string line = "  " + shown_name(in.name) + ": " + keyword(in.stats.verdict);
            out += "\n" + keep_tail(line, columns > 1 ? columns - 1 : 1);
        }
        out += "\n\n";
    }

    // The rows, then every column as wide as its widest cell; the name takes
    // what is left of the terminal's width.
    // Short heads: the fleet table must fit a terminal beside its names.
    static const char* const heads[] = {"n",     "span", "mean", "p99",    "max",
                                        "zeros", "back", "step", "verdict"};
    const std::vector<std::size_t> order = ordered(inputs, key);
    std::vector<std::array<std::string, 9>> rows;
    for (const std::size_t k : order) {
        const summary& s = inputs[k].stats;
        rows.push_back({std::to_string(s.samples), to_string(s.span), mean_text(s, 3), to_string(s.p99),
                        to_string(s.max), std::to_string(s.zero_gaps), std::to_string(s.negative_gaps),
                        s.clock_step ? to_string(*s.clock_step) : "-", keyword(s.verdict)});
    }
    std::array<std::size_t, 9> widths{};
    for (std::size_t c = 0; c < widths.size(); ++c) {
        widths[c] = std::string(heads[c]).size();
        for (const auto& r : rows) {
            widths[c] = std::max(widths[c], r[c].size());
        }
    }
    std::size_t fixed_part = 0;
    for (const std::size_t w : widths) {
        fixed_part += w + 2;
    }
    const std::size_t name_w = columns > fixed_part + 12 ? columns - fixed_part - 1 : 11;
    const auto line = [&](const std::string& name, const auto& cells) {
        std::string l = pad_right(keep_tail(name, name_w), name_w);
        for (std::size_t c = 0; c < widths.size(); ++c) {
            l += "  " +
                 (c + 1 == widths.size() ? pad_right(cells[c], widths[c]) : pad_left(cells[c], widths[c]));
        }
        l.erase(l.find_last_not_of(' ') + 1);
        return l + "\n";
    };
    std::array<std::string, 9> head_cells;
    std::copy(std::begin(heads), std::end(heads), head_cells.begin());
    out += line("input (ms)", head_cells);
    for (std::size_t r = 0; r < order.size(); ++r) {
        out += line(shown_name(inputs[order[r]].name), rows[r]);
    }
    return out;
}

}  // namespace tickstat
