// The fleet table: within any width, as wide as its content, narrowed as
// asked, and what it leaves out said.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/fleet.h"
#include "tickstat/core/stats.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/report.h"

namespace {

using test_runs::samples_of;

// The longest line from below the histogram's title to the end of the report must be one or two
// short of the width: 78 or 79 characters at 80 columns. The upper limit catches wrapping, the
// lower one bars that stopped growing with the terminal.
TEST(TextReport, BarsFitTheColumnsGiven)
{
    const std::vector<tickstat::input> in{
        tickstat::judged("run.txt", tickstat::summarize({0, 1, 2, 3, 5, 6, 16}))};
    for (const std::size_t columns : {40U, 80U, 200U}) {
        const std::string text = tickstat::text_report(in, columns);
        const std::size_t hist = text.find("Gaps of run.txt");
        ASSERT_NE(hist, std::string::npos);
        std::size_t pos = text.find('\n', hist) + 1;
        std::size_t longest = 0;
        // The walk counts on the report ending in a line feed, which puts pos at text.size() after
        // the last line.
        while (pos < text.size()) {
            const std::size_t lf = text.find('\n', pos);
            longest = std::max(longest, lf - pos);
            pos = lf + 1;
        }
        EXPECT_LT(longest, columns) << columns;
        EXPECT_GE(longest, columns - 2) << "bars should use the width: " << columns;
    }
}

TEST(FleetReport, FitsNarrowTerminalsAndKeepsHostsApart)
{
    const auto in = [](const std::string& name, const std::vector<std::int64_t>& gaps) {
        return tickstat::judged(name, tickstat::summarize(samples_of(gaps)));
    };
    std::vector<tickstat::input> inputs;
    // These names share long starts and the same end, and one is the whole beginning of two
    // others. Cutting at either end alone would make some of them read alike.
    for (const char* host : {"db-primary", "db-primary-2", "db-primary-3", "db-replica-2"}) {
        inputs.push_back(in(std::string("runs/") + host + ".eu-west-1.example.com.txt", {1, 1, 2}));
    }
    // The step of -900 is what brings a set-back into the report, which is looked for at every
    // width below.
    inputs.push_back(in("runs/other/web-1.txt", {1, -900, 1}));
    inputs.push_back(in("runs/web-2.txt", {16, 15}));
    // The input that could not be read is part of the summary, so its line has to fit the width as
    // well.
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs, {{"runs/gone.txt", "No such file"}});
    for (std::size_t columns = 40; columns <= 120; ++columns) {
        SCOPED_TRACE(columns);
        const std::string out =
            tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, columns);
        std::vector<std::string> rows;
        for (std::size_t pos = 0, lf = 0; (lf = out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            const std::string line = out.substr(pos, lf - pos);
            EXPECT_LT(line.size(), columns) << line;
            // A long name shows up either whole, with example.com in it, or shortened with dots.
            // What stands before the first two blanks is the name's cell.
            if (line.find("example.com") != std::string::npos || line.find("...") != std::string::npos) {
                rows.push_back(line.substr(0, line.find("  ")));
            }
        }
        // Names can also turn up above the table, so only the last four matches are compared, one
        // for each long-named host. There must be at least four for this range to be valid.
        std::vector<std::string> table(rows.end() - 4, rows.end());
        // unique removes only neighbours that are equal, so the names are sorted first. If it
        // returns end(), no two were the same.
        std::sort(table.begin(), table.end());
        EXPECT_EQ(std::unique(table.begin(), table.end()), table.end()) << out;
        EXPECT_NE(out.find("mean"), std::string::npos);
        EXPECT_NE(out.find("set-back"), std::string::npos);
    }
}

