// The pictures, drawn in process and read back as a viewer shows them: the
// serious hosts are marks, not only names, however many fine hosts there
// are; an outlier does not squash the rest; no text covers another.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "runs.h"
#include "svg_check.h"
#include "tickstat/core/facts.h"
#include "tickstat/core/shared.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/report.h"
#include "tickstat/report/svg_parts.h"

namespace {

using test_runs::gaps;
using test_runs::run_of;

const char* colour_of(tickstat::verdict v)
{
    return tickstat::style_of(v).colour;
}

// `fine` fine hosts, `coarse` with Windows' 15.6 ms timer, one set back by
// an hour and one held up for 30 ms once.
std::vector<tickstat::input> fleet_of(int fine, int coarse)
{
    std::vector<tickstat::input> inputs;
    for (int k = 0; k < fine; ++k) {
        inputs.push_back(run_of("fine-" + std::to_string(k), gaps({{1, 92}, {2, 8}})));
    }
    for (int k = 0; k < coarse; ++k) {
        inputs.push_back(run_of("coarse-" + std::to_string(k), gaps({{16, 60}, {15, 40}})));
    }
    inputs.push_back(run_of("set-back-an-hour", gaps({{1, 99}, {-3'600'000, 1}})));
    inputs.push_back(run_of("held-up", gaps({{1, 99}, {30, 1}})));
    return inputs;
}

std::string fleet_svg(const std::vector<tickstat::input>& inputs)
{
    return tickstat::fleet_svg_report(inputs, tickstat::summarize_fleet(inputs));
}

// The left edges of the marks drawn in `colour` inside the mean-gap panel.
std::vector<double> marks_in_mean_panel(const std::string& svg, const char* colour)
{
    std::vector<double> xs;
    for (const auto& r : svg_check::rects_of(svg, colour)) {
        if (r.y > 60 && r.y < 340) {
            xs.push_back(r.x);
        }
    }
    return xs;
}

TEST(Pictures, LayOutTextByTheColumnsItTakes)
{
    // Bytes were counted in four of the five places: a name in CJK was
    // given half as much room again as it takes, an accent added one.
    for (const auto& [text, px] : {std::pair{"node-1", 42.0},
                                   {"\xE6\xBC\xA2\xE5\xAD\x97", 28.0},
                                   {"e\xCC\x81", 7.0},
                                   {"\xF0\x9F\x9A\x80", 14.0}}) {
        EXPECT_EQ(tickstat::svg::text_width(text), px) << text;
    }
}

TEST(FleetPicture, EverySeriousHostIsAMarkAmongThousandsOfFineOnes)
{
    const std::string svg = fleet_svg(fleet_of(2700, 298));
    using tickstat::verdict;
    for (const verdict v : {verdict::set_back, verdict::long_gap}) {
        const auto marks = marks_in_mean_panel(svg, colour_of(v));
        ASSERT_FALSE(marks.empty()) << tickstat::keyword(v);
        for (const auto& r : svg_check::rects_of(svg, colour_of(v))) {
            EXPECT_GE(r.height, 2) << tickstat::keyword(v) << " drawn too thin to see";
        }
    }
    // The heat map's first column is the most serious host's, and its one
    // gap below 0 is drawn in a colour the legend names, not near white.
    const auto strip = svg_check::rects_of(svg, colour_of(verdict::set_back));
    EXPECT_TRUE(
        std::any_of(strip.begin(), strip.end(), [](const auto& r) { return r.x == 80 && r.height == 8; }));
    EXPECT_NE(svg.find("share of an input's gaps"), std::string::npos);
    EXPECT_EQ(svg.find("fill-opacity=\"0.0"), std::string::npos);
}

TEST(FleetPicture, AnHourSetBackStaysAtTheEdgeAndFineAndCoarseStayApart)
{
    const std::string svg = fleet_svg(fleet_of(2700, 298));
    EXPECT_EQ(svg.find(">-40000<"), std::string::npos);
    EXPECT_NE(svg.find("1 input beyond the axis, drawn at its edge"), std::string::npos);
    const auto fine = marks_in_mean_panel(svg, colour_of(tickstat::verdict::fine));
    const auto coarse = marks_in_mean_panel(svg, colour_of(tickstat::verdict::coarse_timer));
    ASSERT_FALSE(fine.empty());
    ASSERT_FALSE(coarse.empty());
    EXPECT_GE(*std::min_element(coarse.begin(), coarse.end()) - *std::max_element(fine.begin(), fine.end()),
              100)
        << "1 ms and 15.6 ms hosts drawn nearly in one place";
}

TEST(FleetPicture, NoTextCoversAnotherAtAnySize)
{
    for (const auto& [fine, coarse] :
         std::vector<std::pair<int, int>>{{0, 0}, {28, 0}, {250, 48}, {2700, 298}}) {
        const std::string svg = fleet_svg(fleet_of(fine, coarse));
        EXPECT_EQ(svg_check::overlapping_texts(svg), (std::vector<std::pair<std::string, std::string>>{}))
            << fine + coarse + 2 << " hosts";
    }
}

}  // namespace

