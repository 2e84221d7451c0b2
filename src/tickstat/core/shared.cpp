/*
 * Counts joined hosts by fact value within verdicts or groups, and either tests those counts or
 * lays them out as tables. find_shared and find_shared_in both reduce the runs to one entry per
 * facts row through joined_hosts, build groups as indexes into that list, and hand them to
 * test_groups, where p and q are worked out. tabulate_by starts from the same list but also counts
 * runs without a facts row, and tabulate_changes tallies moves onto the rows it returns. No state
 * is kept between calls; inputs, join and moves are matched by input index, so they must come in
 * the same order.
 */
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

// An empty whole gives 0 instead of NaN, which would break the ordering that the sorts on shares
// depend on.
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
    // Maps a facts row to its place in `hosts`, or `none` if no run has joined it yet. Runs joined
    // to rows 4, nothing, 4 grow this to five entries and yield one host. Hosts come out in the
    // order their rows are first met.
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

// Each group's hosts (indexes into `hosts`, each once) against every host
// with a value for the fact: each value held by some but not all of them
// tested in each group of enough hosts, the false discovery rate
// controlled across all of them.
struct tested_groups {
    std::size_t tests = 0;
    std::vector<shared_finding> findings;  // q below alpha, by group then q
    std::vector<std::size_t> untested;
};
tested_groups test_groups(const std::vector<joined_host>& hosts, const fact_table& t,
                          const std::vector<std::vector<std::size_t>>& members, double alpha)
{
    tested_groups out;
    std::vector<shared_finding> tested;
    for (std::size_t f = 0; f < t.facts().size(); ++f) {
        std::vector<std::size_t> per_value(t.values(f).size(), 0);
        std::size_t with_value = 0;
        std::size_t distinct = 0;
        for (const joined_host& h : hosts) {
            const std::uint32_t value = t.value(h.row, f);
            if (value != fact_table::no_value) {
                ++with_value;
                // The old count is compared before it goes up, so only a value's first host adds
                // to `distinct`.
                distinct += per_value[value]++ == 0 ? 1U : 0U;
            }
        }
        // With 10 hosts holding a value, 6 distinct values skip the fact (12 > 10) and 5 still let
        // it be tested. Only joined hosts are counted, so values in the table that none of them
        // holds have no say.
        if (distinct * 2 > with_value) {
            out.untested.push_back(f);
            continue;
        }
        std::vector<std::size_t> both(per_value.size());
        for (std::size_t g = 0; g < members.size(); ++g) {
            // The buffer is shared by all groups of this fact, so counts left from the previous
            // group must be cleared.
            std::fill(both.begin(), both.end(), 0);
            std::size_t group_hosts = 0;
            for (const std::size_t k : members[g]) {
                const std::uint32_t value = t.value(hosts[k].row, f);
                if (value != fact_table::no_value) {
                    ++group_hosts;
                    ++both[value];
                }
            }
            // The minimum is applied per fact: a group large enough overall is still passed over
            // here if too few of its hosts have a value for this fact.
            if (group_hosts < shared_min_hosts) {
                continue;
            }
            // Values held by one host, or by all, cannot set a group of
            // hosts apart: which values those are does not depend on the
            // groups, so leaving them out keeps the tests' promise.
            for (std::uint32_t value = 1; value < per_value.size(); ++value) {
                if (per_value[value] < 2 || per_value[value] == with_value) {
                    continue;
                }
                shared_finding x;
                x.group = g;
                x.fact = f;
                x.value = value;
                // This may be 0. Such a value is tested all the same and gets p = 1, since
                // dropping it would make the number of tests depend on who is in the group.
                x.hosts = both[value];
                x.verdict_hosts = group_hosts;
                x.value_hosts = per_value[value];
                x.fleet_hosts = with_value;
                // For a group of 3 in a fleet of 10, all 3 holding a value that 4 hosts hold, p is
                // 7/210, about 0.033.
                x.p = fisher_over(x.hosts, x.verdict_hosts, x.value_hosts, x.fleet_hosts);
                tested.push_back(x);
            }
        }
    }
    out.tests = tested.size();
    std::vector<double> p(tested.size());
    std::transform(tested.begin(), tested.end(), p.begin(), [](const shared_finding& x) { return x.p; });
    // One adjustment spans all facts and groups, so adding a group can raise the q of the others.
    // The result is parallel to `tested`: p of 0.01, 0.04 and 0.03 give q of 0.03, 0.04 and 0.04.
    const std::vector<double> q = benjamini_hochberg(p);
    for (std::size_t k = 0; k < tested.size(); ++k) {
        if (q[k] < alpha) {
            tested[k].q = q[k];
            out.findings.push_back(tested[k]);
        }
    }
    std::sort(
        out.findings.begin(), out.findings.end(), [&](const shared_finding& a, const shared_finding& b) {
            const auto key = [&](const shared_finding& x) {
                // Equal q values are common, because the adjustment carries the smallest one down
                // the ranks. The larger share within the group then comes first, and fact and
                // value text settle what remains, so the order does not hang on an unstable sort.
                return std::make_tuple(x.group, x.q, -x.verdict_share(), x.fact, t.values(x.fact)[x.value]);
            };
            return key(a) < key(b);
        });
    return out;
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
        // Counts runs, not hosts: two runs joined to one row add 2 here but 1 to `s.hosts`.
        s.joined += row ? 1U : 0U;
    }
    const std::vector<joined_host> hosts = joined_hosts(inputs, j);
    for (const joined_host& h : hosts) {
        ++s.hosts[h.verdict];
    }
    for (std::size_t v = 0; v < verdict_count; ++v) {
        s.asked[v] = !is_fine(v) && s.hosts[v] >= shared_min_hosts;
    }
    // A group a verdict asked, in the verdicts' order: the findings come
    // most serious verdict first.
    std::vector<std::vector<std::size_t>> members;
    // Groups are numbered without gaps, so a group's index is not its verdict's. If only verdicts
    // 0 and 2 are asked, group 1 stands for verdict 2, and this list translates back once the
    // tests are done.
    std::vector<verdict> of_group;
    for (std::size_t v = 0; v < verdict_count; ++v) {
        if (s.asked[v]) {
            of_group.push_back(verdict_at(v));
            members.emplace_back();
            for (std::size_t k = 0; k < hosts.size(); ++k) {
                if (hosts[k].verdict == v) {
                    members.back().push_back(k);
                }
            }
        }
    }
    tested_groups tested = test_groups(hosts, t, members, alpha);
    s.tests = tested.tests;
    s.untested = std::move(tested.untested);
    s.findings = std::move(tested.findings);
    for (shared_finding& x : s.findings) {
        x.verdict = of_group[x.group];
    }
    return s;
}

