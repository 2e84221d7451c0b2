// tickstat on a fleet: directories, the fleet table, CSV, JSON and picture,
// and every input summarised once or named as left out.

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <regex>
#include <set>

#include "fixture.h"

namespace {

using namespace cli_test;

// The counts come from make_fleet's two rules. Of hosts 0 to 39, h % 11 == 3 sets back 3, 14, 25
// and 36, and h % 7 == 2 makes 2, 9, 16, 23, 30 and 37 coarse. That leaves 30 fine hosts, and
// standard input makes 31. Changing the 40 or either modulus means working out the numbers below
// again.
TEST_F(TickstatCli, FleetTableFitsTheTerminalAndPutsTheWorstFirst)
{
    // file() makes no directories and reports nothing when it cannot open its path, so the
    // directory has to exist before make_fleet writes into it.
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 40);
    // Bad inputs in the middle of the directory are named and left out.
    file("runs/host-00020-bad.txt", "1797349980250\nnot a number\n");
    // A file of no bytes is reported differently from one with a bad line: there is no line number
    // to give, so the reason follows the name directly.
    file("runs/host-00021-empty.txt", "");
    // A host named again beside its directory is counted once.
    setenv("COLUMNS", "80", 1);
    // The `-` is standard input, given between the directory and the repeated host. Its file lies
    // beside `runs` and not in it, or the directory would bring the same bytes in as one more
    // input.
    const result r = run("'" + path("runs") + "' - '" + path("runs/host-00000.txt") + "'",
                         file("stdin.txt", probe_lines(101)));
    // setenv changes the test process itself, which later runs inherit, so the width is taken away
    // before anything else is run.
    unsetenv("COLUMNS");
    // Two inputs left out are enough for status 2, although the other 41 are summarised and
    // reported.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("host-00020-bad.txt:2: not a timestamp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("host-00021-empty.txt: empty input"), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("runs/host-00000.txt: the same file as " + path("runs/host-00000.txt") + ", counted once"),
        std::string::npos)
        << r.err;
    // 41 is the 40 hosts and standard input. The repeated host-00000.txt adds to neither count: it
    // is not a second input and not a failure.
    EXPECT_NE(r.out.find("Fleet: 41 inputs summarised, 2 left out"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  set-back +4\n  long-gap +0\n  coarse-timer +6\n"
                                                    "  coarse-clock +0\n  slow-clock +0\n  fine +31\n")))
        << r.out;
    // Measures the longest line without its line end: `lf - pos` is the length, and the next
    // search starts one past the line feed. The same loop serves for the width check in the
    // redirected-table test.
    std::size_t longest = 0;
    for (std::size_t pos = 0, lf = 0; (lf = r.out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
        longest = std::max(longest, lf - pos);
    }
    // A table for 80 columns may fill 79 at most, leaving the last column free.
    EXPECT_LT(longest, 80U);
    // One row per input, the set-back ones first, standard input among them.
    const std::size_t head = r.out.find("\ninput (ms)");
    ASSERT_NE(head, std::string::npos);
    EXPECT_TRUE(std::regex_search(r.out.substr(head),
                                  std::regex("^\ninput \\(ms\\) +n +span +mean +p99 +max +zeros "
                                             "+back +back by +step +verdict\n[^\n]*host-000(03|14|25|36)"
                                             "\\.txt +101 .* set-back\n")))
        << r.out.substr(head, 400);
    EXPECT_NE(r.out.find("\n(stdin) "), std::string::npos);
    // The two are given in reverse, 5 before 2, so the order of the arguments cannot pass for the
    // order by name.
    const result by_name = run("--fleet --sort name '" + path("runs/host-00005.txt") + "' '" +
                               path("runs/host-00002.txt") + "'");
    EXPECT_EQ(by_name.status, 0);
    EXPECT_LT(by_name.out.find("host-00002.txt "), by_name.out.find("host-00005.txt "));
}

// One way of giving inputs and what must come of it. The loop below runs each case twice at most:
// once as JSON, for the messages and the counts, and once as text when something was summarised.
struct fleet_case {
    const char* what;
    // Called after the directory has been emptied, so a case builds whatever it needs and relies
    // on nothing from the case before.
    std::function<void(TickstatCli&)> make;  // in the test's directory
    std::string args;                        // $D is the test's directory
    // 2 as soon as one input is left out, whatever else was summarised. Hidden files passed over
    // and files counted once are only mentioned, and leave the status 0.
    int status;
    // Counts inputs, not files: a host's folder of several runs is one. In `snap`, a.txt and the
    // folder b with two runs make 2.
    std::size_t summarised;
    // Each entry is looked for as a whole line of standard error, after "tickstat: " and the
    // directory's path, and their number must equal the report's own count of failures.
    std::vector<std::string> left_out;  // "name: reason", relative to $D
    std::string stderr_has;             // beyond the lines of those left out
};

