#include "tickstat/report/layout.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "tickstat/core/fleet.h"
#include "tickstat/core/utf8.h"
#include "tickstat/report/format.h"

namespace tickstat {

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

// Where cutting in the middle makes names collide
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

std::string some_names(const std::string& what, const std::vector<std::string>& names, std::size_t width)
{
    std::vector<std::string> words = words_of(what);
    const std::size_t few = std::min(worst_named, names.size());
    for (std::size_t k = 0; k < few; ++k) {
        words.push_back(display_name(names[k], name_columns) + (k + 1 < few ? "," : ""));
    }
    if (names.size() > few) {
        words.back() += ",";
        words.push_back("and " + std::to_string(names.size() - few) + " more");
    }
    return wrap(words, width, 0, 2);
}

namespace {

// The names cut to `width` columns. Names cut until two read alike tell
// nothing: on a terminal too narrow for them the column widens, and the
// line runs past the edge, until every name that differs reads differently
// or `widest` is reached; `width` is what it came to.
std::vector<std::string> names_apart(const std::vector<std::string>& whole, std::size_t& width,
                                     std::size_t widest)
{
    std::vector<std::string> distinct = whole;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::string> names = fit_apart(whole, width);
    const auto apart = [&] {
        std::vector<std::string> shown = names;
        std::sort(shown.begin(), shown.end());
        return static_cast<std::size_t>(std::unique(shown.begin(), shown.end()) - shown.begin()) ==
               distinct.size();
    };
    while (width < widest && !apart()) {
        width = std::min(widest, width + std::max<std::size_t>(1, width / 4));
        names = fit_apart(whole, width);
    }
    return names;
}

// The columns that did not fit, said: never silently dropped.
std::string columns_left_out(const std::vector<std::string>& heads, const std::vector<bool>& shown,
                             std::size_t room)
{
    std::vector<std::string> words{"Columns", "left", "out", "to", "fit:"};
    for (std::size_t c = 0; c < heads.size(); ++c) {
        if (!shown[c]) {
            words.push_back(heads[c] + ",");
        }
    }
    if (words.size() == 5) {
        return "";
    }
    words.back().pop_back();
    for (const char* w : {"(set", "COLUMNS", "wider,", "or", "use", "--csv,", "to", "see", "them)"}) {
        words.emplace_back(w);
    }
    return wrap(words, room - 1, 0, 2);
}

}  // namespace

std::string layout_table(const table& t, std::size_t room)
{
    const std::size_t n = t.heads.size();
    std::vector<std::size_t> widths(n);
    for (std::size_t c = 0; c < n; ++c) {
        widths[c] = display_width(t.heads[c]);
        for (const auto& r : t.rows) {
            widths[c] = std::max(widths[c], display_width(r[c]));
        }
    }
    // The name column is as wide as the widest name, up to what is left;
    // columns give way only while a name would get less than `name_room`.
    constexpr std::size_t name_room = 20;
    constexpr std::size_t min_name = 8;
    std::size_t widest_name = display_width(t.name_head);
    for (const std::string& name : t.names) {
        widest_name = std::max(widest_name, display_width(name));
    }
    std::vector<bool> shown(n, true);
    const auto fixed_part = [&] {
        std::size_t w = 0;
        for (std::size_t c = 0; c < n; ++c) {
            w += shown[c] ? widths[c] + 1 : 0;
        }
        return w + 2;
    };
    for (const std::size_t c : t.give_way) {
        if (fixed_part() + std::min(name_room, widest_name) <= room) {
            break;
        }
        shown[c] = false;
    }
    std::size_t name_w =
        std::max(min_name, std::min(widest_name, room > fixed_part() ? room - fixed_part() : 0));
    const std::vector<std::string> names = names_apart(t.names, name_w, widest_name);
    const std::size_t word = t.word.value_or(n - 1);
    const auto line = [&](const std::string& name, const std::vector<std::string>& cells,
                          const char* paint = nullptr) {
        std::string l = pad_right(name, name_w);
        bool first = true;
        for (std::size_t c = 0; c < n; ++c) {
            if (!shown[c]) {
                continue;
            }
            const bool is_word = c == word;
            l += (first || is_word ? "  " : " ");
            const std::string cell = is_word ? pad_right(cells[c], widths[c]) : pad_left(cells[c], widths[c]);
            l += is_word && paint != nullptr ? std::string("\x1b[") + paint + "m" + cells[c] + "\x1b[0m" +
                                                   cell.substr(cells[c].size())
                                             : cell;
            first = false;
        }
        l.erase(l.find_last_not_of(' ') + 1);
        return l + "\n";
    };
    std::string out = line(fit(t.name_head, name_w), t.heads);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        out += line(names[r], t.rows[r], r < t.paint.size() ? t.paint[r] : nullptr);
    }
    return out + columns_left_out(t.heads, shown, room);
    return out;
}

}  // namespace tickstat
