#include "tickstat/report/layout.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "tickstat/core/fleet.h"
#include "tickstat/core/utf8.h"
#include "tickstat/report/format.h"

namespace tickstat {

std::string shown_name(const std::string& name, std::size_t room)
{
    return display_name(name, unbounded(room) ? any_width : name_columns);
}

namespace {

// The whole characters of `s` that fit in `cols` columns from its start,
// and from its end.
std::string leading(std::string_view s, std::size_t cols)
{
    std::size_t end = 0;
    while (end < s.size() && display_width(s.substr(0, next_char(s, end))) <= cols) {
        end = next_char(s, end);
    }
    return std::string(s.substr(0, end));
}
std::string trailing(std::string_view s, std::size_t cols)
{
    std::size_t start = s.size();
    while (start > 0 && display_width(s.substr(prev_char(s, start))) <= cols) {
        start = prev_char(s, start);
    }
    return std::string(s.substr(start));
}

}  // namespace

std::string fit(const std::string& text, std::size_t width)
{
    if (display_width(text) <= width) {
        return text;
    }
    const std::size_t room = width > 3 ? width - 3 : 0;
    const std::size_t end_room = room / 3;
    return leading(text, room - end_room) + "..." + trailing(text, end_room);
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
            if (start == 0) {
                continue;
            }
            // The place where it differs, and as much of its start as the
            // line has room for before it.
            const std::string rest = text.substr(start);
            const std::size_t rest_w = display_width(rest);
            out[group[g]] = rest_w + 3 < width
                                ? leading(text.substr(0, start), width - 3 - rest_w) + "..." + rest
                                : fit("..." + rest, width);
        }
    }
    return out;
}

std::string wrap(const std::vector<std::string>& words, std::size_t width, std::size_t first,
                 std::size_t next)
{
    width = line_room(width);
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
        words.push_back(shown_name(names[k], width) + (k + 1 < few ? "," : ""));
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

namespace {

// What every name ends in from a dot before a letter on (a domain, an
// extension: ".example.com.txt", not the "0" of "...-10" and "...-20"),
// where each keeps something before it; "" where they share no such end.
std::string shared_end(const std::vector<std::string>& names)
{
    if (names.size() < 2) {
        return "";
    }
    std::string_view end = names.front();
    for (const std::string& name : names) {
        const auto same = static_cast<std::size_t>(
            std::mismatch(end.rbegin(), end.rend(), name.rbegin(), name.rend()).first - end.rbegin());
        end = end.substr(end.size() - std::min(same, name.size() - std::min(name.size(), std::size_t{1})));
    }
    for (std::size_t dot = 0; (dot = end.find('.', dot)) != std::string_view::npos; ++dot) {
        const char next = dot + 1 < end.size() ? end[dot + 1] : '\0';
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
            return std::string(end.substr(dot));
        }
    }
    return "";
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
    // Below this a cut name is no longer read as a name: each row's name
    // goes on a line of its own instead.
    constexpr std::size_t readable = 16;
    std::vector<std::string> whole = t.names;
    const auto widest_of = [&] {
        std::size_t w = display_width(t.name_head);
        for (const std::string& name : whole) {
            w = std::max(w, display_width(name));
        }
        return w;
    };
    std::size_t widest_name = widest_of();
    std::vector<bool> shown(n, true);
    const auto fixed_part = [&] {
        std::size_t w = 0;
        for (std::size_t c = 0; c < n; ++c) {
            w += shown[c] ? widths[c] + 1 : 0;
        }
        return w + 2;
    };
    const auto give_way = [&](std::size_t name_needs) {
        shown.assign(n, true);
        for (const std::size_t c : t.give_way) {
            if (fixed_part() + name_needs <= room) {
                break;
            }
            shown[c] = false;
        }
    };
    give_way(std::min(name_room, widest_name));
    // Names that would be cut lose first what every one of them ends in,
    // which tells none apart; said once above the table.
    std::string without;
    if (fixed_part() + widest_name > room) {
        without = shared_end(whole);
        for (std::string& name : whole) {
            name.resize(name.size() - without.size());
        }
        widest_name = widest_of();
        give_way(std::min(name_room, widest_name));
    }
    const bool stacked = room < fixed_part() || room - fixed_part() < std::min(widest_name, readable);
    if (stacked) {
        give_way(0);
    }
    std::size_t name_w = stacked ? line_room(room) : std::min(widest_name, room - fixed_part());
    const std::vector<std::string> names = names_apart(whole, name_w, widest_name);
    const std::size_t word = t.word.value_or(n - 1);
    const auto line = [&](const std::string& name, const std::vector<std::string>& cells,
                          const char* paint = nullptr) {
        std::string l = stacked ? name + "\n" : pad_right(name, name_w);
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
    std::string out;
    if (!without.empty()) {
        std::vector<std::string> words = words_of("Names without their shared end:");
        words.push_back(fit(without, room));
        out += wrap(words, room, 0, 2);
    }
    out += line(fit(t.name_head, name_w), t.heads);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        out += line(names[r], t.rows[r], r < t.paint.size() ? t.paint[r] : nullptr);
    }
    return out + columns_left_out(t.heads, shown, room);
}

}  // namespace tickstat