// Every input given is either summarised once or named with the reason it
// was left out, in the messages and in the JSON.
TEST_F(TickstatCli, EveryInputIsSummarisedOnceOrNamedAsLeftOut)
{
    // Returns a function and makes nothing yet. It holds copies of the names, so it can be stored
    // as a case's `make` or called at once with `(t)`. mkdir makes a single level, so a parent
    // folder has to be made before its child; an empty list makes the bare folder.
    const auto runs_in = [](const std::string& sub, std::vector<std::string> names) {
        return [sub, names](TickstatCli& t) {
            mkdir(t.path(sub).c_str(), 0700);
            for (const auto& n : names) {
                t.file(sub + "/" + n, probe_lines(101));
            }
        };
    };
    const fleet_case cases[] = {
        {"a broken link in a directory",
         [&](TickstatCli& t) {
             runs_in("d", {"a.txt", "b.txt"})(t);
             // A link's target is read from the link's own directory, so this points at
             // d/gone.txt, which no step creates. Opening it fails with the system's text for a
             // missing file.
             symlink("gone.txt", t.path("d/latest.txt").c_str());
         },
         "$D/d/",
         2,
         2,
         {"d/latest.txt: No such file or directory"},
         ""},
        {"a link that loops",
         [&](TickstatCli& t) {
             runs_in("d", {"a.txt"})(t);
             // The link names itself, so following it cannot end and the system gives up with its
             // own error. a.txt beside it must still be summarised.
             symlink("loop", t.path("d/loop").c_str());
         },
         "$D/d",
         2,
         1,
         {"d/loop: Too many levels of symbolic links"},
         ""},
        {"an empty directory",
         [&](TickstatCli& t) { mkdir(t.path("empty").c_str(), 0700); },
         "$D/empty",
         2,
         0,
         {"empty: no regular files"},
         ""},
        {"a snapshot with a folder of runs for a host",
         [&](TickstatCli& t) {
             runs_in("snap", {"a.txt"})(t);
             // The editor's swap file is hidden inside a host's folder, so the note names snap/b
             // and not snap, and the host still counts as one input with two runs.
             runs_in("snap/b", {"1.txt", "2.txt", ".2.txt.swp"})(t);
         },
         "$D/snap",
         0,
         2,
         {},
         "snap/b: 1 hidden file passed over (.2.txt.swp)"},
        {"a host's folder given again by its runs",
         [&](TickstatCli& t) {
             // The outer folder holds nothing but the host b, so one input is expected. Naming
             // 2.txt again must neither add a second input nor count that run twice.
             mkdir(t.path("twice").c_str(), 0700);
             runs_in("twice/b", {"1.txt", "2.txt"})(t);
         },
         "$D/twice $D/twice/b/2.txt",
         0,
         1,
         {},
         "$D/twice/b/2.txt: the same file as $D/twice/b/2.txt, counted once"},
        {"what a host's folder holds that is not a run",
         [&](TickstatCli& t) {
             runs_in("s", {"a.txt"})(t);
             runs_in("s/b", {"1.txt", "2.txt"})(t);
             // Three things are wrong in one snapshot, each with its own reason: a folder below a
             // host's folder, a file that is not a run, and a host's folder with no runs. Host b
             // keeps its two good runs, so a.txt and b still make 2 inputs.
             runs_in("s/b/older", {"0.txt"})(t);
             t.file("s/b/3.txt", "not a run\n");
             mkdir(t.path("s/empty").c_str(), 0700);
         },
         "$D/s",
         2,
         2,
         {"s/b/older: a folder in a host's folder is not read: a host's runs are files",
          "s/b/3.txt:1: not a timestamp (an optional minus and decimal digits): \"not a run\"",
          "s/empty: no runs in this host's folder"},
         ""},
        {"hidden files in a directory",
         runs_in("h", {"a.txt", ".DS_Store", ".a.txt.swp"}),
         "$D/h",
         0,
         1,
         {},
         "h: 2 hidden files passed over (.DS_Store, .a.txt.swp)"},
        {"hidden folders in a snapshot are passed over, and said",
         [&](TickstatCli& t) {
             runs_in("hs", {"a.txt", ".DS_Store"})(t);
             // HEAD holds valid timestamps, so if the hidden folder were read as a host, the count
             // would be 2 and not 1.
             runs_in("hs/.git", {"HEAD"})(t);
         },
         "$D/hs",
         0,
         1,
         {},
         "hs: 1 hidden file and 1 hidden folder passed over (.DS_Store, .git)"},
        {"so are those in a host's folder",
         [&](TickstatCli& t) {
             // The empty list makes only the folder hh, which must be there before hh/b can be
             // made in it.
             runs_in("hh", {})(t);
             runs_in("hh/b", {"1.txt", "2.txt"})(t);
             runs_in("hh/b/.snap", {"0.txt"})(t);
         },
         "$D/hh",
         0,
         1,
         {},
         "hh/b: 1 hidden folder passed over (.snap)"},
        {"the same file three ways",
         runs_in("fl", {"a.txt", "b.txt", "c.txt"}),
         "$D/fl $D/fl/b.txt $D/./fl/b.txt",
         0,
         3,
         {},
         "fl/b.txt: the same file as " + std::string("$D/fl/b.txt, counted once")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The star stands outside the quotes so that the shell expands it, and the directory
        // itself stays. The star does not match names that begin with a dot, which is enough here
        // because the cases put such names inside folders that go as a whole.
        std::system(("rm -rf '" + dir_ + "'/* ").c_str());
        c.make(*this);
        const auto subst = [&](std::string text) {
            // The search goes on from the start of the text just put in. That ends because the
            // directory's path, made from the fixture's template, has no `$D` in it.
            for (std::size_t pos = 0; (pos = text.find("$D", pos)) != std::string::npos;) {
                text.replace(pos, 2, dir_);
            }
            return text;
        };
        const result r = run("--json " + subst(c.args));
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& l : c.left_out) {
            // The prefix and the line feed are part of what is sought, so a reason that is cut
            // short or has words added to it fails.
            EXPECT_NE(r.err.find("tickstat: " + dir_ + "/" + l + "\n"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find(subst(c.stderr_has)), std::string::npos) << r.err;
        const nlohmann::json d = json_of(r.out);
        const nlohmann::json& f = d["fleet"];
        // The report gives the number twice, as the length of its list of inputs and as a count
        // under `fleet`; both must agree with the case, as must the two forms of what was left
        // out.
        EXPECT_EQ(d["inputs"].size(), c.summarised) << r.out;
        EXPECT_EQ(f["inputs"], c.summarised);
        EXPECT_EQ(f["failed"], c.left_out.size());
        EXPECT_EQ(f["left_out"].size(), c.left_out.size());
        EXPECT_EQ(f["partial"], !c.left_out.empty());
        // The text report says the same.
        if (c.summarised > 0) {
            const result text = run("--fleet " + subst(c.args));
            // The text stops before the plural, so it matches both "1 input" and "2 inputs".
            EXPECT_NE(text.out.find("Fleet: " + std::to_string(c.summarised) + " input"), std::string::npos)
                << text.out;
        }
    }
}

TEST_F(TickstatCli, ACutLastLineIsNamedAndTheRestSummarised)
{
    // What a file-size limit leaves of a probe's output: 73 whole lines and
    // the start of the 74th.
    std::string run_txt;
    for (long long k = 0; k <= 72; ++k) {
        run_txt += std::to_string(1797349980000 + k) + "\n";
    }
    const std::string t = file("t.txt", run_txt + "17");
    const result r = run("'" + t + "'");
    // Unlike a line that is not a timestamp, a cut last line does not leave the input out, so the
    // status stays 0.
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard error is compared whole, so this also checks that nothing else is said.
    EXPECT_EQ(r.err, "tickstat: " + t +
                         ":74: a cut line, left out: \"17\" (it has no line end and is shorter than the line "
                         "before)\n");
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nsamples +73\n"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nverdict +fine\n"))) << r.out;
}

