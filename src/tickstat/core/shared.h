// Why these hosts: what the runs with each verdict have in common, from the
// facts joined to them. For each verdict but `fine`, each value of each
// fact is tested for being more common among the verdict's hosts than in
// the fleet (Fisher's exact test, one-sided), and the false discovery rate
// is controlled across every value tested (Benjamini-Hochberg): a fact that
// is noise yields a finding in at most `alpha` of fleets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tickstat/core/facts.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/verdict.h"

namespace tickstat {

// A verdict held by fewer hosts than this is not asked what its hosts
// share: one or two hosts share all their values with themselves.
inline constexpr std::size_t shared_min_hosts = 3;

struct shared_finding {
    tickstat::verdict verdict = verdict::fine;
    std::size_t group = 0;          // of find_shared_in's groups
    std::size_t fact = 0;           // index into the table's facts
    std::uint32_t value = 0;        // the value's id for that fact
    std::size_t hosts = 0;          // with the verdict and the value
    std::size_t verdict_hosts = 0;  // with the verdict (and a value for the fact)
    std::size_t value_hosts = 0;    // with the value
    std::size_t fleet_hosts = 0;    // with facts and a value for the fact
    double p = 1;
    double q = 1;
    [[nodiscard]] double verdict_share() const;  // hosts / verdict_hosts
    [[nodiscard]] double fleet_share() const;    // value_hosts / fleet_hosts
};

struct shared_facts {
    double alpha = 0.05;
    std::size_t joined = 0;  // runs with a row of facts
    std::size_t tests = 0;   // values tested, across which q is adjusted
    // Verdict, then the smallest q first: only those with q below alpha.
    std::vector<shared_finding> findings;
    // Verdicts held by enough hosts, by verdict: whether they were asked.
    std::array<bool, verdict_count> asked{};
    // Hosts with facts (rows a run joined: the fleet the tests see), by the
    // most serious verdict of their runs.
    std::array<std::size_t, verdict_count> hosts{};
    // Facts not tested: nearly every host has a value of its own (a serial
    // number, a host name), which explains nothing the host does not.
    std::vector<std::size_t> untested;
};
shared_facts find_shared(const std::vector<input>& inputs, const fact_table& t, const joined_facts& j,
                         double alpha);

// What the hosts of each of some groups share against every host with
// facts (a group: the hosts that moved to a verdict at the same moment),
// by the same tests and the same control of false discoveries. A group is
// its inputs' indexes; a host kept under several names is one host. The
// findings' `group` is the group's index; their `verdict_hosts`, the
// group's hosts with a value for the fact.
struct groups_shared {
    double alpha = 0.05;
    std::size_t tests = 0;
    std::vector<shared_finding> findings;  // by group, then the smallest q first; q below alpha only
    std::vector<std::size_t> hosts;        // hosts with facts in each group
    std::vector<std::size_t> untested;     // facts with a value per host, or nearly
};
groups_shared find_shared_in(const std::vector<input>& inputs, const fact_table& t, const joined_facts& j,
                             const std::vector<std::vector<std::size_t>>& groups, double alpha);

// The fleet's verdicts per value of one fact, the values with the most
// hosts first folded to fit, then sorted by the share of hosts not fine.
struct by_row {
    enum class kind { value, no_value, other };
    kind what = kind::value;
    std::uint32_t value = 0;  // for kind::value
    std::size_t folded = 0;   // for kind::other: values folded into it
    std::size_t hosts = 0;
    std::array<std::size_t, verdict_count> per_verdict{};
    [[nodiscard]] double not_fine_share() const;
};
struct by_fact {
    std::size_t fact = 0;
    std::vector<by_row> rows;
};
// The values --by shows as rows of their own, in every report.
inline constexpr std::size_t by_max_values = 20;
// At most `max_values` values are rows of their own; the rest are one row,
// `other`. Whatever the cap, the values in `keep` (those a finding names)
// and the value with the worst share keep rows of their own: a table that
// folded what the report singles out would hide it. Runs without facts or
// without a value are the row `no_value`.
by_fact tabulate_by(const std::vector<input>& inputs, const fact_table& t, const joined_facts& j,
                    std::size_t fact, std::size_t max_values, const std::vector<std::uint32_t>& keep = {});
// The values of `fact` that `findings` name, for tabulate_by's `keep`.
std::vector<std::uint32_t> values_named(const std::vector<shared_finding>& findings, std::size_t fact);

// A comparison's hosts per value of one fact (--by with compare): how many
// got worse, moved to a more serious verdict, got better. The rows are
// tabulate_by's, folded alike, the value with the largest share moved
// kept as the worst; the values sorted by the share of hosts that got
// worse or more serious.
struct host_moves {
    bool worse = false;
    bool more_serious = false;
    bool better = false;
};
struct change_row {
    by_row row;  // its value and hosts (per_verdict unused)
    std::size_t worse = 0;
    std::size_t more_serious = 0;
    std::size_t better = 0;
    std::size_t moved = 0;  // worse, more serious or both
    [[nodiscard]] double moved_share() const;
};
struct changes_by {
    std::size_t fact = 0;
    std::vector<change_row> rows;
};
// `hosts` one input per host, as find_shared_in takes them; `moves` theirs.
changes_by tabulate_changes(const std::vector<input>& hosts, const std::vector<host_moves>& moves,
                            const fact_table& t, const joined_facts& j, std::size_t fact,
                            std::size_t max_values, const std::vector<std::uint32_t>& keep = {});

// What --facts brings to a fleet's reports. For a history or a
// comparison, what the hosts of each of its groups share (a moment's; the
// hosts that got worse): `shared` then holds only the join's and the
// tests' counts.
struct fleet_facts {
    std::string file{};  // as given
    fact_table table{};
    joined_facts join{};
    shared_facts shared{};
    std::optional<by_fact> by{};
    std::optional<changes_by> changes{};  // a comparison's --by
    std::optional<groups_shared> groups{};
    const char* groups_of = "a verdict's";  // whose hosts each test is of, as the JSON says it
    bool of_hosts = false;                  // what was joined are hosts (a comparison's), not runs
    // A value as reports show it.
    [[nodiscard]] const std::string& value_text(std::size_t fact, std::uint32_t value) const
    {
        return table.values(fact)[value];
    }
};

}  // namespace tickstat
