// The facts file as people bring it (RFC 4180 from a spreadsheet, an
// inventory, a script), read whole and in chunks of every size, and joined
// to the runs: what cannot be joined is named, never dropped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/facts.h"
#include "tickstat/report/format.h"

namespace {

using tickstat::fact_table;
using tickstat::parse_facts;

// Every row of a table as "host:fact=value;fact=value".
std::vector<std::string> rows_of(const fact_table& t)
{
    std::vector<std::string> out;
    for (std::size_t r = 0; r < t.rows(); ++r) {
        std::string row = t.host(r) + ":";
        for (std::size_t f = 0; f < t.facts().size(); ++f) {
            // A cell holds no text of its own: value(r, f) is an index into values(f), the list
            // kept for that fact, so each value takes two lookups. The separator goes before every
            // fact but the first, which gives "web-1:rack=;site=fra" for an empty rack.
            row += (f == 0 ? "" : ";") + t.facts()[f] + "=" + t.values(f)[t.value(r, f)];
        }
        out.push_back(row);
    }
    return out;
}

// An input that has to parse without complaint. One expected list serves both ways of reading, so
// whole and chunked results can't drift apart unnoticed.
struct good_case {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;
};

// Chunk sizes start at 1, so every boundary is cut somewhere: between CR and LF, inside the
// byte-order mark, between two doubled quotes and between the two bytes of ü.
TEST(FactsFile, ReadsRfc4180AsSpreadsheetsAndScriptsWriteIt)
{
    const good_case cases[] = {
        {"LF", "host,virt\nweb-1,xen\nweb-2,kvm\n", {"web-1:virt=xen", "web-2:virt=kvm"}},
        {"CR LF, no line end at the end",
         "host,virt\r\nweb-1,xen\r\nweb-2,kvm",
         {"web-1:virt=xen", "web-2:virt=kvm"}},
        {"a byte-order mark", "\xEF\xBB\xBFhost,virt\r\nweb-1,xen\r\n", {"web-1:virt=xen"}},
        {"quoted fields with commas, quotes and line ends",
         "host,cpu,note\n\"web-1\",\"Xeon, 2.1 GHz\",\"said \"\"hi\"\"\r\nthen left\"\n",
         {"web-1:cpu=Xeon, 2.1 GHz;note=said \"hi\"\r\nthen left"}},
        {"an empty value and a quoted empty one",
         "host,rack,site\nweb-1,,fra\nweb-2,r1,\"\"\n",
         {"web-1:rack=;site=fra", "web-2:rack=r1;site="}},
        {"blank lines are nothing", "host,virt\n\nweb-1,xen\n\n\n", {"web-1:virt=xen"}},
        {"UTF-8 values", "host,site\nweb-1,Zürich\n", {"web-1:site=Zürich"}},
        {"a header only", "host,virt\n", {}},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parse_facts(c.bytes);
        // The table is dereferenced just below, so a failed parse has to end the test here, with
        // the parser's own words.
        ASSERT_TRUE(parsed.table) << parsed.error;
        EXPECT_EQ(rows_of(*parsed.table), c.rows);
        // Blank lines and a header without rows must not be counted as malformed either.
        EXPECT_EQ(parsed.table->malformed_count, 0U);
        // In chunks of every size, the same.
        for (std::size_t size = 1; size < c.bytes.size(); ++size) {
            // The reader carries its state from one feed to the next, so each chunk size needs a
            // fresh one.
            tickstat::facts_reader reader;
            for (std::size_t at = 0; at < c.bytes.size(); at += size) {
                // substr clamps the last chunk: 30 bytes in chunks of 4 end with one that starts
                // at 28 and holds 2 bytes.
                reader.feed(std::string_view(c.bytes).substr(at, size));
            }
            // Only this call says that no more bytes will come. The CR LF case ends in "web-2,kvm"
            // with no line end, so nothing in the bytes themselves closes its last record.
            reader.finish();
            ASSERT_FALSE(reader.error()) << size << ": " << *reader.error();
            EXPECT_EQ(rows_of(reader.table()), c.rows) << "chunks of " << size;
        }
    }
}

TEST(FactsFile, NamesEachLineItLeavesOutAndKeepsTheRest)
{
    const auto parsed = parse_facts(
        "host,virt,kernel\n"
        "web-1,xen,6.1\n"
        "web-2,kvm\n"            // 3: too few
        "web-3,kvm,6.1,extra\n"  // 4: too many
        ",kvm,6.1\n"             // 5: no host
        "web-4,k\"vm,6.1\n"      // 6: a stray quote
        "web-5,\"kvm\"x,6.1\n"   // 7: text after the closing quote
        "web-6,kvm,6.1\n"
        "web-7,\"kvm,6.1\n"  // 9: never closed, to the end
        "web-8,kvm,6.1\n");
    ASSERT_TRUE(parsed.table) << parsed.error;
    const fact_table& t = *parsed.table;
    EXPECT_EQ(rows_of(t),
              (std::vector<std::string>{"web-1:virt=xen;kernel=6.1", "web-6:virt=kvm;kernel=6.1"}));
    // Fatal on a mismatch, since the loop below reads malformed at positions 0 to 5.
    ASSERT_EQ(t.malformed_count, 6U);
    const std::vector<std::pair<std::size_t, std::string>> expected{
        {3, "2 fields where the header has 3"},
        {4, "4 fields where the header has 3"},
        {5, "no host name in the first field"},
        {6, "a quote inside a field that does not start with one"},
        {7, "text after a quoted field's closing quote"},
        {9, "a quote opened here is never closed: the rest of the file was in it"},
    };
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(t.malformed[k].line, expected[k].first);
        EXPECT_EQ(t.malformed[k].reason, expected[k].second);
    }
}

