// The history's picture: the fleet's runs by verdict over time, with the
// moments many hosts changed at once marked above them; then a timeline a
// host (its typical gap run by run, a band of its verdicts, and its change
// points), the hosts that changed first. One time axis for all, so that a
// change is read against the fleet's. Its size is bounded whatever the
// runs: runs share pixel columns, and a few hosts get a timeline.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "tickstat/core/utf8.h"
#include "tickstat/report/facts_parts.h"
#include "tickstat/report/format.h"
#include "tickstat/report/history.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat {

namespace {

using namespace svg;

constexpr double width = 960;
constexpr double left = 60;
constexpr double plot_w = width - left - 130;
constexpr double fleet_h = 150;
constexpr double strip_h = 58;  // a host's: its name, its line, its band
// Runs share a column this many px wide at least, in the fleet's bars.
constexpr double column_px = 3;
constexpr double day_ms = 24.0 * 3'600'000;

// The time axis: the first run to the latest, at least an hour, a little
// room either side.
struct time_axis {
    double lo = 0;
    double hi = 0;
    double x(double ms) const { return left + (ms - lo) / (hi - lo) * plot_w; }
};
time_axis time_axis_of(const fleet_history& h)
{
    double lo = static_cast<double>(h.first);
    double hi = static_cast<double>(h.last);
    if (hi - lo < 3'600'000) {
        const double mid = (lo + hi) / 2;
        lo = mid - 1'800'000;
        hi = mid + 1'800'000;
    }
    const double pad = (hi - lo) * 0.02;
    return {lo - pad, hi + pad};
}

// Ticks at whole steps of UTC time (a minute, an hour, a day, ...), about
// eight across, each labelled with as much of its time as tells it apart.
struct time_tick {
    double ms;
    std::string label;
};
std::vector<time_tick> time_ticks(const time_axis& a)
{
    static constexpr std::array<double, 17> steps = {
        1e3,        5e3,         15e3,        60e3,         300e3,       900e3,
        3'600e3,    3 * 3'600e3, 6 * 3'600e3, 12 * 3'600e3, day_ms,      2 * day_ms,
        7 * day_ms, 14 * day_ms, 28 * day_ms, 91 * day_ms,  365 * day_ms};
    double step = steps.back();
    for (const double s : steps) {
        if ((a.hi - a.lo) / s <= 8) {
            step = s;
            break;
        }
    }
    while ((a.hi - a.lo) / step > 8) {
        step *= 10;  // past a year: decades of years, by 365 days
    }
    std::vector<time_tick> ticks;
    const double first = std::ceil(a.lo / step);
    for (int n = 0; (first + n) * step <= a.hi; ++n) {
        const double t = (first + n) * step;
        const std::string iso = iso_time(static_cast<std::int64_t>(t), false);
        if (iso.size() != 20) {
            ticks.push_back({t, iso});  // a time ISO 8601 does not write
        } else if (step >= 365 * day_ms) {
            ticks.push_back({t, iso.substr(0, 4)});
        } else if (step >= day_ms) {
            ticks.push_back({t, iso.substr(0, 10)});
        } else if (step >= 60e3) {
            ticks.push_back({t, iso.substr(5, 5) + " " + iso.substr(11, 5)});
        } else {
            ticks.push_back({t, iso.substr(11, 8)});
        }
    }
    return ticks;
}

// The time grid and its labels under a panel.
std::string time_grid(const time_axis& a, const std::vector<time_tick>& ticks, double top, double height,
                      bool labelled)
{
    std::string out;
    for (const time_tick& t : ticks) {
        const double x = a.x(t.ms);
        out += element("line", {{"x1", coord(x)},
                                {"x2", coord(x)},
                                {"y1", coord(top)},
                                {"y2", coord(top + height)},
                                {"class", "grid"}});
        if (labelled) {
            out += text(x, top + height + 15, t.label, "middle");
        }
    }
    return out;
}

// The fleet's runs by verdict, a column of bars per few hours, stacked
// with the most serious at the bottom where the eye meets them; a moment
// is a triangle above its hour in its verdict's colour.
std::string fleet_panel(const fleet_history& h, const fleet_facts* facts, const time_axis& a,
                        const std::vector<time_tick>& times, double top)
{
    // Columns of whole hours, at least column_px wide each.
    const double hour_px = 3'600'000 / (a.hi - a.lo) * plot_w;
    const auto hours = static_cast<std::int64_t>(std::max(1.0, std::ceil(column_px / hour_px)));
    const std::int64_t bucket_ms = hours * hour_ms;
    std::map<std::int64_t, std::array<std::size_t, verdict_count>> columns;
    for (const auto& [hour, counts] : h.by_hour) {
        auto& c = columns[span_start(hour, bucket_ms)];
        for (std::size_t v = 0; v < verdict_count; ++v) {
            c[v] += counts[v];
        }
    }
    std::size_t tallest = 1;
    for (const auto& [start, c] : columns) {
        std::size_t sum = 0;
        for (const std::size_t n : c) {
            sum += n;
        }
        tallest = std::max(tallest, sum);
    }
    const panel p{left, top, plot_w, fleet_h, a.lo, a.hi, 0, static_cast<double>(tallest)};
    std::vector<double> yt = ticks(0, static_cast<double>(tallest));
    std::erase_if(yt, [](double t) { return t != std::floor(t); });
    std::string out =
        axes(p, {}, yt, "", "runs",
             std::string("Runs by verdict, ") + (hours == 1 ? "hour" : std::to_string(hours) + " hours") +
                 " a column (UTC, hosts' clocks)");
    out += time_grid(a, times, top, fleet_h, true);
    // A pixel apart while columns are wide enough to spare one.
    const double bucket_px = static_cast<double>(bucket_ms) / (a.hi - a.lo) * plot_w;
    const double column_w = bucket_px >= 4 ? bucket_px - 1 : bucket_px;
    for (const auto& [start, c] : columns) {
        const double x = a.x(static_cast<double>(start));
        double y = top + fleet_h;
        for (std::size_t v = 0; v < verdict_count; ++v) {
            if (c[v] == 0) {
                continue;
            }
            // Never thinner than a pixel: one run in a thousand is a mark.
            const double bar =
                std::max(1.0, static_cast<double>(c[v]) / static_cast<double>(tallest) * fleet_h);
            y -= bar;
            out += titled(
                "rect",
                {{"x", coord(x)},
                 {"y", coord(y)},
                 {"width", coord(column_w)},
                 {"height", coord(bar)},
                 {"fill", verdict_styles[v].colour}},
                iso_time(start, false) + ": " + plural(c[v], "run", "runs") + " " + keyword(verdict_at(v)));
        }
    }
    for (std::size_t g = 0; g < h.moments.size(); ++g) {
        const moment& m = h.moments[g];
        const double x = a.x((static_cast<double>(m.first) + static_cast<double>(m.last)) / 2);
        // What its hosts share, the smallest q first, in its tooltip.
        std::string shared;
        if (facts != nullptr) {
            for (const shared_finding& f : facts->groups->findings) {
                if (f.group == g) {
                    shared += '\n';
                    shared += fact_name(*facts, f.fact) + "=" +
                              excerpt(facts->value_text(f.fact, f.value), svg_value_chars) + ": " +
                              std::to_string(f.hosts) + " of " + std::to_string(f.verdict_hosts) + ", q " +
                              p_shown(f.q, facts->shared.alpha);
                }
            }
        }
        out += titled("path",
                      {{"d", std::string("M") + coord(x - 5) + " " + coord(top - 9) + " L" + coord(x + 5) +
                                 " " + coord(top - 9) + " L" + coord(x) + " " + coord(top - 1) + " Z"},
                       {"fill", style_of(m.verdict).colour}},
                      moment_time(m) + ": " + std::to_string(m.hosts.size()) + " hosts moved to " +
                          keyword(m.verdict) + shared);
    }
    return out;
}

// Where a change point falls: between the run before it and its own.
double change_x(const host_history& host, const time_axis& a, const change_point& c)
{
    const double after = static_cast<double>(host.runs[c.at].began);
    const double before = c.at > 0 ? static_cast<double>(host.runs[c.at - 1].began) : after;
    return a.x((before + after) / 2);
}

std::string changes_marks(const host_history& host, const time_axis& a,
                          const std::vector<change_point>& points, bool share, double top, double height)
{
    std::string out;
    for (const change_point& c : points) {
        const double x = change_x(host, a, c);
        const auto shown = [share](double v) { return share ? percent_text(v) : fixed(v, 3) + " ms"; };
        out += titled("line",
                      {{"x1", coord(x)},
                       {"x2", coord(x)},
                       {"y1", coord(top)},
                       {"y2", coord(top + height)},
                       {"stroke", share ? style_of(verdict::long_gap).colour : "#000"},
                       {"stroke-width", "2"},
                       {"stroke-dasharray", share ? "4 3" : ""}},
                      std::string(share ? "long-gap share " : "typical gap ") + shown(c.before) + " to " +
                          shown(c.after) + " at " + iso_time(host.runs[c.at].began, false) + " (p " +
                          p_text(c.p) + ")");
    }
    return out;
}

// A host's runs by pixel column: their least and most typical gap, and
// the most serious verdict among them.
struct column {
    double least;
    double most;
    verdict worst;
};
using columns_of_runs = std::map<long, column>;
columns_of_runs columns_of(const host_history& host, const time_axis& a)
{
    columns_of_runs columns;
    for (const run_part& r : host.runs) {
        const long c = std::lround(a.x(static_cast<double>(r.began)));
        const double g = typical_gap(r);
        const auto [at, made] = columns.try_emplace(c, column{g, g, r.verdict});
        if (!made) {
            at->second.least = std::min(at->second.least, g);
            at->second.most = std::max(at->second.most, g);
            if (severity(r.verdict) < severity(at->second.worst)) {
                at->second.worst = r.verdict;
            }
        }
    }
    return columns;
}

// The band of verdicts: each column's colour reaches half-way to the next
// column while the runs come at their usual spacing; past twice that, the
// host did not report, and the band shows the hole.
std::string verdict_band(const columns_of_runs& columns, double top, double height)
{
    std::vector<long> steps;
    for (auto it = columns.begin(); std::next(it) != columns.end(); ++it) {
        steps.push_back(std::next(it)->first - it->first);
    }
    long usual = 1;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                         steps.end());
        usual = std::max(1L, steps[steps.size() / 2]);
    }
    const auto reach = [usual](long step) { return step <= 2 * usual ? static_cast<double>(step) / 2 : 1.0; };
    std::string out;
    for (auto it = columns.begin(); it != columns.end();) {
        const double x0 = static_cast<double>(it->first) -
                          (it == columns.begin() ? 1.0 : reach(it->first - std::prev(it)->first));
        auto last = it;
        auto next = std::next(it);
        while (next != columns.end() && next->second.worst == it->second.worst &&
               next->first - last->first <= 2 * usual) {
            last = next++;
        }
        const double x1 = static_cast<double>(last->first) +
                          (next == columns.end() ? 1.0 : reach(next->first - last->first));
        out += rect(x0, top, x1 - x0, height, style_of(it->second.worst).colour);
        it = next;
    }
    return out;
}