groups_shared find_shared_in(const std::vector<input>& inputs, const fact_table& t, const joined_facts& j,
                             const std::vector<std::vector<std::size_t>>& groups, double alpha)
{
    const std::vector<joined_host> hosts = joined_hosts(inputs, j);
    // The inverse of `hosts[k].row`. Rows that no input joined may hold a meaningless 0, but they
    // are not looked up: the rows asked for below come from the same join that built `hosts`.
    std::vector<std::size_t> host_of_row;
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        host_of_row.resize(std::max(host_of_row.size(), hosts[k].row + 1));
        host_of_row[hosts[k].row] = k;
    }
    groups_shared out;
    out.alpha = alpha;
    std::vector<std::vector<std::size_t>> members(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Each entry must be a valid input index, as it is used unchecked. Groups may overlap; a
        // host in two of them is tested in both.
        for (const std::size_t in : groups[g]) {
            if (const auto row = j.row_of_input[in]) {
                members[g].push_back(host_of_row[*row]);
            }
        }
        // std::unique drops only neighbouring repeats, hence the sort. A host left in twice would
        // be counted twice in its group but once in the fleet, and the Fisher counts would no
        // longer fit together.
        std::sort(members[g].begin(), members[g].end());
        members[g].erase(std::unique(members[g].begin(), members[g].end()), members[g].end());
        // Taken before any fact is looked at, so it can exceed a finding's `verdict_hosts`. A
        // group with no joined hosts keeps its index, with a count of 0.
        out.hosts.push_back(members[g].size());
    }
    tested_groups tested = test_groups(hosts, t, members, alpha);
    out.tests = tested.tests;
    out.findings = std::move(tested.findings);
    out.untested = std::move(tested.untested);
    return out;
}

