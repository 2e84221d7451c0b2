// tickstat --facts and --by as a fleet's keepers run them: a directory of
// runs, a CSV from an inventory with its faults, and every report; what the
// hosts of a verdict share, and nothing that was not planted.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using namespace cli_test;

// 60 hosts: the 15 on Xen held up once in their run, the rest fine; a rack
// that explains nothing; one host's run with no row, one row with no run.
void make_planted_fleet(TickstatCli& t, const std::string& facts_extra = "")
{
    // mkdir refuses a directory that exists, so this can be called once per test directory.
    // ASSERT_EQ returns from the function on failure, which is why the helper must return void.
    ASSERT_EQ(mkdir(t.path("runs").c_str(), 0700), 0);
    std::string facts = "host,virtualization,rack\n";
    for (int h = 0; h < 60; ++h) {
        // Every fourth host gives 15 of 60. The rack is h % 5, which shares no factor with 4, so
        // each of the five racks gets 3 Xen hosts among its 12, and a rack finding would be a
        // false one.
        const bool xen = h % 4 == 0;
        std::string run;
        long long v = 1797349980250;
        for (int k = 0; k < 101; ++k) {
            // The condition reads (xen && k == 50) ? 30 : 1. A Xen run therefore has 100 steps of
            // 1 and a single step of 30 in its middle; the other runs step by 1 throughout.
            v += xen && k == 50 ? 30 : 1;
            run += std::to_string(v) + "\n";
        }
        const std::string host = "web-" + std::to_string(h);
        t.file("runs/" + host + ".txt", run);
        // web-59 gets a run but no row, so even without extra rows one run stays unjoined and ends
        // up under "no value" in the --by tables.
        if (h != 59) {
            // Xen is tested first, so a multiple of 12 is xen, not kvm. That leaves 15 xen, 15 kvm
            // and 29 vmware rows.
            facts += host + "," +
                     (xen          ? "xen"
                      : h % 3 == 0 ? "kvm"
                                   : "vmware") +
                     ",r" + std::to_string(h % 5) + "\n";
        }
    }
    t.file("facts.csv", facts + "retired-1,kvm,r1\n" + facts_extra);
}

// One run with four faults in the inventory, read twice: as text, for the messages and the
// finding, then as JSON, for the same numbers as data.
TEST_F(TickstatCli, FactsShowWhatTheHostsOfAVerdictShareAndNameWhatCouldNotBeJoined)
{
    // The long web-3 row is dropped, but the good one written earlier still joins. web-5 is
    // vmware,r0 already, so its two extra rows are mere repeats. web-6 was written as kvm, so the
    // xen row contradicts it and neither is used.
    make_planted_fleet(*this, "web-3,kvm,r3,extra\nweb-5,vmware,r0\nweb-5,vmware,r0\nweb-6,xen,r1\n");
    const result r = run("--facts '" + path("facts.csv") + "' '" + path("runs") + "'");
    // Every run was summarised: what the facts lack is said, not a failure.
    EXPECT_EQ(r.status, 0) << r.err;
    // Each fault has its own message. The two runs without a row come in path order, and web-59
    // sorts before web-6 because '5' is less than '6'.
    for (const std::string& said : std::vector<std::string>{
             "facts.csv: line 62 left out: 4 fields where the header has 3",
             "facts.csv: rows that differ for web-6: their facts are left out",
             "facts.csv: the same row more than once for web-5: counted once",
             "facts.csv: no row for 2 runs: " + path("runs/web-59.txt") + ", " + path("runs/web-6.txt"),
             "facts.csv: no run for 1 row: retired-1"}) {
        EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    }
    // 60 runs less web-59, which has no row, and web-6, whose rows conflict, leaves 58.
    EXPECT_NE(r.out.find("Facts from " + path("facts.csv") + ": 58 of 60 runs joined"), std::string::npos)
        << r.out;
    // The fleet share is counted over joined runs: 15 of 58 is 25.9%, shown as 26%. The q value is
    // matched by shape alone, so the test does not pin the statistics to a digit.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("  long-gap, 15 hosts:\n    virtualization=xen: 15 of 15 "
                                                    "\\(100%\\), against 26% of the fleet, q [0-9.e-]+\n")))
        << r.out;
    // The rack is noise, and says nothing.
    EXPECT_EQ(r.out.find("rack="), std::string::npos) << r.out;
    // The section comes before the rows of the fleet table.
    EXPECT_LT(r.out.find("What the hosts of each verdict share"), r.out.find("\ninput (ms)"));

    const result json = run("--json --facts '" + path("facts.csv") + "' '" + path("runs") + "'");
    EXPECT_EQ(json.status, 0);
    const nlohmann::json d = json_of(json.out);
    const nlohmann::json& s = d["shared"];
    // Exactly one finding: a second entry would mean that rack, or another value of
    // virtualization, had been reported too. It is an ASSERT because the lines below index s[0].
    ASSERT_EQ(s.size(), 1U) << s;
    EXPECT_EQ(s[0]["verdict"], "long-gap");
    EXPECT_EQ(s[0]["fact"], "virtualization");
    EXPECT_EQ(s[0]["value"], "xen");
    EXPECT_EQ(s[0]["hosts"], 15);
    EXPECT_EQ(s[0]["verdict_hosts"], 15);
    EXPECT_GT(s[0]["q"].get<double>(), 0);
    EXPECT_LT(s[0]["q"].get<double>(), 0.05);
    // Bounds rather than equality, as the share is the fraction 15/58, about 0.259.
    EXPECT_GT(s[0]["fleet_share"].get<double>(), 0.2);
    EXPECT_LT(s[0]["fleet_share"].get<double>(), 0.3);
    const nlohmann::json& f = d["facts"];
    EXPECT_EQ(f["joined"], 58);
    EXPECT_EQ(f["hosts_without_runs"], nlohmann::json::array({"retired-1"}));
    EXPECT_EQ(f["conflicting"], nlohmann::json::array({"web-6"}));
    EXPECT_EQ(f["repeated"], nlohmann::json::array({"web-5"}));
    EXPECT_EQ(f["malformed_lines"], 1);
    EXPECT_EQ(f["malformed"][0]["line"], 62);
    // The same two runs that the text names, web-59 and web-6: a host with conflicting rows counts
    // as having no facts.
    EXPECT_EQ(f["runs_without_facts"].size(), 2U);
    EXPECT_FALSE(d.contains("by"));
}