// A host's timeline: its typical gap run by run on a scale of its own (a
// pixel column's least and most, when runs share one), the band of its
// verdicts below (a column the colour of its most serious run), and its
// change points across both.
std::string host_strip(const std::vector<input>& inputs, const host_history& host, const time_axis& a,
                       double top)
{
    const double line_top = top + 18;
    const double line_h = 26;
    const double band_top = line_top + line_h + 3;
    const double band_h = 7;
    const verdict_span& now = host.spans.back();
    std::string out = text(left, top + 11,
                           fit(display_name(inputs[host.input].name, name_columns), 70) + ": " +
                               plural(host.runs.size(), "run", "runs") + ", " + keyword(now.verdict) +
                               " since " + iso_time(host.runs[now.first].began, false));
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const run_part& r : host.runs) {
        lo = std::min(lo, symlog(typical_gap(r)));
        hi = std::max(hi, symlog(typical_gap(r)));
    }
    if (hi - lo < 0.002) {
        lo -= 0.001;
        hi += 0.001;
    }
    const auto y = [&](double v) { return line_top + line_h - (symlog(v) - lo) / (hi - lo) * line_h; };
    out += element("rect", {{"x", coord(left)},
                            {"y", coord(line_top)},
                            {"width", coord(plot_w)},
                            {"height", coord(line_h)},
                            {"fill", "#f7f7f7"}});
    const columns_of_runs columns = columns_of(host, a);
    std::string d;
    for (const auto& [c, col] : columns) {
        const auto x = coord(static_cast<double>(c));
        d += (d.empty() ? "M" : " L") + x + " " + coord(y(col.least));
        if (col.most != col.least) {
            d += " L" + x + " " + coord(y(col.most));
        }
    }
    out += element("path", {{"d", d}, {"class", "series"}, {"stroke", "#444"}});
    out += verdict_band(columns, band_top, band_h);
    const double marks_h = band_top + band_h - line_top + 4;
    out += changes_marks(host, a, host.typical_changes, false, line_top - 2, marks_h);
    out += changes_marks(host, a, host.long_changes, true, line_top - 2, marks_h);
    out += text(left + plot_w + 6, line_top + 9, fixed(symexp(hi), 3) + " ms");
    out += text(left + plot_w + 6, line_top + line_h, fixed(symexp(lo), 3) + " ms");
    return out;
}

}  // namespace

