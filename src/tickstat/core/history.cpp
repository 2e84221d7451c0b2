#include "tickstat/core/history.h"

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <utility>

namespace tickstat {

double long_share(const run_part& r)
{
    return r.gaps == 0 ? 0.0 : static_cast<double>(r.long_gaps) / static_cast<double>(r.gaps);
}

std::vector<verdict_span> spans_of(const std::vector<run_part>& runs)
{
    std::vector<verdict_span> spans;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (spans.empty() || spans.back().verdict != runs[k].verdict) {
            spans.push_back({runs[k].verdict, k, k});
        } else {
            spans.back().last = k;
        }
    }
    return spans;
}

namespace {

constexpr std::size_t least_side = 2;
// A test stops early once this many shuffles have explained as much as the
// series did (Besag and Clifford's sequential p): most segments have no
// change, and say so after a few dozen.
constexpr std::size_t enough_as_much = 10;

// A part of a segment against the rest of it, [from, to), and the share of
// the segment's sum of squares that telling the two apart removes.
struct piece {
    std::size_t from = 0;
    std::size_t to = 0;
    double explained = 0;
};

class scanner {
  public:
    explicit scanner(const std::vector<double>& x) : sums_(x.size() + 1, 0.0)
    {
        double squares = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            sums_[k + 1] = sums_[k] + x[k];
            squares += x[k] * x[k];
        }
        const double n = static_cast<double>(x.size());
        total_ = squares - sums_.back() * sums_.back() / n;
        // A constant segment, to rounding, has nothing to split.
        flat_ = !(total_ > 1e-12 * std::max(1.0, squares));
    }

    [[nodiscard]] double explained(std::size_t from, std::size_t to) const
    {
        const std::size_t n = sums_.size() - 1;
        const double in = sums_[to] - sums_[from];
        const double all = sums_.back();
        const auto m = static_cast<double>(to - from);
        const auto rest = static_cast<double>(n - (to - from));
        return (in * in / m + (all - in) * (all - in) / rest - all * all / static_cast<double>(n)) / total_;
    }

    // Every split in two, and the pieces within of 2, 4, 8, ... values at
    // steps of a quarter of their length: a step is the first, a spell
    // that came and went (one bad day) the second. n log n pieces, not n².
    [[nodiscard]] piece best() const
    {
        piece b;
        const std::size_t n = sums_.size() - 1;
        if (flat_ || n < 2 * least_side) {
            return b;
        }
        const auto consider = [&](std::size_t from, std::size_t to) {
            const double e = explained(from, to);
            if (e > b.explained) {
                b = {from, to, e};
            }
        };
        for (std::size_t k = least_side; k + least_side <= n; ++k) {
            consider(0, k);
        }
        for (std::size_t length = least_side; length + 2 * least_side <= n; length *= 2) {
            const std::size_t step = std::max<std::size_t>(1, length / 4);
            for (std::size_t from = least_side; from + length + least_side <= n; from += step) {
                consider(from, from + length);
            }
        }
        return b;
    }

    // `p` with its ends moved to where they explain most, within half its
    // length each way: the scan's grid placed them only near.
    [[nodiscard]] piece refined(piece p) const
    {
        const std::size_t n = sums_.size() - 1;
        if (p.from == 0) {
            return p;
        }
        const std::size_t reach = std::max<std::size_t>(1, (p.to - p.from) / 2);
        const std::size_t lo = std::max(least_side, p.from > reach ? p.from - reach : 0);
        const std::size_t hi = std::min(n - least_side, p.to + reach);
        piece b = p;
        for (std::size_t from = lo; from <= p.from + reach && from < hi; ++from) {
            for (std::size_t to = std::max(from + least_side, p.to > reach ? p.to - reach : 0); to <= hi;
                 ++to) {
                const double e = explained(from, to);
                if (e > b.explained) {
                    b = {from, to, e};
                }
            }
        }
        return b;
    }

  private:
    std::vector<double> sums_;
    double total_ = 0;
    bool flat_ = true;
};

// A shuffle of its own, not std::shuffle, whose draws differ between
// standard libraries: the same seed finds the same changes everywhere.
void shuffle(std::vector<double>& x, std::mt19937_64& rng)
{
    for (std::size_t k = x.size(); k > 1; --k) {
        std::swap(x[k - 1], x[static_cast<std::size_t>(rng() % k)]);
    }
}

double mean_of(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t k = from; k < to; ++k) {
        sum += x[k];
    }
    return sum / static_cast<double>(to - from);
}

// The permutation test's p for `part` explaining `explained`.
double p_of(std::vector<double> part, double explained, std::mt19937_64& rng)
{
    std::size_t as_much = 0;
    for (std::size_t k = 1; k <= change_permutations; ++k) {
        shuffle(part, rng);
        as_much += scanner(part).best().explained >= explained ? 1U : 0U;
        if (as_much == enough_as_much) {
            return static_cast<double>(as_much) / static_cast<double>(k);
        }
    }
    return static_cast<double>(as_much + 1) / static_cast<double>(change_permutations + 1);
}

}  // namespace