double by_row::not_fine_share() const
{
    return share(hosts - per_verdict[index_of(verdict::fine)], hosts);
}

// A value named by several groups appears several times, which does no harm where the list is only
// searched.
std::vector<std::uint32_t> values_named(const std::vector<shared_finding>& findings, std::size_t fact)
{
    std::vector<std::uint32_t> named;
    for (const shared_finding& x : findings) {
        if (x.fact == fact) {
            named.push_back(x.value);
        }
    }
    return named;
}

namespace {

// `rows` folded to the `max_values` values with the most hosts and those
// in `keep`, each a row of its own, and one `other` for the rest.
void fold(std::vector<by_row>& rows, std::size_t max_values, const fact_table& t, std::size_t fact,
          const std::vector<std::uint32_t>& keep)
{
    // Counts become double before negation, since minus on an unsigned count would wrap. Equal
    // counts go by value text, so the cut at `max_values` is repeatable.
    std::sort(rows.begin(), rows.end(), [&](const by_row& a, const by_row& b) {
        return std::make_tuple(-static_cast<double>(a.hosts), t.values(fact)[a.value]) <
               std::make_tuple(-static_cast<double>(b.hosts), t.values(fact)[b.value]);
    });
    const auto kept = [&](const by_row& r) {
        return std::find(keep.begin(), keep.end(), r.value) != keep.end();
    };
    std::vector<by_row> own;
    by_row other;
    other.what = by_row::kind::other;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Kept values come on top of the cap. With `max_values` 2, host counts 9, 5, 3, 1 and the
        // last value kept, the own rows are 9, 5 and 1, and `other` holds 3 hosts from one folded
        // value.
        if (k < max_values || kept(rows[k])) {
            own.push_back(rows[k]);
            continue;
        }
        ++other.folded;
        other.hosts += rows[k].hosts;
        for (std::size_t v = 0; v < verdict_count; ++v) {
            other.per_verdict[v] += rows[k].per_verdict[v];
        }
    }
    if (other.folded > 0) {
        own.push_back(other);
    }
    rows = std::move(own);
}

}  // namespace

by_fact tabulate_by(const std::vector<input>& inputs, const fact_table& t, const joined_facts& j,
                    std::size_t fact, std::size_t max_values, const std::vector<std::uint32_t>& keep)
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
    // Copied out before its slot is erased. From the erase on, a row's position no longer equals
    // its value id, so later steps must read `value`.
    by_row none = rows[fact_table::no_value];
    rows.erase(rows.begin());
    std::erase_if(rows, [](const by_row& r) { return r.hosts == 0; });
    std::vector<std::uint32_t> kept = keep;
    // Must be found before folding, which could bury it in `other`. Equal shares go to the value
    // with more hosts, and an entirely fine fleet singles out none.
    const auto worst = std::max_element(rows.begin(), rows.end(), [](const by_row& a, const by_row& b) {
        return std::make_pair(a.not_fine_share(), a.hosts) < std::make_pair(b.not_fine_share(), b.hosts);
    });
    if (worst != rows.end() && worst->not_fine_share() > 0) {
        kept.push_back(worst->value);
    }
    fold(rows, max_values, t, fact, kept);
    by_fact out;
    out.fact = fact;
    if (none.hosts > 0) {
        rows.push_back(none);
    }
    // Worst first; the rows that are not one value keep their places last.
    const auto values_end =
        std::find_if(rows.begin(), rows.end(), [](const by_row& r) { return r.what != by_row::kind::value; });
    // Stable, so rows equal in share and hosts keep the text order fold gave them. `other` stays
    // behind the values even when its share is higher.
    std::stable_sort(rows.begin(), values_end, [](const by_row& a, const by_row& b) {
        return std::make_pair(-a.not_fine_share(), -static_cast<double>(a.hosts)) <
               std::make_pair(-b.not_fine_share(), -static_cast<double>(b.hosts));
    });
    out.rows = std::move(rows);
    return out;
}