// Lines of `out`, each without its line feed.
std::vector<std::string> lines_of(const std::string& out)
{
    std::vector<std::string> lines;
    // Empty lines are kept as empty strings, so an index here counts lines of the report. Anything
    // after the last line feed is not returned.
    for (std::size_t pos = 0, lf = 0; (lf = out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
        lines.push_back(out.substr(pos, lf - pos));
    }
    return lines;
}

TEST(FleetReport, NamesStayApartOnTheNarrowestTerminals)
{
    // Below 40 columns these once all read "...0...t": each row's name now
    // has a line of its own, its figures under it, and what every name
    // ends in is said once rather than cut into.
    std::vector<tickstat::input> inputs;
    // The hosts differ in their number and, for the first, in the letter of the zone; everything
    // from .example.com on is common to all three.
    for (const char* host :
         {"node-001.rack3.eu-west-1b", "node-002.rack3.eu-west-1a", "node-003.rack3.eu-west-1a"}) {
        inputs.push_back(tickstat::judged(std::string("snap/") + host + ".example.com.txt",
                                          tickstat::summarize(samples_of({1, 1, 2}))));
    }
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs, {});
    for (std::size_t columns = 20; columns < 40; ++columns) {
        SCOPED_TRACE(columns);
        const std::string out =
            tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, columns);
        const std::vector<std::string> lines = lines_of(out);
        const auto at = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.starts_with("input (ms)"); });
        ASSERT_NE(at, lines.end()) << out;
        const auto head = static_cast<std::size_t>(at - lines.begin());
        EXPECT_NE(out.find("\nNames without their"), std::string::npos) << out;
        // A line of its own for each name where a row leaves it too little.
        const bool stacked = lines[head] == "input (ms)";
        std::vector<std::string> names;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            // Stacked, the heading takes two lines and each input two more: input 1 has its name
            // at head + 4 and its figures at head + 5. Otherwise the rows follow the heading
            // directly and input 1 is at head + 2. at() throws if the table is shorter than that.
            const std::string& row = lines.at(head + (stacked ? 2 + 2 * k : 1 + k));
            names.push_back(stacked ? row : row.substr(0, row.find("  ")));
            if (stacked) {
                // The mean of 100 gaps that repeat 1, 1, 2: 33 rounds of 4 and one more 1 make
                // 133, so 1.330. The figures are indented by two blanks, which sets them apart
                // from the names.
                EXPECT_TRUE(lines.at(head + 3 + 2 * k).starts_with("  1.330  ")) << out;
            }
        }
        for (const std::string& name : names) {
            // Even at 20 columns, where a line has at most 19 characters, a name must keep 16 of
            // them.
            EXPECT_GE(name.size(), 16U) << out;
            EXPECT_LT(name.size(), columns) << out;
            EXPECT_EQ(name.find(".com"), std::string::npos) << out;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << out;
    }
}

// Inputs for the two tests below. The node names differ near their start and in their last letter,
// the cache names only in a digit close to the end, so no fixed choice of which end to keep tells
// all four apart.
std::vector<tickstat::input> racks()
{
    std::vector<tickstat::input> inputs;
    for (const char* host : {"node-001.rack3.eu-west-1b", "node-002.rack3.eu-west-1a",
                             "cache-us-east-2c-101.prod", "cache-us-east-2c-102.prod"}) {
        inputs.push_back(tickstat::judged(std::string("snap/") + host + ".example.com.txt",
                                          tickstat::summarize(samples_of({1, 1, 2}))));
    }
    return inputs;
}

