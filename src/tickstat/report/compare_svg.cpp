// The comparison's picture: each host's mean gap before against after, on
// one logarithmic scale fitted to the hosts (so that 1 ms and 16 ms hosts
// are both legible), with the line of no change: a host above it got
// slower, one below faster. Coloured by its change, with the worst few
// named where their names do not cover each other. Hosts that land on the
// same spot share one mark, so the size is bounded whatever the number of
// hosts.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <tuple>

#include "tickstat/core/utf8.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat {

namespace {

using namespace svg;

// The ring around a host that moved the fleet most.
constexpr const char* contributing_colour = "#ff7f0e";
// The square around a host whose verdict moved to a more serious one.
constexpr const char* more_serious_colour = "#333333";

// Ticks for a logarithmic axis from lo to hi: 1, 2 and 5 times each power
// of ten, or, on a range too narrow for two of those, round linear steps.
std::vector<double> log_ticks(double lo, double hi)
{
    std::vector<double> out;
    const auto first = static_cast<int>(std::floor(std::log10(lo)));
    const auto last = static_cast<int>(std::ceil(std::log10(hi)));
    for (int power = first; power <= last; ++power) {
        const double decade = std::pow(10.0, power);
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * decade >= lo && m * decade <= hi) {
                out.push_back(m * decade);
            }
        }
    }
    if (out.size() < 2) {
        out.clear();
        for (const double t : ticks(lo, hi)) {
            if (t >= lo && t <= hi) {
                out.push_back(t);
            }
        }
    }
    return out;
}

