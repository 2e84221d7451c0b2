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
#include <set>
#include <tuple>

#include "tickstat/core/utf8.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat {

namespace {

using namespace svg;

// worse, better, within noise; as change's order.
const std::array<const char*, 3> change_colour = {"#d62728", "#2ca02c", "#7f7f7f"};
const std::array<const char*, 3> change_label = {"worse", "better", "within noise (~)"};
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

// The picture's size: the scatter's square and the lines above and below.
constexpr double width = 760;
constexpr double height = 780;

// The title and a legend of what each mark means, with the counts: on one
// line, the more-serious square on a second where the first is full.
std::string legend(const comparison& c)
{
    std::string title = "Before and after: " + plural(c.hosts.size(), "host", "hosts") + " compared";
    if (!c.hosts.empty()) {
        title += "; the fleet: " + std::string(change_word(c.fleet.direction)) + " (p " +
                 p_shown(c.fleet.p, c.alpha) + ")";
    }
    std::string out = element("text", {{"x", "80"}, {"y", "24"}, {"class", "title"}}, title);
    const std::array<std::size_t, 3> counts = {c.worse, c.better, c.same};
    double lx = 80;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const std::string label = std::string(change_label[k]) + " (" + std::to_string(counts[k]) + ")";
        out +=
            element("circle", {{"cx", coord(lx + 6)}, {"cy", "42"}, {"r", "5"}, {"fill", change_colour[k]}});
        out += element("text", {{"x", coord(lx + 16)}, {"y", "46"}}, label);
        lx += 40 + text_width(label);
    }
    if (!c.contributing.empty()) {
        const std::string label =
            "moved the fleet most, not alone (" + std::to_string(c.contributing.size()) + ")";
        out += element("circle", {{"cx", coord(lx + 6)},
                                  {"cy", "42"},
                                  {"r", "6"},
                                  {"fill", "none"},
                                  {"stroke", contributing_colour},
                                  {"stroke-width", "2"}});
        out += element("text", {{"x", coord(lx + 16)}, {"y", "46"}}, label);
        lx += 40 + text_width(label);
    }
    const auto moved = static_cast<std::size_t>(
        std::count_if(c.hosts.begin(), c.hosts.end(), [](const host_change& h) { return more_serious(h); }));
    if (moved > 0) {
        const bool wrap = lx > width - 220;
        const double sx = wrap ? 80 : lx;
        const double sy = wrap ? 62 : 42;
        out += element("rect", {{"x", coord(sx)},
                                {"y", coord(sy - 6)},
                                {"width", "12"},
                                {"height", "12"},
                                {"fill", "none"},
                                {"stroke", more_serious_colour},
                                {"stroke-width", "1.5"}});
        out += element("text", {{"x", coord(sx + 16)}, {"y", coord(sy + 4)}},
                       "verdict more serious (" + std::to_string(moved) + ")");
    }
    return out;
}

// The scale both axes share: from the smallest mean above 0 to the largest,
// a little wider. A mean of 0 or less (a clock that stood still or went
// back) is drawn at the scale's low end, which `at_floor` says.
struct mean_scale {
    double lo = 1;
    double hi = 1;
    bool at_floor = false;
    double placed(double m) const { return std::max(m, lo); }
};
mean_scale scale_of(const comparison& c)
{
    mean_scale s{0, 0, false};
    for (const host_change& h : c.hosts) {
        for (const double m : {mean_of(h.before), mean_of(h.after)}) {
            if (m > 0) {
                s.lo = s.lo > 0 ? std::min(s.lo, m) : m;
                s.hi = std::max(s.hi, m);
            } else {
                s.at_floor = true;
            }
        }
    }
    if (s.lo <= 0) {
        s.lo = s.hi = 1;
    }
    s.lo /= 1.15;
    s.hi *= 1.15;
    if (s.hi / s.lo < 1.5) {
        const double mid = std::sqrt(s.lo * s.hi);
        s.lo = mid / 1.25;
        s.hi = mid * 1.25;
    }
    return s;
}

// One mark per spot and change, to the nearest 2 px: x / 2, y / 2, change.
using mark_set = std::set<std::tuple<long, long, std::size_t>>;

// The marks: within noise first, so that a change is drawn on top; then
// the hosts that moved the fleet most, ringed; then, squared, those whose
// verdict moved to a more serious one (a pause that no test can tell from
// noise is still something to look at).
std::string marks_of(const comparison& c, const panel& p, const mean_scale& s, const mark_set& marks)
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
        const host_change& h = c.hosts[k];
        out += element("circle", {{"cx", coord(p.x(s.placed(mean_of(h.before))))},
                                  {"cy", coord(p.y(s.placed(mean_of(h.after))))},
                                  {"r", "6"},
                                  {"fill", "none"},
                                  {"stroke", contributing_colour},
                                  {"stroke-width", "2"}});
    }
    for (const host_change& h : c.hosts) {
        if (more_serious(h)) {
            out += element("rect", {{"x", coord(p.x(s.placed(mean_of(h.before))) - 6)},
                                    {"y", coord(p.y(s.placed(mean_of(h.after))) - 6)},
                                    {"width", "12"},
                                    {"height", "12"},
                                    {"fill", "none"},
                                    {"stroke", more_serious_colour},
                                    {"stroke-width", "1.5"}});
        }
    }
    return out;
}