TEST(FactsFile, AFileThatIsNotCsvIsAnErrorThatSaysWhy)
{
    // The two inputs with zero bytes are given their lengths, because a plain literal would end at
    // the first zero: the UTF-16 one is ten bytes, of which only three would arrive. In the last
    // case C3 opens a two-byte sequence that 28 cannot continue.
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty: it should start with a header naming the host's column and each fact"},
        {"\n\n", "empty: it should start with a header naming the host's column and each fact"},
        {"hostnames\nweb-1\n", "line 1, the header, names no fact"},
        {"host,,rack\n", "line 1, the header, leaves column 2 without a name"},
        {"host,rack,rack\n", "line 1, the header, names rack twice"},
        {"{\"host\": \"web-1\", \"x\": 1}\n", "line 1, the header, is not a CSV record"},
        {std::string("\xFF\xFEh\0o\0s\0t\0", 10), "UTF-16 text, not UTF-8"},
        {std::string("host,virt\nweb-1,\0\x01\x02\n", 19), "line 2 is not UTF-8 text: not a CSV file"},
        {"host,virt\nweb-1,\xC3\x28\n", "line 2 is not UTF-8 text: not a CSV file"},
    };
    for (const auto& [bytes, error] : cases) {
        const auto parsed = parse_facts(bytes);
        EXPECT_FALSE(parsed.table) << bytes;
        // rfind from position 0 can match only at the start, so this is a prefix test: the message
        // may go on after the expected words.
        EXPECT_EQ(parsed.error.rfind(error, 0), 0U) << parsed.error;
    }
}

TEST(FactsFile, StaysWithinItsBoundsWhateverIsFedIn)
{
    // A field past the bound is a malformed record, not a larger table.
    const auto parsed = parse_facts("host,note\nweb-1," + std::string(tickstat::max_field_bytes + 1, 'x') +
                                    "\nweb-2,short\n");
    ASSERT_TRUE(parsed.table);
    // The long field costs only its own record; the row after it is read as usual.
    EXPECT_EQ(rows_of(*parsed.table), std::vector<std::string>{"web-2:note=short"});
    ASSERT_EQ(parsed.table->malformed_count, 1U);
    EXPECT_EQ(parsed.table->malformed[0].reason, "a field longer than 4096 bytes");

    std::string wide = "host";
    // The <= makes one fact more than the bound allows. The names are numbered so that the header
    // can't be refused for naming a fact twice.
    for (std::size_t k = 0; k <= tickstat::max_fact_columns; ++k) {
        wide += ",f" + std::to_string(k);
    }
    EXPECT_FALSE(parse_facts(wide + "\n").table);

    // More than the whole bound is refused as it arrives, before it is
    // taken: here a bound of 2 MiB.
    tickstat::facts_reader reader(std::size_t{2} << 20);
    // Line feeds alone are blank lines, so they add to the bytes read without adding a row. The
    // 10-byte header and one chunk make 1,048,586 bytes, within the bound of 2,097,152; a second
    // chunk would make 2,097,162, ten too many.
    const std::string chunk(1 << 20, '\n');
    EXPECT_TRUE(reader.feed("host,virt\n"));
    EXPECT_TRUE(reader.feed(chunk));
    EXPECT_FALSE(reader.feed(chunk));
    ASSERT_TRUE(reader.error());
    EXPECT_EQ(*reader.error(), "larger than 2 MiB: more than tickstat holds");
}

