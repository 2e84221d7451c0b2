// The rules for where a report may be written: what counts as an SVG file,
// and what is never replaced.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tickstat/io/targets.h"

namespace {

struct svg_case {
    const char* what;
    std::string head;
    bool svg;
};

TEST(Targets, ASvgFileIsOneWhoseRootElementIsSvg)
{
    const svg_case cases[] = {
        {"what tickstat writes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"x\" width=\"1\">",
         true},
        {"a bare root", "<svg/>", true},
        {"a byte-order mark, comments and a doctype first",
         "\xEF\xBB\xBF<!-- a <b> -->\n<?xml-stylesheet href=\"s.css\"?>\n<!DOCTYPE svg [<!ENTITY x "
         "\">\">]>\n<svg>",
         true},
        {"an HTML page with an inline SVG", "<!-- notes -->\n<html><body><svg/></body></html>", false},
        {"an XHTML page", "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><svg/>",
         false},
        {"an element whose name starts with svg", "<svgx/>", false},
        {"a comment that never ends", "<!-- <svg/>", false},
        {"a probe capture", "1797349980000\n1797349980001\n", false},
        {"nothing but blanks", " \n\t", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickstat::svg::holds_svg(c.head), c.svg) << c.what;
    }
}

// Only tickstat's own page may be replaced by one: a page of someone's is
// theirs, however much it looks like a report.
TEST(Targets, APageIsOneTickstatWrote)
{
    const svg_case cases[] = {
        {"what tickstat writes",
         "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" "
         "content=\"tickstat\">\n",
         true},
        {"someone's page", "<!DOCTYPE html>\n<html><head><title>notes</title>", false},
        {"a page that names tickstat late",
         "<!DOCTYPE html>\n" + std::string(600, ' ') + "<meta name=\"generator\" content=\"tickstat\">",
         false},
        {"an SVG plot", "<?xml version=\"1.0\"?>\n<svg/>", false},
        {"a probe capture", "1797349980000\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickstat::html::holds_page(c.head), c.svg) << c.what;
    }
}

struct place_case {
    const char* what;
    const char* before;  // nullptr: no such file
    bool force;
    bool is_input;
    const char* refused;  // "" when it may be written
};

TEST(Targets, AReportNeverReplacesAnInputOrAFileOfAnotherKind)
{
    namespace fs = std::filesystem;
    // A folder of this run's own: the dev and sanitizer suites run side by
    // side, and create_directory makes a name only one of them can have.
    std::random_device seed;
    fs::path dir;
    do {
        dir = fs::temp_directory_path() / ("tickstat-targets-" + std::to_string(seed()));
    } while (!fs::create_directory(dir));
    const std::string input = (dir / "run.txt").string();
    std::ofstream(input) << "1\n2\n";
    const place_case cases[] = {
        {"a new file", nullptr, false, false, ""},
        {"an empty file", "", false, false, ""},
        {"an earlier plot", "<svg/>", false, false, ""},
        {"a capture", "1\n2\n", false, false, "it exists and is not an SVG file (--force replaces it)"},
        {"a capture, with --force", "1\n2\n", true, false, ""},
        {"an input, even with --force", "1\n2\n", true, true, "it is one of the inputs"},
    };
    for (const auto& c : cases) {
        const std::string target = (dir / "target").string();
        fs::remove(target);
        if (c.before != nullptr) {
            std::ofstream(target) << c.before;
        }
        const tickstat::io::read_files inputs({input, c.is_input ? target : input});
        const tickstat::io::placement p =
            tickstat::io::place_report(target, tickstat::io::svg_file, c.force, inputs);
        EXPECT_EQ(p.refused, c.refused) << c.what;
        EXPECT_EQ(p.where, *c.refused == '\0' ? target : "") << c.what;
    }
    const tickstat::io::read_files one({input});
    EXPECT_EQ(tickstat::io::place_report("-", tickstat::io::svg_file, false, one).where, "-");
    EXPECT_EQ(tickstat::io::place_report(dir.string(), tickstat::io::svg_file, true, one).refused,
              "it is a directory");
    fs::remove_all(dir);
}

}  // namespace