TEST_F(TickstatCli, SortKeysAreTheOnesAUserCanType)
{
    const std::string a = file("a.txt", probe_run);
    for (const char* bad : {"3", "bogus"}) {
        SCOPED_TRACE(bad);
        const result r = run(std::string("--sort ") + bad + " '" + a + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("not one of verdict, mean, p99, max, name"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("->"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run("--sort MEAN --fleet '" + a + "'").status, 0);
    const result help = run("--help");
    EXPECT_NE(help.out.find("--sort KEY:{verdict,mean,p99,max,name}"), std::string::npos) << help.out;
}

TEST_F(TickstatCli, CsvAndJsonCarryEveryInputWithItsVerdict)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    // Of hosts 0 to 19, 3 and 14 are set back and 2, 9 and 16 are coarse. The other 15 and the
    // four odd names below are fine, which gives the 24 inputs and the verdict counts 2 and 3
    // checked later.
    make_fleet(*this, "runs", 20);
    // Names that CSV must quote, and one that is not UTF-8.
    for (const std::string& odd : {std::string("a,b.txt"), std::string("quote\"d.txt"),
                                   std::string("new\nline.txt"), std::string("caf\xe9.txt")}) {
        file("runs/" + odd, probe_lines(101));
    }
    const result csv = run("--csv '" + path("runs") + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.find("name,samples,span_ms,"), 0U);
    const std::vector<std::map<std::string, std::string>> rows = csv_records(csv.out);
    ASSERT_EQ(rows.size(), 24U) << csv.out;
    std::set<std::string> names;
    std::set<std::string> verdicts;
    for (const auto& row : rows) {
        // Keeps what follows the last slash. None of the odd names holds a slash, so the comma,
        // the quote and the line break come through exactly as csv_rows decoded them.
        names.insert(row.at("name").substr(row.at("name").rfind('/') + 1));
        verdicts.insert(row.at("verdict"));
    }
    for (const char* odd : {"a,b.txt", "quote\"d.txt", "new\nline.txt"}) {
        EXPECT_EQ(names.count(odd), 1U) << odd;
    }
    // The byte that is not UTF-8 must come out as readable text ending in "xe9", with the
    // characters before that left open. The size is checked first because `n.size() - 7` would
    // wrap round for a shorter name.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.rfind("caf", 0) == 0 && n.size() >= 7 && n.compare(n.size() - 7, 7, "xe9.txt") == 0;
    }));
    // The rows are in order of verdict, worst first, as in the table.
    EXPECT_EQ(rows.front().at("verdict"), "set-back");
    EXPECT_EQ(rows.back().at("verdict"), "fine");
    EXPECT_EQ(verdicts, (std::set<std::string>{"set-back", "coarse-timer", "fine"}));

    const result json = run("--json '" + path("runs") + "'");
    ASSERT_EQ(json.status, 0) << json.err;
    // Reads the file the last run left, so it must come before another run, which deletes `out`
    // and writes it again. The bytes are checked in Python, apart from the parser used on the next
    // line.
    EXPECT_TRUE(json_is_valid_utf8(path("out")));
    const nlohmann::json d = json_of(json.out);
    const nlohmann::json& f = d["fleet"];
    EXPECT_EQ(d["inputs"].size(), 24U);
    for (const nlohmann::json& x : d["inputs"]) {
        EXPECT_TRUE(x["verdict"] == "set-back" || x["verdict"] == "coarse-timer" || x["verdict"] == "fine")
            << x;
    }
    EXPECT_EQ(f["inputs"], 24);
    EXPECT_EQ(f["failed"], 0);
    EXPECT_EQ(f["verdicts"]["set-back"], 2);
    EXPECT_EQ(f["verdicts"]["coarse-timer"], 3);
    // A coarse host's steps alternate between 15 and 16 ms. Its 101 timestamps have 100 gaps, 50
    // of each, so the mean is exactly 15.5 and can be compared without a tolerance.
    EXPECT_EQ(f["mean_gap_ms"]["max"], 15.5);
    ASSERT_EQ(f["worst"].size(), 5U) << f;
    // The last 14 characters are the file name without its directory. Host 3 is the first of the
    // two set-back hosts by name.
    const std::string worst = f["worst"][0];
    EXPECT_EQ(worst.substr(worst.size() - 14), "host-00003.txt") << worst;
    EXPECT_EQ(run("--json --csv '" + path("runs") + "'").status, 2);
}