double change_row::moved_share() const
{
    return share(moved, row.hosts);
}

// Needs one input per host: two inputs on one row would count twice in the moves but once in the
// hosts of tabulate_by, and a share could pass 1.
changes_by tabulate_changes(const std::vector<input>& hosts, const std::vector<host_moves>& moves,
                            const fact_table& t, const joined_facts& j, std::size_t fact,
                            std::size_t max_values, const std::vector<std::uint32_t>& keep)
{
    // The value with the largest share moved is this table's worst.
    std::vector<std::size_t> value_hosts(t.values(fact).size());
    std::vector<std::size_t> value_moved(t.values(fact).size());
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        if (j.row_of_input[k]) {
            const std::uint32_t value = t.value(*j.row_of_input[k], fact);
            ++value_hosts[value];
            // A host both worse and more serious adds 1, not 2, as it does to `moved` below.
            value_moved[value] += moves[k].worse || moves[k].more_serious ? 1U : 0U;
        }
    }
    std::vector<std::uint32_t> kept = keep;
    std::uint32_t most = fact_table::no_value;
    for (std::uint32_t v = 0; v < value_hosts.size(); ++v) {
        // A value where nothing moved is no candidate, so `most` can stay no_value. Equal shares
        // go to more hosts, then to the lower id.
        if (v != fact_table::no_value && value_moved[v] > 0 &&
            (most == fact_table::no_value ||
             std::make_pair(share(value_moved[v], value_hosts[v]), value_hosts[v]) >
                 std::make_pair(share(value_moved[most], value_hosts[most]), value_hosts[most]))) {
            most = v;
        }
    }
    if (most != fact_table::no_value) {
        kept.push_back(most);
    }
    // tabulate_by also keeps its own worst value by share not fine, so two values beyond `keep`
    // may escape folding.
    const by_fact base = tabulate_by(hosts, t, j, fact, max_values, kept);
    changes_by out;
    out.fact = fact;
    // Each value's row; the values folded into "other" share its row.
    std::vector<std::size_t> row_of(t.values(fact).size(), base.rows.size());
    std::size_t other = base.rows.size();
    std::size_t none = base.rows.size();
    for (std::size_t k = 0; k < base.rows.size(); ++k) {
        out.rows.push_back({.row = base.rows[k]});
        const by_row& r = base.rows[k];
        (r.what == by_row::kind::value ? row_of[r.value] : r.what == by_row::kind::other ? other : none) = k;
    }
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        const std::uint32_t value =
            j.row_of_input[k] ? t.value(*j.row_of_input[k], fact) : fact_table::no_value;
        const std::size_t r = value == fact_table::no_value      ? none
                              : row_of[value] < base.rows.size() ? row_of[value]
                                                                 : other;
        if (r >= out.rows.size()) {
            continue;  // cannot happen: every host's value has its row
        }
        // `r` is a position in the order of `base.rows`, so the tally has to finish before the
        // sort below moves the rows.
        change_row& row = out.rows[r];
        row.worse += moves[k].worse ? 1U : 0U;
        row.more_serious += moves[k].more_serious ? 1U : 0U;
        row.better += moves[k].better ? 1U : 0U;
        row.moved += moves[k].worse || moves[k].more_serious ? 1U : 0U;
    }
    // The largest share moved first; the rows that are not one value keep
    // their places last.
    const auto values_end = std::find_if(out.rows.begin(), out.rows.end(), [](const change_row& r) {
        return r.row.what != by_row::kind::value;
    });
    std::stable_sort(out.rows.begin(), values_end, [](const change_row& a, const change_row& b) {
        return std::make_pair(-a.moved_share(), -static_cast<double>(a.row.hosts)) <
               std::make_pair(-b.moved_share(), -static_cast<double>(b.row.hosts));
    });
    return out;
}

}  // namespace tickstat
