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

// Cuts `text` (already printable) to `width` columns with "..." in the
// middle: a host's name tends to differ at its start (node-0057...) and its
// end (...-b.txt), rarely in a domain in between.
std::string fit(const std::string& text, std::size_t width)
{
    if (display_width(text) <= width) {
        return text;
    }
    const auto take = [](std::string_view s, std::size_t cols, bool from_end) {
        std::string kept;
        std::size_t k = from_end ? s.size() : 0;
        while (true) {
            std::size_t start = from_end ? k : k;
            std::size_t end = k;
            if (from_end) {
                if (start == 0) {
                    break;
                }
                do {
                    --start;
                } while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80);
                end = k;
            } else {
                if (end >= s.size()) {
                    break;
                }
                do {
                    ++end;
                } while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80);
            }
            const std::string_view piece = s.substr(start, end - start);
            if (display_width(kept) + display_width(piece) > cols) {
                break;
            }
            kept = from_end ? std::string(piece) + kept : kept + std::string(piece);
            k = from_end ? start : end;
        }
        return kept;
    };
    const std::size_t room = width > 3 ? width - 3 : 0;
    const std::size_t tail = room / 3;
    return take(text, room - tail, false) + "..." + take(text, tail, true);
}

// The directory all the names share, up to and including its last slash;
// shown once above the table instead of on every row.
std::string shared_directory(const std::vector<input>& inputs)
{
    std::string prefix;
    bool first = true;
    for (const auto& in : inputs) {
        if (in.name == "-") {
            continue;
        }
        const std::size_t slash = in.name.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : in.name.substr(0, slash + 1);
        if (first) {
            prefix = dir;
            first = false;
        }
        while (!prefix.empty() && dir.compare(0, prefix.size(), prefix) != 0) {
            const std::size_t cut =
                prefix.size() >= 2 ? prefix.rfind('/', prefix.size() - 2) : std::string::npos;
            prefix.erase(cut == std::string::npos ? 0 : cut + 1);
        }
    }
    return prefix;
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
            out += "\n" + fit(line, columns > 1 ? columns - 1 : 1);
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
    // Right-aligned numbers read apart with one space; the name and the
    // verdict get two.
    std::size_t fixed_part = 2;
    for (const std::size_t w : widths) {
        fixed_part += w + 1;
    }
    const std::size_t name_w = columns > fixed_part + 12 ? columns - fixed_part - 1 : 11;
    const auto line = [&](const std::string& name, const auto& cells) {
        std::string l = pad_right(fit(name, name_w), name_w);
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const bool last = c + 1 == widths.size();
            l += (c == 0 || last ? "  " : " ") +
                 (last ? pad_right(cells[c], widths[c]) : pad_left(cells[c], widths[c]));
        }
        l.erase(l.find_last_not_of(' ') + 1);
        return l + "\n";
    };
    std::array<std::string, 9> head_cells;
    std::copy(std::begin(heads), std::end(heads), head_cells.begin());
    const std::string dir = shared_directory(inputs);
    if (!dir.empty()) {
        out += fit("Inputs in " + printable(dir), columns > 1 ? columns - 1 : 1) + "\n";
    }
    out += line("input (ms)", head_cells);
    for (std::size_t r = 0; r < order.size(); ++r) {
        const std::string& name = inputs[order[r]].name;
        out += line(name == "-" ? shown_name(name) : printable(name.substr(dir.size())), rows[r]);
    }
    return out;
}

}  // namespace tickstat
