// tickstat compare as people run it: snapshots with hosts that changed, came
// and went, broken and unlisted runs, its gate, CSV, JSON and picture.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "formats.h"

namespace {

using namespace cli_test;

// A run of `counts` gaps: {gap in ms, how many}, begun at `t` (ms since
// the epoch).
std::string run_with(std::initializer_list<std::pair<int, int>> counts, long long t = 1797349980000)
{
    std::string out = std::to_string(t) + "\n";
    for (const auto& [gap, n] : counts) {
        for (int k = 0; k < n; ++k) {
            t += gap;
            out += std::to_string(t) + "\n";
        }
    }
    return out;
}

class TickstatCompare : public TickstatCli {
  public:
    void SetUp() override
    {
        TickstatCli::SetUp();
        ASSERT_EQ(mkdir(path("before").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(path("after").c_str(), 0700), 0);
        const std::string fine = run_with({{1, 90}, {2, 10}});
        file("before/same.txt", fine);
        file("after/same.txt", fine);
        file("before/paused.txt", fine);
        // Held up in 15 gaps of 100 where it never was.
        file("after/paused.txt", run_with({{1, 75}, {2, 10}, {300, 15}}));
        file("before/fixed.txt", run_with({{16, 50}, {15, 50}}));
        file("after/fixed.txt", fine);
        file("before/retired.txt", fine);
        file("after/new.txt", fine);
    }
    std::string both() const { return "compare '" + path("before") + "' '" + path("after") + "'"; }
};

TEST_F(TickstatCompare, TellsEachHostsChangeWorstFirstAndWhatCameAndWent)
{
    const result r = run_at("80", both());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("3 hosts compared: 1 worse, 1 better, 1 within noise"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Added \\(only after\\): \\S*after/new\\.txt\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Gone \\(only before\\): \\S*before/retired\\.txt\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  fine -> long-gap +1\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  coarse-timer -> fine +1\n")));
    // Worst first: the pause, then the unchanged host, the recovered one last.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\npaused .* worse +fine -> long-gap\nsame .* ~ +fine\n"
                                                    "fixed .* better +coarse-timer -> fine\n")))
        << r.out;
    // Every line fits the terminal it is shown on (80 columns off one).
    for (std::size_t pos = 0, lf = 0; (lf = r.out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
        EXPECT_LT(lf - pos, 80U) << r.out.substr(pos, lf - pos);
    }
    // In a file, every name whole, however long.
    const result file = run(both());
    EXPECT_EQ(file.out.rfind("Before: " + path("before") + "\n", 0), 0U) << file.out;
}

TEST_F(TickstatCompare, FailOnWorseGatesOnlyOnCallsThatHold)
{
    // Three hosts, one run a side: too few to see how much a host's runs
    // vary, so a host's call may be its ordinary day, and the gate fails
    // only for a host far beyond what runs can vary, and says so: held up
    // in 15 of 100 gaps where it never was is.
    const result small = run(both() + " --fail-on worse");
    EXPECT_EQ(small.status, 1) << small.err;
    EXPECT_NE(small.out.find("1 worse"), std::string::npos) << small.out;
    EXPECT_NE(small.out.find("Host calls rest on one run a side"), std::string::npos) << small.out;
    EXPECT_NE(small.out.find("--fail-on worse fails for a host only where it lies far"), std::string::npos)
        << small.out;
    EXPECT_EQ(run(both()).status, 0);
    // The same snapshot twice: nothing changed.
    const result same = run("compare '" + path("before") + "' '" + path("before") + "' --fail-on worse");
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("4 hosts compared: 0 worse, 0 better, 4 within noise"), std::string::npos)
        << same.out;
    // Two runs of one host, named as the user likes: nothing else to ask,
    // so its call is the gate's.
    const result one =
        run("compare '" + path("before/same.txt") + "' '" + path("after/paused.txt") + "' --fail-on worse");
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_NE(one.out.find("1 host compared: 1 worse"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("The call rests on one run a side"), std::string::npos) << one.out;
    // Three runs a host, each a little different: the host held up in every
    // run after is worse between its runs, and fails the gate.
    for (const char* side : {"b3", "a3"}) {
        mkdir(path(side).c_str(), 0700);
        for (const char* host : {"same", "paused", "steady"}) {
            mkdir(path(std::string(side) + "/" + host).c_str(), 0700);
            for (int r = 0; r < 3; ++r) {
                const bool held = std::string(side) == "a3" && std::string(host) == "paused";
                file(std::string(side) + "/" + host + "/run" + std::to_string(r) + ".txt",
                     held ? run_with({{1, 80 - r}, {2, 5 + r}, {300, 15}})
                          : run_with({{1, 88 + r}, {2, 12 - r}}));
            }
        }
    }
    const result runs = run("compare '" + path("b3") + "' '" + path("a3") + "' --fail-on worse --json");
    EXPECT_EQ(runs.status, 1) << runs.err;
    {
        const nlohmann::json d = json_of(runs.out);
        const nlohmann::json& f = d["fleet"];
        std::map<std::string, nlohmann::json> h;
        for (const nlohmann::json& x : d["hosts"]) {
            h[x["name"]] = x;
        }
        EXPECT_EQ(f["host_calls"], "between runs");
        EXPECT_EQ(f["between_runs"], 3);
        EXPECT_EQ(f["fails_the_gate"], true);
        EXPECT_EQ(f["change"], "~");
        EXPECT_EQ(h["paused"]["change"], "worse");
        EXPECT_EQ(h["paused"]["between_runs"], true);
        EXPECT_EQ(h["paused"]["before"]["runs"], 3);
        EXPECT_EQ(h["paused"]["after"]["runs"], 3);
        EXPECT_EQ(h["same"]["change"], "~");
        EXPECT_EQ(h["steady"]["change"], "~");
    }
    EXPECT_EQ(run("compare '" + path("before") + "'").status, 2);
    EXPECT_EQ(run(both() + " --fail-on better").status, 2);
    EXPECT_EQ(run(both() + " --alpha 0").status, 2);
    // A summary's option before `compare` is refused, not dropped.
    const result misplaced = run("--metrics m.prom " + both());
    EXPECT_EQ(misplaced.status, 2);
    EXPECT_NE(misplaced.err.find("compare takes only its own options"), std::string::npos) << misplaced.err;
}

TEST_F(TickstatCompare, EveryInputIsComparedAddedGoneOrNamedAsLeftOut)
{
    // One after run is not probe output: it and its pair are left out, by
    // name, and the comparison is partial (exit 2, even for the gate).
    file("before/broken.txt", run_with({{1, 100}}));
    file("after/broken.txt", "1000\nnot a timestamp\n");
    const result text = run(both() + " --fail-on worse");
    EXPECT_EQ(text.status, 2);
    EXPECT_TRUE(std::regex_search(text.err, std::regex("after/broken\\.txt:2: .*\n")));
    EXPECT_TRUE(std::regex_search(
        text.err, std::regex("before/broken\\.txt: its pair in the other snapshot was left out\n")))
        << text.err;
    const result json = run(both() + " --json");
    EXPECT_EQ(json.status, 2);
    ASSERT_TRUE(json_is_valid_utf8(path("out")));
    // Each of the ten files once: in a pair, added, gone or left out.
    {
        const nlohmann::json d = json_of(json.out);
        const nlohmann::json& f = d["fleet"];
        std::vector<std::string> names;
        for (const nlohmann::json& h : d["hosts"]) {
            names.push_back(h["before_path"]);
            names.push_back(h["after_path"]);
        }
        for (const char* list : {"added", "gone"}) {
            for (const nlohmann::json& n : f[list]) {
                names.push_back(n);
            }
        }
        for (const nlohmann::json& l : f["left_out"]) {
            names.push_back(l["name"]);
        }
        EXPECT_EQ(f["partial"], true);
        EXPECT_EQ(names.size(), 10U);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 10U) << json.out;
        int transitions = 0;
        for (const nlohmann::json& row : f["transitions"]) {
            for (const nlohmann::json& n : row) {
                transitions += n.get<int>();
            }
        }
        EXPECT_EQ(transitions, 3);
        EXPECT_EQ(d["hosts"].size(), 3U);
    }
    const result csv = run(both() + " --csv");
    EXPECT_EQ(csv.status, 2);
    {
        const std::vector<std::vector<std::string>> r = csv_rows(csv.out);
        EXPECT_EQ(r.size(), 8U) << csv.out;
        std::map<std::string, int> status;
        for (std::size_t k = 0; k < r.size(); ++k) {
            EXPECT_EQ(r[k].size(), 32U) << k;
            status[k > 0 && !r[k].empty() ? r[k].back() : ""] += k > 0 ? 1 : 0;
        }
        EXPECT_EQ(status["compared"], 3);
        EXPECT_EQ(status["gone"], 1);
        EXPECT_EQ(status["added"], 1);
    }
}