TEST_F(TickstatCli, FactsAreCsvColumnsBeforeTheLastAndEveryRowHasTheHeadersFields)
{
    // Only the runs matter here; the test writes a facts file of its own, with a first column
    // called node and a row for web-0 alone.
    make_planted_fleet(*this);
    // A fact named like a run's own column is told apart.
    file("facts2.csv", "node,verdict,note\nweb-0,\"from, the \"\"CMDB\"\"\",\"two\nlines\"\n");
    // A file that is no run must still get a row in the CSV, so that the check on field counts
    // covers the left-out case too.
    file("runs/broken.txt", "not a run\n");
    const result r = run("--csv --facts '" + path("facts2.csv") + "' '" + path("runs") + "'");
    EXPECT_EQ(r.status, 2);  // broken.txt was left out
    const std::vector<std::vector<std::string>> rows = csv_rows(r.out);
    ASSERT_GE(rows.size(), 2U) << r.out;
    const std::vector<std::string>& h = rows[0];
    // Guards the iterator arithmetic below: h.end() - 7 is undefined on a shorter header.
    ASSERT_GE(h.size(), 7U);
    // The fact columns stand between the run's own and left_out, which stays last. The fact called
    // verdict becomes fact_verdict, and note gets the prefix as well.
    EXPECT_EQ(std::vector<std::string>(h.end() - 7, h.end()),
              (std::vector<std::string>{"began", "latest_began", "age_ms", "stale", "fact_verdict",
                                        "fact_note", "left_out"}));
    // The size test comes first because the subtraction is unsigned and would wrap for a string
    // shorter than the ending.
    const auto ends = [](const std::string& x, const std::string& end) {
        return x.size() >= end.size() && x.compare(x.size() - end.size(), end.size(), end) == 0;
    };
    // The header row passes through this loop as well. Hosts without facts must still have as many
    // fields as the header, or the columns after the gap would shift.
    for (const std::vector<std::string>& row : rows) {
        EXPECT_EQ(row.size(), h.size()) << row.front();
        if (ends(row.front(), "/web-0.txt")) {
            // The doubled quotes, the comma and the line break inside the quoted fields must
            // survive reading and writing. The last cell is empty because this run was not left
            // out.
            EXPECT_EQ(std::vector<std::string>(row.end() - 3, row.end()),
                      (std::vector<std::string>{"from, the \"CMDB\"", "two\nlines", ""}));
        }
    }
    // The run that could not be read comes last, and its left_out cell holds something where
    // web-0's is empty.
    EXPECT_TRUE(ends(rows.back().front(), "broken.txt")) << r.out;
    EXPECT_NE(rows.back().back(), "");
}