// When each run began, by its host's clock, in every report; the inputs
// far older than the newest named as stale, by a bound the user may set.
TEST_F(TickstatCli, EveryReportSaysWhenEachRunBeganAndNamesTheStale)
{
    constexpr long long now = 1797349980250;  // 2026-12-15T15:53:00.250Z
    // In milliseconds, like the timestamps, so that ages can be written as multiples of it.
    constexpr long long hour = 3'600'000;
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("runs/host").c_str(), 0700), 0);
    file("runs/new.txt", probe_lines(101, now));
    file("runs/hour.txt", probe_lines(101, now - hour));
    file("runs/old.txt", probe_lines(101, now - 72 * hour));
    // Two runs of one host, 240 and 2 hours old. The input began with the older, but its age is
    // taken from the newer, so it is 2 hours old and not stale by the bound of a day.
    file("runs/host/1.txt", probe_lines(101, now - 240 * hour));
    file("runs/host/2.txt", probe_lines(101, now - 2 * hour));

    const result table = run("--fleet '" + path("runs") + "'");
    ASSERT_EQ(table.status, 0) << table.err;
    // The table gives whole seconds and drops the .250. Its range starts with host/1.txt, 240
    // hours or 10 days before the newest run, although that host is not stale; old.txt, 72 hours
    // behind, is the one named.
    EXPECT_NE(table.out.find("\nRuns began 2026-12-05T15:53:00Z to 2026-12-15T15:53:00Z (hosts' clocks)\n"
                             "Stale (1), the latest run over 1 d behind the newest, oldest first:\n  " +
                             path("runs/old.txt") + "\n"),
              std::string::npos)
        << table.out;

    const result json = run("--json '" + path("runs") + "'");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json d = json_of(json.out);
    std::map<std::string, nlohmann::json> by_name;
    for (const nlohmann::json& in : d["inputs"]) {
        const std::string name = in["name"];
        // Keyed by the name below `runs/`, so the folder's entry is plain "host". The JSON and the
        // CSV checks both look inputs up this way.
        by_name[name.substr(path("runs/").size())] = in;
    }
    const struct {
        const char* name;
        const char* began;
        const char* latest;
        long long age;
        bool stale;
    } inputs[] = {
        {"new.txt", "2026-12-15T15:53:00.250Z", "2026-12-15T15:53:00.250Z", 0, false},
        {"hour.txt", "2026-12-15T14:53:00.250Z", "2026-12-15T14:53:00.250Z", hour, false},
        {"old.txt", "2026-12-12T15:53:00.250Z", "2026-12-12T15:53:00.250Z", 72 * hour, true},
        {"host", "2026-12-05T15:53:00.250Z", "2026-12-15T13:53:00.250Z", 2 * hour, false},
    };
    for (const auto& x : inputs) {
        // The map is not const, so a name missing from the report yields a null value, and the
        // comparisons below fail with the name instead of ending the test.
        const nlohmann::json& in = by_name[x.name];
        EXPECT_EQ(in["began"], x.began) << x.name;
        EXPECT_EQ(in["latest_began"], x.latest) << x.name;
        EXPECT_EQ(in["age_ms"], x.age) << x.name;
        EXPECT_EQ(in["stale"], x.stale) << x.name;
    }
    const nlohmann::json& f = d["fleet"];
    EXPECT_EQ(f["began"], (nlohmann::json{{"first", "2026-12-05T15:53:00.250Z"},
                                          {"newest", "2026-12-15T15:53:00.250Z"}}));
    EXPECT_EQ(f["stale_after_ms"], 24 * hour);
    EXPECT_EQ(f["stale"], nlohmann::json::array({path("runs/old.txt")}));

    // CSV has the times last, before left_out, so that earlier columns keep their places.
    const result csv = run("--csv '" + path("runs") + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(",note,began,latest_began,age_ms,stale,left_out\r\n"), std::string::npos)
        << csv.out;
    // CSV is held against the JSON values already checked above, so the two reports cannot drift
    // apart.
    for (const auto& row : csv_records(csv.out)) {
        const std::string name = row.at("name").substr(path("runs/").size());
        EXPECT_EQ(row.at("began"), by_name[name]["began"]) << name;
        EXPECT_EQ(row.at("age_ms"), std::to_string(by_name[name]["age_ms"].get<long long>())) << name;
        EXPECT_EQ(row.at("stale"), by_name[name]["stale"] ? "true" : "false") << name;
    }

    // The bound, set: past it and not at it.
    const struct {
        const char* bound;
        std::vector<std::string> stale;
    } bounds[] = {
        {"2h", {"old.txt"}},
        {"119min", {"old.txt", "host"}},
        {"3600s", {"old.txt", "host"}},
        {"3599999ms", {"old.txt", "host", "hour.txt"}},
        {"4d", {}},
    };
    for (const auto& b : bounds) {
        const result r = run("--json --stale-after " + std::string(b.bound) + " '" + path("runs") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> stale;
        const nlohmann::json report = json_of(r.out);
        for (const nlohmann::json& name : report["fleet"]["stale"]) {
            stale.push_back(name.get<std::string>().substr(path("runs/").size()));
        }
        EXPECT_EQ(stale, b.stale) << b.bound;
    }
    // Zero, a missing unit, an unknown unit, a sign, a fraction and a missing number are refused.
    // So is the last one: with 86,400,000 ms in a day it comes to about 8.6e20 ms, more than 64
    // bits hold.
    for (const char* bad : {"0h", "12", "1y", "-1h", "1.5h", "h", "9999999999999d"}) {
        const result r = run("--stale-after " + std::string(bad) + " '" + path("runs") + "'");
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--stale-after takes a whole number and a unit"), std::string::npos) << r.err;
    }
    const result compare = run("compare --stale-after 1h '" + path("runs") + "' '" + path("runs") + "'");
    EXPECT_EQ(compare.status, 2);
}