// What is left out at any depth of either side makes the comparison
// partial, and what is no run is never a host that came or went.
TEST_F(TickstatCompare, WhatIsLeftOutAtAnyDepthMakesItPartialAndIsNoHost)
{
    const std::string fine = run_with({{1, 90}, {2, 10}});
    const struct {
        const char* what;
        std::function<void(TickstatCompare&)> make;
        const char* left_out;  // the name's end in left_out
    } cases[] = {
        {"an empty run in a host's folder", [](TickstatCompare& t) { t.file("after/h/c.txt", ""); },
         "after/h/c.txt"},
        {"a run that is no probe output", [](TickstatCompare& t) { t.file("after/h/c.txt", "garbage\n"); },
         "after/h/c.txt"},
        {"a dangling link",
         [](TickstatCompare& t) { ASSERT_EQ(symlink("nowhere", t.path("after/h/c.txt").c_str()), 0); },
         "after/h/c.txt"},
        {"a folder in a host's folder",
         [&](TickstatCompare& t) {
             ASSERT_EQ(mkdir(t.path("after/h/inner").c_str(), 0700), 0);
             t.file("after/h/inner/1.txt", fine);
         },
         "after/h/inner"},
        {"notes beside the runs", [](TickstatCompare& t) { t.file("after/NOTES.md", "# roll-out\n"); },
         "after/NOTES.md"},
        {"notes only before", [](TickstatCompare& t) { t.file("before/NOTES.md", "# roll-out\n"); },
         "before/NOTES.md"},
        {"an empty folder",
         [](TickstatCompare& t) { ASSERT_EQ(mkdir(t.path("after/empty").c_str(), 0700), 0); }, "after/empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + path("before/h") + "' '" + path("after/h") + "' '" +
                     path("after/NOTES.md") + "' '" + path("before/NOTES.md") + "' '" + path("after/empty") +
                     "'")
                        .c_str());
        ASSERT_EQ(mkdir(path("before/h").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(path("after/h").c_str(), 0700), 0);
        for (const char* run : {"a.txt", "b.txt"}) {
            file(std::string("before/h/") + run, fine);
            file(std::string("after/h/") + run, fine);
        }
        c.make(*this);
        const result r = run(both() + " --fail-on worse --json");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("tickstat: " + path(c.left_out) + ":"), std::string::npos) << r.err;
        const nlohmann::json d = json_of(r.out);
        const nlohmann::json& f = d["fleet"];
        EXPECT_EQ(f["partial"], true);
        // As the gate's exit status says: it does not let a part pass.
        EXPECT_EQ(f["fails_the_gate"], true);
        ASSERT_EQ(f["left_out"].size(), 1U) << r.out;
        EXPECT_EQ(f["left_out"][0]["name"], path(c.left_out));
        EXPECT_EQ(f["added"], nlohmann::json::array({path("after/new.txt")}));
        EXPECT_EQ(f["gone"], nlohmann::json::array({path("before/retired.txt")}));
        bool h = false;
        for (const nlohmann::json& x : d["hosts"]) {
            h = h || x["name"] == "h";
        }
        EXPECT_TRUE(h) << r.out;
    }
}

