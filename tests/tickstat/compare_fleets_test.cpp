// tickstat compare's statistics as statistics: many simulated fleets with
// fixed seeds. Where nothing changed, false findings must stay within what
// alpha promises; where a change was planted, it must be found, host by
// host and for the fleet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/comparison.h"
#include "tickstat/core/facts.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/shared.h"
#include "tickstat/core/stats.h"

namespace {

// What sets a host's runs apart: how often a sleep takes 2 ms instead of 1,
// and how often the process is held up (20 to 300 ms).
struct host_kind {
    double two_ms = 0;
    double hold_ups = 0;
    bool held_every_run = false;  // its hold-ups come in every run, not in some
    std::int64_t tick = 1;        // a coarse timer's sleep: 15 ms, or 16
    double set_back = 0;          // the chance that a run sees its clock set back a second
    // Where runs vary and this is not 0, each run's rate of hold-ups is a
    // gamma draw of this shape about the host's (its SD the mean over the
    // shape's root: at 0.25 most runs have none and a few ten or more).
    double hold_up_shape = 0;
    int hold_ups_each_run = 0;  // as many hold-ups in every run, besides the rate's
};

tickstat::input run(const std::string& name, const host_kind& h, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::int64_t> gaps;
    for (int k = 0; k < 100; ++k) {
        const double x = u(random);
        gaps.push_back(x < h.hold_ups              ? 20 + static_cast<std::int64_t>(u(random) * 280)
                       : x < h.hold_ups + h.two_ms ? h.tick + 1
                                                   : h.tick);
    }
    for (int n = 0; n < h.hold_ups_each_run; ++n) {
        gaps[static_cast<std::size_t>(n) * 100 / static_cast<std::size_t>(h.hold_ups_each_run)] =
            20 + static_cast<std::int64_t>(u(random) * 280);
    }
    if (u(random) < h.set_back) {
        gaps[static_cast<std::size_t>(u(random) * 100)] = -1000;
    }
    return test_runs::run_of(name, gaps);
}

// A fleet of varied hosts: each its own rate of 2 ms gaps, and half of them
// held up now and then, at a rate of their own.
std::vector<host_kind> fleet_of(std::size_t hosts, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<host_kind> fleet;
    for (std::size_t k = 0; k < hosts; ++k) {
        fleet.push_back({u(random) * 0.4, u(random) < 0.5 ? 0.0 : u(random) * 0.03});
    }
    return fleet;
}

// A fleet of mixed kinds: as fleet_of, but a tenth with coarse timers and
// one in fifty whose clock is now and then set back.
std::vector<host_kind> mixed_fleet_of(std::size_t hosts, std::mt19937_64& random)
{
    std::vector<host_kind> fleet = fleet_of(hosts, random);
    for (std::size_t k = 0; k < hosts; ++k) {
        fleet[k].tick = k % 10 == 3 ? 15 : 1;
        fleet[k].set_back = k % 50 == 7 ? 0.3 : 0;
    }
    return fleet;
}

// A host's run as it comes on the day: its share of 2 ms sleeps off by a
// few points either way (SD 3, as much as one run's own noise), and its
// hold-ups coming and going (twice its rate in half its runs, none in the
// rest).
host_kind on_the_day(const host_kind& h, std::mt19937_64& random)
{
    std::normal_distribution<double> drift(0, 0.03);
    std::uniform_real_distribution<double> u(0, 1);
    double held = h.held_every_run ? h.hold_ups : u(random) < 0.5 ? 2 * h.hold_ups : 0.0;
    if (h.hold_up_shape > 0 && !h.held_every_run) {
        std::gamma_distribution<double> times(h.hold_up_shape, 1 / h.hold_up_shape);
        held = std::min(0.5, h.hold_ups * times(random));
    }
    return {std::clamp(h.two_ms + drift(random), 0.0, 0.9),
            held,
            h.held_every_run,
            h.tick,
            h.set_back,
            h.hold_up_shape,
            h.hold_ups_each_run};
}

// A host's `runs` runs as tickstat reads its folder (one: a single run),
// each drawn by `day`.
tickstat::input host(const std::string& name, const host_kind& h, std::size_t runs,
                     const std::function<host_kind(const host_kind&)>& day, std::mt19937_64& random)
{
    if (runs == 1) {
        return run(name, day(h), random);
    }
    std::vector<tickstat::summary> each;
    for (std::size_t r = 0; r < runs; ++r) {
        each.push_back(run(name, day(h), random).stats);
    }
    return tickstat::judged(name, each);
}

// One comparison: each host's runs before, and after as `after` makes
// them; with `varying`, each run drawn on a day of its own. `runs` a side,
// or `runs_before` before where that is not 0.
tickstat::comparison compare(const std::vector<host_kind>& fleet,
                             const std::function<host_kind(std::size_t, const host_kind&)>& after,
                             std::mt19937_64& random, bool varying = false, std::size_t runs = 1,
                             std::size_t runs_before = 0)
{
    const auto day = [&](const host_kind& h) { return varying ? on_the_day(h, random) : h; };
    tickstat::comparison c;
    for (std::size_t k = 0; k < fleet.size(); ++k) {
        const std::string name = "host-" + std::to_string(k);
        // After, then before: the order the figures below were seen in.
        const tickstat::input a = host(name, after(k, fleet[k]), runs, day, random);
        const tickstat::input b = host(name, fleet[k], runs_before == 0 ? runs : runs_before, day, random);
        c.hosts.push_back(tickstat::compared(name, b, a, c.alpha));
    }
    tickstat::summarize_comparison(c);
    return c;
}

// Hold-ups planted on a tenth of the hosts, and what was found there.
const auto hold_ups_on_a_tenth = [](std::size_t k, const host_kind& h) {
    return k % 10 == 0 ? host_kind{h.two_ms * 0.85, 0.15} : h;
};
struct tally {
    int planted = 0;
    int found = 0;  // planted and found worse
    int findings = 0;
    int false_findings = 0;
    void add(const tickstat::comparison& c)
    {
        for (std::size_t k = 0; k < c.hosts.size(); ++k) {
            const bool is_planted = k % 10 == 0;
            const bool called = c.hosts[k].direction != tickstat::change::same;
            planted += is_planted ? 1 : 0;
            found += is_planted && c.hosts[k].direction == tickstat::change::worse ? 1 : 0;
            findings += called ? 1 : 0;
            false_findings += !is_planted && called ? 1 : 0;
        }
    }
};

const auto unchanged = [](std::size_t, const host_kind& h) { return h; };

// At most this many of `trials` may go wrong when each may with
// probability `rate`: the mean and three standard deviations.
double allowed(double rate, int trials)
{
    return rate * trials + 3 * std::sqrt(rate * (1 - rate) * trials);
}

TEST(CompareFleets, WhereNothingChangedFalseFindingsStayWithinAlpha)
{
    std::mt19937_64 random(20261216);
    const int fleets = 200;
    int any_host = 0;
    int fleet_found = 0;
    int gate_failed = 0;
    int verdicts_moved = 0;
    for (int f = 0; f < fleets; ++f) {
        const tickstat::comparison c = compare(fleet_of(300, random), unchanged, random);
        any_host += c.worse + c.better > 0 ? 1 : 0;
        fleet_found += c.fleet.direction != tickstat::change::same ? 1 : 0;
        gate_failed += c.worse > 0 || c.fleet.direction == tickstat::change::worse ? 1 : 0;
        verdicts_moved += c.fleet.more_serious + c.fleet.less_serious > 0 ? 1 : 0;
    }
    std::printf(
        "%d unchanged fleets of 300 hosts: a host found in %d, the fleet in %d, --fail-on worse "
        "failed %d; verdicts moved in %d\n",
        fleets, any_host, fleet_found, gate_failed, verdicts_moved);
    // Verdicts do flip on noise (a blip is a long gap), so the old rule's
    // findings were everywhere; the tests' are not.
    EXPECT_GT(verdicts_moved, fleets * 9 / 10);
    // Benjamini-Hochberg keeps any false finding at most alpha when
    // nothing changed; the fleet's test is one test at alpha; the gate, one
    // side of each, about alpha.
    EXPECT_LE(any_host, allowed(0.05, fleets));
    EXPECT_LE(fleet_found, allowed(0.05, fleets));
    EXPECT_LE(gate_failed, allowed(0.05, fleets));
}

TEST(CompareFleets, FrequentHoldUpsOnATenthOfTheHostsAreFoundThere)
{
    std::mt19937_64 random(7);
    tally t;
    int fleet_worse = 0;
    const int fleets = 20;
    for (int f = 0; f < fleets; ++f) {
        const tickstat::comparison c = compare(fleet_of(300, random), hold_ups_on_a_tenth, random);
        t.add(c);
        fleet_worse += c.fleet.direction == tickstat::change::worse ? 1 : 0;
    }
    const auto [planted, found, findings, false_findings] = t;
    std::printf(
        "hold-ups planted on %d hosts: %d found worse; %d of %d findings false; the fleet worse in %d "
        "of %d\n",
        planted, found, false_findings, findings, fleet_worse, fleets);
    // Most of them: a host held up in up to 3 of 100 gaps before has less
    // to show from one run of 100 after. (Seen: 494 of 600 on x86-64, 476
    // on arm64.)
    EXPECT_GE(found, planted * 3 / 4);
    // The false discovery rate is at most alpha in expectation.
    EXPECT_LE(false_findings, findings / 10);
    // The fleet's test weighs these hosts against the others' hold-ups,
    // which move their means as much either way. (Seen: 19 of 20 on
    // x86-64, 16 of 20 on arm64, whose floating point rounds otherwise and
    // so draws other fleets from the same seeds.)
    EXPECT_GE(fleet_worse, fleets * 3 / 4);
}

TEST(CompareFleets, OneHostFarBeyondTheRestOfALargeFleetIsFound)
{
    // Past the hosts that lean better the count goes on as a power law,
    // heavier than a normal's: a host far beyond them is still called, and
    // fails the gate, where the fleet's runs are alike.
    std::mt19937_64 random(33);
    const int fleets = 20;
    int found = 0;
    int gate_failed = 0;
    for (int f = 0; f < fleets; ++f) {
        const tickstat::comparison c = compare(
            fleet_of(300, random),
            [](std::size_t k, const host_kind& h) {
                return k == 0 ? host_kind{h.two_ms, 0.4, true} : h;
            },
            random);
        found += c.hosts[0].direction == tickstat::change::worse ? 1 : 0;
        gate_failed += tickstat::worse_for_the_gate(c) ? 1 : 0;
    }
    std::printf(
        "one host of 300 from its hold-ups to 40 in 100 gaps: found in %d of %d, the gate failed %d\n", found,
        fleets, gate_failed);
    EXPECT_GE(found, fleets * 3 / 4);
    EXPECT_GE(gate_failed, found);
}

TEST(CompareFleets, EveryHostSlightlySlowerIsFoundForTheFleet)
{
    // A tenth more of every host's sleeps take 2 ms: too little to tell on
    // one host from a hundred gaps, plain across three hundred.
    std::mt19937_64 random(99);
    int fleet_worse = 0;
    int hosts_found = 0;
    int called_better = 0;  // each a false finding: every host got slower
    const int fleets = 20;
    for (int f = 0; f < fleets; ++f) {
        const tickstat::comparison c = compare(
            fleet_of(300, random),
            [](std::size_t, const host_kind& h) {
                return host_kind{h.two_ms + 0.1, h.hold_ups};
            },
            random);
        fleet_worse += c.fleet.direction == tickstat::change::worse ? 1 : 0;
        hosts_found += static_cast<int>(c.worse);
        called_better += static_cast<int>(c.better);
    }
    std::printf(
        "every host slower: the fleet worse in %d of %d; %d of %d hosts found one by one, %d called "
        "better\n",
        fleet_worse, fleets, hosts_found, fleets * 300, called_better);
    EXPECT_EQ(fleet_worse, fleets);
    EXPECT_LT(hosts_found, fleets * 300 / 2);
    // Findings the wrong way are false ones: within the share alpha allows
    // of all the findings, and the spread of so few.
    EXPECT_LE(called_better, allowed(0.05, hosts_found + called_better));
}

TEST(CompareFleets, WhereRunsVaryFromRunToRunAnUnchangedFleetStaysQuiet)
{
    // One run a side, each host's runs drifting: a host's p alone would
    // call many hosts in nearly every fleet; taken against the spread of
    // the fleet's own hosts, within alpha.
    std::mt19937_64 random(20261217);
    const int fleets = 100;
    int any_host = 0;
    int gate_failed = 0;
    double widest = 1;
    for (int f = 0; f < fleets; ++f) {
        const tickstat::comparison c = compare(
            f % 2 == 0 ? fleet_of(300, random) : mixed_fleet_of(300, random), unchanged, random, true);
        any_host += c.worse + c.better > 0 ? 1 : 0;
        gate_failed += c.worse > 0 || c.fleet.direction == tickstat::change::worse ? 1 : 0;
        widest = std::max(widest, c.null_spread_rank);
    }
    std::printf(
        "%d unchanged fleets whose runs vary, half of them mixed: a host found in %d, --fail-on worse failed "
        "%d; the "
        "hosts' spread up to %.2f\n",
        fleets, any_host, gate_failed, widest);
    EXPECT_GT(widest, 1.2) << "the drift was not there to see";
    EXPECT_LE(any_host, allowed(0.05, fleets));
    EXPECT_LE(gate_failed, allowed(0.05, fleets));

    // Thirty hosts cannot show how much their runs vary: their calls are
    // still made, but said to rest on one run, and the gate is the fleet's.
    int small_called = 0;
    int small_gate = 0;
    for (int f = 0; f < fleets; ++f) {
        const tickstat::comparison c = compare(fleet_of(30, random), unchanged, random, true);
        EXPECT_EQ(c.calls, tickstat::host_calls::one_run);
        small_called += c.worse + c.better > 0 ? 1 : 0;
        small_gate += tickstat::worse_for_the_gate(c) ? 1 : 0;
    }
    std::printf(
        "%d unchanged fleets of 30 hosts, one run a side: a host called in %d, --fail-on worse "
        "failed %d\n",
        fleets, small_called, small_gate);
    EXPECT_LE(small_gate, allowed(0.05, fleets));
}

TEST(CompareFleets, WhereRunsVaryAPlantedChangeStillShows)
{
    std::mt19937_64 random(11);
    tally t;
    for (int f = 0; f < 20; ++f) {
        t.add(compare(fleet_of(300, random), hold_ups_on_a_tenth, random, true));
    }
    const auto [planted, found, findings, false_findings] = t;
    std::printf("runs that vary, hold-ups planted on %d hosts: %d found worse; %d of %d findings false\n",
                planted, found, false_findings, findings);
    // Fewer than where runs are alike (one run a side says less of a host
    // that drifts), but plainly there; several runs a side find more.
    EXPECT_GE(found, planted / 3);
    EXPECT_LE(false_findings, findings / 10);
}

TEST(CompareFleets, WhereHoldUpsComeAndGoWidelyOneRunASideStaysWithinAlpha)
{
    // Each run's hold-ups a gamma draw about the host's rate. The fleet's
    // spread, fitted where most hosts are, never sees how far such a tail
    // reaches (at shape 0.25 its fitted spread stayed 1), and hosts were
    // called in 39 of 40 unchanged fleets, the gate failing in 38; the
    // hosts that lean better are what tells how far.
    struct wildness {
        double shape;
        const char* what;
    };
    const wildness cases[] = {{1, "moderately (SD the mean)"}, {0.25, "widely (SD twice the mean)"}};
    std::mt19937_64 random(20261223);
    for (const wildness& w : cases) {
        const auto wild = [&](std::vector<host_kind> fleet) {
            for (host_kind& h : fleet) {
                h.hold_up_shape = w.shape;
            }
            return fleet;
        };
        const int fleets = 40;
        int any_host = 0;
        int gate_failed = 0;
        std::size_t runs = 0;
        std::size_t none = 0;
        std::size_t ten_or_more = 0;
        for (int f = 0; f < fleets; ++f) {
            const tickstat::comparison c =
                compare(wild(f % 2 == 0 ? fleet_of(300, random) : mixed_fleet_of(300, random)), unchanged,
                        random, true);
            any_host += c.worse + c.better > 0 ? 1 : 0;
            gate_failed += tickstat::worse_for_the_gate(c) ? 1 : 0;
            for (const tickstat::host_change& h : c.hosts) {
                if (h.before.long_gaps + h.after.long_gaps > 0) {
                    for (const std::size_t held : {h.before.long_gaps, h.after.long_gaps}) {
                        ++runs;
                        none += held == 0 ? 1U : 0U;
                        ten_or_more += held >= 10 ? 1U : 0U;
                    }
                }
            }
        }
        std::printf(
            "%d unchanged fleets of 300 hosts whose hold-ups vary %s (of the held hosts' runs %.0f%% none, "
            "%.1f%% ten or more), one run a side: a host found in %d, --fail-on worse failed %d\n",
            fleets, w.what, 100.0 * static_cast<double>(none) / static_cast<double>(runs),
            100.0 * static_cast<double>(ten_or_more) / static_cast<double>(runs), any_host, gate_failed);
        EXPECT_GT(ten_or_more * 200, runs) << w.what << ": the tail was not there to see";
        EXPECT_LE(any_host, allowed(0.05, fleets)) << w.what;
        EXPECT_LE(gate_failed, allowed(0.05, fleets)) << w.what;

        // Hold-ups in every run after, 40 in 100 gaps: beyond what such a
        // host's runs show, found with few false discoveries (twice alpha
        // before, at 0.25).
        tally t;
        for (int f = 0; f < 20; ++f) {
            t.add(compare(
                wild(fleet_of(300, random)),
                [](std::size_t k, const host_kind& h) {
                    return k % 10 == 0 ? host_kind{h.two_ms, 0.4, true} : h;
                },
                random, true));
        }
        const auto [planted, found, findings, false_findings] = t;
        std::printf(
            "hold-ups that vary %s, hold-ups in every run planted on %d hosts: %d found worse; %d of %d "
            "findings false\n",
            w.what, planted, found, false_findings, findings);
        EXPECT_GE(found, planted / 2) << w.what;
        EXPECT_LE(false_findings, allowed(0.05, findings)) << w.what;
    }
}

TEST(CompareFleets, WhereRunsVaryHostsWithSeveralRunsAreCalledWithinAlpha)
{
    // Three runs a host a side, each on a day of its own: tested between
    // its runs, a host is called as often as alpha allows, in fleets large,
    // small and mixed.
    std::mt19937_64 random(20261218);
    struct fleet_case {
        const char* what;
        std::size_t hosts;
        std::vector<host_kind> (*make)(std::size_t, std::mt19937_64&);
    };
    for (const fleet_case& fc : {fleet_case{"varied", 300, fleet_of}, fleet_case{"varied", 30, fleet_of},
                                 fleet_case{"mixed", 300, mixed_fleet_of}}) {
        const int fleets = 100;
        int any_host = 0;
        int gate_failed = 0;
        for (int f = 0; f < fleets; ++f) {
            const tickstat::comparison c = compare(fc.make(fc.hosts, random), unchanged, random, true, 3);
            EXPECT_EQ(c.between_runs, fc.hosts);
            any_host += c.worse + c.better > 0 ? 1 : 0;
            gate_failed += c.worse > 0 || c.fleet.direction == tickstat::change::worse ? 1 : 0;
        }
        std::printf(
            "%d unchanged %s fleets of %zu hosts, 3 runs each whose runs vary: a host found in %d, "
            "--fail-on worse failed %d\n",
            fleets, fc.what, fc.hosts, any_host, gate_failed);
        EXPECT_LE(any_host, allowed(0.05, fleets)) << fc.what << " " << fc.hosts;
        EXPECT_LE(gate_failed, allowed(0.05, fleets)) << fc.what << " " << fc.hosts;
    }
}

TEST(CompareFleets, WhereRunsVarySeveralRunsFindAPlantedChangeHostByHost)
{
    // Planted on a tenth of the hosts, while every host's runs still vary
    // from day to day: hold-ups in every run, sleeps slower by a quarter of
    // 2 ms ones, and hold-ups that come in half the runs only, which three
    // runs a side can barely tell from a host's ordinary days.
    std::mt19937_64 random(12);
    struct planting {
        const char* what;
        std::function<host_kind(std::size_t, const host_kind&)> after;
        double least_found;  // of those planted
    };
    const planting plantings[] = {
        {"hold-ups in every run",
         [](std::size_t k, const host_kind& h) {
             return k % 10 == 0 ? host_kind{h.two_ms, 0.15, true} : h;
         },
         0.75},
        {"slower sleeps",
         [](std::size_t k, const host_kind& h) {
             return k % 10 == 0 ? host_kind{h.two_ms + 0.25, h.hold_ups} : h;
         },
         0.75},
        {"hold-ups in half the runs", hold_ups_on_a_tenth, 0},
    };
    for (const planting& p : plantings) {
        tally t;
        constexpr int fleets = 10;
        int with_a_false_one = 0;
        for (int f = 0; f < fleets; ++f) {
            const int false_before = t.false_findings;
            t.add(compare(fleet_of(300, random), p.after, random, true, 3));
            with_a_false_one += t.false_findings > false_before ? 1 : 0;
        }
        const auto [planted, found, findings, false_findings] = t;
        std::printf(
            "runs that vary, 3 runs a side, %s planted on %d hosts: %d found worse; %d of %d "
            "findings false, in %d of %d fleets\n",
            p.what, planted, found, false_findings, findings, with_a_false_one, fleets);
        EXPECT_GE(found, p.least_found * planted) << p.what;
        // The share of findings that are false is what Benjamini-Hochberg
        // holds; where there are hardly any findings to share, what it
        // holds is the chance of any false one in a fleet.
        if (findings >= 20) {
            EXPECT_LE(false_findings, allowed(0.05, findings)) << p.what;
        } else {
            EXPECT_LE(with_a_false_one, allowed(0.05, fleets)) << p.what;
        }
    }
}

// Hosts that were never held up, a tenth of them held up ten times a run
// after: a change anyone sees in the runs, which more runs must never hide.
// At one run a side it is found; so must it be at two, three and five.
TEST(CompareFleets, APlainChangeInHoldUpsIsFoundWhateverTheRunsASide)
{
    std::mt19937_64 random(59);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<host_kind> fleet;
    for (int k = 0; k < 300; ++k) {
        fleet.push_back({u(random) * 0.2, 0});
    }
    const auto held_ten_a_run = [](std::size_t k, const host_kind& h) {
        host_kind held = h;
        held.hold_ups_each_run = k % 10 == 0 ? 10 : 0;
        return held;
    };
    for (const std::size_t runs : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
        SCOPED_TRACE(std::to_string(runs) + " runs a side");
        tally t;
        t.add(compare(fleet, held_ten_a_run, random, false, runs));
        std::printf("%zu runs a side: %d of %d held-up hosts found worse, %d false findings\n", runs, t.found,
                    t.planted, t.false_findings);
        EXPECT_GE(t.found, 27);
        EXPECT_LE(t.false_findings, 1);
    }
}

// Hosts as fleets have them: clocks of 1, 10 and 15.625 ms, a few coarse
// timers, sleeps a little over the 1 ms asked, and hold-ups (10 to 300 ms)
// from almost none to a dozen a run, their rate varying from run to run
// as a gamma of CV 2.
struct clocked_host {
    double clock = 1;
    double sleep = 1;
    double hold_ups = 0;  // a run, on average
};

tickstat::summary clocked_run(const clocked_host& h, std::mt19937_64& random)
{
    std::gamma_distribution<double> rate_of_the_run(0.25, 4);  // mean 1, CV 2
    std::uniform_real_distribution<double> u(0, 1);
    std::exponential_distribution<double> jitter(20);
    const double held = h.hold_ups * rate_of_the_run(random) / 100;
    double t = 1797349980000.0 + u(random) * 1000;
    const auto reading = [&] { return static_cast<std::int64_t>(std::floor(t / h.clock) * h.clock); };
    std::int64_t last = reading();
    std::vector<std::int64_t> gaps;
    for (int k = 0; k < 100; ++k) {
        t += h.sleep + jitter(random) + (u(random) < held ? 10 + u(random) * 290 : 0);
        const std::int64_t now = reading();
        gaps.push_back(now - last);
        last = now;
    }
    return test_runs::run_of("run", gaps).stats;
}

// Unchanged fleets of such hosts, one run before and three after: the
// floor a run's gaps put under its share of long gaps is no known variance
// where hold-ups vary from run to run, and taken as one it called a host
// in half of them.
TEST(CompareFleets, WhereHoldUpsVaryWidelyUnequalRunsAreCalledWithinAlpha)
{
    std::mt19937_64 random(1003);
    std::uniform_real_distribution<double> u(0, 1);
    constexpr int fleets = 20;
    int with_a_call = 0;
    for (int f = 0; f < fleets; ++f) {
        tickstat::comparison c;
        for (int k = 0; k < 100; ++k) {
            clocked_host h;
            const double x = u(random);
            h.clock = x < 0.8 ? 1 : x < 0.9 ? 10 : 15.625;
            h.sleep = u(random) < 0.05 ? 15.625 : 1 + u(random) * 0.2;
            h.hold_ups = std::exp(std::log(0.01) + u(random) * std::log(1200.0));
            std::vector<tickstat::summary> after;
            for (int r = 0; r < 3; ++r) {
                after.push_back(clocked_run(h, random));
            }
            const std::string name = "host-" + std::to_string(k);
            c.hosts.push_back(tickstat::compared(name, tickstat::judged(name, clocked_run(h, random)),
                                                 tickstat::judged(name, after), c.alpha));
        }
        tickstat::summarize_comparison(c);
        with_a_call += std::any_of(c.hosts.begin(), c.hosts.end(),
                                   [](const auto& h) { return h.direction != tickstat::change::same; })
                           ? 1
                           : 0;
    }
    std::printf("1 run before, 3 after, hold-ups varying widely: %d of %d unchanged fleets with a call\n",
                with_a_call, fleets);
    EXPECT_LE(with_a_call, allowed(0.05, fleets));
}

TEST(CompareFleets, UnequalRunCountsAreNoChange)
{
    // More runs give more chances of a long gap: a host's verdict judged on
    // its runs pooled moved with the count alone, and McNemar's test of the
    // verdicts called unchanged fleets worse (2 runs before and 4 after) or
    // better (4 and 2) in nearly every fleet. Two runs a side once gave the
    // between-runs test a prior of unbounded weight, whose common variance
    // fell below a host's own floor.
    std::mt19937_64 random(20261219);
    struct counts_case {
        std::size_t before;
        std::size_t after;
    };
    for (const counts_case cc :
         {counts_case{2, 4}, counts_case{4, 2}, counts_case{1, 3}, counts_case{2, 2}}) {
        const int fleets = 40;
        int any_host = 0;
        int fleet_found = 0;
        int gate_failed = 0;
        for (int f = 0; f < fleets; ++f) {
            const tickstat::comparison c =
                compare(f % 2 == 0 ? fleet_of(300, random) : mixed_fleet_of(300, random), unchanged, random,
                        true, cc.after, cc.before);
            any_host += c.worse + c.better > 0 ? 1 : 0;
            fleet_found += c.fleet.direction != tickstat::change::same ? 1 : 0;
            gate_failed += tickstat::worse_for_the_gate(c) ? 1 : 0;
        }
        std::printf(
            "%d unchanged fleets of 300 hosts whose runs vary, %zu runs before and %zu after: a host found "
            "in %d, the fleet in %d, --fail-on worse failed %d\n",
            fleets, cc.before, cc.after, any_host, fleet_found, gate_failed);
        EXPECT_LE(any_host, allowed(0.05, fleets)) << cc.before << ":" << cc.after;
        EXPECT_LE(fleet_found, allowed(0.05, fleets)) << cc.before << ":" << cc.after;
        EXPECT_LE(gate_failed, allowed(0.05, fleets)) << cc.before << ":" << cc.after;
    }
}

TEST(CompareFleets, TheGateOfASmallFleetWithOneRunAHost)
{
    // Below 100 hosts with one run each the gate took the fleet's exact
    // tests alone, which cannot reach alpha below six hosts: one host far
    // slower failed it, two to five did not. It must fail wherever every
    // host got far slower, and where one host lies far beyond all the
    // others, and still pass unchanged fleets within alpha.
    std::mt19937_64 random(20261221);
    const auto to_a_coarse_timer = [](std::size_t, const host_kind& h) {
        return host_kind{h.two_ms, h.hold_ups, false, 15, 0};
    };
    for (std::size_t hosts = 1; hosts <= 10; ++hosts) {
        int passed = 0;
        for (int f = 0; f < 5; ++f) {
            // Grown, not sized: MinGW's GCC 12 warns falsely of an overflow
            // in vector(n, value) here.
            std::vector<host_kind> fleet;
            while (fleet.size() < hosts) {
                fleet.push_back({0.1, 0});
            }
            passed += tickstat::worse_for_the_gate(compare(fleet, to_a_coarse_timer, random)) ? 0 : 1;
        }
        EXPECT_EQ(passed, 0) << hosts << " hosts, every one far slower";
    }
    // One host from no hold-up to 20 in 100 gaps among 32 whose runs are
    // alike, and among 32 whose runs drift (as much as one run's own noise,
    // and hold-ups coming and going): there the drift itself spreads the
    // hosts' tests about twice as wide, and the host stands about three of
    // those widths out, which 33 hosts' noise reaches now and then.
    for (const bool drifting : {false, true}) {
        int passed = 0;
        for (int f = 0; f < 20; ++f) {
            std::vector<host_kind> fleet = fleet_of(33, random);
            fleet[0].hold_ups = 0;
            const tickstat::comparison c = compare(
                fleet,
                [](std::size_t k, const host_kind& h) {
                    return k == 0 ? host_kind{h.two_ms, 0.2, true} : h;
                },
                random, drifting);
            passed += tickstat::worse_for_the_gate(c) ? 0 : 1;
        }
        std::printf(
            "33 hosts whose runs %s, one from no hold-up to 20 in 100 gaps: the gate passed %d of 20\n",
            drifting ? "drift" : "are alike", passed);
        EXPECT_LE(passed, drifting ? 15 : 2) << (drifting ? "drifting" : "alike");
    }
    // Unchanged, whose runs drift, and whose hold-ups also come and go
    // widely (as gamma draws, SD twice the mean).
    for (const double shape : {0.0, 0.25}) {
        for (const std::size_t hosts : {2U, 5U, 10U, 33U, 60U}) {
            const int fleets = 100;
            int gate_failed = 0;
            for (int f = 0; f < fleets; ++f) {
                std::vector<host_kind> fleet = fleet_of(hosts, random);
                for (host_kind& h : fleet) {
                    h.hold_up_shape = shape;
                }
                gate_failed += tickstat::worse_for_the_gate(compare(fleet, unchanged, random, true)) ? 1 : 0;
            }
            std::printf(
                "%d unchanged fleets of %zu hosts whose runs vary%s, one run a side: --fail-on worse failed "
                "%d\n",
                fleets, hosts, shape > 0 ? ", their hold-ups widely" : "", gate_failed);
            EXPECT_LE(gate_failed, allowed(0.05, fleets)) << hosts << " hosts, shape " << shape;
        }
    }
}

// What a comparison's hosts share, as compare --facts asks it: each host's
// facts (a hypervisor, Xen on about a tenth; a kernel; a rack of 20, noise;
// a serial number each) and the groups of compare_groups.
struct explained {
    std::size_t worse = 0;   // hosts that got worse
    bool xen_found = false;  // Xen shared by the worse hosts
    std::size_t other = 0;   // findings besides
};
explained explain(const tickstat::comparison& c, const std::vector<std::string>& virt,
                  std::mt19937_64& random)
{
    std::string csv = "host,virtualization,kernel,rack,serial\n";
    std::vector<tickstat::input> hosts(c.hosts.size());
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        hosts[k].name = c.hosts[k].name;
        csv += c.hosts[k].name + "," + virt[k] + ",6." + std::to_string(random() % 3) + ",r" +
               std::to_string(random() % 20) + ",SN" + std::to_string(k) + "\n";
    }
    const auto parsed = tickstat::parse_facts(csv);
    const tickstat::joined_facts join = tickstat::join_facts(*parsed.table, hosts, "/");
    std::vector<std::vector<std::size_t>> groups(tickstat::compare_groups.size());
    explained e;
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (tickstat::compare_groups[g].holds(c.hosts[k])) {
                groups[g].push_back(k);
            }
        }
        e.worse += c.hosts[k].direction == tickstat::change::worse ? 1U : 0U;
    }
    const auto found = tickstat::find_shared_in(hosts, *parsed.table, join, groups, 0.05);
    for (const tickstat::shared_finding& x : found.findings) {
        // Worse, or moved to a more serious verdict: the Xen hosts did both.
        const bool xen = parsed.table->facts()[x.fact] == "virtualization" &&
                         parsed.table->values(x.fact)[x.value] == "xen";
        e.xen_found = e.xen_found || (xen && x.group == 0);
        e.other += xen ? 0U : 1U;
    }
    return e;
}

