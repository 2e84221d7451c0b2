// The comparison's picture: each host's mean gap before against after, on
// one scale, so that a host on the diagonal did not change, one above it
// got slower and one below faster; coloured by its change, with the worst
// few named. Hosts that land on the same spot share one mark, so the size
// is bounded whatever the number of hosts.

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "tickstat/report/compare.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/svg_parts.h"

namespace tickstat {

namespace {

using namespace svg;

// worse, better, within noise; as change's order.
const std::array<const char*, 3> change_colour = {"#d62728", "#2ca02c", "#7f7f7f"};
const std::array<const char*, 3> change_label = {"worse", "better", "within noise"};

}  // namespace

std::string compare_svg_report(const comparison& c)
{
    constexpr double width = 760;
    constexpr double height = 760;
    std::string out = open(width, height);
    out += "<text x=\"80\" y=\"24\" class=\"title\">Before and after: " +
           xml_text(plural(c.hosts.size(), "host", "hosts")) + " compared" + "</text>\n";
    const std::array<std::size_t, 3> counts = {c.worse, c.better, c.same};
    double lx = 80;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const std::string label = std::string(change_label[k]) + " (" + std::to_string(counts[k]) + ")";
        out += "<circle cx=\"" + coord(lx + 6) + "\" cy=\"42\" r=\"5\" fill=\"" + change_colour[k] +
               "\"/>\n<text x=\"" + coord(lx + 16) + "\" y=\"46\">" + xml_text(label) + "</text>\n";
        lx += 40 + 7.0 * static_cast<double>(label.size());
    }
    if (c.hosts.empty()) {
        return out + "</svg>\n";
    }
    double lo = 0;
    double hi = 1;
    for (const host_change& h : c.hosts) {
        for (const double m : {mean_of(h.before), mean_of(h.after)}) {
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
    }
    const std::vector<double> t = ticks(lo, hi);
    const panel p{80, 90, width - 120, height - 150, t.front(), t.back(), t.front(), t.back()};
    out += axes(p, t, t, "mean gap before (ms)", "mean gap after (ms)",
                "Each host's mean gap, before and after");
    out += "<line x1=\"" + coord(p.x(p.x_lo)) + "\" y1=\"" + coord(p.y(p.y_lo)) + "\" x2=\"" +
           coord(p.x(p.x_hi)) + "\" y2=\"" + coord(p.y(p.y_hi)) +
           "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";
    // One mark per spot and change, to the nearest 2 px.
    std::set<std::tuple<long, long, std::size_t>> marks;
    for (const host_change& h : c.hosts) {
        marks.emplace(std::lround(p.x(mean_of(h.before)) / 2), std::lround(p.y(mean_of(h.after)) / 2),
                      static_cast<std::size_t>(h.direction));
    }
    // Within noise first, so that a change is drawn on top.
    for (const std::size_t kind : {2U, 1U, 0U}) {
        for (const auto& [x, y, k] : marks) {
            if (k == kind) {
                out += "<circle cx=\"" + coord(2.0 * static_cast<double>(x)) + "\" cy=\"" +
                       coord(2.0 * static_cast<double>(y)) + "\" r=\"3.5\" fill=\"" + change_colour[k] +
                       "\" fill-opacity=\"0.7\"/>\n";
            }
        }
    }
    // The worst few, named beside their marks.
    for (std::size_t n = 0; n < std::min(worst_named, c.order.size()); ++n) {
        const host_change& h = c.hosts[c.order[n]];
        if (h.direction != change::worse) {
            break;
        }
        out += "<text x=\"" + coord(p.x(mean_of(h.before)) + 6) + "\" y=\"" +
               coord(p.y(mean_of(h.after)) - 6) + "\">" + xml_text(fit(shown_name(h.name), 40)) + "</text>\n";
    }
    return out + "</svg>\n";
}

}  // namespace tickstat
