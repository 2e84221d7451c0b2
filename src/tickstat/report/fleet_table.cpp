// The fleet table: one row per input, worst first, under a summary of the
// whole; for more inputs than fit side by side.

#include <algorithm>
#include <array>
#include <map>

#include "tickstat/report/format.h"
#include "tickstat/report/report.h"
#include "tickstat/text.h"
#include "tickstat/verdict.h"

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
    // Whole characters only, as many as fit from each end.
    const auto head = [](std::string_view s, std::size_t cols) {
        std::size_t end = 0;
        while (end < s.size() && display_width(s.substr(0, next_char(s, end))) <= cols) {
            end = next_char(s, end);
        }
        return std::string(s.substr(0, end));
    };
    const auto tail = [](std::string_view s, std::size_t cols) {
        std::size_t start = s.size();
        while (start > 0 && display_width(s.substr(prev_char(s, start))) <= cols) {
            start = prev_char(s, start);
        }
        return std::string(s.substr(start));
    };
    const std::size_t room = width > 3 ? width - 3 : 0;
    const std::size_t end_room = room / 3;
    return head(text, room - end_room) + "..." + tail(text, end_room);
}

// Each text cut to `width` columns by fit(), and never two alike that were
// not alike before: where cutting in the middle makes names collide
// (db-1.eu-west-1.example.com.txt and db-2.eu-west-1.example.com.txt), the
// cut moves so that each keeps the place where it differs from its likes.
std::vector<std::string> fit_apart(const std::vector<std::string>& texts, std::size_t width)
{
    std::vector<std::string> out;
    out.reserve(texts.size());
    std::map<std::string, std::vector<std::size_t>> alike;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        out.push_back(fit(texts[k], width));
        if (out.back() != texts[k]) {
            alike[out.back()].push_back(k);
        }
    }
    const auto common = [&](std::size_t a, std::size_t b) {
        const std::string& x = texts[a];
        const std::string& y = texts[b];
        return static_cast<std::size_t>(std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first -
                                        x.begin());
    };
    for (auto& [shown, group] : alike) {
        if (group.size() < 2) {
            continue;
        }
        std::sort(group.begin(), group.end(),
                  [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
        for (std::size_t g = 0; g < group.size(); ++g) {
            std::size_t same = 0;
            if (g > 0) {
                same = std::max(same, common(group[g], group[g - 1]));
            }
            if (g + 1 < group.size()) {
                same = std::max(same, common(group[g], group[g + 1]));
            }
            // A couple of characters before the difference, for context,
            // starting on a character's first byte.
            const std::string& text = texts[group[g]];
            const std::size_t start = char_start(text, same > 2 ? same - 2 : 0);
            if (start > 0) {
                out[group[g]] = fit("..." + text.substr(start), width);
            }
        }
    }
    return out;
}

// The directory all the names share, up to and including its last
// separator; shown once above the table instead of on every row. Both
// separators count, as in display_name: a Windows path may use either.
std::string shared_directory(const std::vector<input>& inputs)
{
    std::string prefix;
    bool first = true;
    for (const auto& in : inputs) {
        if (in.name == "-") {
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

// Words within `width` columns, broken between them: the first line
// indented by `first`, the others by `next`.
std::string wrap(const std::vector<std::string>& words, std::size_t width, std::size_t first,
                 std::size_t next)
{
    std::string out;
    std::string line(first, ' ');
    bool empty = true;
    for (const std::string& word : words) {
        if (!empty && display_width(line) + 1 + display_width(word) > width) {
            out += line + "\n";
            line.assign(next, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return out + line + "\n";
}

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find(' ', from), text.size());
        words.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return words;
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string fleet_report(const std::vector<input>& inputs, const fleet_summary& f, sort_key key,
                         std::size_t columns)
{
    // A line that fills the last column makes some terminals wrap.
    const std::size_t room = std::max<std::size_t>(columns, 2) - 1;
    std::string out =
        wrap(words_of("Fleet: " + plural(f.inputs, "input", "inputs") + " summarised" +
                      (f.failed > 0 ? ", " + std::to_string(f.failed) + " left out (see the messages above)"
                                    : std::string())),
             room, 0, 2);
    for (int v = 0; v <= severity(verdict::fine); ++v) {
        const std::size_t n = f.per_verdict[static_cast<std::size_t>(v)];
        out += "  " + pad_right(keyword(static_cast<verdict>(v)), 13) + pad_left(std::to_string(n), 8) + "\n";
    }
    if (!inputs.empty()) {
        out += "Mean gap across inputs (ms):\n";
        std::vector<std::string> figures;
        for (const auto& [label, pct] : percentile_labels) {
            figures.push_back(std::string(label) + " " + mean_text(inputs[mean_gap_rank(f, pct)].stats, 3));
        }
        out += wrap(figures, room, 2, 2);
        out += "Worst:\n";
        std::vector<std::string> names;
        std::size_t longest_keyword = 0;
        const std::size_t few = std::min(worst_named, f.worst.size());
        for (std::size_t k = 0; k < few; ++k) {
            names.push_back(shown_name(inputs[f.worst[k]].name));
            longest_keyword =
                std::max(longest_keyword, std::string(keyword(inputs[f.worst[k]].verdict)).size());
        }
        names = fit_apart(names, room > longest_keyword + 8 ? room - longest_keyword - 4 : 4);
        for (std::size_t k = 0; k < few; ++k) {
            out += "  " + names[k] + ": " + keyword(inputs[f.worst[k]].verdict) + "\n";
        }
        out += "\n";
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
                        s.clock_step ? to_string(*s.clock_step) : "-", keyword(inputs[k].verdict)});
    }
    std::array<std::size_t, 9> widths{};
    for (std::size_t c = 0; c < widths.size(); ++c) {
        widths[c] = std::string(heads[c]).size();
        for (const auto& r : rows) {
            widths[c] = std::max(widths[c], r[c].size());
        }
    }
    // Right-aligned numbers read apart with one space; the name and the
    // verdict get two. On a narrow terminal the columns that matter least
    // go first, until the name has room: the mean and the verdict stay.
    constexpr std::size_t name_room = 20;
    constexpr std::size_t min_name = 8;
    std::array<bool, 9> shown{};
    shown.fill(true);
    const auto fixed_part = [&] {
        std::size_t w = 0;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            w += shown[c] ? widths[c] + 1 : 0;
        }
        return w + 2;
    };
    for (const std::size_t c : {0U, 1U, 7U, 5U, 6U, 3U, 4U}) {
        if (fixed_part() + name_room <= room) {
            break;
        }
        shown[c] = false;
    }
    const std::size_t name_w = std::max(min_name, room > fixed_part() ? room - fixed_part() : 0);
    const auto line = [&](const std::string& name, const auto& cells) {
        std::string l = pad_right(name, name_w);
        bool first = true;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            if (!shown[c]) {
                continue;
            }
            const bool last = c + 1 == widths.size();
            l += (first || last ? "  " : " ") +
                 (last ? pad_right(cells[c], widths[c]) : pad_left(cells[c], widths[c]));
            first = false;
        }
        l.erase(l.find_last_not_of(' ') + 1);
        return l + "\n";
    };
    std::array<std::string, 9> head_cells;
    std::copy(std::begin(heads), std::end(heads), head_cells.begin());
    const std::string dir = shared_directory(inputs);
    if (!dir.empty()) {
        out += fit("Inputs in " + printable(dir), room) + "\n";
    }
    std::vector<std::string> names;
    for (const std::size_t k : order) {
        const std::string& name = inputs[k].name;
        names.push_back(name == "-" ? shown_name(name) : printable(name.substr(dir.size())));
    }
    names = fit_apart(names, name_w);
    out += line(fit("input (ms)", name_w), head_cells);
    for (std::size_t r = 0; r < order.size(); ++r) {
        out += line(names[r], rows[r]);
    }
    return out;
}

}  // namespace tickstat