namespace {

// The y of each point of the series drawn for `name`.
std::vector<double> series_ys(const std::string& svg, const std::string& name)
{
    const std::size_t at = svg.find("data-input=\"" + name + "\"");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = svg.find("points=\"", at) + 8;
    std::vector<double> ys;
    const std::string points = svg.substr(from, svg.find('"', from) - from);
    for (std::size_t comma = points.find(','); comma != std::string::npos;
         comma = points.find(',', comma + 1)) {
        ys.push_back(std::stod(points.substr(comma + 1)));
    }
    return ys;
}

TEST(RunsPicture, TwelveRunsAreTwelveColoursAndOneSetBackFlattensNoOther)
{
    std::vector<tickstat::input> inputs;
    for (int k = 0; k < 11; ++k) {
        inputs.push_back(run_of("node-" + std::to_string(k), gaps({{1, 90}, {2, 9}, {30, 1}})));
    }
    inputs.push_back(run_of("set-back", gaps({{1, 99}, {-998, 1}})));
    const std::string svg = tickstat::svg_report(inputs);
    std::vector<std::string> colours;
    const std::regex stroke("<polyline class=\"series\" stroke=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), stroke); it != std::sregex_iterator(); ++it) {
        colours.push_back((*it)[1]);
    }
    ASSERT_EQ(colours.size(), 12U);
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()), colours.end()) << "two series in one colour";
    const auto ys = series_ys(svg, "node-0");
    ASSERT_EQ(ys.size(), 100U);
    EXPECT_GE(ys[0] - ys[99], 40) << "a 30 ms hold-up drawn within a hair of 1 ms";
    EXPECT_NE(svg.find("log scale either side of 0"), std::string::npos);
    EXPECT_EQ(svg_check::overlapping_texts(svg), (std::vector<std::pair<std::string, std::string>>{}));
}

