// --by with --svg: a bar per value of the fact, split by verdict.

#include "tickstat/report/facts_parts.h"

#include <algorithm>
#include <cmath>

#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"
#include "tickstat/report/verdict_style.h"

namespace tickstat {

// ff.by must hold a fact, as it is dereferenced at once. The rows are drawn in the order of
// by.rows, one pitch apart, and each row's label, bar and counts are all placed from the same y,
// so they stay level.
std::string by_svg_report(const fleet_facts& ff)
{
    using namespace svg;
    const by_fact& by = *ff.by;
    constexpr double width = 960;
    constexpr double bar_h = 18;
    constexpr double pitch = 24;
    // Values are cut to fit the room left of the bars; the counts right of
    // them fit within the picture.
    constexpr double left = 230;
    // The bars end at 230 + 330 = 560 and the counts start 8 further on, at 568, which leaves them
    // 392 of the picture's 960. A wider bar takes that room from the text.
    constexpr double bar_w = 330;
    constexpr double top = 80;
    // Three rows make 80 + 24 * 3 + 56 = 208. The last 56 hold the footnote, whose baseline is
    // then at 80 + 72 + 20 = 172.
    const double height = top + pitch * static_cast<double>(by.rows.size()) + 56;
    std::string out = open(width, height);
    out += element("text", {{"x", "20"}, {"y", "24"}, {"class", "title"}},
                   std::string("Verdicts by ") + fact_name(ff, by.fact) + ", each value's hosts as 100%");
    // A value's share of hosts not fine invites chasing it; only the tests
    // say which ones stand out from noise. A value's mark is its finding
    // with the smallest q.
    const auto finding_of = [&](const by_row& r) -> const shared_finding* {
        const shared_finding* best = nullptr;
        // A finding is about one value, so a row of any other kind gets no mark, whatever its
        // r.value happens to match.
        if (r.what != by_row::kind::value) {
            return best;
        }
        for (const shared_finding& f : ff.shared.findings) {
            // Several verdicts can each have a finding for the same value. The strict comparison
            // keeps the earlier of two with equal q.
            if (f.fact == by.fact && f.value == r.value && (best == nullptr || f.q < best->q)) {
                best = &f;
            }
        }
        return best;
    };
    std::vector<std::size_t> total(verdict_count, 0);
    for (const by_row& r : by.rows) {
        for (std::size_t v = 0; v < verdict_count; ++v) {
            total[v] += r.per_verdict[v];
        }
    }
    out += verdict_legend(20, 36, total);
    double y = top;
    for (const by_row& r : by.rows) {
        out += element("text", {{"x", coord(left - 8)}, {"y", coord(y + 13)}, {"text-anchor", "end"}},
                       row_label(ff, ff.by->fact, r, svg_value_chars));
        double x = left;
        for (std::size_t v = 0; v < verdict_count; ++v) {
            // An empty segment would add a rect of no width with a title of its own, and a row
            // without hosts would divide by zero below.
            if (r.per_verdict[v] == 0 || r.hosts == 0) {
                continue;
            }
            // The share is of this row's hosts, not of the fleet: 3 of 12 hosts give 330 * 3 / 12
            // = 82.5. Where the verdict counts add up to r.hosts, the segments fill the whole 330.
            const double w = bar_w * static_cast<double>(r.per_verdict[v]) / static_cast<double>(r.hosts);
            out += titled("rect",
                          {{"x", coord(x)},
                           {"y", coord(y)},
                           {"width", coord(w)},
                           {"height", coord(bar_h)},
                           {"fill", verdict_styles[v].colour}},
                          std::string(keyword(verdict_at(v))) + ": " + std::to_string(r.per_verdict[v]));
            x += w;
        }
        const shared_finding* found = finding_of(r);
        out +=
            element("text",
                    {{"x", coord(left + bar_w + 8)},
                     {"y", coord(y + 13)},
                     {"font-weight", found != nullptr ? "bold" : ""}},
                    plural(r.hosts, "host", "hosts") + ", " + percent_text(r.not_fine_share()) + " not fine" +
                        (found != nullptr ? std::string(" * ") + keyword(found->verdict) + ", q " +
                                                p_shown(found->q, ff.shared.alpha)
                                          : std::string()));
        y += pitch;
    }
    // The loop has already moved y one pitch past the last row, so the note clears the last bar.
    out += element("text", {{"x", "20"}, {"y", coord(y + 20)}},
                   "* more common among a verdict's hosts than in the fleet (q below " +
                       p_shown(ff.shared.alpha, 1) + "); values without it are within noise");
    return out + "</svg>\n";
}

}  // namespace tickstat