TEST_F(TickstatCompare, HiddenEntriesArePassedOverAtEveryDepthAndSaid)
{
    const std::string fine = run_with({{1, 90}, {2, 10}});
    for (const std::string side : {"before", "after"}) {
        ASSERT_EQ(mkdir(path(side + "/h").c_str(), 0700), 0);
        file(side + "/h/a.txt", fine);
    }
    ASSERT_EQ(mkdir(path("after/h/.snap").c_str(), 0700), 0);
    file("after/h/.snap/a.txt", fine);
    ASSERT_EQ(mkdir(path("after/.git").c_str(), 0700), 0);
    file("after/.git/HEAD", "ref: refs/heads/main\n");
    const result r = run(both());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tickstat: " + path("after") + ": 1 hidden folder passed over (.git)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tickstat: " + path("after/h") + ": 1 hidden folder passed over (.snap)\n"),
              std::string::npos)
        << r.err;
}

// A host's folder of runs pairs with its single run in the other snapshot;
// a second entry for one host is named, never compared or dropped quietly.
TEST_F(TickstatCompare, AHostsFolderPairsWithItsRunAndASecondEntryIsNamed)
{
    file("before/web.txt", run_with({{1, 90}, {2, 10}}));
    file("before/web.old", run_with({{1, 90}, {2, 10}}));
    ASSERT_EQ(mkdir(path("after/web").c_str(), 0700), 0);
    file("after/web/1.txt", run_with({{1, 88}, {2, 12}}));
    file("after/web/2.txt", run_with({{1, 91}, {2, 9}}));
    const result r = run(both() + " --json");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("before/web.txt: another entry stands for its host (" + path("before/web.old") +
                         "): keep a host's several runs in a folder named for it\n"),
              std::string::npos)
        << r.err;
    const nlohmann::json d = json_of(r.out);
    nlohmann::json h;
    for (const nlohmann::json& x : d["hosts"]) {
        h = x["name"] == "web" ? x : h;
    }
    const auto ends = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(ends(h.value("before_path", ""), "before/web.old")) << h;
    EXPECT_TRUE(ends(h.value("after_path", ""), "after/web")) << h;
    EXPECT_EQ(h["before"]["runs"], 1);
    EXPECT_EQ(h["after"]["runs"], 2);
    EXPECT_EQ(h["between_runs"], true);
    ASSERT_EQ(d["fleet"]["left_out"].size(), 1U) << r.out;
    EXPECT_TRUE(ends(d["fleet"]["left_out"][0]["name"], "before/web.txt")) << r.out;
}