TEST(RunsPicture, ASingleRunIsTitledWithItsVerdictAndItsRareGapsAreSeen)
{
    // Gaps in twenty ranges: the histogram's slots are values present, not
    // a scale, and it says so; a slot of one gap is a bar to see.
    std::vector<std::int64_t> spread;
    for (std::int64_t g = 1; g <= 400; g = g * 3 / 2 + 1) {
        spread.push_back(g);
    }
    spread.insert(spread.end(), 100 - spread.size(), 1);
    const std::string svg = tickstat::svg_report({run_of("web-1.txt", spread)});
    // Titled with when it began too.
    EXPECT_NE(svg.find("class=\"title\">web-1.txt: long-gap, began 2026-12-15T15:53:00Z</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("one slot per value or range present, not to scale"), std::string::npos);
    for (const auto& r : svg_check::rects_of(svg, "#1f77b4")) {
        EXPECT_GE(r.height, 2);
    }
    // The tallest gap stays clear of the frame.
    const auto ys = series_ys(svg, "web-1.txt");
    ASSERT_FALSE(ys.empty());
    EXPECT_GE(*std::min_element(ys.begin(), ys.end()), 70 + 4);
    EXPECT_EQ(svg_check::overlapping_texts(svg), (std::vector<std::pair<std::string, std::string>>{}));
}

}  // namespace

namespace {

tickstat::comparison compared_fleet(
    const std::vector<std::pair<std::string, std::vector<std::int64_t>>>& after)
{
    const auto fine = gaps({{1, 90}, {2, 10}});
    tickstat::comparison c;
    for (const auto& [name, gaps_after] : after) {
        c.hosts.push_back(tickstat::compared(name, run_of(name, fine), run_of(name, gaps_after), 0.05));
    }
    tickstat::summarize_comparison(c);
    return c;
}

TEST(ComparePicture, AHostWhoseVerdictGotMoreSeriousIsMarkedAndNamedThoughNoTestFindsIt)
{
    // One pause in a hundred is a long-gap verdict but no significant change.
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> hosts;
    for (int k = 0; k < 20; ++k) {
        hosts.emplace_back("host-" + std::to_string(k), gaps({{1, 90}, {2, 10}}));
    }
    hosts.emplace_back("paused-once", gaps({{1, 89}, {2, 10}, {40, 1}}));
    const auto c = compared_fleet(hosts);
    ASSERT_EQ(c.worse, 0U);
    const std::string svg = tickstat::compare_svg_report(c);
    EXPECT_NE(svg.find("verdict more serious (1)"), std::string::npos);
    EXPECT_NE(svg.find(">paused-once: fine -&gt; long-gap</text>"), std::string::npos);
    EXPECT_EQ(svg_check::overlapping_texts(svg), (std::vector<std::pair<std::string, std::string>>{}));
}

// Many hosts held up after a change, with long names, and one set back by
// an hour: nothing runs past the picture's edge, the squares of the more
// serious stop at a count the legend says, the set-back is named first,
// and each axis fits its own side's means (all before near 1 ms).
TEST(ComparePicture, ManyRegressionsStayReadableAndInsideThePicture)
{
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> hosts;
    for (int k = 0; k < 300; ++k) {
        const std::string name = "node-" + std::to_string(k) + ".rack-" + std::to_string(k % 7) +
                                 ".eu-west-1b.compute.internal.example.com";
        hosts.emplace_back(
            name, k % 3 == 0 ? gaps({{1, 80}, {2, 10}, {20 + k % 17, 10}}) : gaps({{1, 90}, {2, 10}}));
    }
    hosts.emplace_back("jumped", gaps({{1, 50}, {-3600000, 1}, {1, 49}}));
    const auto c = compared_fleet(hosts);
    const std::string svg = tickstat::compare_svg_report(c);
    EXPECT_EQ(svg_check::texts_beyond(svg, 760), std::vector<std::string>{});
    EXPECT_EQ(svg_check::overlapping_texts(svg), (std::vector<std::pair<std::string, std::string>>{}));
    std::size_t squares = 0;
    for (std::size_t at = 0;
         (at = svg.find(R"(width="12" height="12" fill="none" stroke="#333333")", at)) != std::string::npos;
         ++at) {
        ++squares;
    }
    EXPECT_LE(squares, 31U) << "thirty spots and the legend's";
    EXPECT_TRUE(std::regex_search(
        svg, std::regex(R"(verdict more serious \(101(; the [0-9]+ most serious squared)?\))")))
        << svg;
    EXPECT_TRUE(svg.find(">jumped: fine -&gt; set-back, back by 1 h</text>") != std::string::npos ||
                svg.find("Not named beside their marks: jumped (fine -&gt; set-back, back by 1 h)") !=
                    std::string::npos)
        << svg;
    // The before axis runs about 1 ms, the after one up to the held hosts'.
    const std::regex x_tick(R"(<text x="[0-9.]+" y="[0-9.]+" text-anchor="middle">([0-9.]+)</text>)");
    double x_max = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), x_tick); it != std::sregex_iterator(); ++it) {
        x_max = std::max(x_max, std::stod((*it)[1]));
    }
    EXPECT_LT(x_max, 2) << svg;
}

TEST(ComparePicture, AFewHostsAreEachNamedThoughNoneChanged)
{
    for (const std::size_t n : {1U, 3U}) {
        std::vector<std::pair<std::string, std::vector<std::int64_t>>> hosts;
        for (std::size_t k = 0; k < n; ++k) {
            hosts.emplace_back("web-" + std::to_string(k), gaps({{1, 90}, {2, 10}}));
        }
        const std::string svg = tickstat::compare_svg_report(compared_fleet(hosts));
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_NE(svg.find(">web-" + std::to_string(k) + "</text>"), std::string::npos) << n << " hosts";
        }
        EXPECT_EQ(svg_check::overlapping_texts(svg), (std::vector<std::pair<std::string, std::string>>{}));
    }
}

}  // namespace