TEST(FleetReport, WithoutAWidthEveryNameIsWholeAndEveryColumnShown)
{
    // A file or a pipe: `grep eu-west-1b report.txt` finds the host.
    const std::vector<tickstat::input> inputs = racks();
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    const std::string out =
        tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, tickstat::any_width);
    for (const tickstat::input& in : inputs) {
        // substr(5) takes off "snap/": the table shows names without the directory they share,
        // while the verdict line checked next keeps the whole path. 101 is the number of samples,
        // one more than the 100 gaps.
        EXPECT_NE(out.find("\n" + in.name.substr(5) + "  101 "), std::string::npos) << out;
        EXPECT_NE(out.find("  " + in.name + ": fine\n"), std::string::npos) << out;
    }
    // The entire heading is compared, since its padding shows that the columns follow their
    // content: all four names are 41 characters long, and n stands above the last digit of 101.
    EXPECT_NE(out.find("\ninput (ms)                                   n span median  mean p90 p99 max zeros "
                       "back step  verdict long                began\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("left out"), std::string::npos) << out;
    // Prose still reads as lines, as the 80 columns such files always had.
    for (const std::string& line : lines_of(out)) {
        // Two blanks in a row mark table rows and indented lines, which may be as long as they
        // need. The rest is prose and stays wrapped although no width was given.
        if (line.find("  ") == std::string::npos) {
            EXPECT_LT(line.size(), 80U) << line;
        }
    }
}

TEST(FleetReport, ANarrowTerminalDropsWhatEveryNameEndsInBeforeCuttingThem)
{
    const std::vector<tickstat::input> inputs = racks();
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    for (const std::size_t columns : {50U, 60U, 80U}) {
        SCOPED_TRACE(columns);
        const std::string out =
            tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, columns);
        // What was taken off the names is said above the table, the directory and the shared end
        // each on a line of its own, so the full path can be put together again.
        EXPECT_NE(out.find("\nInputs in snap/\nNames without their shared end: .example.com.txt\ninput"),
                  std::string::npos)
            << out;
        // The rows keep the start and what tells each apart, never the end
        // they share.
        const std::vector<std::string> lines = lines_of(out);
        const auto head = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.starts_with("input (ms)"); });
        ASSERT_NE(head, lines.end()) << out;
        std::vector<std::string> names;
        // Four inputs make four rows below the heading. In name order the two cache hosts come
        // first, so names[2] is node-001 and names[3] is node-002.
        for (auto row = head + 1; row != head + 5; ++row) {
            names.push_back(row->substr(0, row->find("  ")));
            EXPECT_EQ(row->find(".com"), std::string::npos) << out;
        }
        // Both ends are checked because a shortened name loses its middle: "01.prod" tells this
        // host from the 102 one, and "-1a" below is the zone.
        EXPECT_TRUE(names[0].starts_with("cache-us") && names[0].ends_with("01.prod")) << out;
        EXPECT_TRUE(names[3].starts_with("node-002") && names[3].ends_with("-1a")) << out;
        // At 80 columns the 25 characters left without the shared end fit, so nothing more may be
        // cut.
        if (columns == 80) {
            EXPECT_EQ(names[2], "node-001.rack3.eu-west-1b") << out;
        }
    }
    // Where they fit whole, nothing is dropped.
    const std::string wide = tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, 200);
    EXPECT_EQ(wide.find("Names without"), std::string::npos) << wide;
    EXPECT_NE(wide.find("\nnode-001.rack3.eu-west-1b.example.com.txt  "), std::string::npos) << wide;
    // A wide terminal shows the figures a narrow one leaves out.
    EXPECT_NE(wide.find(" span median  mean p90 p99 "), std::string::npos) << wide;
    EXPECT_NE(wide.find(" verdict long "), std::string::npos) << wide;
}

TEST(FleetReport, ColumnsAreAsWideAsTheirContentAndAColumnLeftOutIsNamed)
{
    std::vector<tickstat::input> inputs;
    inputs.push_back(tickstat::judged("runs/web-1.txt", tickstat::summarize(samples_of({1, 1, 2}))));
    // The 100 gaps repeat 1, -900, 1: 33 rounds of -898 and one more 1 give the span of -29633
    // looked for below, and a hundredth of that is the mean of -296.330.
    inputs.push_back(tickstat::judged("runs/web-22.txt", tickstat::summarize(samples_of({1, -900, 1}))));
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    // A wide terminal leaves no sea of blanks between a name and its figures.
    const std::string roomy = tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, 250);
    // Two blanks after the longest name and one between figures, at 250 columns just as anywhere
    // else.
    EXPECT_NE(roomy.find("\nweb-22.txt  101 -29633 "), std::string::npos) << roomy;
    EXPECT_EQ(roomy.find("left out to fit"), std::string::npos) << roomy;
    // A narrow one says what it could not show, and where to find it.
    const std::string narrow = tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, 40);
    // How far a clock was set back gives way last.
    EXPECT_NE(narrow.find("\nweb-22.txt  -296.330  900 ms  set-back\n"), std::string::npos) << narrow;
    // The columns are named in the order the full table has them, and the note itself is wrapped
    // to the 40 columns, with its further lines indented.
    EXPECT_NE(narrow.find("\nColumns left out to fit: n, span,\n  median, p90, p99, max, zeros, back,\n"
                          "  step, long, began (set COLUMNS\n  wider, or use --csv, to see them)\n"),
              std::string::npos)
        << narrow;
}