std::vector<std::string> hypervisors(std::size_t hosts, std::mt19937_64& random)
{
    static const char* const kinds[] = {"xen", "kvm",    "kvm",    "kvm",  "kvm",
                                        "kvm", "vmware", "vmware", "none", "none"};
    std::vector<std::string> virt;
    for (std::size_t k = 0; k < hosts; ++k) {
        virt.emplace_back(kinds[random() % 10]);
    }
    return virt;
}

TEST(CompareFleets, WhatTheWorseHostsShareIsThePlantedCauseAndNothingAtRandom)
{
    std::mt19937_64 random(45);
    constexpr int fleets = 20;
    int found = 0;
    int with_other = 0;
    std::size_t worse = 0;
    for (int f = 0; f < fleets; ++f) {
        const std::vector<host_kind> fleet = fleet_of(300, random);
        const std::vector<std::string> virt = hypervisors(300, random);
        // The roll-out held up the Xen hosts, about a tenth of the fleet.
        const auto on_xen = [&virt](std::size_t k, const host_kind& h) {
            return virt[k] == "xen" ? host_kind{h.two_ms * 0.85, 0.15} : h;
        };
        const explained e = explain(compare(fleet, on_xen, random), virt, random);
        found += e.xen_found ? 1 : 0;
        with_other += e.other > 0 ? 1 : 0;
        worse += e.worse;
    }
    std::printf(
        "planted on Xen: shared by the worse hosts in %d of %d fleets (%zu worse hosts); a finding "
        "besides in %d\n",
        found, fleets, worse, with_other);
    EXPECT_EQ(found, fleets);
    EXPECT_LE(with_other, static_cast<int>(allowed(0.05, fleets)));
}

TEST(CompareFleets, WhereTheWorseHostsWereDrawnAtRandomNothingIsSharedBeyondAlpha)
{
    std::mt19937_64 random(46);
    constexpr int fleets = 100;
    int with_any = 0;
    std::size_t worse = 0;
    for (int f = 0; f < fleets; ++f) {
        const std::vector<host_kind> fleet = fleet_of(300, random);
        const std::vector<std::string> virt = hypervisors(300, random);
        // A tenth held up, whatever their facts.
        const explained e = explain(compare(fleet, hold_ups_on_a_tenth, random), virt, random);
        with_any += e.xen_found || e.other > 0 ? 1 : 0;
        worse += e.worse;
    }
    std::printf("held up at random: a finding in %d of %d fleets (%zu worse hosts)\n", with_any, fleets,
                worse);
    EXPECT_LE(with_any, static_cast<int>(allowed(0.05, fleets)));
}

}  // namespace