// The hosts to name, in this order: the worst few, those that moved the
// fleet most, those whose verdict got more serious; every host where there
// are only a few.
std::vector<std::size_t> hosts_to_name(const comparison& c)
{
    std::vector<std::size_t> to_name;
    const auto name_also = [&](std::size_t k) {
        if (to_name.size() < worst_named && std::find(to_name.begin(), to_name.end(), k) == to_name.end()) {
            to_name.push_back(k);
        }
    };
    for (const std::size_t k : c.order) {
        if (c.hosts[k].direction == change::worse) {
            name_also(k);
        }
    }
    for (const std::size_t k : c.contributing) {
        name_also(k);
    }
    for (const std::size_t k : c.order) {
        if (more_serious(c.hosts[k]) || c.hosts.size() <= worst_named) {
            name_also(k);
        }
    }
    return to_name;
}

// The names beside their marks, and those that found no place.
struct names_placed {
    std::string svg;
    std::size_t unnamed = 0;
    std::string not_placed;  // their names, for the line below the scatter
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
        const std::string name =
            fit(display_name(h.name, name_columns), 40) +
            (h.before.verdict != h.after.verdict
                 ? std::string(": ") + keyword(h.before.verdict) + " -> " + keyword(h.after.verdict)
                 : std::string());
        const double w = text_width(name);
        const double mx = p.x(s.placed(mean_of(h.before)));
        const double my = p.y(s.placed(mean_of(h.after)));
        bool done = false;
        for (const auto& [dx, dy] :
             {std::pair{10.0, -5.0}, {10.0, 16.0}, {-10.0 - w, -5.0}, {-10.0 - w, 16.0}}) {
            const box b{mx + dx, my + dy - 12, mx + dx + w, my + dy + 3};
            const bool inside =
                b.x0 >= p.left && b.x1 <= p.left + p.width && b.y0 >= p.top && b.y1 <= p.top + p.height;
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
            out.not_placed +=
                (out.not_placed.empty() ? "" : ", ") + fit(display_name(h.name, name_columns), 24);
        }
    }
    return out;
}

// What the scatter cannot show: names left out, means at the floor; and
// the hosts not named beside their marks, named below instead, so that
// what to act on is never left unnamed.
std::string footnotes(const comparison& c, const panel& p, const mean_scale& s, const names_placed& names)
{
    std::string note;
    if (names.unnamed > 0) {
        note = plural(names.unnamed, "name", "names") +
               (c.worse > 0               ? " of the worst"
                : !c.contributing.empty() ? " of the hosts that moved the fleet most"
                                          : " of hosts to look at") +
               " left out where they would cover another. ";
    }
    if (s.at_floor) {
        note += "A mean of 0 or less is drawn at the low end of its axis.";
    }
    std::string out;
    if (!note.empty()) {
        out += element("text", {{"x", coord(p.left)}, {"y", coord(height - 28)}}, note);
    }
    if (!names.not_placed.empty()) {
        out += element("text", {{"x", coord(p.left)}, {"y", coord(height - 10)}},
                       "Not named beside their marks: " + names.not_placed);
    }
    return out;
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

std::string compare_svg_report(const comparison& c)
{
    std::string out = open(width, height) + legend(c);
    if (c.hosts.empty()) {
        return out + "</svg>\n";
    }
    const mean_scale s = scale_of(c);
    const std::vector<double> t = log_ticks(s.lo, s.hi);
    const panel p{80, 90, width - 120, height - 170, s.lo, s.hi, s.lo, s.hi, true};
    out += axes(p, t, t, "mean gap before (ms, log scale), runs from " + runs_from(c, true),
                "mean gap after (ms, log scale), runs from " + runs_from(c, false),
                "Each host's mean gap, before and after");
    out += element("line", {{"x1", coord(p.x(s.lo))},
                            {"y1", coord(p.y(s.lo))},
                            {"x2", coord(p.x(s.hi))},
                            {"y2", coord(p.y(s.hi))},
                            {"stroke", "#999"},
                            {"stroke-dasharray", "4 3"}});
    mark_set marks;
    for (const host_change& h : c.hosts) {
        marks.emplace(std::lround(p.x(s.placed(mean_of(h.before))) / 2),
                      std::lround(p.y(s.placed(mean_of(h.after))) / 2),
                      static_cast<std::size_t>(h.direction));
    }
    out += marks_of(c, p, s, marks);
    const names_placed names = place_names(c, p, s, marks);
    return out + names.svg + footnotes(c, p, s, names) + "</svg>\n";
}

}  // namespace tickstat
