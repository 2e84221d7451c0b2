// tickstat history as people run it: a folder of hosts' folders of runs,
// kept over time, read into each host's spans, change points and the
// moments many hosts changed at once.

#include "fixture.h"

namespace {

using namespace cli_test;

// Six hosts, a run an hour for 30 hours; hosts 0 to 2 held up from the
// 10th run to the 19th. Each run's file is named for no order at all, so
// that the order shown is the runs' own.
class TickstatHistory : public TickstatCli {
  protected:
    static constexpr long long start = 1797349980250;  // 2026-12-15T15:53:00.250Z
    static constexpr long long hour = 3'600'000;

    void SetUp() override
    {
        TickstatCli::SetUp();
        ASSERT_EQ(mkdir(path("fleet").c_str(), 0700), 0);
        for (int h = 0; h < 6; ++h) {
            const std::string host = "fleet/host-" + std::to_string(h);
            ASSERT_EQ(mkdir(path(host).c_str(), 0700), 0);
            for (int r = 0; r < 30; ++r) {
                const bool held = h < 3 && r >= 10 && r < 20;
                std::string lines;
                long long t = start + r * hour + h * 1000;
                for (int k = 0; k <= 100; ++k) {
                    lines += std::to_string(t) + "\n";
                    t += held && k % 20 == 7 ? 200 : 1 + (k % 9 == 0);
                }
                file(host + "/" + std::to_string((r * 7) % 30 + 100) + ".txt", lines);
            }
        }
    }
};

TEST_F(TickstatHistory, EachHostsSpansAndChangesInTimeOrderAndTheMomentsOfTheFleet)
{
    const result r = run("history '" + path("fleet") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dir = path("fleet/");
    EXPECT_EQ(r.out.find("History of 6 hosts: 180 runs from 2026-12-15T15:53:00Z to 2026-12-16T20:53:05Z\n  "
                         "(hosts' clocks)\n"),
              0U)
        << r.out;
    EXPECT_NE(r.out.find("  2026-12-16T01:53:00Z to 2026-12-16T01:53:02Z: 3 hosts moved to long-gap:"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  2026-12-16T11:53:00Z to 2026-12-16T11:53:02Z: 3 hosts moved to fine:"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("host-0: 30 runs\n"
                         "  fine since 2026-12-16T11:53:00Z, 10 runs\n"
                         "  long-gap 2026-12-16T01:53:00Z to 2026-12-16T10:53:00Z, 10 runs\n"
                         "  fine 2026-12-15T15:53:00Z to 2026-12-16T00:53:00Z, 10 runs\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nUnchanged, one verdict throughout and no change point: 3 hosts (fine 3)\n"),
              std::string::npos)
        << r.out;

    const result json = run("history --json '" + path("fleet") + "'");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json d = json_of(json.out);
    ASSERT_EQ(d["hosts"].size(), 6U);
    for (int h = 0; h < 6; ++h) {
        const nlohmann::json& host = d["hosts"][static_cast<std::size_t>(h)];
        EXPECT_EQ(host["runs"], 30) << h;
        EXPECT_EQ(host["changed"], h < 3) << h;
        const std::size_t spans = h < 3 ? 3U : 1U;
        EXPECT_EQ(host["spans"].size(), spans) << host;
        // Held up from the 10th run to the 19th: the share of long gaps
        // changed there, both ways.
        const nlohmann::json& changes = host["long_gap_share_changes"];
        if (h < 3) {
            ASSERT_EQ(changes.size(), 2U) << host;
            EXPECT_EQ(changes[0]["at"], "2026-12-16T01:53:0" + std::to_string(h) + ".250Z");
            EXPECT_EQ(changes[1]["at"], "2026-12-16T11:53:0" + std::to_string(h) + ".250Z");
        } else {
            EXPECT_TRUE(changes.empty()) << host;
        }
    }
    const nlohmann::json& f = d["fleet"];
    EXPECT_EQ(f["runs"], 180);
    EXPECT_EQ(f["partial"], false);
    ASSERT_EQ(f["moments"].size(), 2U);
    EXPECT_EQ(f["moments"][0]["hosts"].size(), 3U);
    EXPECT_EQ(f["runs_by_hour"].size(), 30U);
    EXPECT_EQ(f["runs_by_hour"][10]["long-gap"], 3);

    // A row a run, each host's in the order they began, not their names'.
    const result csv = run("history --csv '" + path("fleet") + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::map<std::string, std::string>> rows = csv_records(csv.out);
    ASSERT_EQ(rows.size(), 180U);
    for (std::size_t k = 1; k < rows.size(); ++k) {
        if (rows[k].at("name") == rows[k - 1].at("name")) {
            EXPECT_LT(rows[k - 1].at("began"), rows[k].at("began")) << k;
        }
    }
    EXPECT_EQ(rows[10].at("verdict"), "long-gap");
    EXPECT_EQ(rows[10].at("long_gap_share_changes"), "true");
}

// A host's folder given alone is that host's runs, as the timer keeps
// them, not a snapshot of hosts of a run each; a hidden file in it is
// named once.
TEST_F(TickstatHistory, AHostsFolderGivenAloneIsItsHistory)
{
    file("fleet/host-0/.partial.txt", "1\n");
    const result r = run("history '" + path("fleet/host-0") + "' '" + path("fleet/host-4") + "/'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("History of 2 hosts: 60 runs from ", 0), 0U) << r.out;
    EXPECT_NE(r.out.find(path("fleet/host-0") + ": 30 runs\n"), std::string::npos) << r.out;
    const std::string hidden = "host-0: 1 hidden file passed over (.partial.txt)\n";
    EXPECT_NE(r.err.find(hidden), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(hidden), r.err.rfind(hidden)) << r.err;
}

// The picture: the fleet's bars with its two moments above them, and a
// timeline a host, each change point a line across it titled with what
// changed; a name that is markup stays text.
TEST_F(TickstatHistory, ThePictureMarksEachChangePointAndMomentAndStaysWellFormed)
{
    ASSERT_EQ(rename(path("fleet/host-5").c_str(), path("fleet/<b>&\"x\"").c_str()), 0);
    const result r = run("history --svg '" + path("h.svg") + "' '" + path("fleet") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = slurp(path("h.svg"));
    EXPECT_TRUE(xml_is_well_formed(path("h.svg")));
    const auto count = [&svg](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("<title>2026-12-16T01:53:00Z to 2026-12-16T01:53:02Z: 3 hosts moved to long-gap</title>"),
              1U)
        << svg;
    EXPECT_EQ(count("<title>2026-12-16T11:53:00Z to 2026-12-16T11:53:02Z: 3 hosts moved to fine</title>"),
              1U);
    // Hosts 0 to 2: the long-gap share up at the 10th run and down at the
    // 20th; and their typical gap with it, the gaps held up being ones
    // that were not all 1 ms.
    EXPECT_EQ(count("<title>long-gap share "), 6U);
    for (int h = 0; h < 3; ++h) {
        const std::string s = std::to_string(h);
        EXPECT_EQ(count("<title>typical gap 1.120 ms to 1.116 ms at 2026-12-16T01:53:0" + s + "Z (p 0.005)"),
                  1U);
        EXPECT_EQ(count("<title>typical gap 1.116 ms to 1.120 ms at 2026-12-16T11:53:0" + s + "Z (p 0.005)"),
                  1U);
    }
    EXPECT_EQ(count("&lt;b&gt;&amp;\"x\": 30 runs, fine since"), 1U) << svg;
    EXPECT_EQ(count("host-0: 30 runs, fine since 2026-12-16T11:53:00Z"), 1U);
}

// With --facts, what the hosts of a moment share against the rest: 20
// hosts, a run an hour for 6 hours; the five on kernel 6.1.0-9 held up
// from the 4th run on. The rack is noise.
TEST_F(TickstatHistory, WithFactsAMomentSaysWhatItsHostsShare)
{
    std::string facts = "host,kernel,rack\n";
    ASSERT_EQ(mkdir(path("moved").c_str(), 0700), 0);
    for (int h = 0; h < 20; ++h) {
        const std::string host = "web-" + std::to_string(h);
        ASSERT_EQ(mkdir(path("moved/" + host).c_str(), 0700), 0);
        facts += host + "," +
                 (h < 5        ? "6.1.0-9"
                  : h % 2 == 0 ? "6.1.0-3"
                               : "6.1.0-4") +
                 ",r" + std::to_string(h % 4) + "\n";
        for (int r = 0; r < 6; ++r) {
            std::string lines;
            long long t = start + r * hour + h * 1000;
            for (int k = 0; k <= 100; ++k) {
                lines += std::to_string(t) + "\n";
                t += h < 5 && r >= 3 && k == 50 ? 200 : 1;
            }
            file("moved/" + host + "/run" + std::to_string(r) + ".txt", lines);
        }
    }
    file("facts.csv", facts);
    const result r = run("history --facts '" + path("facts.csv") + "' '" + path("moved") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Facts from " + path("facts.csv") + ": all 120 runs joined, of 20\n  hosts\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  2026-12-15T18:53:00Z to 2026-12-15T18:53:04Z: 5 hosts moved to long-gap:\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("web-4\n    sharing:\n    kernel=6.1.0-9: 5 of 5 (100%), against 25% of the fleet, "
                         "q 0.00045\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("rack="), std::string::npos) << r.out;

    const result json = run("history --json --facts '" + path("facts.csv") + "' '" + path("moved") + "'");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json d = json_of(json.out);
    const nlohmann::json moments = d["fleet"]["moments"];
    ASSERT_EQ(moments.size(), 1U) << d;
    EXPECT_EQ(moments[0]["hosts_with_facts"], 5);
    ASSERT_EQ(moments[0]["shared"].size(), 1U) << moments;
    EXPECT_EQ(moments[0]["shared"][0]["fact"], "kernel");
    EXPECT_EQ(moments[0]["shared"][0]["value"], "6.1.0-9");
    EXPECT_EQ(moments[0]["shared"][0]["moment_hosts"], 5);
    EXPECT_LT(moments[0]["shared"][0]["q"].get<double>(), 0.05);
    EXPECT_EQ(d["facts"]["joined"], 20);

    // Each run's row carries its host's facts, before left_out.
    const result csv = run("history --csv --facts '" + path("facts.csv") + "' '" + path("moved") + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(
        csv.out.substr(0, csv.out.find('\r')),
        "name,began,verdict,typical_gap_ms,long_gap_share,typical_gap_changes,long_gap_share_changes,kernel,"
        "rack,left_out");
    const auto rows = csv_records(csv.out);
    ASSERT_EQ(rows.size(), 120U);
    EXPECT_EQ(rows[0].at("kernel"), "6.1.0-9");

    // The facts file is an input: no report is written over it.
    const result over = run("history --svg '" + path("facts.csv") + "' --facts '" + path("facts.csv") +
                            "' '" + path("moved") + "'");
    EXPECT_EQ(over.status, 2);
    EXPECT_EQ(slurp(path("facts.csv")), facts);
}

TEST_F(TickstatHistory, AnInputLeftOutIsNamedAndOptionsOfTheSummaryAreRefused)
{
    const result r = run("history --json '" + path("fleet") + "' '" + path("gone") + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("gone"), std::string::npos) << r.err;
    const nlohmann::json d = json_of(r.out);
    EXPECT_EQ(d["fleet"]["partial"], true);
    ASSERT_EQ(d["fleet"]["left_out"].size(), 1U);
    EXPECT_EQ(d["hosts"].size(), 6U);

    const struct {
        const char* args;
        const char* says;
    } refused[] = {
        {"--fleet history x", "history takes only its own options, after it"},
        {"history --alpha 2 x", "--alpha takes a number above 0 and at most 0.5"},
        {"history --json --csv x", "--json and --csv both want standard output"},
        {"history", "INPUT is required"},
        {"history --facts - -", "--facts - and an input - cannot both be standard input"},
        {"history --facts '' x", "--facts"},
    };
    for (const auto& c : refused) {
        const result bad = run(c.args);
        EXPECT_EQ(bad.status, 2) << c.args;
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << c.args << ": " << bad.err;
    }
}

// A history is read for what happened lately: a host whose runs hold more
// samples than one host may keeps its newest runs and names its oldest as
// left out, in the history and the summary alike.
TEST_F(TickstatCli, AHostPastItsBoundKeepsItsNewestRuns)
{
    ASSERT_EQ(mkdir(path("snap").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("snap/h").c_str(), 0700), 0);
    // Six runs of 200,000 samples: 1,200,000 in all, past the 1,000,000 a
    // host holds, so one run must go.
    for (int r = 1; r <= 6; ++r) {
        std::string lines;
        const long long first = 1797349980000LL + r * 3'600'000LL;
        for (long long k = 0; k < 200'000; ++k) {
            lines += std::to_string(first + k) + "\n";
        }
        file("snap/h/run-" + std::to_string(r) + ".txt", lines);
    }
    const std::string oldest = path("snap/h/run-1.txt");
    const std::string said =
        "tickstat: " + oldest + ": the host's runs would hold over 1000000 samples together\n";
    const result history = run("history --csv '" + path("snap/h") + "'");
    EXPECT_EQ(history.status, 2);
    EXPECT_EQ(history.err, said);
    const auto rows = csv_records(history.out);
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_EQ(rows[0].at("began"), "2026-12-15T17:53:00.000Z");
    EXPECT_EQ(rows[4].at("began"), "2026-12-15T21:53:00.000Z");
    EXPECT_EQ(rows[5].at("name"), oldest);

    const result summary = run("--json '" + path("snap") + "'");
    EXPECT_EQ(summary.status, 2);
    EXPECT_EQ(summary.err, said);
    EXPECT_EQ(json_of(summary.out)["inputs"][0]["runs"], 5);
}

// A step back of the clock is no sleep: like a long gap, it is left out of
// a run's typical gap, so that three runs set back an hour read as the
// fine runs they otherwise are, in the history and in a comparison.
TEST_F(TickstatCli, AStepBackIsLeftOutOfTheTypicalGap)
{
    for (const char* folder : {"b", "b/h", "a", "a/h", "c", "c/h"}) {
        ASSERT_EQ(mkdir(path(folder).c_str(), 0700), 0);
    }
    for (int r = 0; r < 30; ++r) {
        std::string lines;
        long long t = 1797349980000LL + r * 3'600'000LL;
        for (int k = 0; k <= 100; ++k) {
            lines += std::to_string(t) + "\n";
            t += r % 10 == 5 && k == 50 ? -3'600'000 : 1;
        }
        file("a/h/" + std::to_string(100 + r) + ".txt", lines);
        if (r < 6) {
            file((r < 3 ? "b/h/" : "c/h/") + std::to_string(100 + r) + ".txt", lines);
        }
    }
    const result csv = run("history --csv '" + path("a/h") + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = csv_records(csv.out);
    ASSERT_EQ(rows.size(), 30U);
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("typical_gap_ms"), "1.000") << row.at("began") << " " << row.at("verdict");
        EXPECT_EQ(row.at("typical_gap_changes"), "false") << row.at("began");
    }
    // Three runs a side, alike but for the step back in one after: no
    // change in the typical gap to test.
    const result compared = run("compare --json '" + path("b") + "' '" + path("c") + "'");
    ASSERT_EQ(compared.status, 0) << compared.err;
    const nlohmann::json host = json_of(compared.out)["hosts"][0];
    EXPECT_EQ(host["between_runs"], true) << host;
    EXPECT_EQ(host["p"], 1.0) << host;
}

// One host's folder with two runs, and a copy of one of them under
// another name.
class TickstatHostFolder : public TickstatCli {
  protected:
    void SetUp() override
    {
        TickstatCli::SetUp();
        ASSERT_EQ(mkdir(path("dup").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(path("dup/h").c_str(), 0700), 0);
        for (int r = 1; r <= 2; ++r) {
            std::string lines;
            for (long long k = 0; k <= 100; ++k) {
                lines += std::to_string(1797349980000LL + r * 3'600'000LL + k) + "\n";
            }
            file("dup/h/" + std::to_string(r) + ".txt", lines);
        }
        file("dup/h/2-copy.txt", slurp(path("dup/h/2.txt")));
        file("f.csv", "host,rack\nh,r1\n");
    }
};

// The same run kept under two names is one run: read once, and said.
TEST_F(TickstatHostFolder, TheSameRunUnderTwoNamesIsReadOnce)
{
    const result csv = run("history --csv '" + path("dup") + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv_records(csv.out).size(), 2U) << csv.out;
    EXPECT_EQ(csv.err, "tickstat: " + path("dup/h/2-copy.txt") + ": the same run as " + path("dup/h/2.txt") +
                           ", counted once\n");
    const result summary = run("--json '" + path("dup") + "'");
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(json_of(summary.out)["inputs"][0]["runs"], 2);
}

// A host is named by its folder's own name however its path was written:
// ".", a path with slashes at its end.
TEST_F(TickstatHostFolder, AHostIsNamedByItsFolderHoweverThePathIsWritten)
{
    const struct {
        const char* what;
        std::string from;
        std::string args;
    } cases[] = {
        {"the folder one is in", path("dup/h"), "history --json --facts ../../f.csv ."},
        {"slashes at the end", dir_, "history --json --facts f.csv dup/h//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const result r = run_from(c.from, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        const nlohmann::json d = json_of(r.out);
        ASSERT_EQ(d["hosts"].size(), 1U);
        const std::string name = d["hosts"][0]["name"];
        EXPECT_TRUE(name.ends_with("/h")) << name;
        EXPECT_EQ(d["facts"]["joined"], 1) << d["facts"];
    }
}

// Runs dated anywhere a 64-bit count of ms reaches, the years past 9999
// and before 0 among them: every report of a history is made, whole and
// valid, with no overflow on the way (the sanitizer build runs this too).
TEST_F(TickstatCli, AHistoryOfRunsDatedAnywhereIsMadeWhole)
{
    ASSERT_EQ(mkdir(path("hh").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("hh/h").c_str(), 0700), 0);
    const struct {
        const char* name;
        long long first;
    } runs[] = {
        {"1.txt", -9223372036854775807LL - 1},
        {"2.txt", -124397510400000LL},
        {"3.txt", 1797349980000LL},
        {"4.txt", 10000000000000000LL},
        {"5.txt", 9223372036854775807LL - 100},
    };
    for (const auto& r : runs) {
        std::string lines;
        for (long long k = 0; k <= 100; ++k) {
            lines += std::to_string(r.first + k) + "\n";
        }
        file(std::string("hh/h/") + r.name, lines);
    }
    const std::string h = "'" + path("hh") + "'";
    const result text = run("history " + h);
    EXPECT_EQ(text.status, 0) << text.err;
    const result json = run("history --json " + h);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json d = json_of(json.out);
    ASSERT_EQ(d["hosts"].size(), 1U);
    EXPECT_EQ(d["hosts"][0]["runs"], 5);
    for (const nlohmann::json& hour : d["fleet"]["runs_by_hour"]) {
        EXPECT_TRUE(hour["hour"].is_string()) << hour;
    }
    const result csv = run("history --csv " + h);
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv_records(csv.out).size(), 5U);
    for (const char* report : {"--svg", "--html"}) {
        SCOPED_TRACE(report);
        const std::string out = path(std::string("history") + (report[2] == 's' ? ".svg" : ".html"));
        const result made = run(std::string("history ") + report + " '" + out + "' " + h);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string bytes = slurp(out);
        for (const char* bad : {"nan", "inf", "NaN", "Infinity"}) {
            EXPECT_EQ(bytes.find(std::string("\"") + bad), std::string::npos) << bad;
            EXPECT_EQ(bytes.find(std::string("=\"") + bad), std::string::npos) << bad;
        }
    }
    EXPECT_TRUE(xml_is_well_formed(path("history.svg")));
}

// A command is the first word: after the summary's own options a word is
// an input where it names one, a folder the playbook keeps runs in called
// history as much as any; where a word could be both, tickstat says how to
// name the folder.
TEST_F(TickstatCli, AFolderNamedLikeACommandIsReadAfterTheSummarysOptions)
{
    ASSERT_EQ(mkdir(path("history").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("history/web-1").c_str(), 0700), 0);
    file("history/web-1/1.txt", probe_lines(101));
    file("history/web-1/2.txt", probe_lines(101, 1797353580250));
    for (const char* args : {"--fleet --stale-after 2h history", "--fleet history"}) {
        SCOPED_TRACE(args);
        const result r = run_from(dir_, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Fleet: 1 input summarised (2 runs"), std::string::npos) << r.out;
    }
    const struct {
        const char* args;
        const char* says;
    } refused[] = {
        {"history",
         "tickstat: INPUT is required: tickstat history [options] INPUT...; to read the folder "
         "history, name it ./history\n"},
        {"--fleet compare a b",
         "tickstat: compare takes only its own options, after it: "
         "tickstat compare [options] BEFORE AFTER\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        const result r = run_from(dir_, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.says);
    }
}

// An option of another command is said to be that command's, not offered
// back as its own correction.
TEST_F(TickstatCli, AnOptionOfAnotherCommandSaysWhoseItIs)
{
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"history --by rack x",
         "tickstat: --by is an option of the summary and of compare, not of history\n"},
        {"history --top 3 x", "tickstat: --top is an option of the summary, not of history\n"},
        {"compare --stale-after 2h a b",
         "tickstat: --stale-after is an option of the summary, not of compare\n"},
        {"history --alphx 0.1 x", "tickstat: unknown option --alphx; did you mean --alpha?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.says);
    }
}

}  // namespace