// A name's box, to keep names from covering each other.
struct box {
    double x0, y0, x1, y1;
    bool overlaps(const box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The picture's width, and the scatter's frame within it: the lines of
// the footnote below it add to the height.
constexpr double width = 760;
constexpr double frame_top = 124;  // room for three lines of legend
constexpr double frame_height = 610;
// At most this many findings of a group's shared facts named below.
constexpr std::size_t shared_named = 3;
// At most this many spots squared as more serious: beyond, squares merge
// into one dark mass and hide the marks they are meant to point at.
constexpr std::size_t squares_most = 30;

// Where the more-serious squares go: the spots of the hosts whose verdict
// moved so, in the comparison's order (the most serious first), until
// `squares_most` spots are taken; how many hosts they mark, and how many
// moved so in all.
struct squares {
    std::vector<std::pair<double, double>> spots;
    std::size_t hosts = 0;
    std::size_t moved = 0;
};

// A more-serious square around (x, y), and a label's width, measured a
// little wide, so that a font wider than the measure still fits.
std::string square(double x, double y)
{
    return element("rect", {{"x", coord(x - 6)},
                            {"y", coord(y - 6)},
                            {"width", "12"},
                            {"height", "12"},
                            {"fill", "none"},
                            {"stroke", more_serious_colour},
                            {"stroke-width", "1.5"}});
}
double label_width(const std::string& label)
{
    return 1.1 * text_width(label);
}

// The title and a legend of what each mark means, with the counts: a line
// of them, the next begun where one would run past the picture's edge.
std::string legend(const comparison& c, const squares& sq)
{
    std::string title = "Before and after: " + plural(c.hosts.size(), "host", "hosts") + " compared";
    if (!c.hosts.empty()) {
        title += "; the fleet: " + std::string(change_word(c.fleet.direction)) + " (p " +
                 p_shown(c.fleet.p, c.alpha) + ")";
    }
    std::string out = element("text", {{"x", "80"}, {"y", "24"}, {"class", "title"}}, title);
    double lx = 80;
    double ly = 42;
    // Each mark at (x, y), its label after it.
    const auto item = [&](const std::string& label, const std::function<std::string(double, double)>& mark) {
        if (lx > 80 && lx + 16 + label_width(label) > width - 4) {
            lx = 80;
            ly += 20;
        }
        out += mark(lx + 6, ly) + element("text", {{"x", coord(lx + 16)}, {"y", coord(ly + 4)}}, label);
        lx += 40 + label_width(label);
    };
    const std::array<std::size_t, 3> counts = {c.worse, c.better, c.same};
    for (std::size_t k = 0; k < counts.size(); ++k) {
        item(std::string(change_label[k]) + " (" + std::to_string(counts[k]) + ")", [&](double x, double y) {
            return element("circle",
                           {{"cx", coord(x)}, {"cy", coord(y)}, {"r", "5"}, {"fill", change_colour[k]}});
        });
    }
    if (!c.contributing.empty()) {
        item("moved the fleet most, not alone (" + std::to_string(c.contributing.size()) + ")",
             [](double x, double y) {
                 return element("circle", {{"cx", coord(x)},
                                           {"cy", coord(y)},
                                           {"r", "6"},
                                           {"fill", "none"},
                                           {"stroke", contributing_colour},
                                           {"stroke-width", "2"}});
             });
    }
    if (sq.moved > 0) {
        item("verdict more serious (" + std::to_string(sq.moved) +
                 (sq.hosts < sq.moved ? "; the " + std::to_string(sq.hosts) + " most serious squared)" : ")"),
             [](double x, double y) { return square(x, y); });
    }
    return out;
}

// Each axis fitted to its side's means, from the smallest above 0 to the
// largest, a little wider: a fleet whose means all rose is not crowded
// into a corner of a square sized to its largest. A mean of 0 or less (a
// clock that stood still or went back) is drawn at its axis's low end,
// which `at_floor` says.
struct axis_range {
    double lo = 0;
    double hi = 0;
    double placed(double m) const { return std::max(m, lo); }
};
struct mean_scale {
    axis_range before;
    axis_range after;
    bool at_floor = false;
};
axis_range fitted(axis_range r)
{
    if (r.lo <= 0) {
        r.lo = r.hi = 1;
    }
    r.lo /= 1.15;
    r.hi *= 1.15;
    if (r.hi / r.lo < 1.5) {
        const double mid = std::sqrt(r.lo * r.hi);
        r.lo = mid / 1.25;
        r.hi = mid * 1.25;
    }
    return r;
}
mean_scale scale_of(const comparison& c)
{
    mean_scale s;
    for (const host_change& h : c.hosts) {
        for (const auto& [m, r] : {std::pair{mean_of(h.before), &s.before}, {mean_of(h.after), &s.after}}) {
            if (m > 0) {
                r->lo = r->lo > 0 ? std::min(r->lo, m) : m;
                r->hi = std::max(r->hi, m);
            } else {
                s.at_floor = true;
            }
        }
    }
    s.before = fitted(s.before);
    s.after = fitted(s.after);
    return s;
}

// Where a host's mark is.
std::pair<double, double> spot(const panel& p, const mean_scale& s, const host_change& h)
{
    return {p.x(s.before.placed(mean_of(h.before))), p.y(s.after.placed(mean_of(h.after)))};
}

// One mark per spot and change, to the nearest 2 px: x / 2, y / 2, change.
using mark_set = std::set<std::tuple<long, long, std::size_t>>;

// Where the more-serious squares go (see squares).
squares squared(const comparison& c, const panel& p, const mean_scale& s)
{
    squares out;
    std::set<std::pair<long, long>> taken;
    for (const std::size_t k : c.order) {
        if (!more_serious(c.hosts[k])) {
            continue;
        }
        ++out.moved;
        const auto [x, y] = spot(p, s, c.hosts[k]);
        const std::pair<long, long> at{std::lround(x / 6), std::lround(y / 6)};
        if (taken.contains(at)) {
            ++out.hosts;
        } else if (taken.size() < squares_most) {
            taken.insert(at);
            out.spots.emplace_back(x, y);
            ++out.hosts;
        }
    }
    return out;
}

// The marks: within noise first, so that a change is drawn on top; then
// the hosts that moved the fleet most, ringed; then, squared, those whose
// verdict moved to a more serious one (a pause that no test can tell from
// noise is still something to look at).
std::string marks_of(const comparison& c, const panel& p, const mean_scale& s, const mark_set& marks,
                     const squares& sq)
{
    std::string out;
    for (const std::size_t kind : {2U, 1U, 0U}) {
        for (const auto& [x, y, k] : marks) {
            if (k == kind) {
                out += element("circle", {{"cx", coord(2.0 * static_cast<double>(x))},
                                          {"cy", coord(2.0 * static_cast<double>(y))},
                                          {"r", "3.5"},
                                          {"fill", change_colour[k]},
                                          {"fill-opacity", "0.7"}});
            }
        }
    }
    for (const std::size_t k : c.contributing) {
        const auto [x, y] = spot(p, s, c.hosts[k]);
        out += element("circle", {{"cx", coord(x)},
                                  {"cy", coord(y)},
                                  {"r", "6"},
                                  {"fill", "none"},
                                  {"stroke", contributing_colour},
                                  {"stroke-width", "2"}});
    }
    for (const auto& [x, y] : sq.spots) {
        out += square(x, y);
    }
    return out;
}

// The hosts to name, in this order: those whose verdict got more serious,
// the most serious first (they lead the comparison's order), the worst
// few, those that moved the fleet most; every host where there are only a
// few.
std::vector<std::size_t> hosts_to_name(const comparison& c)
{
    std::vector<std::size_t> to_name;
    const auto name_also = [&](std::size_t k) {
        if (to_name.size() < worst_named && std::find(to_name.begin(), to_name.end(), k) == to_name.end()) {
            to_name.push_back(k);
        }
    };
    for (const std::size_t k : c.order) {
        if (more_serious(c.hosts[k]) || c.hosts[k].direction == change::worse) {
            name_also(k);
        }
    }
    for (const std::size_t k : c.contributing) {
        name_also(k);
    }
    for (const std::size_t k : c.order) {
        if (c.hosts.size() <= worst_named) {
            name_also(k);
        }
    }
    return to_name;
}

// A host's name as its mark is labelled, "web-1: fine -> set-back, back by
// 1 h", or in a list, "web-1 (fine -> set-back, back by 1 h)": with its
// move to another verdict, and how far its clock was set back.
std::string label_of(const host_change& h, bool in_a_list = false)
{
    std::string what;
    if (h.before.verdict != h.after.verdict) {
        what = std::string(keyword(h.before.verdict)) + " -> " + keyword(h.after.verdict);
    }
    if (h.after.verdict == verdict::set_back) {
        what += what.empty() ? "back by " : ", back by ";
        what += duration_text(h.after.back);
    }
    const std::string name = fit(display_name(h.name, name_columns), 40);
    return what.empty() ? name : in_a_list ? name + " (" + what + ")" : name + ": " + what;
}

// The names beside their marks, and those that found no place.
struct names_placed {
    std::string svg;
    std::size_t unnamed = 0;
    std::vector<std::string> not_placed;  // their labels, for the lines below the scatter
};

// Each name on whichever side leaves it clear of the others and inside the
// frame, and clear of every other mark by more than its own is away, so
// that it cannot be read as another host's; else left out, and counted.
names_placed place_names(const comparison& c, const panel& p, const mean_scale& s, const mark_set& marks)
{
    std::vector<box> taken;
    std::vector<box> other_marks;
    for (const auto& [x, y, k] : marks) {
        const double mx = 2.0 * static_cast<double>(x);
        const double my = 2.0 * static_cast<double>(y);
        other_marks.push_back({mx - 18, my - 10, mx + 18, my + 10});
    }
    names_placed out;
    for (const std::size_t k : hosts_to_name(c)) {
        const host_change& h = c.hosts[k];
        const std::string name = label_of(h);
        const double w = label_width(name);
        // Plain names, not a structured binding: the lambdas below take them.
        const std::pair<double, double> at = spot(p, s, h);
        const double mx = at.first;
        const double my = at.second;
        bool done = false;
        for (const auto& [dx, dy] : {std::pair{10.0, -5.0},
                                     {10.0, 16.0},
                                     {-10.0 - w, -5.0},
                                     {-10.0 - w, 16.0},
                                     {10.0, -18.0},
                                     {10.0, 29.0},
                                     {-10.0 - w, -18.0},
                                     {-10.0 - w, 29.0}}) {
            const box b{mx + dx, my + dy - 12, mx + dx + w, my + dy + 3};
            // Within the frame's height; across its right edge into the
            // margin, where a long label by a mark near it still fits.
            const bool inside =
                b.x0 >= p.left && b.x1 <= width - 4 && b.y0 >= p.top && b.y1 <= p.top + p.height;
            const auto clear = [&](const std::vector<box>& boxes, bool own_excepted) {
                return std::none_of(boxes.begin(), boxes.end(), [&](const box& o) {
                    const bool own =
                        std::abs((o.x0 + o.x1) / 2 - mx) <= 1 && std::abs((o.y0 + o.y1) / 2 - my) <= 1;
                    return !(own_excepted && own) && o.overlaps(b);
                });
            };
            if (inside && clear(taken, false) && clear(other_marks, true)) {
                taken.push_back(b);
                out.svg += element("text", {{"x", coord(b.x0)}, {"y", coord(my + dy)}}, name);
                done = true;
                break;
            }
        }
        if (!done) {
            ++out.unnamed;
            out.not_placed.push_back(label_of(h, true));
        }
    }
    return out;
}

// What the scatter cannot show: names left out, means at the floor; and
// the hosts not named beside their marks, named below instead, so that
// what to act on is never left unnamed. Lines within the picture's width.
std::vector<std::string> footnotes(const comparison& c, const mean_scale& s, const names_placed& names,
                                   const fleet_facts* facts)
{
    std::string note;
    if (names.unnamed > 0) {
        note = plural(names.unnamed, "name", "names") +
               (c.worse > 0 || regressions(c) > 0 ? " of the worst"
                : !c.contributing.empty()         ? " of the hosts that moved the fleet most"
                                                  : " of hosts to look at") +
               " left out where they would cover another. ";
    }
    if (s.at_floor) {
        note += "A mean of 0 or less (a clock set back) is drawn at the low end of its axis.";
    }
    // Pieces appended one by one: GCC 12 warns falsely of an overlap in
    // "..." + std::string here, at -O2.
    std::string text = note;
    const auto line_break = [&text] {
        if (!text.empty()) {
            text += '\n';
        }
    };
    if (!names.not_placed.empty()) {
        line_break();
        text += "Not named beside their marks: ";
        for (std::size_t k = 0; k < names.not_placed.size(); ++k) {
            text += k == 0 ? "" : "; ";
            text += names.not_placed[k];
        }
    }
    // What each group's hosts share, the first few findings of each.
    for (std::size_t g = 0; facts != nullptr && g < compare_groups.size(); ++g) {
        std::string found;
        std::size_t named = 0;
        for (const shared_finding& x : facts->groups->findings) {
            if (x.group == g && named++ < shared_named) {
                found += found.empty() ? "" : "; ";
                for (const std::string& w : finding_words(*facts, x)) {
                    found += found.empty() || found.back() == ' ' ? "" : " ";
                    found += w;
                }
            }
        }
        if (!found.empty()) {
            line_break();
            text += "What ";
            text += group_text(compare_groups[g]);
            text += " share: ";
            text += found;
        }
    }
    std::vector<std::string> lines;
    const auto columns = static_cast<std::size_t>((width - 90) / (1.1 * px_per_column));
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string wrapped = wrap(words_of(text.substr(from, end - from)), columns, 0, 0);
        for (std::size_t at = 0; at < wrapped.size();) {
            const std::size_t lf = wrapped.find('\n', at);
            lines.push_back(wrapped.substr(at, lf - at));
            at = lf + 1;
        }
        from = end + 1;
    }
    return lines;
}

// When a side's first run began, for its axis's title: to the minute,
// enough to tell last month's snapshot from today's.
std::string runs_from(const comparison& c, bool before)
{
    std::int64_t first = before ? c.hosts.front().before.began : c.hosts.front().after.began;
    for (const host_change& h : c.hosts) {
        first = std::min(first, before ? h.before.began : h.after.began);
    }
    const std::string iso = iso_time(first, false);
    return iso.size() == 20 ? iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC" : iso;
}

}  // namespace