TEST_F(TickstatCli, ByCountsTheVerdictsPerValueInTextCsvJsonAndAPicture)
{
    // No extra rows this time, so web-6 keeps its kvm row and web-59 is the one host without a
    // value.
    make_planted_fleet(*this);
    const std::string args = "--facts '" + path("facts.csv") + "' --by virtualization '" + path("runs") + "'";
    const result text = run(args);
    EXPECT_EQ(text.status, 0);
    // Only the xen row and the last one have fixed places. kvm and vmware tie at 0% not fine, so
    // the pattern accepts them in either order.
    EXPECT_TRUE(std::regex_search(text.out, std::regex("Verdicts by virtualization, the worst share first:\n"
                                                       "virtualization +hosts +long-gap +fine +not fine\n"
                                                       "xen +15 +15 +0 +100%\n"
                                                       "(kvm|vmware) .*\n(kvm|vmware) .*\n"
                                                       "\\(no value\\) +1 +0 +1 +0%\n")))
        << text.out;

    const result c = run("--csv " + args);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(
        c.out.substr(0, c.out.find("\r\n")),
        "virtualization,row,hosts,set-back,long-gap,coarse-timer,coarse-clock,slow-clock,fine,not_fine_share,"
        "values");
    // Read against the header: 15 hosts, 0 set-back, 15 long-gap, none in the three columns after
    // it, 0 fine, a share of 1 and one value in the row.
    EXPECT_NE(c.out.find("\r\nxen,value,15,0,15,0,0,0,0,1,1\r\n"), std::string::npos) << c.out;
    // The value cell is empty, so the row column is what tells a host with no value from a host
    // whose value is an empty text. No value is counted here, hence the final 0.
    EXPECT_NE(c.out.find("\r\n,no value,1,0,0,0,0,0,1,0,0\r\n"), std::string::npos) << c.out;

    const result j = run("--json " + args);
    const nlohmann::json b = json_of(j.out)["by"];
    EXPECT_EQ(b["fact"], "virtualization");
    int hosts = 0;
    // The rows must split the fleet with no host lost or counted twice: 15 xen, 15 kvm, 29 vmware
    // and 1 without a value make 60.
    for (const nlohmann::json& v : b["values"]) {
        hosts += v["hosts"].get<int>();
    }
    EXPECT_EQ(hosts, 60);
    EXPECT_EQ(b["values"].front()["value"], "xen");
    EXPECT_EQ(b["values"].back()["row"], "no value");

    const result svg = run("--svg '" + path("by.svg") + "' " + args);
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_TRUE(xml_is_well_formed(path("by.svg")));
    const std::string picture = slurp(path("by.svg"));
    EXPECT_NE(picture.find("Verdicts by virtualization"), std::string::npos);
    EXPECT_NE(picture.find("<title>long-gap: 15</title>"), std::string::npos);

    // Many values are folded into one row, said so.
    std::string many = "host,serial\n";
    // A serial for each host gives 60 distinct values. Twenty keep rows of their own and the other
    // 40 are folded. A fact this fine cannot show what hosts share, so it is also named as not
    // tested.
    for (int h = 0; h < 60; ++h) {
        many += "web-" + std::to_string(h) + ",SN" + std::to_string(h) + "\n";
    }
    file("serials.csv", many);
    const result folded = run("--facts '" + path("serials.csv") + "' --by serial '" + path("runs") + "'");
    EXPECT_NE(folded.out.find("(40 other values)"), std::string::npos) << folded.out;
    EXPECT_NE(folded.out.find("Not tested, a value per host or nearly: serial"), std::string::npos)
        << folded.out;

    // Long values whole in a file; on a narrow terminal, cut once, each
    // still its own.
    const char* const models[] = {"Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz",
                                  "Intel(R) Xeon(R) Platinum 8272CL CPU @ 2.60GHz with a long tail of words"};
    std::string cpus = "host,cpu_model\n";
    for (int h = 0; h < 60; ++h) {
        cpus += "web-" + std::to_string(h) + ",\"" + models[h % 2] + "\"\n";
    }
    file("cpus.csv", cpus);
    const std::string by_cpu = "--facts '" + path("cpus.csv") + "' --by cpu_model '" + path("runs") + "'";
    const result whole = run(by_cpu);
    // The newline before and the two spaces after pin the whole cell, so a shortened model name
    // would not match.
    for (const char* model : models) {
        EXPECT_NE(whole.out.find(std::string("\n") + model + "  "), std::string::npos) << whole.out;
    }
    const result narrow = run_at("40", by_cpu);
    const std::size_t table = narrow.out.find("\ncpu_model ");
    ASSERT_NE(table, std::string::npos) << narrow.out;
    // Skips the newline that was matched, then the header line, to land on the first row of
    // values.
    const std::string first =
        narrow.out.substr(table + 1).substr(narrow.out.substr(table + 1).find('\n') + 1);
    // Columns are set apart by at least two spaces while the model names have single ones, so the
    // first double space ends the cell.
    const std::string one = first.substr(0, first.find("  "));
    const std::string rest = first.substr(first.find('\n') + 1);
    const std::string other = rest.substr(0, rest.find("  "));
    // The two names share a long beginning, so plain cutting at the end could make them look the
    // same.
    EXPECT_NE(one, other) << narrow.out;
    for (const std::string& cut : {one, other}) {
        EXPECT_TRUE(cut.starts_with("Intel(R) Xeo")) << narrow.out;
        // Looks for a second "..." after the first. If there is none at all, npos + 3 wraps round
        // to 2 and the search still finds nothing, so an uncut name passes.
        EXPECT_EQ(cut.find("...", cut.find("...") + 3), std::string::npos) << "cut twice: " << narrow.out;
    }
}

