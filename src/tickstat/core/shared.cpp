#include "tickstat/core/shared.h"

#include <algorithm>
#include <tuple>

#include "tickstat/core/significance.h"

namespace tickstat {

namespace {

bool is_fine(std::size_t v)
{
    return v == static_cast<std::size_t>(verdict::fine);
}

std::size_t verdict_index(const input& in)
{
    return static_cast<std::size_t>(in.verdict);
}

double share(std::size_t part, std::size_t whole)
{
    return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The hosts the joined runs stand for: each row of facts once, with the
// most serious verdict among its runs, so that a host kept under several
// names is never counted as several hosts.
struct joined_host {
    std::size_t row = 0;
    std::size_t verdict = 0;  // verdict_index
};
std::vector<joined_host> joined_hosts(const std::vector<input>& inputs, const joined_facts& j)
{
    constexpr auto none = static_cast<std::size_t>(-1);
    std::vector<joined_host> hosts;
    std::vector<std::size_t> at_row;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const auto row = j.row_of_input[k];
        if (!row) {
            continue;
        }
        if (at_row.size() <= *row) {
            at_row.resize(*row + 1, none);
        }
        if (at_row[*row] == none) {
            at_row[*row] = hosts.size();
            hosts.push_back({*row, verdict_index(inputs[k])});
        }
        // The verdicts are in order of seriousness, the most serious first.
        hosts[at_row[*row]].verdict = std::min(hosts[at_row[*row]].verdict, verdict_index(inputs[k]));
    }
    return hosts;
}

// One fact's counts over the hosts that have a value for it.
struct fact_counts {
    std::size_t hosts = 0;
    std::vector<std::size_t> per_value;  // by value id
    std::array<std::size_t, verdict_count> per_verdict{};
    std::vector<std::array<std::size_t, verdict_count>> both;  // by value id, then verdict
    std::size_t distinct = 0;
};

fact_counts count_fact(const std::vector<joined_host>& hosts, const fact_table& t, std::size_t fact)
{
    fact_counts c;
    c.per_value.assign(t.values(fact).size(), 0);
    c.both.assign(t.values(fact).size(), {});
    for (const joined_host& h : hosts) {
        const std::uint32_t value = t.value(h.row, fact);
        if (value == fact_table::no_value) {
            continue;
        }
        const std::size_t v = h.verdict;
        ++c.hosts;
        if (c.per_value[value] == 0) {
            ++c.distinct;
        }
        ++c.per_value[value];
        ++c.per_verdict[v];
        ++c.both[value][v];
    }
    return c;
}

}  // namespace

double shared_finding::verdict_share() const
{
    return share(hosts, verdict_hosts);
}

double shared_finding::fleet_share() const
{
    return share(value_hosts, fleet_hosts);
}

shared_facts find_shared(const std::vector<input>& inputs, const fact_table& t, const joined_facts& j,
                         double alpha)
{
    shared_facts s;
    s.alpha = alpha;
    for (const auto& row : j.row_of_input) {
        s.joined += row ? 1U : 0U;
    }
    const std::vector<joined_host> hosts = joined_hosts(inputs, j);
    for (const joined_host& h : hosts) {
        ++s.hosts[h.verdict];
    }
    for (std::size_t v = 0; v < verdict_count; ++v) {
        s.asked[v] = !is_fine(v) && s.hosts[v] >= shared_min_hosts;
    }
    std::vector<shared_finding> tested;
    for (std::size_t f = 0; f < t.facts().size(); ++f) {
        const fact_counts c = count_fact(hosts, t, f);
        if (c.distinct * 2 > c.hosts) {
            s.untested.push_back(f);
            continue;
        }
        for (std::size_t v = 0; v < verdict_count; ++v) {
            if (!s.asked[v] || c.per_verdict[v] < shared_min_hosts) {
                continue;
            }
            // Values held by one host, or by all, cannot set a group of
            // hosts apart: which values those are does not depend on the
            // verdicts, so leaving them out keeps the tests' promise.
            for (std::uint32_t value = 1; value < c.per_value.size(); ++value) {
                if (c.per_value[value] < 2 || c.per_value[value] == c.hosts) {
                    continue;
                }
                shared_finding x;
                x.verdict = verdict_at(v);
                x.fact = f;
                x.value = value;
                x.hosts = c.both[value][v];
                x.verdict_hosts = c.per_verdict[v];
                x.value_hosts = c.per_value[value];
                x.fleet_hosts = c.hosts;
                x.p = fisher_over(x.hosts, x.verdict_hosts, x.value_hosts, x.fleet_hosts);
                tested.push_back(x);
            }
        }
    }
    s.tests = tested.size();
    std::vector<double> p(tested.size());
    std::transform(tested.begin(), tested.end(), p.begin(), [](const shared_finding& x) { return x.p; });
    const std::vector<double> q = benjamini_hochberg(p);
    for (std::size_t k = 0; k < tested.size(); ++k) {
        if (q[k] < alpha) {
            tested[k].q = q[k];
            s.findings.push_back(tested[k]);
        }
    }
    std::sort(s.findings.begin(), s.findings.end(), [&](const shared_finding& a, const shared_finding& b) {
        const auto key = [&](const shared_finding& x) {
            return std::make_tuple(severity(x.verdict), x.q, -x.verdict_share(), x.fact,
                                   t.values(x.fact)[x.value]);
        };
        return key(a) < key(b);
    });
    return s;
}

double by_row::not_fine_share() const
{
    return share(hosts - per_verdict[static_cast<std::size_t>(verdict::fine)], hosts);
}

by_fact tabulate_by(const std::vector<input>& inputs, const fact_table& t, const joined_facts& j,
                    std::size_t fact, std::size_t max_values)
{
    std::vector<by_row> rows(t.values(fact).size());
    for (std::uint32_t id = 0; id < rows.size(); ++id) {
        rows[id].value = id;
        rows[id].what = id == fact_table::no_value ? by_row::kind::no_value : by_row::kind::value;
    }
    // Each joined host once; a run without facts is a host of its own.
    for (const joined_host& h : joined_hosts(inputs, j)) {
        ++rows[t.value(h.row, fact)].hosts;
        ++rows[t.value(h.row, fact)].per_verdict[h.verdict];
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (!j.row_of_input[k]) {
            ++rows[fact_table::no_value].hosts;
            ++rows[fact_table::no_value].per_verdict[verdict_index(inputs[k])];
        }
    }
    by_row none = rows[fact_table::no_value];
    rows.erase(rows.begin());
    std::erase_if(rows, [](const by_row& r) { return r.hosts == 0; });
    // The values with the most hosts keep rows of their own.
    std::sort(rows.begin(), rows.end(), [&](const by_row& a, const by_row& b) {
        return std::make_tuple(-static_cast<double>(a.hosts), t.values(fact)[a.value]) <
               std::make_tuple(-static_cast<double>(b.hosts), t.values(fact)[b.value]);
    });
    by_fact out;
    out.fact = fact;
    if (rows.size() > max_values) {
        by_row other;
        other.what = by_row::kind::other;
        for (std::size_t k = max_values; k < rows.size(); ++k) {
            ++other.folded;
            other.hosts += rows[k].hosts;
            for (std::size_t v = 0; v < verdict_count; ++v) {
                other.per_verdict[v] += rows[k].per_verdict[v];
            }
        }
        rows.resize(max_values);
        rows.push_back(other);
    }
    if (none.hosts > 0) {
        rows.push_back(none);
    }
    // Worst first; the rows that are not one value keep their places last.
    const auto values_end =
        std::find_if(rows.begin(), rows.end(), [](const by_row& r) { return r.what != by_row::kind::value; });
    std::stable_sort(rows.begin(), values_end, [](const by_row& a, const by_row& b) {
        return std::make_pair(-a.not_fine_share(), -static_cast<double>(a.hosts)) <
               std::make_pair(-b.not_fine_share(), -static_cast<double>(b.hosts));
    });
    out.rows = std::move(rows);
    return out;
}

}  // namespace tickstat