std::vector<change_point> change_points(const std::vector<double>& x, double alpha, std::uint64_t seed)
{
    std::vector<change_point> found;
    std::vector<std::pair<std::size_t, std::size_t>> segments{{0, x.size()}};
    std::mt19937_64 rng(seed);
    while (!segments.empty()) {
        const auto [from, to] = segments.back();
        segments.pop_back();
        if (to - from < 2 * least_side) {
            continue;
        }
        const std::vector<double> part(x.begin() + static_cast<std::ptrdiff_t>(from),
                                       x.begin() + static_cast<std::ptrdiff_t>(to));
        const scanner scan(part);
        const piece best = scan.best();
        if (best.explained <= 0) {
            continue;
        }
        const double p = p_of(part, best.explained, rng);
        if (p > alpha) {
            continue;
        }
        const piece at = scan.refined(best);
        std::size_t last = from;
        for (const std::size_t edge : {from + at.from, from + at.to}) {
            if (edge > from && edge < to) {
                found.push_back({.at = edge, .p = p});
                segments.emplace_back(last, edge);
                last = edge;
            }
        }
        segments.emplace_back(last, to);
    }
    std::sort(found.begin(), found.end(),
              [](const change_point& a, const change_point& b) { return a.at < b.at; });
    // Each side's mean up to the next change either way.
    for (std::size_t k = 0; k < found.size(); ++k) {
        const std::size_t from = k == 0 ? 0 : found[k - 1].at;
        const std::size_t to = k + 1 == found.size() ? x.size() : found[k + 1].at;
        found[k].before = mean_of(x, from, found[k].at);
        found[k].after = mean_of(x, found[k].at, to);
    }
    return found;
}

host_history history_of(const input& in, std::size_t index, double alpha)
{
    host_history h{.input = index, .runs = parts_of(in)};
    std::stable_sort(h.runs.begin(), h.runs.end(),
                     [](const run_part& a, const run_part& b) { return a.began < b.began; });
    h.spans = spans_of(h.runs);
    std::vector<double> typical;
    std::vector<double> held;
    typical.reserve(h.runs.size());
    held.reserve(h.runs.size());
    for (const run_part& r : h.runs) {
        typical.push_back(typical_gap(r));
        held.push_back(long_share(r));
    }
    h.typical_changes = change_points(typical, alpha / 2, 2 * std::uint64_t{index});
    h.long_changes = change_points(held, alpha / 2, 2 * std::uint64_t{index} + 1);
    return h;
}

std::int64_t span_start(std::int64_t ms, std::int64_t step)
{
    const std::int64_t start = ms / step * step;
    // Before the first whole span a count of ms reaches, the span's start
    // is not one it can hold: its runs are counted from the earliest time
    // there is.
    if (start > ms) {
        constexpr std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
        return start < earliest + step ? earliest : start - step;
    }
    return start;
}

std::int64_t hour_of(std::int64_t ms)
{
    return span_start(ms, hour_ms);
}

namespace {

// The moments among `moves` (when each host moved to one verdict): from
// the earliest move, the hour after it; when it holds enough hosts, a
// moment, and the next starts past it; else the next move is tried as a
// start. Hosts are counted once in an hour, however often they moved.
void add_moments(std::vector<std::pair<std::int64_t, std::size_t>>& moves, verdict v, std::size_t enough,
                 std::vector<moment>& moments)
{
    std::sort(moves.begin(), moves.end());
    std::map<std::size_t, std::size_t> in_window;  // host -> its moves in it
    std::size_t end = 0;
    for (std::size_t start = 0; start < moves.size();) {
        // The window holds moves [start, end): those before start + an hour.
        while (end < moves.size() && moves[end].first - moves[start].first < hour_ms) {
            ++in_window[moves[end].second];
            ++end;
        }
        if (in_window.size() >= enough) {
            moment m{.first = moves[start].first, .last = moves[end - 1].first, .verdict = v};
            for (const auto& [host, n] : in_window) {
                m.hosts.push_back(host);
            }
            moments.push_back(std::move(m));
            in_window.clear();
            start = end;
            continue;
        }
        if (--in_window[moves[start].second] == 0) {
            in_window.erase(moves[start].second);
        }
        ++start;
    }
}

}  // namespace

fleet_history history_of_fleet(const std::vector<input>& inputs, double alpha)
{
    fleet_history f{.alpha = alpha};
    f.hosts.reserve(inputs.size());
    // By verdict: when each host moved to it.
    std::vector<std::vector<std::pair<std::int64_t, std::size_t>>> moved(verdict_count);
    std::map<std::int64_t, std::vector<std::size_t>> by_hour;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        host_history h = history_of(inputs[k], k, alpha);
        f.runs += h.runs.size();
        f.first = k == 0 ? h.runs.front().began : std::min(f.first, h.runs.front().began);
        f.last = k == 0 ? h.runs.back().began : std::max(f.last, h.runs.back().began);
        for (const run_part& r : h.runs) {
            std::vector<std::size_t>& counts = by_hour[hour_of(r.began)];
            counts.resize(verdict_count);
            ++counts[index_of(r.verdict)];
        }
        for (std::size_t s = 1; s < h.spans.size(); ++s) {
            moved[index_of(h.spans[s].verdict)].emplace_back(h.runs[h.spans[s].first].began, k);
        }
        f.hosts.push_back(std::move(h));
    }
    f.moment_hosts = std::max<std::size_t>(3, (inputs.size() + 19) / 20);
    for (std::size_t v = 0; v < verdict_count; ++v) {
        add_moments(moved[v], verdict_at(v), f.moment_hosts, f.moments);
    }
    f.by_hour.assign(std::make_move_iterator(by_hour.begin()), std::make_move_iterator(by_hour.end()));
    std::stable_sort(f.moments.begin(), f.moments.end(), [](const moment& a, const moment& b) {
        return std::make_pair(b.hosts.size(), a.first) < std::make_pair(a.hosts.size(), b.first);
    });
    return f;
}

}  // namespace tickstat