std::string compare_svg_report(const comparison& c, const fleet_facts* facts)
{
    if (c.hosts.empty()) {
        return open(width, 80) + legend(c, {}) + "</svg>\n";
    }
    const mean_scale s = scale_of(c);
    const panel p{80,          frame_top,  width - 120, frame_height, s.before.lo,
                  s.before.hi, s.after.lo, s.after.hi,  true};
    std::string body = axes(p, log_ticks(s.before.lo, s.before.hi), log_ticks(s.after.lo, s.after.hi),
                            "mean gap before (ms, log scale), runs from " + runs_from(c, true),
                            "mean gap after (ms, log scale), runs from " + runs_from(c, false),
                            "Each host's mean gap, before and after");
    // No change, where the two axes share a range.
    if (const double lo = std::max(s.before.lo, s.after.lo), hi = std::min(s.before.hi, s.after.hi);
        lo < hi) {
        body += element("line", {{"x1", coord(p.x(lo))},
                                 {"y1", coord(p.y(lo))},
                                 {"x2", coord(p.x(hi))},
                                 {"y2", coord(p.y(hi))},
                                 {"stroke", "#999"},
                                 {"stroke-dasharray", "4 3"}});
    }
    mark_set marks;
    for (const host_change& h : c.hosts) {
        const auto [x, y] = spot(p, s, h);
        marks.emplace(std::lround(x / 2), std::lround(y / 2), static_cast<std::size_t>(h.direction));
    }
    const squares sq = squared(c, p, s);
    const names_placed names = place_names(c, p, s, marks);
    body += marks_of(c, p, s, marks, sq) + names.svg;
    const std::vector<std::string> notes = footnotes(c, s, names, facts);
    double y = p.top + p.height + 52;
    for (const std::string& line : notes) {
        body += text(p.left, y, line);
        y += 18;
    }
    return open(width, y + 4) + legend(c, sq) + body + "</svg>\n";
}

}  // namespace tickstat