TEST(FleetReport, ShowsTheVerdictsAndRowsAskedForAndSaysHowManyOfAll)
{
    using tickstat::verdict;
    std::vector<tickstat::input> inputs;
    for (int k = 0; k < 50; ++k) {
        // Appended, not added up: MinGW's GCC 12 warns falsely of an overlap.
        std::string name = "h";
        // Starting at 10 gives every name two digits, h10 to h59, so order by name and order by
        // number are the same.
        name += std::to_string(k + 10);
        name += ".txt";
        // Of 50 inputs, k = 0, 10, 20, 30, 40 are set back and k = 5, 15, 25, 35, 45 have a coarse
        // timer, which leaves 40 fine. Multiples of 10 are also multiples of 5, so they have to be
        // tested first.
        inputs.push_back(tickstat::judged(
            name, tickstat::summarize(samples_of(k % 10 == 0  ? std::vector<std::int64_t>{1, -900}
                                                 : k % 5 == 0 ? std::vector<std::int64_t>{16, 15}
                                                              : std::vector<std::int64_t>{1}))));
    }
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    // A view, the number of rows it should leave in the table, and the words the report must end
    // with.
    struct view_case {
        const char* what;
        tickstat::fleet_view view;
        std::size_t rows;
        const char* says;
    };
    // The verdicts are named in the report's own order, not the order asked for: coarse_timer is
    // given first here but set-back is said first. A top of 100 is not mentioned where only 40
    // rows are left, since it cut nothing.
    const view_case cases[] = {
        {"all",
         {},
         50,
         "Fleet of 50 inputs: set-back 5, long-gap 0, coarse-timer 5, coarse-clock 0,\n  slow-clock 0, fine "
         "40\n"},
        {"the first rows", {.top = 3}, 3, "Showing 3 of 50 inputs: the first 3 (--top).\n"},
        {"some verdicts",
         {.only = {verdict::coarse_timer, verdict::set_back}},
         10,
         "Showing 10 of 50 inputs: set-back, coarse-timer (--only).\n"},
        {"both", {.only = {verdict::fine}, .top = 100}, 40, "Showing 40 of 50 inputs: fine (--only).\n"},
    };
    for (const view_case& c : cases) {
        const std::string out = tickstat::fleet_report(inputs, f, c.view, 80);
        std::size_t rows = 0;
        // Every input's name begins with h, so a line feed followed by h is a table row. This
        // holds only while no other line of the report starts with that letter.
        for (std::size_t at = out.find("\nh"); at != std::string::npos; at = out.find("\nh", at + 1)) {
            ++rows;
        }
        EXPECT_EQ(rows, c.rows) << c.what << "\n" << out;
        // min keeps the subtraction from wrapping around when the report is shorter than the words
        // expected; the comparison then fails in the ordinary way.
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::string(c.says).size())), c.says)
            << c.what;
        // The summary above the table counts every input, whatever is shown.
        EXPECT_TRUE(std::regex_search(out, std::regex("\n  fine +40\n"))) << c.what;
    }
    // In colour, for a terminal: each verdict painted, the columns where they were.
    const std::string plain = tickstat::fleet_report(inputs, f, {}, 80);
    const std::string painted = tickstat::fleet_report(inputs, f, {.colour = true}, 80);
    // Bold red for a clock set back, green for fine. At this width the verdict is the last column,
    // so the line ends right after the colour is reset.
    EXPECT_NE(painted.find("  \x1b[1;31mset-back\x1b[0m\n"), std::string::npos) << painted;
    EXPECT_NE(painted.find("  \x1b[32mfine\x1b[0m\n"), std::string::npos);
    // With the colour codes taken out the two reports must match to the byte, which shows that the
    // codes were never counted in a column's width.
    EXPECT_EQ(std::regex_replace(painted, std::regex("\x1b\\[[0-9;]*m"), ""), plain);
}

// The colour is the verdict's, wherever its column is: not the runs
// column's beside it, or any other that comes after.
TEST(FleetReport, TheVerdictIsPaintedWhateverColumnsFollowIt)
{
    using test_runs::gaps;
    // A run of 101 samples with every gap 1, so its verdict is fine whatever time it began.
    const auto run = [](std::int64_t began) {
        std::vector<std::int64_t> samples{began};
        for (int k = 0; k < 100; ++k) {
            samples.push_back(samples.back() + 1);
        }
        return tickstat::summarize(samples);
    };
    // The first input holds two runs of one host, starting 10,000 apart and each covering 100, so
    // they don't overlap. The second is a single run with one step back of 5, which is enough for
    // set-back.
    const std::vector<tickstat::input> inputs{
        tickstat::judged("runs/host", {run(1797349980000), run(1797349990000)}),
        test_runs::run_of("runs/back.txt", gaps({{1, 98}, {-5, 1}, {1, 1}}))};
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    const std::string painted = tickstat::fleet_report(inputs, f, {.colour = true}, 80);
    // The colour ends with the word, before the padding: "fine" and 8 blanks take the same 12
    // places as "set-back" and 4, so the counts of runs, 2 and 1, line up.
    EXPECT_NE(painted.find("  \x1b[32mfine\x1b[0m        2\n"), std::string::npos) << painted;
    EXPECT_NE(painted.find("  \x1b[1;31mset-back\x1b[0m    1\n"), std::string::npos) << painted;
}

}  // namespace
