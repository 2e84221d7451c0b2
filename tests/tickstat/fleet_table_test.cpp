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
#include "tickstat/report/report.h"

namespace {

using test_runs::samples_of;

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
    for (const char* host : {"db-primary", "db-primary-2", "db-primary-3", "db-replica-2"}) {
        inputs.push_back(in(std::string("runs/") + host + ".eu-west-1.example.com.txt", {1, 1, 2}));
    }
    inputs.push_back(in("runs/other/web-1.txt", {1, -900, 1}));
    inputs.push_back(in("runs/web-2.txt", {16, 15}));
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs, {{"runs/gone.txt", "No such file"}});
    for (std::size_t columns = 40; columns <= 120; ++columns) {
        SCOPED_TRACE(columns);
        const std::string out =
            tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, columns);
        std::vector<std::string> rows;
        for (std::size_t pos = 0, lf = 0; (lf = out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            const std::string line = out.substr(pos, lf - pos);
            EXPECT_LT(line.size(), columns) << line;
            if (line.find("example.com") != std::string::npos || line.find("...") != std::string::npos) {
                rows.push_back(line.substr(0, line.find("  ")));
            }
        }
        std::vector<std::string> table(rows.end() - 4, rows.end());
        std::sort(table.begin(), table.end());
        EXPECT_EQ(std::unique(table.begin(), table.end()), table.end()) << out;
        EXPECT_NE(out.find("mean"), std::string::npos);
        EXPECT_NE(out.find("set-back"), std::string::npos);
    }
}

TEST(FleetReport, NamesStayApartOnTheNarrowestTerminals)
{
    // Below 40 columns these once all read "...0...t": the column now
    // widens past the edge rather than cut names until they are alike.
    std::vector<tickstat::input> inputs;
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
        const std::size_t head = out.find("\ninput");
        ASSERT_NE(head, std::string::npos) << out;
        std::vector<std::string> names;
        for (std::size_t pos = out.find('\n', head + 1) + 1, k = 0; k < inputs.size(); ++k) {
            const std::size_t lf = out.find('\n', pos);
            names.push_back(out.substr(pos, out.find("  ", pos) - pos));
            pos = lf + 1;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << out;
    }
}

TEST(FleetReport, ColumnsAreAsWideAsTheirContentAndAColumnLeftOutIsNamed)
{
    std::vector<tickstat::input> inputs;
    inputs.push_back(tickstat::judged("runs/web-1.txt", tickstat::summarize(samples_of({1, 1, 2}))));
    inputs.push_back(tickstat::judged("runs/web-22.txt", tickstat::summarize(samples_of({1, -900, 1}))));
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    // A wide terminal leaves no sea of blanks between a name and its figures.
    const std::string roomy = tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, 250);
    EXPECT_NE(roomy.find("\nweb-22.txt  101 -29633 "), std::string::npos) << roomy;
    EXPECT_EQ(roomy.find("left out to fit"), std::string::npos) << roomy;
    // A narrow one says what it could not show, and where to find it.
    const std::string narrow = tickstat::fleet_report(inputs, f, {.order = tickstat::sort_key::name}, 40);
    // How far a clock was set back gives way last.
    EXPECT_NE(narrow.find("\nweb-22.txt  -296.330  900 ms  set-back\n"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("\nColumns left out to fit: n, span, p99,\n  max, zeros, back, step, began (set\n"
                          "  COLUMNS wider, or use --csv, to see\n  them)\n"),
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
        name += std::to_string(k + 10);
        name += ".txt";
        inputs.push_back(tickstat::judged(
            name, tickstat::summarize(samples_of(k % 10 == 0  ? std::vector<std::int64_t>{1, -900}
                                                 : k % 5 == 0 ? std::vector<std::int64_t>{16, 15}
                                                              : std::vector<std::int64_t>{1}))));
    }
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    struct view_case {
        const char* what;
        tickstat::fleet_view view;
        std::size_t rows;
        const char* says;
    };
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
        for (std::size_t at = out.find("\nh"); at != std::string::npos; at = out.find("\nh", at + 1)) {
            ++rows;
        }
        EXPECT_EQ(rows, c.rows) << c.what << "\n" << out;
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::string(c.says).size())), c.says)
            << c.what;
        // The summary above the table counts every input, whatever is shown.
        EXPECT_TRUE(std::regex_search(out, std::regex("\n  fine +40\n"))) << c.what;
    }
    // In colour, for a terminal: each verdict painted, the columns where they were.
    const std::string plain = tickstat::fleet_report(inputs, f, {}, 80);
    const std::string painted = tickstat::fleet_report(inputs, f, {.colour = true}, 80);
    EXPECT_NE(painted.find("  \x1b[1;31mset-back\x1b[0m\n"), std::string::npos) << painted;
    EXPECT_NE(painted.find("  \x1b[32mfine\x1b[0m\n"), std::string::npos);
    EXPECT_EQ(std::regex_replace(painted, std::regex("\x1b\\[[0-9;]*m"), ""), plain);
}

// The colour is the verdict's, wherever its column is: not the runs
// column's beside it, or any other that comes after.
TEST(FleetReport, TheVerdictIsPaintedWhateverColumnsFollowIt)
{
    using test_runs::gaps;
    const auto run = [](std::int64_t began) {
        std::vector<std::int64_t> samples{began};
        for (int k = 0; k < 100; ++k) {
            samples.push_back(samples.back() + 1);
        }
        return tickstat::summarize(samples);
    };
    const std::vector<tickstat::input> inputs{
        tickstat::judged("runs/host", {run(1797349980000), run(1797349990000)}),
        test_runs::run_of("runs/back.txt", gaps({{1, 98}, {-5, 1}, {1, 1}}))};
    const tickstat::fleet_summary f = tickstat::summarize_fleet(inputs);
    const std::string painted = tickstat::fleet_report(inputs, f, {.colour = true}, 80);
    EXPECT_NE(painted.find("  \x1b[32mfine\x1b[0m        2\n"), std::string::npos) << painted;
    EXPECT_NE(painted.find("  \x1b[1;31mset-back\x1b[0m    1\n"), std::string::npos) << painted;
}

}  // namespace
