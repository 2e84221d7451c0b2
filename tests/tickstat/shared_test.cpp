// What the hosts of a verdict share, as statistics: simulated fleets with
// fixed seeds where a cause was planted (it must be found, and nothing
// else), and where every fact is noise (a finding in at most alpha of
// them); then the table of --by.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/facts.h"
#include "tickstat/core/shared.h"

namespace {

using tickstat::verdict;

tickstat::input run_with(const std::string& name, verdict v)
{
    using test_runs::gaps;
    switch (v) {
        case verdict::long_gap:
            return test_runs::run_of(name, gaps({{1, 99}, {25, 1}}));
        case verdict::coarse_timer:
            return test_runs::run_of(name, gaps({{4, 100}}));
        default:
            return test_runs::run_of(name, gaps({{1, 100}}));
    }
}

struct fleet {
    std::vector<tickstat::input> inputs;
    tickstat::fact_table table;
    tickstat::joined_facts join;
};

// Hosts with a hypervisor, a kernel, a rack of 20 and a tenant of 8 (both
// noise), and a serial number each. With `planted`, Xen hosts are mostly
// held up and kernel 5.4 mostly has a coarse timer; otherwise every host
// has the same small chance of each, whatever its facts.
fleet make_fleet(std::size_t hosts, bool planted, std::mt19937_64& random)
{
    static const char* const virt[] = {"xen", "kvm", "kvm", "vmware", "none"};
    static const char* const kernel[] = {"5.4", "5.10", "6.1", "6.1"};
    std::uniform_real_distribution<double> u(0, 1);
    const auto pick = [&](std::size_t n) {
        return static_cast<std::size_t>(u(random) * static_cast<double>(n));
    };
    fleet f;
    std::string csv = "host,virtualization,kernel,rack,tenant,serial\n";
    for (std::size_t k = 0; k < hosts; ++k) {
        const std::string host = "node-" + std::to_string(k);
        const std::string v = virt[pick(5)];
        const std::string kern = kernel[pick(4)];
        const double held_up = planted && v == "xen" ? 0.6 : 0.05;
        const double coarse = planted && kern == "5.4" ? 0.7 : 0.04;
        const verdict judged = u(random) < held_up  ? verdict::long_gap
                               : u(random) < coarse ? verdict::coarse_timer
                                                    : verdict::fine;
        f.inputs.push_back(run_with("runs/" + host + ".txt", judged));
        csv += host + "," + v + "," + kern + ",r" + std::to_string(pick(20)) + ",t" +
               std::to_string(pick(8)) + ",SN" + std::to_string(100000 + k) + "\n";
    }
    auto parsed = tickstat::parse_facts(csv);
    f.table = std::move(*parsed.table);
    f.join = tickstat::join_facts(f.table, f.inputs, "/");
    return f;
}

std::string finding(const tickstat::fact_table& t, const tickstat::shared_finding& x)
{
    return std::string(tickstat::keyword(x.verdict)) + " " + t.facts()[x.fact] + "=" +
           t.values(x.fact)[x.value];
}

TEST(SharedFacts, PlantedCausesAreFoundAndNoiseIsNot)
{
    std::mt19937_64 random(2026);
    std::size_t findings = 0;
    std::size_t false_findings = 0;
    for (int fleet_no = 0; fleet_no < 20; ++fleet_no) {
        const fleet f = make_fleet(300, true, random);
        const auto s = tickstat::find_shared(f.inputs, f.table, f.join, 0.05);
        bool xen = false;
        bool kernel = false;
        for (const auto& x : s.findings) {
            const std::string what = finding(f.table, x);
            xen = xen || what == "long-gap virtualization=xen";
            kernel = kernel || what == "coarse-timer kernel=5.4";
            ++findings;
            if (what != "long-gap virtualization=xen" && what != "coarse-timer kernel=5.4") {
                ++false_findings;
            }
            EXPECT_LT(x.q, 0.05);
            EXPECT_GT(x.verdict_share(), x.fleet_share()) << what;
        }
        EXPECT_TRUE(xen) << "fleet " << fleet_no;
        EXPECT_TRUE(kernel) << "fleet " << fleet_no;
        // A serial number per host explains nothing the host does not.
        ASSERT_EQ(s.untested.size(), 1U);
        EXPECT_EQ(f.table.facts()[s.untested[0]], "serial");
    }
    std::printf("planted: %zu findings in 20 fleets, %zu of them false\n", findings, false_findings);
    // Benjamini-Hochberg keeps the expected share of false findings within
    // alpha; here two true ones a fleet.
    EXPECT_LE(false_findings, 4U);
}

TEST(SharedFacts, FleetsOfNoiseShowAFindingInAtMostAlphaOfThem)
{
    std::mt19937_64 random(16);
    constexpr int fleets = 200;
    int with_any = 0;
    for (int k = 0; k < fleets; ++k) {
        const fleet f = make_fleet(300, false, random);
        const auto s = tickstat::find_shared(f.inputs, f.table, f.join, 0.05);
        with_any += s.findings.empty() ? 0 : 1;
    }
    std::printf("noise: a finding in %d of %d fleets\n", with_any, fleets);
    // At most alpha when nothing is shared: 10 of 200 expected at most, and
    // Fisher's test is conservative; 15 leaves room for chance.
    EXPECT_LE(with_any, 15);
}

// Groups of hosts that moved at once, as a history's moments: drawn at
// random (several a fleet, of 5 to 30 hosts, a host in more than one at
// times), they share nothing; a group drawn mostly from Xen hosts shares
// that, whatever else is drawn beside it.
std::vector<std::vector<std::size_t>> random_groups(std::size_t hosts, std::mt19937_64& random)
{
    std::vector<std::vector<std::size_t>> groups(4);
    for (auto& g : groups) {
        const std::size_t size = 5 + random() % 26;
        for (std::size_t k = 0; k < size; ++k) {
            g.push_back(random() % hosts);
        }
    }
    return groups;
}

TEST(SharedFacts, GroupsDrawnAtRandomShareAFindingInAtMostAlphaOfFleets)
{
    std::mt19937_64 random(44);
    constexpr int fleets = 200;
    int with_any = 0;
    for (int k = 0; k < fleets; ++k) {
        const fleet f = make_fleet(300, false, random);
        const auto s = tickstat::find_shared_in(f.inputs, f.table, f.join, random_groups(300, random), 0.05);
        with_any += s.findings.empty() ? 0 : 1;
    }
    std::printf("random groups: a finding in %d of %d fleets\n", with_any, fleets);
    EXPECT_LE(with_any, 15);
}

TEST(SharedFacts, AGroupOfXenHostsIsFoundToShareItBesideRandomOnes)
{
    std::mt19937_64 random(45);
    constexpr int fleets = 60;
    int with_false = 0;
    for (int fleet_no = 0; fleet_no < fleets; ++fleet_no) {
        const fleet f = make_fleet(300, false, random);
        auto groups = random_groups(300, random);
        std::vector<std::size_t> xen;
        for (std::size_t k = 0; k < f.inputs.size() && xen.size() < 12; ++k) {
            const auto row = *f.join.row_of_input[k];
            if (f.table.values(0)[f.table.value(row, 0)] == "xen") {
                xen.push_back(k);
            }
        }
        xen.insert(xen.end(), {random() % 300, random() % 300, random() % 300});
        groups.insert(groups.begin() + 1, xen);
        const auto s = tickstat::find_shared_in(f.inputs, f.table, f.join, groups, 0.05);
        bool found = false;
        bool any_false = false;
        for (const auto& x : s.findings) {
            const bool is_xen = x.group == 1 && f.table.facts()[x.fact] == "virtualization" &&
                                f.table.values(x.fact)[x.value] == "xen";
            found = found || is_xen;
            any_false = any_false || !is_xen;
        }
        with_false += any_false ? 1 : 0;
        EXPECT_TRUE(found) << "fleet " << fleet_no;
        EXPECT_EQ(s.hosts.size(), 5U);
        EXPECT_LE(s.hosts[1], 15U);
    }
    std::printf("planted group: a false finding beside it in %d of %d fleets\n", with_false, fleets);
    // About alpha of them expected (3); 8 leaves room for chance.
    EXPECT_LE(with_false, 8);
}

TEST(SharedFacts, AVerdictOfTooFewHostsIsNotAsked)
{
    auto parsed = tickstat::parse_facts("host,rack\na,r1\nb,r1\nc,r2\nd,r2\ne,r2\n");
    const std::vector<tickstat::input> inputs{
        run_with("a.txt", verdict::long_gap), run_with("b.txt", verdict::long_gap),
        run_with("c.txt", verdict::fine), run_with("d.txt", verdict::fine), run_with("e.txt", verdict::fine)};
    const auto j = tickstat::join_facts(*parsed.table, inputs, "/");
    const auto s = tickstat::find_shared(inputs, *parsed.table, j, 0.05);
    EXPECT_EQ(s.hosts[static_cast<std::size_t>(verdict::long_gap)], 2U);
    EXPECT_FALSE(s.asked[static_cast<std::size_t>(verdict::long_gap)]);
    EXPECT_EQ(s.tests, 0U);
    EXPECT_TRUE(s.findings.empty());
}

TEST(SharedFacts, ByCountsVerdictsPerValueWorstShareFirstAndFoldsTheRest)
{
    auto parsed = tickstat::parse_facts(
        "host,site\n"
        "a1,ams\na2,ams\na3,ams\n"
        "b1,ber\nb2,ber\nb3,ber\nb4,ber\nb5,ber\n"
        "c1,cph\n"
        "e1,edi\n"
        "d1,\n");
    const auto bad = verdict::long_gap;
    const auto fine = verdict::fine;
    const std::vector<tickstat::input> inputs{
        run_with("a1.txt", bad),  run_with("a2.txt", bad),  run_with("a3.txt", fine),
        run_with("b1.txt", fine), run_with("b2.txt", fine), run_with("b3.txt", fine),
        run_with("b4.txt", fine), run_with("b5.txt", bad),  run_with("c1.txt", bad),
        run_with("e1.txt", fine), run_with("d1.txt", fine), run_with("zz.txt", bad)};
    const auto j = tickstat::join_facts(*parsed.table, inputs, "/");
    const auto by = tickstat::tabulate_by(inputs, *parsed.table, j, 0, 2);
    using kind = tickstat::by_row::kind;
    ASSERT_EQ(by.rows.size(), 5U);
    // ams and ber have the most hosts; cph, of one host, has the worst
    // share and keeps its row all the same, first; edi is folded into
    // other; d1 (no value) and zz (no row) have no value.
    EXPECT_EQ(parsed.table->values(0)[by.rows[0].value], "cph");
    EXPECT_EQ(by.rows[0].hosts, 1U);
    EXPECT_EQ(parsed.table->values(0)[by.rows[1].value], "ams");
    EXPECT_EQ(by.rows[1].hosts, 3U);
    EXPECT_NEAR(by.rows[1].not_fine_share(), 2.0 / 3, 1e-12);
    EXPECT_EQ(parsed.table->values(0)[by.rows[2].value], "ber");
    EXPECT_NEAR(by.rows[2].not_fine_share(), 0.2, 1e-12);
    EXPECT_EQ(by.rows[3].what, kind::other);
    EXPECT_EQ(by.rows[3].folded, 1U);
    EXPECT_EQ(by.rows[3].hosts, 1U);
    EXPECT_EQ(by.rows[4].what, kind::no_value);
    EXPECT_EQ(by.rows[4].hosts, 2U);
    EXPECT_EQ(by.rows[4].per_verdict[static_cast<std::size_t>(bad)], 1U);
    // A value a finding names keeps its row too, past the cap.
    const std::vector<std::string>& sites = parsed.table->values(0);
    const auto edi = static_cast<std::uint32_t>(std::find(sites.begin(), sites.end(), "edi") - sites.begin());
    const auto named = tickstat::tabulate_by(inputs, *parsed.table, j, 0, 2, {edi});
    EXPECT_EQ(named.rows.size(), 5U);
    EXPECT_NE(named.rows.end(), std::find_if(named.rows.begin(), named.rows.end(), [&](const auto& r) {
                  return r.what == kind::value && parsed.table->values(0)[r.value] == "edi";
              }));
    // Every run is in exactly one row.
    std::size_t all = 0;
    for (const auto& r : by.rows) {
        all += r.hosts;
    }
    EXPECT_EQ(all, inputs.size());
}

}  // namespace