namespace {

TEST(ByPicture, MarksTheValuesTheTestsFindAndSaysTheRestAreWithinNoise)
{
    // Sixty hosts: kernel 6.1 gives the coarse timers, the build is noise
    // that happens to lean towards them.
    std::string csv = "host,kernel,build\n";
    std::vector<tickstat::input> inputs;
    for (int k = 0; k < 60; ++k) {
        const bool coarse = k % 4 == 0;
        // Appended, not added up: MinGW's GCC 12 warns falsely of an overlap.
        std::string name = "h";
        name += std::to_string(k);
        csv += name + "," +
               (coarse  ? "6.1"
                : k % 2 ? "5.10"
                        : "6.6") +
               "," + (k % 3 == 0 ? "b1" : "b2") + "\n";
        inputs.push_back(
            run_of(name + ".txt", coarse ? gaps({{16, 60}, {15, 40}}) : gaps({{1, 92}, {2, 8}})));
    }
    auto parsed = tickstat::parse_facts(csv);
    ASSERT_TRUE(parsed.table);
    for (const std::size_t fact : {0U, 1U}) {
        tickstat::fleet_facts ff{"facts.csv", *parsed.table, {}, {}, {}};
        ff.join = tickstat::join_facts(ff.table, inputs, "/");
        ff.shared = tickstat::find_shared(inputs, ff.table, ff.join, 0.05);
        ff.by = tickstat::tabulate_by(inputs, ff.table, ff.join, fact, tickstat::by_max_values);
        const std::string svg = tickstat::by_svg_report(ff);
        if (fact == 0) {
            EXPECT_NE(svg.find("* coarse-timer, q "), std::string::npos) << svg;
            EXPECT_EQ(svg.find("* coarse-timer, q ", svg.find("* coarse-timer, q ") + 1), std::string::npos);
        } else {
            EXPECT_EQ(svg.find("not fine * "), std::string::npos);
        }
        EXPECT_NE(svg.find("within noise"), std::string::npos);
        EXPECT_EQ(svg_check::texts_beyond(svg, 960), std::vector<std::string>{});
        EXPECT_EQ(svg_check::overlapping_texts(svg), (std::vector<std::pair<std::string, std::string>>{}));
    }
}

}  // namespace

namespace {

TEST(ComparePicture, ANameSitsNearerItsOwnMarkThanAnyOther)
{
    // Two hosts held up alike, their marks a few pixels apart; the upper
    // one, within noise with its verdict unmoved, is not named. The lower
    // one's name may not sit beside the upper one's mark.
    // A third host, its clock slow, makes the axis wide, as a fleet's would.
    auto c = compared_fleet({{"upper", gaps({{1, 80}, {30, 20}})},
                             {"lower", gaps({{1, 80}, {29, 20}})},
                             {"far", gaps({{0, 50}, {1, 50}})}});
    tickstat::host_change& upper = c.hosts[0];
    upper.direction = tickstat::change::same;
    upper.after.verdict = upper.before.verdict;
    c.order = {2, 1, 0};
    const std::string svg = tickstat::compare_svg_report(c);
    std::vector<double> marks;
    const std::regex circle("<circle cx=\"[0-9.]+\" cy=\"([0-9.]+)\" r=\"3.5\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle); it != std::sregex_iterator(); ++it) {
        marks.push_back(std::stod((*it)[1]));
    }
    ASSERT_EQ(marks.size(), 3U) << svg;
    std::sort(marks.begin(), marks.end());
    marks.pop_back();
    ASSERT_LT(marks[1] - marks[0], 16) << "the marks are to be near each other";
    const auto boxes = svg_check::texts(svg);
    const auto label = std::find_if(boxes.begin(), boxes.end(),
                                    [&](const auto& b) { return b.text.rfind("lower", 0) == 0; });
    ASSERT_NE(label, boxes.end()) << svg;
    const double middle = (label->top + label->bottom) / 2;
    EXPECT_LT(std::abs(middle - marks[1]), std::abs(middle - marks[0])) << svg;
}

}  // namespace