TEST_F(TickstatCli, FleetPictureStaysSmallAndReadableAtTenThousandInputs)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 10000);
    const result r = run("'" + path("runs") + "' --svg '" + path("fleet.svg") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Fleet: 10000 inputs summarised"), std::string::npos);
    const std::string svg = slurp(path("fleet.svg"));
    // 1,000,000 bytes over 10,000 inputs is 100 bytes each, too little for a name and a labelled
    // shape for every input.
    EXPECT_LE(svg.size(), 1'000'000U);
    EXPECT_TRUE(xml_is_well_formed(path("fleet.svg")));
    EXPECT_NE(svg.find("Fleet of 10000 inputs"), std::string::npos);
    // Names only for the worst few.
    std::size_t named = 0;
    // A name followed by a colon and a space is how an input is labelled in the picture, so
    // counting these counts the inputs named.
    for (std::size_t pos = 0; (pos = svg.find(".txt: ", pos)) != std::string::npos; ++pos) {
        ++named;
    }
    EXPECT_EQ(named, 5U);
    // 58 is the lowest host number that meets both rules of make_fleet: 58 % 11 is 3 and 58 % 7 is
    // 2.
    EXPECT_NE(svg.find("host-00058.txt: set-back"), std::string::npos);  // set back and a coarse timer
}