std::string history_svg_report(const std::vector<input>& inputs, const fleet_history& h,
                               const fleet_facts* facts)
{
    // The hosts that changed first, in the inputs' order, as the table
    // lists them; then those that did not, while there is room.
    std::vector<const host_history*> shown;
    for (const bool changed : {true, false}) {
        for (const host_history& host : h.hosts) {
            if (host.changed() == changed && shown.size() < timelines_shown) {
                shown.push_back(&host);
            }
        }
    }
    std::size_t changed = 0;
    std::vector<std::size_t> per_verdict(verdict_count, 0);
    for (const host_history& host : h.hosts) {
        changed += host.changed() ? 1U : 0U;
    }
    for (const auto& [hour, counts] : h.by_hour) {
        for (std::size_t v = 0; v < verdict_count; ++v) {
            per_verdict[v] += counts[v];
        }
    }
    const double fleet_top = 84;
    const double strips_top = fleet_top + fleet_h + 58;
    const double legend_top = strips_top + strip_h * static_cast<double>(shown.size()) + 6;
    const double height = legend_top + 52;
    std::string out = svg::open(width, height);
    out += element("text", {{"x", coord(left)}, {"y", "24"}, {"class", "title"}},
                   std::string("History of ") + plural(h.hosts.size(), "host", "hosts") + ": " +
                       plural(h.runs, "run", "runs") +
                       (h.hosts.empty() ? std::string()
                                        : std::string(" from ") + iso_time(h.first, false) + " to " +
                                              iso_time(h.last, false)));
    out += text(left, 42,
                plural(changed, "host", "hosts") + " changed (a verdict moved, or a change point at alpha " +
                    fixed(h.alpha, 2) + "); " + plural(h.moments.size(), "moment", "moments") + " " +
                    std::to_string(h.moment_hosts) + " or more hosts changed at once, marked above the bars");
    if (h.hosts.empty()) {
        out += text(left, fleet_top + 20, "No host's runs could be read.");
        return out + "</svg>\n";
    }
    const time_axis a = time_axis_of(h);
    const std::vector<time_tick> ticks = time_ticks(a);
    out += fleet_panel(h, facts, a, ticks, fleet_top);
    out += element("text", {{"x", coord(left)}, {"y", coord(strips_top - 14)}, {"class", "title"}},
                   "Each host's typical gap run by run, its verdicts below, its change points across");
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const double top = strips_top + strip_h * static_cast<double>(k);
        out += time_grid(a, ticks, top + 18, 36, k + 1 == shown.size());
        out += host_strip(inputs, *shown[k], a, top);
    }
    out += verdict_legend(left, legend_top + 12, per_verdict);
    const double key_y = legend_top + 40;
    out += element("line", {{"x1", coord(left)},
                            {"x2", coord(left)},
                            {"y1", coord(key_y - 10)},
                            {"y2", coord(key_y + 2)},
                            {"stroke", "#000"},
                            {"stroke-width", "2"}});
    out += text(left + 6, key_y, "typical gap changed");
    const double share_x = left + 20 + text_width("typical gap changed");
    out += element("line", {{"x1", coord(share_x)},
                            {"x2", coord(share_x)},
                            {"y1", coord(key_y - 10)},
                            {"y2", coord(key_y + 2)},
                            {"stroke", style_of(verdict::long_gap).colour},
                            {"stroke-width", "2"},
                            {"stroke-dasharray", "4 3"}});
    out += text(share_x + 6, key_y, "long-gap share changed");
    if (shown.size() < h.hosts.size()) {
        const std::size_t more_changed = changed - std::min(changed, shown.size());
        out += text(share_x + 20 + text_width("long-gap share changed"), key_y,
                    std::string("not drawn: ") + plural(h.hosts.size() - shown.size(), "host", "hosts") +
                        (more_changed > 0 ? std::string(" (") + std::to_string(more_changed) + " changed)"
                                          : std::string()) +
                        "; the table lists them");
    }
    return out + "</svg>\n";
}

}  // namespace tickstat