TEST_F(TickstatCli, NamesAndValuesOfAnyTextKeepEveryReportValid)
{
    make_planted_fleet(*this);
    // The literal is split before "evil" because a hex escape takes as many hex digits as follow:
    // joined, the e would become part of the last escape.
    file("odd.csv",
         "host,\"bad\x01name\",\"</text>&\"\nweb-0,\"\xE2\x80\xAE"
         "evil\",\"<b>\"\n");
    // The fact's name holds characters that mean something to the shell and to XML, hence the
    // single quotes around it on the command line. The control byte and the three-byte sequence
    // must not come out raw in any of the three forms.
    for (const std::string& mode : {std::string("--json"), std::string("--csv"), std::string("")}) {
        const result r =
            run(mode + " --facts '" + path("odd.csv") + "' --by '</text>&' '" + path("runs") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find('\x01'), std::string::npos) << mode;
        EXPECT_EQ(r.out.find("\xE2\x80\xAE"), std::string::npos) << mode;
        if (mode == "--json") {
            file("odd.json", r.out);
            EXPECT_TRUE(json_is_valid_utf8(path("odd.json")));
        }
    }
    // The picture is checked apart because its danger is another one: an unescaped "</text>" in
    // the title would close the element early and leave the XML malformed.
    const result svg = run("--svg '" + path("odd.svg") + "' --facts '" + path("odd.csv") +
                           "' --by '</text>&' '" + path("runs") + "'");
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_TRUE(xml_is_well_formed(path("odd.svg")));
}