// The page of a fleet too large for every input's gaps carries those of the
// inputs that are not fine, someone's next look, up to its bound: 2,500
// runs' worth here, the rest with their histogram only.
TEST_F(TickstatCli, ThePageKeepsTheGapsOfInputsThatAreNotFineUpToItsBound)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    std::string set_back;
    for (int k = 0; k < 101; ++k) {
        // From the 51st line on the clock is 800 ms behind, which makes one gap of -799 ms among
        // 99 gaps of 1 ms.
        set_back += std::to_string(1797349980250 + k - (k >= 50 ? 800 : 0)) + "\n";
    }
    char name[32];
    // 100 more than the bound, so that some inputs that are not fine must go without their gaps
    // too. Their indexes are 0 to 2599, and those of the fine inputs start at 2600.
    for (int h = 0; h < 2600; ++h) {
        std::snprintf(name, sizeof name, "runs/back-%04d.txt", h);
        file(name, set_back);
    }
    for (int h = 0; h < 10; ++h) {
        std::snprintf(name, sizeof name, "runs/fine-%d.txt", h);
        file(name, probe_lines(101));
    }
    const result r = run("'" + path("runs") + "' --html '" + path("fleet.html") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = slurp(path("fleet.html"));
    const std::size_t from = page.find("\"series\":[");
    // Cuts out the list of gaps alone, because brackets elsewhere in the page would upset the
    // count.
    const std::string series = page.substr(from, page.find("\"series_note\"") - from);
    std::size_t kept = 0;
    // Two closing brackets end one input's entry. Stepping by 2 matters at the end of the list,
    // where the list's own bracket may follow: in `]]]` a step of 1 would count the last entry
    // twice.
    for (std::size_t at = 0; (at = series.find("]]", at)) != std::string::npos; at += 2) {
        ++kept;
    }
    EXPECT_EQ(kept, 2500U);
    EXPECT_NE(series.find("[0,[1,1,1"), std::string::npos);
    // The last index kept and the first one dropped, which shows that the bound cuts the list at
    // its end and does not thin it out.
    EXPECT_NE(series.find("[2499,["), std::string::npos);
    EXPECT_EQ(series.find("[2500,["), std::string::npos);
    EXPECT_EQ(series.find("[2600,["), std::string::npos) << "a fine input's gaps";
}

}  // namespace