// When each side's runs began, as every report of a run says it: to the ms
// in CSV (after the figures, before the status) and JSON, to the second in
// the table; a host's folder of runs says its first and its latest.
TEST_F(TickstatCompare, EachSideSaysWhenItsRunsBegan)
{
    constexpr long long day = 86'400'000;
    file("after/same.txt", run_with({{1, 90}, {2, 10}}, 1797349980000 + day + 250));
    ASSERT_EQ(mkdir(path("after/web").c_str(), 0700), 0);
    file("before/web.txt", run_with({{1, 90}, {2, 10}}));
    file("after/web/1.txt", run_with({{1, 88}, {2, 12}}, 1797349980000 + day));
    file("after/web/2.txt", run_with({{1, 91}, {2, 9}}, 1797349980000 + day + 3'600'000));
    const result r = run(both() + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json d = json_of(r.out);
    std::map<std::string, nlohmann::json> hosts;
    for (const nlohmann::json& h : d["hosts"]) {
        hosts[h["name"].get<std::string>()] = h;
    }
    EXPECT_EQ(hosts["same"]["before"]["began"], "2026-12-15T15:53:00.000Z");
    EXPECT_EQ(hosts["same"]["after"]["began"], "2026-12-16T15:53:00.250Z");
    EXPECT_EQ(hosts["same"]["after"]["latest_began"], "2026-12-16T15:53:00.250Z");
    EXPECT_EQ(hosts["web"]["after"]["began"], "2026-12-16T15:53:00.000Z");
    EXPECT_EQ(hosts["web"]["after"]["latest_began"], "2026-12-16T16:53:00.000Z");

    const result csv = run(both() + " --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::string header = csv.out.substr(0, csv.out.find('\r'));
    EXPECT_NE(header.find(",change,began_before,latest_began_before,began_after,latest_began_after,back_"
                          "before_ms,back_after_ms,status"),
              std::string::npos)
        << header;
    for (const auto& row : csv_records(csv.out)) {
        if (row.at("host") == "web") {
            EXPECT_EQ(row.at("began_before"), "2026-12-15T15:53:00.000Z");
            EXPECT_EQ(row.at("latest_began_after"), "2026-12-16T16:53:00.000Z");
        }
    }

    const result table = run_at("200", both());
    EXPECT_NE(table.out.find("Runs began 2026-12-15T15:53:00Z to 2026-12-15T15:53:00Z before, "
                             "2026-12-15T15:53:00Z to 2026-12-16T16:53:00Z after (hosts' clocks)\n"),
              std::string::npos)
        << table.out;
}

// With --facts, what the hosts that got worse, and those whose verdict got
// more serious, share against the rest: of 24 hosts, the four on kernel
// 6.1.0-9 are held up after the change; the rack is noise.
TEST_F(TickstatCompare, WithFactsSaysWhatTheHostsThatGotWorseShare)
{
    std::string facts = "host,kernel,rack\n";
    ASSERT_EQ(mkdir(path("b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("a").c_str(), 0700), 0);
    for (int h = 0; h < 24; ++h) {
        const std::string host = "web-" + std::to_string(h);
        facts += host + "," + (h < 4 ? "6.1.0-9" : "6.1.0-3") + ",r" + std::to_string(h % 3) + "\n";
        file("b/" + host + ".txt", run_with({{1, 90}, {2, 10}}));
        file("a/" + host + ".txt",
             h < 4 ? run_with({{1, 75}, {2, 10}, {300, 15}}) : run_with({{1, 90}, {2, 10}}));
    }
    file("facts.csv", facts);
    const std::string args =
        "compare '" + path("b") + "' '" + path("a") + "' --facts '" + path("facts.csv") + "'";
    const result r = run_at("200", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Facts from " + path("facts.csv") + ": all 24 hosts joined\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("What the hosts that got worse share (4 hosts with facts), q below 0.05 of "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  kernel=6.1.0-9: 4 of 4 (100%), against 17% of the fleet, q "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("What the hosts whose verdict got more serious share (4 hosts with facts), q below"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("rack="), std::string::npos) << r.out;

    const result json = run(args + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json d = json_of(json.out);
    ASSERT_EQ(d["shared"].size(), 2U) << d["shared"];
    for (const nlohmann::json& x : d["shared"]) {
        EXPECT_EQ(x["fact"], "kernel");
        EXPECT_EQ(x["value"], "6.1.0-9");
        EXPECT_EQ(x["group_hosts"], 4);
    }
    EXPECT_EQ(d["shared"][0]["group"], "worse");
    EXPECT_EQ(d["shared"][1]["group"], "more-serious");
    EXPECT_EQ(d["group_hosts"]["worse"], 4);
    EXPECT_EQ(d["facts"]["joined"], 24);

    const result csv = run(args + " --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::string header = csv.out.substr(0, csv.out.find('\r'));
    EXPECT_NE(header.find(",back_after_ms,kernel,rack,status"), std::string::npos) << header;
    for (const auto& row : csv_records(csv.out)) {
        EXPECT_EQ(row.at("kernel"),
                  row.at("host") < "web-4" && row.at("host").size() == 5 ? "6.1.0-9" : "6.1.0-3")
            << row.at("host");
    }

    // The picture says it below the scatter.
    ASSERT_EQ(run(args + " --svg '" + path("c.svg") + "'").status, 0);
    EXPECT_NE(
        slurp(path("c.svg")).find(">What the hosts that got worse share: kernel=6.1.0-9: 4 of 4 (100%),"),
        std::string::npos)
        << slurp(path("c.svg"));

    // --by counts the hosts that moved per value of one fact, the largest
    // share first, with the q of the value the worse hosts share.
    const result by = run_at("200", args + " --by kernel");
    ASSERT_EQ(by.status, 0) << by.err;
    EXPECT_TRUE(std::regex_search(
        by.out,
        std::regex(R"re(\nHosts by kernel, the largest share moved \(worse or more serious\) first:\n)re"
                   R"re(kernel +hosts +worse +more serious +better +moved +q worse\n)re"
                   R"re(6\.1\.0-9 +4 +4 +4 +0 +100% +[0-9.e-]+\n6\.1\.0-3 +20 +0 +0 +0 +0% +-\n)re")))
        << by.out;
    const result by_json = run(args + " --by kernel --json");
    ASSERT_EQ(by_json.status, 0) << by_json.err;
    const nlohmann::json rows = json_of(by_json.out)["by"]["values"];
    ASSERT_EQ(rows.size(), 2U) << rows;
    EXPECT_EQ(rows[0]["value"], "6.1.0-9");
    EXPECT_EQ(rows[0]["worse"], 4);
    EXPECT_TRUE(rows[0]["q_worse"].is_number());
    EXPECT_TRUE(rows[1]["q_worse"].is_null());
    const result unknown = run(args + " --by nosuch");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--by nosuch: "), std::string::npos) << unknown.err;
    const result alone = run("compare '" + path("b") + "' '" + path("a") + "' --by kernel");
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--by counts the hosts by a fact that --facts FILE gives"), std::string::npos)
        << alone.err;

    // The facts file is an input: no report is written over it; --facts -
    // with a snapshot from standard input is refused.
    EXPECT_EQ(run(args + " --svg '" + path("facts.csv") + "'").status, 2);
    EXPECT_EQ(slurp(path("facts.csv")), facts);
}

// A verdict that moved to a more serious one is what a keeper acts on,
// whatever its q: such hosts lead every output, the most serious first (a
// clock set back by an hour before a hold-up), and sizes read in units.
TEST_F(TickstatCompare, RegressionsLeadEveryOutputTheMostSeriousFirst)
{
    ASSERT_EQ(mkdir(path("b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("a").c_str(), 0700), 0);
    const std::string fine = run_with({{1, 90}, {2, 10}});
    const std::map<std::string, std::string> after = {
        {"steady", fine},
        {"slower", run_with({{1, 60}, {2, 40}})},
        {"held", run_with({{1, 75}, {2, 10}, {300, 15}})},
        {"once", run_with({{1, 89}, {2, 10}, {480, 1}})},
        {"jumped", run_with({{1, 45}, {2, 5}, {-3600000, 1}, {1, 44}, {2, 5}})},
    };
    for (const auto& [host, run] : after) {
        file("b/" + host + ".txt", fine);
        file("a/" + host + ".txt", run);
    }
    const std::string args = "compare '" + path("b") + "' '" + path("a") + "'";
    // Among the hosts now held up, the longer gap first.
    const std::vector<std::string> order = {"jumped", "once", "held", "slower", "steady"};

    const result r = run_at("200", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("3 hosts moved to a more serious verdict, listed first: 1 to set-back, 2 to long-gap\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\njumped .*\nonce .*\nheld .*\nslower .*\nsteady .*\n")))
        << r.out;
    // The step back in units people read, in the table and in a run's
    // sentence; so the longest gap.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\njumped .* - -> 1 h .*\n"))) << r.out;
    const result jumped = run("'" + path("a/jumped.txt") + "'");
    EXPECT_NE(jumped.out.find("(1 time, by up to 1 h)"), std::string::npos) << jumped.out;
    const result held = run("'" + path("a/once.txt") + "'");
    EXPECT_NE(held.out.find("(largest 480 ms)"), std::string::npos) << held.out;

    const result csv = run(args + " --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<std::string> csv_order;
    for (const auto& row : csv_records(csv.out)) {
        csv_order.push_back(row.at("host"));
        if (row.at("host") == "jumped") {
            EXPECT_EQ(row.at("back_before_ms"), "0");
            EXPECT_EQ(row.at("back_after_ms"), "3600000");
        }
    }
    EXPECT_EQ(csv_order, order);

    const result json = run(args + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json d = json_of(json.out);
    std::vector<std::string> json_order;
    for (const nlohmann::json& h : d["hosts"]) {
        json_order.push_back(h["name"]);
        EXPECT_EQ(h["more_serious"], h["name"] == "jumped" || h["name"] == "held" || h["name"] == "once");
    }
    EXPECT_EQ(json_order, order);
    EXPECT_EQ(d["fleet"]["more_serious"], 3);
    EXPECT_EQ(d["hosts"][0]["after"]["back_ms"], 3600000);

    ASSERT_EQ(run(args + " --svg '" + path("c.svg") + "'").status, 0);
    const std::string svg = slurp(path("c.svg"));
    // Named beside its mark or, where no room is left there, below.
    EXPECT_TRUE(svg.find(">jumped: fine -&gt; set-back, back by 1 h</text>") != std::string::npos ||
                svg.find("Not named beside their marks: jumped (fine -&gt; set-back, back by 1 h)") !=
                    std::string::npos)
        << svg;
}

TEST_F(TickstatCompare, FailOnWorseGatesAFleetThatGotWorseThoughNoHostDid)
{
    // Forty hosts, each a twentieth of its sleeps more at 2 ms: no host's
    // runs show it (p about 0.3), the fleet's do.
    ASSERT_EQ(mkdir(path("b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("a").c_str(), 0700), 0);
    for (int k = 0; k < 40; ++k) {
        file("b/host-" + std::to_string(k) + ".txt", run_with({{1, 90}, {2, 10}}));
        file("a/host-" + std::to_string(k) + ".txt", run_with({{1, 85}, {2, 15}}));
    }
    const result r = run("compare '" + path("b") + "' '" + path("a") + "' --fail-on worse");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("The fleet: worse (p "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("40 hosts compared: 0 worse, 0 better, 40 within noise"), std::string::npos)
        << r.out;
    // Something to act on all the same: alike, so the first by name.
    EXPECT_NE(r.out.find("Moved the fleet most, though no host alone is worse: host-0, host-1,"),
              std::string::npos)
        << r.out;
    const result svg =
        run("compare --svg '" + path("moved.svg") + "' '" + path("b") + "' '" + path("a") + "'");
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_TRUE(xml_is_well_formed(path("moved.svg")));
    EXPECT_NE(slurp(path("moved.svg")).find(">host-0</text>"), std::string::npos);
    EXPECT_NE(slurp(path("moved.svg")).find("moved the fleet most, not alone (10)"), std::string::npos);
    const result json = run("compare '" + path("b") + "' '" + path("a") + "' --json");
    EXPECT_EQ(json.status, 0);
    const nlohmann::json f = json_of(json.out)["fleet"];
    EXPECT_EQ(f["change"], "worse");
    EXPECT_GT(f["p"].get<double>(), 0);
    EXPECT_LT(f["p"].get<double>(), 0.05);
    EXPECT_EQ(f["tests"].size(), 2U);
    ASSERT_EQ(f["contributing"].size(), 10U) << f;
    EXPECT_EQ(f["contributing"][0], "host-0");
}

TEST_F(TickstatCompare, AGateNeverPassesOnNothing)
{
    file("before.facts.csv", "host,kernel\nsame,5.4\n");
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0700), 0);
    file("elsewhere/other.txt", run_with({{1, 100}}));
    const std::string b = "'" + path("before") + "' ";
    const struct {
        const char* what;
        std::string args;
        std::string said;
    } cases[] = {
        {"a typo", b + "'" + path("aftr") + "'", path("aftr") + ": no such file or directory"},
        {"the facts beside a snapshot", b + "'" + path("before.facts.csv") + "'",
         path("before.facts.csv") + ": not a snapshot of runs (line 1 is not a timestamp)"},
        {"no host in both", b + "'" + path("elsewhere") + "'",
         "no host is in both snapshots: nothing was compared"},
        {"standard input twice", "- -", "standard input can stand for one snapshot only"},
        {"alpha nan", "--alpha nan " + both().substr(8), "--alpha takes a number above 0 and at most 0.5"},
        {"alpha -nan", "--alpha -nan " + both().substr(8), "--alpha takes a number above 0 and at most 0.5"},
        {"alpha nan(1)", "--alpha 'nan(1)' " + both().substr(8),
         "--alpha takes a number above 0 and at most 0.5"},
        {"alpha inf", "--alpha inf " + both().substr(8), "--alpha takes a number above 0 and at most 0.5"},
        {"alpha 0", "--alpha 0 " + both().substr(8), "--alpha takes a number above 0 and at most 0.5"},
        {"alpha 0.6", "--alpha 0.6 " + both().substr(8), "--alpha takes a number above 0 and at most 0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const result r = run("compare --fail-on worse " + c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    // Nothing compared, or a part, where nothing got worse: the JSON's gate
    // says it fails, as the exit status does; it said --fail-on worse let it
    // pass, and so did the page.
    for (const char* side : {"calm-b", "calm-a"}) {
        ASSERT_EQ(mkdir(path(side).c_str(), 0700), 0);
        file(std::string(side) + "/same.txt", run_with({{1, 90}, {2, 10}}));
    }
    file("calm-a/NOTES.md", "# roll-out\n");
    for (const std::string& args :
         {b + "'" + path("elsewhere") + "'", "'" + path("calm-b") + "' '" + path("calm-a") + "'"}) {
        SCOPED_TRACE(args);
        const result r = run("compare " + args + " --json --html '" + path("gate.html") + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(json_of(r.out)["fleet"]["fails_the_gate"], true) << r.out;
    }
    // A number is fine, in any form a person types it.
    EXPECT_EQ(run("compare --alpha 0.5 " + both().substr(8)).status, 0);
    EXPECT_EQ(run("compare --alpha 1e-3 " + both().substr(8)).status, 0);
    // A single run beside a snapshot is still its namesake's pair.
    const result one = run("compare '" + path("before/same.txt") + "' '" + path("after") + "'");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("1 host compared"), std::string::npos) << one.out;
}

TEST_F(TickstatCompare, AHostIsNamedWithoutItsFilesExtensionInEveryReport)
{
    const result json = run(both() + " --json");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("{\"name\": \"paused\", \"before_path\": \""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"name\": \"paused.txt\""), std::string::npos) << json.out;
    const result csv = run(both() + " --csv");
    EXPECT_NE(csv.out.find("\npaused,"), std::string::npos) << csv.out;
    const result text = run(both());
    EXPECT_NE(text.out.find("\npaused "), std::string::npos) << text.out;
}

TEST_F(TickstatCompare, PairingNeverLosesAHostSilently)
{
    // On POSIX a backslash is part of a name: two hosts, not one.
    for (const char* snapshot : {"before", "after"}) {
        file(std::string(snapshot) + "/dc2\\web-1.txt", run_with({{1, 100}}));
        file(std::string(snapshot) + "/web-1.txt", run_with({{1, 100}}));
    }
    // A run in BEFORE that cannot be listed: its pair is left out with it,
    // not taken for a host added after.
    ASSERT_EQ(symlink(path("nowhere.txt").c_str(), path("before/ghost.txt").c_str()), 0);
    file("after/ghost.txt", run_with({{1, 100}}));
    const result r = run(both() + " --json");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("after/ghost.txt: its pair in the other snapshot was left out"), std::string::npos)
        << r.err;
    const nlohmann::json d = json_of(r.out);
    const nlohmann::json& f = d["fleet"];
    std::set<std::string> names;
    for (const nlohmann::json& h : d["hosts"]) {
        names.insert(h["name"]);
    }
    EXPECT_EQ(names.count("dc2\\web-1"), 1U) << r.out;
    EXPECT_EQ(names.count("web-1"), 1U) << r.out;
    for (const nlohmann::json& added : f["added"]) {
        EXPECT_EQ(added.get<std::string>().find("ghost"), std::string::npos) << added;
    }
    int ghosts = 0;
    for (const nlohmann::json& l : f["left_out"]) {
        ghosts += l["name"].get<std::string>().find("ghost") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(ghosts, 2) << r.out;
}

TEST_F(TickstatCompare, ItsPictureIsWellFormedAndNeverReplacesAnInput)
{
    const result r = run(both() + " --svg '" + path("change.svg") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(xml_is_well_formed(path("change.svg")));
    EXPECT_NE(slurp(path("change.svg")).find(">paused: fine -&gt; long-gap</text>"), std::string::npos);
    const std::string before = slurp(path("after/same.txt"));
    for (const std::string& target : {path("after/same.txt"), path("before")}) {
        SCOPED_TRACE(target);
        const result refused = run(both() + " --svg '" + target + "' --force");
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("not writing the plot to"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(slurp(path("after/same.txt")), before);
    const result piped = run(both() + " --svg -");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("<?xml", 0), 0U);
}

TEST_F(TickstatCompare, ItsPageGoesBesideTheTableAndNeverOverAnInput)
{
    const result r = run(both() + " --html '" + path("change.html") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("The fleet:"), std::string::npos) << "the table is still printed";
    EXPECT_NE(slurp(path("change.html")).find("\"paused\""), std::string::npos);
    const std::string before = slurp(path("after/same.txt"));
    const result refused = run(both() + " --html '" + path("after/same.txt") + "' --force");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not writing the page to"), std::string::npos) << refused.err;
    EXPECT_EQ(slurp(path("after/same.txt")), before);
    const result before_compare = run("--html '" + path("x.html") + "' compare " + both().substr(8));
    EXPECT_EQ(before_compare.status, 2);
    EXPECT_NE(before_compare.err.find("compare takes only its own options"), std::string::npos);
}

// The JSON script element `id` of a page, as a browser reads it.
nlohmann::json page_data(const std::string& page, const std::string& id)
{
    const std::string open = "<script type=\"application/json\" id=\"" + id + "\">";
    const std::size_t from = page.find(open);
    if (from == std::string::npos) {
        return nullptr;
    }
    const std::size_t begin = from + open.size();
    return nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin), nullptr, false);
}

// A column of the page: an array, or {"words": [...], "at": [...]}.
nlohmann::json cells(const nlohmann::json& c)
{
    if (c.is_array()) {
        return c;
    }
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& at : c["at"]) {
        out.push_back(c["words"][at.get<std::size_t>()]);
    }
    return out;
}

// The page holds a comparison's hosts by column: read back, they are
// --json's, every member of every host in its order, whatever the names,
// for files and folders of runs, and down columns long enough to hold a
// few values once.
TEST_F(TickstatCompare, ItsPageHoldsEveryHostOfTheJsonByColumn)
{
    for (int k = 0; k < 250; ++k) {
        const std::string host = k == 7   ? "<img src=x onerror=\"alert(1)\">"
                                 : k == 8 ? "Z\xc3\xbcrich"
                                          : "h-" + std::to_string(k);
        const std::string run = run_with({{1, 90 - k % 5}, {2 + k % 3, 10 + k % 5}});
        if (k % 2 == 0) {
            file("before/" + host + ".txt", run);
            file("after/" + host + ".txt", k % 10 == 0 ? run_with({{1, 70}, {40, 30}}) : run);
        } else {
            for (const char* side : {"before/", "after/"}) {
                ASSERT_EQ(mkdir(path(side + host).c_str(), 0700), 0);
                file(side + host + "/1.txt", run);
                file(side + host + "/2.txt", run_with({{1, 88}, {2, 12}}, 1797353580000));
            }
        }
    }
    const result r = run(both() + " --html '" + path("change.html") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = json_of(run(both() + " --json").out);
    const std::string page = slurp(path("change.html"));
    nlohmann::json report = page_data(page, "report");
    const nlohmann::json c = page_data(page, "page")["hosts"];
    ASSERT_TRUE(c.is_object()) << page_data(page, "page");
    EXPECT_FALSE(report.contains("hosts"));
    nlohmann::json hosts = nlohmann::json::array();
    const nlohmann::json names = c["name"];
    for (std::size_t k = 0; k < names.size(); ++k) {
        nlohmann::json host = nlohmann::json::object();
        host["name"] = names[k];
        for (const char* p : {"before_path", "after_path"}) {
            const nlohmann::json& rest = c[p]["names"][k];
            host[p] =
                c[p]["directory"].get<std::string>() + (rest.is_null() ? names[k] : rest).get<std::string>();
        }
        for (const auto& [member, column] : c.items()) {
            if (column.is_object() && !column.contains("at") && !column.contains("directory")) {
                for (const auto& [figure, side] : column.items()) {
                    host[member][figure] = cells(side)[k];
                }
            } else if (member != "name" && member != "before_path" && member != "after_path") {
                host[member] = cells(column)[k];
            }
        }
        hosts.push_back(host);
    }
    EXPECT_EQ(hosts, json["hosts"]);
    report["hosts"] = hosts;
    EXPECT_EQ(report, json);
    // Said once: a folder's path is its directory and the host's name.
    const auto folder =
        static_cast<std::size_t>(std::find(names.begin(), names.end(), "h-1") - names.begin());
    EXPECT_EQ(c["after_path"]["names"][folder], nullptr) << c["after_path"];
    EXPECT_EQ(page.find("<img"), std::string::npos);
}

TEST_F(TickstatCompare, CtrlCNamesWhatItKeptFromBeingCompared)
{
    const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    live_tickstat t({"compare", "--json", "-", path("after/same.txt")}, path("out"), err);
    close(err);
    t.send(probe_lines(50));
    t.interrupt();
    EXPECT_EQ(t.exit_within(hang_bound), 2);
    const std::string errors = slurp(path("err"));
    EXPECT_NE(errors.find("tickstat: (stdin): not compared (interrupted)\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("tickstat: " + path("after/same.txt") + ": left unread (interrupted)\n"),
              std::string::npos)
        << errors;
    const nlohmann::json d = json_of(slurp(path("out")));
    EXPECT_EQ(d["hosts"], nlohmann::json::array());
    EXPECT_EQ(d["fleet"]["partial"], true);
    EXPECT_EQ(d["fleet"]["left_out"].size(), 2U) << d;
}

// Whether `bytes` are the report of row `f`: the table, a file of its row's
// kind as that kind is recognised, JSON that parses, CSV whose every record
// has the header's fields. A row added without a case here does not compile
// (-Wswitch, an error in the tests' build).
bool is_report_of(const tickstat::cli::format& f, const std::string& bytes)
{
    using tickstat::cli::report;
    switch (f.id) {
        case report::table:
            return bytes.find("samples") != std::string::npos || bytes.rfind("Before: ", 0) == 0 ||
                   bytes.rfind("History of ", 0) == 0;
        case report::svg:
        case report::html:
        case report::metrics:
            return f.file->recognise(bytes);
        case report::json:
            return !nlohmann::json::parse(bytes, nullptr, false).is_discarded();
        case report::csv: {
            const auto rows = csv_rows(bytes);
            return rows.size() > 1 && std::all_of(rows.begin(), rows.end(),
                                                  [&](const auto& r) { return r.size() == rows[0].size(); });
        }
    }
    return false;
}

// The table of reports is what the command line offers: each row's option
// of each command that has it writes that row's report to standard output,
// and a file row's to its file with the table on standard output.
TEST_F(TickstatCompare, EveryReportOfTheTableIsWrittenWhereAsked)
{
    using tickstat::cli::format;
    const std::string one_run = "'" + path("before/same.txt") + "'";
    const struct {
        const char* name;
        const char* format::*help;
        std::string what;
    } commands[] = {{"", &format::summary_help, one_run},
                    {"compare ", &format::compare_help, both()},
                    {"history ", &format::history_help, "history '" + path("before") + "'"}};
    for (const format& f : tickstat::cli::formats) {
        for (const auto& command : commands) {
            if (f.*command.help == nullptr && *f.option != '\0') {
                continue;
            }
            SCOPED_TRACE(std::string(command.name) + (*f.option ? f.option : "(the table)"));
            const std::string& what = command.what;
            const std::string option = f.option + std::string(f.file != nullptr ? " -" : "");
            const result out = run(what + " " + option);
            EXPECT_EQ(out.status, 0) << out.err;
            EXPECT_TRUE(is_report_of(f, out.out)) << out.out.substr(0, 300);
            if (f.file == nullptr) {
                continue;
            }
            const result placed = run(what + " " + f.option + " '" + path("report") + "'");
            EXPECT_EQ(placed.status, 0) << placed.err;
            EXPECT_TRUE(is_report_of(tickstat::cli::formats[0], placed.out)) << placed.out.substr(0, 300);
            EXPECT_TRUE(is_report_of(f, slurp(path("report"))));
            std::remove(path("report").c_str());
        }
    }
}

}  // namespace