TEST_F(TickstatCli, NoFactReachesASpreadsheetAsAFormula)
{
    // Every CSV tickstat writes, with values a managed host or an inventory
    // could hold: each comes back as the text it was, never a formula, and
    // a number stays a number.
    make_planted_fleet(*this);
    std::string facts = "host,product\n";
    // The quotes inside HYPERLINK are already doubled for CSV, so the loop only has to wrap that
    // value in an outer pair. The last value, -2, is a plain number and the counterexample to
    // -2+3.
    const char* values[] = {"=1+1", "+1+1", "-2+3", "@SUM(A1:A2)", "=HYPERLINK(\"\"http://x\"\")", "-2"};
    for (int h = 0; h < 60; ++h) {
        const std::string value = values[h % 6];
        facts += "web-" + std::to_string(h) + "," +
                 (value.find('"') != std::string::npos ? "\"" + value + "\"" : value) + "\n";
    }
    file("formulas.csv", facts);
    // The empty string gives the CSV with a row per run, the other the table of verdicts by
    // product. Both write the values out, so both must guard them.
    for (const std::string& by : {std::string(""), std::string("--by product ")}) {
        SCOPED_TRACE(by);
        const result r = run("--csv " + by + "--facts '" + path("formulas.csv") + "' '" + path("runs") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        // The expected field is quoted and starts with an apostrophe, which makes a spreadsheet
        // take the rest as text.
        for (const char* field : {"\"'=1+1\"", "\"'+1+1\"", "\"'-2+3\"", "\"'@SUM(A1:A2)\"",
                                  "\"'=HYPERLINK(\"\"http://x\"\")\""}) {
            EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
        }
        EXPECT_TRUE(std::regex_search(r.out, std::regex("(^|,|\n)-2(,|\r\n)"))) << "-2 is a number";
        // No field anywhere begins as a formula would.
        EXPECT_FALSE(std::regex_search(r.out, std::regex("(^|,|\n)[=+@]"))) << r.out;
    }
}

TEST_F(TickstatCli, RunsOfOneHostAreOneHostInWhatTheHostsShare)
{
    // db-1's runs kept under three extensions, all held up, and one row for
    // db-1: one long-gap host, too few to ask what long-gap hosts share,
    // and the runs that share a name are said.
    const std::string held = held_up_lines();
    ASSERT_EQ(mkdir(path("db").c_str(), 0700), 0);
    std::string facts = "host,role\ndb-1,db\n";
    // Three files that differ in extension alone reduce to the one host name db-1.
    for (const char* ext : {".txt", ".old", ".bak"}) {
        file(std::string("db/db-1") + ext, held);
    }
    // Nine more hosts with a run each make 12 runs of 10 hosts, the two counts checked below.
    for (int h = 0; h < 9; ++h) {
        file("db/app-" + std::to_string(h) + ".txt", probe_lines(101));
        facts += "app-" + std::to_string(h) + ",app\n";
    }
    file("db.csv", facts);
    const result r = run("--facts '" + path("db.csv") + "' '" + path("db") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("db.csv: 3 runs joined to the row of db-1, counted as one host: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("all 12 runs joined, of 10 hosts"), std::string::npos) << r.out;
    // Both ways round: the verdict must not be counted per run, as 3, and must still appear with
    // its one host.
    EXPECT_EQ(r.out.find("long-gap, 3 hosts"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("long-gap, 1 host"), std::string::npos) << r.out;
    const result json = run("--json --facts '" + path("db.csv") + "' '" + path("db") + "'");
    EXPECT_TRUE(std::regex_search(json.out, std::regex("\"joined\": 12,\\s+\"hosts\": 10,"))) << json.out;
    EXPECT_NE(json.out.find("\"hosts_of_several_runs\": [{\"host\": \"db-1\", \"runs\": ["),
              std::string::npos);
    const result by = run("--csv --by role --facts '" + path("db.csv") + "' '" + path("db") + "'");
    // The table counts hosts too: db has 1 host, 0 set-back and 1 long-gap, although three files
    // were held up.
    EXPECT_NE(by.out.find("\r\ndb,value,1,0,1,"), std::string::npos) << by.out;
}

// The same host's runs kept as the playbook keeps several, in a folder
// named for it: one input, one host, joined without a word.
TEST_F(TickstatCli, AHostsFolderOfRunsJoinsItsRowAsOneHost)
{
    ASSERT_EQ(mkdir(path("snap").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("snap/db-1.example.net").c_str(), 0700), 0);
    std::string facts = "host,role\ndb-1.example.net,db\n";
    for (int r = 1; r <= 3; ++r) {
        // Each run starts 60'000 later than the one before, so the folder holds three separate
        // runs rather than copies of one.
        file("snap/db-1.example.net/run" + std::to_string(r) + ".txt",
             held_up_lines(1797349980250 + r * 60'000));
    }
    for (int h = 0; h < 9; ++h) {
        file("snap/app-" + std::to_string(h) + ".txt", probe_lines(101));
        facts += "app-" + std::to_string(h) + ",app\n";
    }
    file("snap.csv", facts);
    const result r = run("--facts '" + path("snap.csv") + "' '" + path("snap") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // Unlike files that merely share a name, a folder of runs is an expected layout, so nothing at
    // all may be said on stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("all 12 runs joined, of 10 hosts"), std::string::npos) << r.out;
    // The folder is one input of three runs, and with the nine single files that makes 10 inputs
    // and 12 runs.
    EXPECT_NE(r.out.find("Fleet: 10 inputs summarised (12 runs"), std::string::npos) << r.out;
    const result by = run("--csv --by role --facts '" + path("snap.csv") + "' '" + path("snap") + "'");
    EXPECT_NE(by.out.find("\r\ndb,value,1,0,1,"), std::string::npos) << by.out;
}

TEST_F(TickstatCli, AJoinThatFailsSaysWhyRatherThanLookLikeAnAnswer)
{
    // Six hosts held up among thirty: with nothing joined, "no verdict
    // but fine is held by 3 hosts" would be false; the cause is said.
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    const std::string held = held_up_lines();
    std::string host_last = "kernel,virt,host\n";
    std::string host_unnamed = "kernel,name,virt\n";
    std::string full_names = "host,kernel\n";
    std::string cr_only = "host,kernel\r";
    for (int h = 0; h < 30; ++h) {
        const std::string host = "web-" + std::to_string(h);
        // h % 5 == 0 picks 6 of the 30 hosts. They must be there: without any verdict but fine,
        // the false sentence tested for below would be no sign of a failed join.
        file("runs/" + host + ".txt", h % 5 == 0 ? held : probe_lines(101));
        host_last += "5." + std::to_string(h % 3) + ",kvm," + host + "\n";
        host_unnamed += "5." + std::to_string(h % 3) + "," + host + ",kvm\n";
        full_names += host + ".dc1.example.net,5.4\n";
        // Every line, the header included, ends in a bare carriage return, so a reader that splits
        // on LF sees the whole file as one line.
        cr_only += host + ",5.4\r";
    }
    file("host-last.csv", host_last);
    file("host-unnamed.csv", host_unnamed);
    file("full-names.csv", full_names);
    file("cr-only.csv", cr_only);
    const std::string runs = " '" + path("runs") + "'";

    // Named, the host's column is found wherever it stands.
    const result found = run("--facts '" + path("host-last.csv") + "'" + runs);
    // The control case: the same runs and much the same data join in full once the column is
    // called host, though it stands last. The failures below thus come from the files' form.
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("all 30 runs joined"), std::string::npos) << found.out;

    const struct {
        const char* file;
        const char* cause;
    } cases[] = {
        {"host-unnamed.csv",
         "the host's column must come first, or be named host, hostname, inventory_hostname or instance; "
         "the first here is kernel"},
        {"full-names.csv",
         "its hosts have full names (web-0.dc1.example.net) where the runs' are short (web-0)"},
        {"cr-only.csv", "its lines end in a carriage return alone: save it with LF or CR LF line ends"},
    };
    // A join with no match is an error, status 2, and the message must give the cause that fits
    // the file, not a general one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const result r = run("--facts '" + path(c.file) + "'" + runs);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(std::string(c.file) + ": no run joined a row of facts: " + c.cause),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("no verdict but fine"), std::string::npos) << r.out;
    }
}

TEST_F(TickstatCli, AHugeFactsFileCostsMemoryForTheHostsOfTheRunsAlone)
{
    // An inventory of two million hosts (80 MB) against three runs: the
    // rows of hosts without a run are counted as they stream by, not kept.
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    // The three hosts that do have runs; their rows are written at the very end of the inventory,
    // so the whole file must be read to join them.
    for (const char* host : {"web-1", "web-2", "web-3"}) {
        file(std::string("runs/") + host + ".txt", probe_lines(101));
    }
    const std::string facts = path("inventory.csv");
    {
        // The inner scope closes the stream before tickstat opens the file.
        std::ofstream f(facts, std::ios::binary);
        f << "host,kernel,rack\n";
        // The longest line takes about 50 characters, so it fits. The rack number differs on each
        // row, which makes keeping the values of unmatched rows as costly as keeping their names.
        char line[64];
        for (int k = 0; k < 2000000; ++k) {
            std::snprintf(line, sizeof line, "node-%07d.dc1.example.net,5.%d-generic,r%d\n", k, k % 97, k);
            f << line;
        }
        f << "web-1,5.4,r1\nweb-2,5.4,r2\nweb-3,6.1,r3\n";
        ASSERT_TRUE(f.flush()) << facts;
    }
    // Under AddressSanitizer, what was freed waits in its quarantine (256 MB
    // by default): that is the sanitizer's memory, not tickstat's.
    const std::string cmd = std::string("ASAN_OPTIONS=quarantine_size_mb=8 '") + TICKSTAT_EXE +
                            "' --json --facts '" + facts + "' '" + path("runs") + "' >'" + path("out") +
                            "' 2>'" + path("err") + "'";
    // Started by hand because wait4 reports the resources of this one child; a total over all
    // children would mix in earlier ones.
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and the stdio buffers copied
        // from the test process, which would otherwise be run and flushed a second time.
        _exit(127);
    }
    int raw = 0;
    rusage used{};
    ASSERT_EQ(wait4(pid, &raw, 0, &used), pid);
    // A child ended by a signal has no exit status, so it is turned into -1 and fails the
    // comparison as well.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << slurp(path("err"));
    // The bound is the runs' hosts and their values, plus what any run of
    // tickstat holds (under a sanitizer, several times that); before, this
    // file cost about ten times its size.
    std::printf("peak memory reading 80 MB of facts for 3 runs: %ld MiB\n", used.ru_maxrss / 1024);
    // ru_maxrss is in KiB on Linux, so the bound is 200 MiB.
    EXPECT_LT(used.ru_maxrss, 200L * 1024) << "KiB";
    const std::string out = slurp(path("out"));
    EXPECT_TRUE(std::regex_search(out, std::regex("\"joined\": 3,\\s+\"hosts\": 3,"))) << out.substr(0, 2000);
    // The rows passed over must still be counted exactly, and the message below still has an
    // example to show: the first of them.
    EXPECT_NE(out.find("\"rows_without_runs\": 2000000"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(slurp(path("err")).find("no run for 2000000 rows: node-0000000.dc1.example.net"),
              std::string::npos)
        << slurp(path("err"));
}

TEST_F(TickstatCli, EveryCsvHeaderNamesEachColumnOnce)
{
    // Facts named like the columns tickstat writes beside them, in the
    // per-run CSV and in the --by table.
    make_planted_fleet(*this);
    // hosts, row, fine and values are columns of the --by table, and verdict is one of the CSV
    // with a row per run.
    std::string facts = "host,hosts,row,fine,values,verdict\n";
    for (int h = 0; h < 60; ++h) {
        facts += "web-" + std::to_string(h) + ",h" + std::to_string(h % 2) + ",r,f,v,x\n";
    }
    file("clash.csv", facts);
    for (const char* by : {"", "--by hosts ", "--by row ", "--by fine ", "--by values "}) {
        SCOPED_TRACE(by);
        const result r =
            run("--csv " + std::string(by) + "--facts '" + path("clash.csv") + "' '" + path("runs") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string header = r.out.substr(0, r.out.find("\r\n"));
        std::vector<std::string> names;
        // Splits on commas alone, which is enough as none of these names needs quoting. At the
        // last name comma is npos, and substr clamps the huge length to the end of the string.
        for (std::size_t from = 0;;) {
            const std::size_t comma = header.find(',', from);
            names.push_back(header.substr(from, comma - from));
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
        std::vector<std::string> sorted = names;
        // Sorting puts equal names side by side, where adjacent_find sees them.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << header;
        if (std::string(by).empty()) {
            EXPECT_NE(header.find(",fact_verdict,"), std::string::npos) << header;
        } else {
            // rfind from position 0 is a prefix test. The fact is the first column of the --by
            // table, so its new name opens the header.
            EXPECT_EQ(header.rfind("fact_", 0), 0U) << header;
        }
    }
}

TEST_F(TickstatCli, AFactsFileThatCannotBeUsedStopsBeforeAnyRunIsRead)
{
    make_planted_fleet(*this);
    // The length is given because the text has zero bytes in it: built from the bare literal, the
    // string would stop after the h.
    file("utf16.csv", std::string("\xFF\xFEh\0o\0", 6));
    file("one-column.csv", "host\nweb-1\n");
    // The spaces after the commas belong to the names, so asking for kernel must not find "
    // kernel".
    file("spaced.csv", "host, kernel, rack\nweb-1,5.4,r1\n");
    const std::string runs = " '" + path("runs") + "'";
    const struct {
        std::string args;
        std::string said;
    } cases[] = {
        {"--facts '" + path("missing.csv") + "'" + runs, "missing.csv: No such file or directory"},
        {"--facts '" + path("utf16.csv") + "'" + runs, "utf16.csv: UTF-16 text, not UTF-8"},
        {"--facts '" + path("one-column.csv") + "'" + runs,
         "one-column.csv: line 1, the header, names no fact"},
        {"--facts '" + path("runs") + "'" + runs, "runs: Is a directory"},
        {"--by rack" + runs, "--by counts the verdicts by a fact that --facts FILE gives"},
        {"--facts '" + path("facts.csv") + "' --by kernel" + runs,
         "--by kernel: " + path("facts.csv") + " has no such fact; it has virtualization, rack"},
        // Names that begin with a space are shown as they are, quoted.
        {"--facts '" + path("spaced.csv") + "' --by kernel" + runs,
         "--by kernel: " + path("spaced.csv") + " has no such fact; it has \" kernel\", \" rack\""},
        {"--facts - -", "--facts - and an input - cannot both be standard input"},
        {"--facts=" + runs, "--facts needs a file name"},
        {"--alpha 0.9 --facts '" + path("facts.csv") + "'" + runs, "--alpha"},
    };
    // An empty stdout is the sign that no report was begun, and each message must name the option
    // or file at fault.
    for (const auto& c : cases) {
        const result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // The facts file is an input: never written over by a report.
    const std::string before = slurp(path("facts.csv"));
    // --force lets a report replace a file, but not this one. The content is compared as well as
    // the status, since an error given after opening the file for writing could already have
    // emptied it.
    const result r =
        run("--force --svg '" + path("facts.csv") + "' --facts '" + path("facts.csv") + "'" + runs);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(path("facts.csv")), before);
}

// A run of 101 lines a 1 ms apart, held up `holds` times by 30 ms.
std::string run_held(int holds)
{
    std::string run;
    long long v = 1797349980250;
    for (int k = 0; k < 101; ++k) {
        // With holds = 5 the long steps fall at k = 10, 20, 30, 40 and 50; with 0 there are none.
        // k stops at 100, so 10 is the most this can place.
        v += k > 0 && k <= holds * 10 && k % 10 == 0 ? 30 : 1;
        run += std::to_string(v) + "\n";
    }
    return run;
}

// More values than --by shows: the one its findings single out, which has
// the worst share too, keeps a row of its own above the rest folded, in
// the summary and in a comparison alike.
TEST_F(TickstatCli, ByKeepsTheValueItsFindingsNameOutOfTheFold)
{
    for (const char* side : {"before", "after"}) {
        ASSERT_EQ(mkdir(path(side).c_str(), 0700), 0);
    }
    std::string facts = "host,rack\n";
    // 21 racks of 4 fine hosts plus rack-zz make 22 values, above the 20 that keep rows of their
    // own. The number is padded to two digits, and zz sorts after them all, so order by name would
    // not save it.
    for (int r = 0; r < 21; ++r) {
        for (int h = 0; h < 4; ++h) {
            const std::string host = "web-" + std::to_string(r) + "-" + std::to_string(h);
            file("before/" + host + ".txt", run_held(0));
            file("after/" + host + ".txt", run_held(0));
            facts += host + ",rack-" + (r < 10 ? "0" : "") + std::to_string(r) + "\n";
        }
    }
    // Fine before and held up after, so the same three hosts give the summary a verdict to explain
    // and the comparison a change for the worse.
    for (int h = 0; h < 3; ++h) {
        const std::string host = "db-" + std::to_string(h);
        file("before/" + host + ".txt", run_held(0));
        file("after/" + host + ".txt", run_held(5));
        facts += host + ",rack-zz\n";
    }
    file("facts.csv", facts);
    const std::string with = " --facts '" + path("facts.csv") + "' --by rack ";

    // Only the after directory is summarised here; the before runs are all alike and serve the
    // comparison.
    const result summary = run("--json" + with + "'" + path("after") + "'");
    ASSERT_EQ(summary.status, 0) << summary.err;
    const nlohmann::json s = json_of(summary.out);
    // Checked first, since the row's place depends on the finding: without one, the checks below
    // would not test what they are meant to.
    ASSERT_FALSE(s["shared"].empty()) << "no finding to single rack-zz out";
    EXPECT_EQ(s["shared"][0]["value"], "rack-zz");
    EXPECT_EQ(s["by"]["values"][0]["value"], "rack-zz") << s["by"];
    EXPECT_EQ(s["by"]["values"][0]["hosts"], 3);
    const result text = run(with + "'" + path("after") + "'");
    EXPECT_NE(text.out.find("\nrack-zz "), std::string::npos) << text.out;

    const result compared = run("compare --json '" + path("before") + "' '" + path("after") + "'" + with);
    ASSERT_EQ(compared.status, 0) << compared.err;
    const nlohmann::json c = json_of(compared.out);
    ASSERT_FALSE(c["shared"].empty()) << "no finding to single rack-zz out";
    EXPECT_EQ(c["by"]["values"][0]["value"], "rack-zz") << c["by"];
    // A comparison counts hosts that got worse where the summary counts hosts by verdict; here it
    // is all three of the rack.
    EXPECT_EQ(c["by"]["values"][0]["worse"], 3);
}

}  // namespace