namespace {

// Redirected, a table is as wide as COLUMNS asks; without it, as wide as its
// whole names and every column make it, so that `grep NAME report.txt`
// finds the host; its prose still keeps to 80 columns.
TEST_F(TickstatCli, RedirectedTablesTakeTheirWidthFromColumnsAndSayWhatTheyLeaveOut)
{
    const std::string deep = "a-directory-with-a-long-name/and-another-with-a-longer-name-still";
    ASSERT_EQ(std::system(("mkdir -p '" + path(deep) + "'").c_str()), 0);
    // This name alone is 80 characters, so it fits whole in a table 199 wide and cannot fit in one
    // 59 wide.
    const std::string name =
        "host-with-a-name-as-long-as-a-cloud-gives-it-0001.eu-west-1.compute.internal.txt";
    file(deep + "/" + name, probe_lines(101));
    file(deep + "/b.txt", probe_lines(101));
    const std::string args = "--fleet '" + path(deep) + "'";
    struct width_case {
        const char* columns;  // nullptr: unset
        std::size_t widest;
        bool whole_name;
        bool every_column;
    };
    // The largest value there is, so the check of the width passes for any table where no width is
    // asked for.
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    // A value that is not a number counts as unset. For a number, the widest line allowed is one
    // less: 199 for 200, and 59 for 60.
    for (const width_case& c : {width_case{nullptr, any, true, true}, width_case{"abc", any, true, true},
                                width_case{"200", 199, true, true}, width_case{"60", 59, false, false}}) {
        SCOPED_TRACE(c.columns == nullptr ? "unset" : c.columns);
        if (c.columns == nullptr) {
            // The tests may themselves be started with COLUMNS set, so the unset case has to
            // remove it.
            unsetenv("COLUMNS");
        } else {
            setenv("COLUMNS", c.columns, 1);
        }
        const result r = run(args);
        unsetenv("COLUMNS");
        EXPECT_EQ(r.status, 0) << r.err;
        std::size_t longest = 0;
        for (std::size_t pos = 0, lf = 0; (lf = r.out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            longest = std::max(longest, lf - pos);
        }
        EXPECT_LE(longest, c.widest) << r.out;
        // Each of these three compares whether the text was found with what the case expects, so
        // one line checks both that it is there in a wide table and that it is gone from a narrow
        // one.
        EXPECT_EQ(r.out.find("\n" + name + " ") != std::string::npos, c.whole_name) << r.out;
        EXPECT_EQ(r.out.find("left out to fit") == std::string::npos, c.every_column) << r.out;
        EXPECT_EQ(r.out.find(" span median ") != std::string::npos, c.every_column) << r.out;
        // What is not a table is prose, within 80 columns whatever the table.
        for (std::size_t pos = 0, lf = 0; (lf = r.out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            const std::string line = r.out.substr(pos, lf - pos);
            if (line.starts_with("Mean gap") || line.starts_with("Runs began")) {
                EXPECT_LT(line.size(), 80U) << line;
            }
        }
    }
    // Side by side, the same rule: too wide for the width, the fleet view.
    const std::string two = "'" + path(deep + "/" + name) + "' '" + path(deep + "/b.txt") + "'";
    // The fleet heading tells the two views apart: its absence means the inputs stand side by
    // side.
    for (const auto& [columns, side_by_side] : {std::pair{"400", true}, std::pair{"60", false}}) {
        const result r = run_at(columns, two);
        EXPECT_EQ(r.out.find("Fleet: 2 inputs summarised") == std::string::npos, side_by_side) << r.out;
    }
    const result r = run(two);
    EXPECT_EQ(r.out.find("Fleet: 2 inputs summarised"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + path(deep + "/" + name) + "  "), std::string::npos) << r.out;
}

TEST_F(TickstatCli, OnlyAndTopNarrowTheFleetTableAndSayWhatTheyLeftOut)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 30);
    const std::string runs = " '" + path("runs") + "'";
    struct narrowing_case {
        const char* args;
        int status;
        std::vector<std::string> verdicts;  // of the rows shown, in order
        const char* says;                   // on standard output, or error
    };
    const narrowing_case cases[] = {
        {"--only set-back",
         0,
         {"set-back", "set-back", "set-back"},
         "Showing 3 of 30 inputs: set-back (--only).\n"},
        {"--only coarse-timer,set-back --top 4",
         0,
         {"set-back", "set-back", "set-back", "coarse-timer"},
         "Showing 4 of 30 inputs: the first 4 with verdict set-back, coarse-timer\n  (--only) (--top).\n"},
        {"--top 2 --sort name", 0, {"fine", "fine"}, "Showing 2 of 30 inputs: the first 2 (--top).\n"},
        {"--only slow-clock", 0, {}, "Showing 0 of 30 inputs: slow-clock (--only).\n"},
        {"--only fast", 2, {}, "tickstat: --only fast: not one of set-back, long-gap,"},
        {"--top 0", 2, {}, "tickstat: --top: Value 0 not in range 1"},
        {"--top 2 --csv",
         2,
         {},
         "tickstat: --top narrows the fleet table; --json and --csv keep every input"},
        {"--only fine --json", 2, {}, "tickstat: --only narrows the fleet table;"},
        {"--top 2 compare before", 2, {}, "tickstat: compare takes only its own options"},
    };
    for (const narrowing_case& c : cases) {
        SCOPED_TRACE(c.args);
        // As a terminal of 80 columns has it, the verdict the last column.
        const result r = run_at("80", std::string(c.args) + runs);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err.rfind(c.says, 0), 0U) << r.err;
            continue;
        }
        std::vector<std::string> verdicts;
        const std::regex row("\nhost-\\d+\\.txt .* ([a-z-]+)(?=\n)");
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), row); it != std::sregex_iterator();
             ++it) {
            verdicts.push_back((*it)[1]);
        }
        EXPECT_EQ(verdicts, c.verdicts) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), std::strlen(c.says))), c.says) << r.out;
        // The summary still counts the whole fleet.
        EXPECT_NE(r.out.find("Fleet: 30 inputs summarised\n"), std::string::npos);
    }
}