// web-1 says xen both times and keeps its row. web-2 says kvm, xen, kvm: once its rows disagree, a
// later one that agrees with the first doesn't bring it back.
TEST(FactsFile, AHostGivenTwiceIsCountedOnceOrLeftOutWhenItsRowsDisagree)
{
    const auto parsed = parse_facts("host,virt\nweb-1,xen\nweb-2,kvm\nweb-1,xen\nweb-2,xen\nweb-2,kvm\n");
    ASSERT_TRUE(parsed.table);
    const fact_table& t = *parsed.table;
    EXPECT_EQ(t.repeated, std::vector<std::string>{"web-1"});
    EXPECT_EQ(t.conflicting, std::vector<std::string>{"web-2"});
    EXPECT_TRUE(t.row_of("web-1"));
    EXPECT_FALSE(t.row_of("web-2"));
}

TEST(FactsJoin, RunsFindTheirRowByFileNameAndWhatIsLeftIsNamed)
{
    const auto parsed = parse_facts(
        "host,virt\n"
        "web-1,xen\n"
        "db.example.com,kvm\n"
        "cache-1,kvm\n"
        "ghost,xen\n");
    ASSERT_TRUE(parsed.table);
    // The runs differ in nothing but their names, which are all the join has to go by.
    const auto run = [](const char* name) { return test_runs::run_of(name, test_runs::gaps({{1, 100}})); };
    const std::vector<tickstat::input> inputs{
        run("runs/web-1.txt"),       // the name without its extension
        run("runs/db.example.com"),  // a host's dots are not an extension
        run("snap\\cache-1.txt"),    // a backslash is part of a POSIX name
        run("-"),                    // standard input has no host
        run("old/web-1.txt"),        // another run of the same host
        run("runs/unknown.txt"),
    };
    const auto j = tickstat::join_facts(*parsed.table, inputs, "/");
    ASSERT_EQ(j.row_of_input.size(), inputs.size());
    // Compared with row_of rather than a number, so the order of the table's rows isn't fixed
    // here.
    EXPECT_EQ(j.row_of_input[0], parsed.table->row_of("web-1"));
    EXPECT_EQ(j.row_of_input[1], parsed.table->row_of("db.example.com"));
    EXPECT_FALSE(j.row_of_input[2]);
    EXPECT_FALSE(j.row_of_input[3]);
    EXPECT_EQ(j.row_of_input[4], parsed.table->row_of("web-1"));
    // Runs are named in full, as they were given and in the order of the inputs, so the reader can
    // tell which file was meant.
    EXPECT_EQ(j.runs_without_facts, (std::vector<std::string>{"snap\\cache-1.txt", "-", "runs/unknown.txt"}));
    // With "/" as the only separator cache-1 goes unmatched on both sides: its run is in the list
    // above and its host in this one.
    EXPECT_EQ(j.hosts_without_runs, (std::vector<std::string>{"cache-1", "ghost"}));
    // On Windows both slashes separate.
    EXPECT_EQ(tickstat::join_facts(*parsed.table, inputs, "/\\").row_of_input[2],
              parsed.table->row_of("cache-1"));
}

TEST(FactsReport, SharesReadAsPeopleReadThemAndNeverRoundToAllOrNone)
{
    // Only exactly 0 and 1 may read "0%" and "100%". 0.9999 would round to 100.0 and becomes
    // ">99.9%"; 0.0004 is 0.04% and becomes "<0.1%". A decimal is shown where it tells something:
    // 5.0% below ten, and 99.7% for 311 of 312, while 300 of 312 is plain 96%.
    const std::pair<double, const char*> cases[] = {
        {0, "0%"},         {1, "100%"},          {0.38, "38%"},          {0.0995, "10%"},
        {0.05, "5.0%"},    {300.0 / 312, "96%"}, {311.0 / 312, "99.7%"}, {0.9999, ">99.9%"},
        {0.0004, "<0.1%"}, {0.994, "99%"},
    };
    for (const auto& [share, text] : cases) {
        EXPECT_EQ(tickstat::percent_text(share), text) << share;
    }
}

}  // namespace