// 200 inputs on a terminal 30 lines high: the summary and the worst rows
// stay in view, and a line says how to see the rest; a file gets them all.
TEST_F(TickstatCli, ABigFleetOnATerminalKeepsItsSummaryAndWorstInView)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 200);
    // script gives tickstat a terminal, and stty sets its size from inside before tickstat starts.
    // TERM=dumb keeps colour codes out of the rows, so the patterns below can match plain words.
    const std::string cmd = "TERM=dumb script -qefc \"stty rows 30 cols 100; '" + std::string(TICKSTAT_EXE) +
                            "' '" + path("runs") + "' 2>/dev/null\" /dev/null > '" + path("screen") +
                            "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A terminal turns each line feed into a carriage return and a line feed; this turns them
    // back.
    const std::string screen = std::regex_replace(slurp(path("screen")), std::regex("\r\n"), "\n");
    // 29 line feeds at most, because the cursor then stands on the 30th line; one more would
    // scroll the summary's first line away.
    EXPECT_LT(std::count(screen.begin(), screen.end(), '\n'), 30) << screen;
    EXPECT_EQ(screen.rfind("Fleet: 200 inputs summarised\n", 0), 0U) << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex(R"(\ninput \(ms\) .*\nhost-\d+\.txt .* set-back)")))
        << screen;
    // Joins indented continuation lines to the line before, so the sentence below matches wherever
    // it was wrapped.
    const std::string joined = std::regex_replace(screen, std::regex("\n  +"), " ");
    // `\1` repeats the number captured before it, so the count of rows shown and the count in the
    // explanation must be the same, whatever it is.
    EXPECT_TRUE(
        std::regex_search(joined, std::regex(R"(\nShowing (\d+) of 200 inputs: the first \1, what this )"
                                             R"(terminal holds below the summary; --top N shows more, and a )"
                                             R"(file or a pipe \(\| less\) every row\.\n$)")))
        << screen;
    const result file = run("'" + path("runs") + "'");
    ASSERT_EQ(file.status, 0);
    // 200 rows and the summary above them come to more than 200 lines, so no row was held back.
    EXPECT_EQ(std::count(file.out.begin(), file.out.end(), '\n') > 200, true);
    EXPECT_EQ(file.out.find("what this terminal holds"), std::string::npos);
}

TEST_F(TickstatCli, VerdictsAreInColourOnATerminalUnlessNoColorSaysOtherwise)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 12);
    // script(1) gives tickstat a terminal for its standard output.
    const auto on_terminal = [&](const std::string& env, const std::string& options = "") {
        const std::string cmd = env + " script -qefc \"'" + std::string(TICKSTAT_EXE) + "' --fleet " +
                                options + " '" + path("runs") + "'\" /dev/null > '" + path("screen") +
                                "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return slurp(path("screen"));
    };
    const std::string coloured = on_terminal("TERM=xterm");
    EXPECT_NE(coloured.find("  \x1b[1;31mset-back\x1b[0m\r\n"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("  \x1b[32mfine\x1b[0m\r\n"), std::string::npos);
    for (const char* env : {"NO_COLOR=1 TERM=xterm", "TERM=dumb"}) {
        EXPECT_EQ(on_terminal(env).find('\x1b'), std::string::npos) << env;
    }
    // As no-color.org has it, and the man page says: an empty one is none.
    EXPECT_NE(on_terminal("NO_COLOR= TERM=xterm").find('\x1b'), std::string::npos);
    EXPECT_EQ(run("--fleet '" + path("runs") + "'").out.find('\x1b'), std::string::npos) << "into a file";
    // --color says otherwise: always, into a pipe for less -R, whatever
    // NO_COLOR says; never, on a terminal too.
    const std::string piped =
        run("--fleet --color=always '" + path("runs") + "'", "/dev/null", "| cat >'" + path("out") + "'").out;
    EXPECT_NE(piped.find("\x1b[32mfine\x1b[0m"), std::string::npos) << piped;
    setenv("NO_COLOR", "1", 1);
    EXPECT_NE(run("--fleet --color always '" + path("runs") + "'").out.find('\x1b'), std::string::npos);
    unsetenv("NO_COLOR");
    EXPECT_EQ(on_terminal("TERM=xterm", "--color=never").find('\x1b'), std::string::npos);
    EXPECT_NE(on_terminal("TERM=xterm", "--color=auto").find('\x1b'), std::string::npos);
    const result wrong = run("--fleet --color sometimes '" + path("runs") + "'");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "tickstat: --color sometimes: not one of auto, always, never\n");
}

}  // namespace
