// tickstat FILE... as people run it: files, standard input, several inputs
// side by side, its errors and exit statuses; what it writes and where; and
// reading as input arrives (endless inputs, Ctrl+C, -n, the status line).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using namespace cli_test;

// The same five timestamps reach tickstat by three routes: as a named file, as `-`, and on
// standard input with no argument at all. The three must end in the same figures, so one set of
// expectations serves the whole loop.
TEST_F(TickstatCli, SummarisesAFileOrStandardInput)
{
    // Five timestamps make four gaps: 1, 1, 2 and 1 ms. Their sum is 5, so the mean is 5 / 4 =
    // 1.250, and the histogram has three gaps in the row for 1 and one in the row for 2. Changing
    // a line here means working out all the patterns below again.
    const std::string run_txt = file("run.txt", "1000\n1001\n1002\n1004\n1005\n");
    for (const std::string& args : {std::string("'") + run_txt + "'", std::string("-"), std::string()}) {
        SCOPED_TRACE("arguments: " + args);
        // The second argument is the file put on standard input. It is passed in the named-file
        // round too, where tickstat must take its input from the argument and still count five
        // samples, not ten.
        const result r = run(args, run_txt);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(std::regex_search(r.out, std::regex("samples +5\n")));
        EXPECT_TRUE(std::regex_search(r.out, std::regex("gap mean \\(ms\\) +1\\.250\n")));
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n1 \\| #+ +3\n2 \\| #+ +1\n")));
    }
}

// One run is a run at any width: its figures, its verdict's sentence and
// its histogram, narrowed to the terminal, never a fleet table of one row;
// a sentence longer than the line wraps with a hanging indent.
TEST_F(TickstatCli, ASingleRunStaysASingleRunAtAnyWidth)
{
    // One starting timestamp plus the hundred added by the loop gives the 101 samples expected
    // below, the length of a whole probe run, so no remark about a short run mixes with the
    // verdict.
    std::string run_txt = "1797349980000\n";
    long long t = 1797349980000;
    for (int k = 0; k < 100; ++k) {
        // The test for 50 comes first because 50 is also a multiple of 10. The result is one gap
        // of 480 ms, nine gaps of 2 ms (k = 0, 10, 20 and so on, without 50) and ninety of 1 ms,
        // so a single gap stands far above the typical one.
        t += k == 50 ? 480 : k % 10 == 0 ? 2 : 1;
        run_txt += std::to_string(t) + "\n";
    }
    const std::string path_txt = file("a-host-with-a-rather-long-name.example.com.txt", run_txt);
    for (const char* width : {"20", "40", "45", "60", "80", "200"}) {
        SCOPED_TRACE(std::string("COLUMNS=") + width);
        const result r = run_at(width, "'" + path_txt + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("Fleet:"), std::string::npos) << r.out;
        // The colon is optional because the label may be laid out differently at different widths;
        // the count and the end of the line are fixed.
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\nsamples:? +101\n"))) << r.out;
        EXPECT_NE(r.out.find("long-gap"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n480 | #"), std::string::npos) << r.out;
        // The sentence whole, its words in order, however it wraps.
        std::string joined = std::regex_replace(r.out, std::regex("\n  +"), " ");
        EXPECT_NE(
            joined.find("1 gap far above the typical one (largest 480 ms): the process was held up, the VM "
                        "paused, or the clock stepped forward; the output cannot tell which"),
            std::string::npos)
            << r.out;
        // Widths under 40 are held to the layout for 40 columns, and the last column stays free:
        // COLUMNS=20 and COLUMNS=40 both allow 39 characters, 45 allows 44, and 200 allows 199.
        const std::size_t room = std::max<std::size_t>(std::stoul(width), 40) - 1;
        // `pos` is the start of a line and `lf` its newline, so `lf - pos` is the line's length in
        // bytes. That equals its width here because the file name and the figures are plain ASCII.
        for (std::size_t pos = 0, lf = 0; (lf = r.out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            EXPECT_LE(lf - pos, room) << r.out.substr(pos, lf - pos);
        }
    }
}

TEST_F(TickstatCli, PutsSeveralInputsSideBySide)
{
    const std::string a = file("host-a.txt", "1000\n1001\n1002\n");
    // The gaps are 0, 16 and -1016 ms. The last one is the one negative gap, and its size is what
    // the table must show as 1 s 16 ms; host-a only moves forward, so its largest step back is a
    // dash.
    const std::string b = file("host-b.txt", "5000\n5000\n5016\n4000\n");
    // Wide enough for both, with the test folder's long name.
    const result r = run_at("200", "'" + a + "' '" + b + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // `\S*` takes up the folder in front of each name, which differs from run to run. The order of
    // the two names also fixes which figure of each later row belongs to which host.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^ +\\S*host-a\\.txt +\\S*host-b\\.txt\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nsamples +3 +4\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nnegative gaps \\(clock set back\\) +0 +1\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nlargest step back +- +1 s 16 ms\n")));
    EXPECT_NE(r.out.find("Gaps of " + a), std::string::npos);
    EXPECT_NE(r.out.find("Gaps of " + b), std::string::npos);
}

// One bad input and the error it must give. The type is shared with the test of invisible
// characters further down, which fills in `bytes` and leaves `path` null in its rows.
struct error_case {
    const char* what;
    std::string bytes;  // ignored when `path` is set
    const char* path;
    // A regular expression that is searched for, so a pattern without an anchor may match anywhere
    // in standard error. Backslashes and braces meant literally have to be escaped once for the
    // expression and once more for C++.
    std::string stderr_pattern;
};

TEST_F(TickstatCli, EachBadInputGetsItsErrorAndExitStatus2)
{
    // The number with twenty digits is past 2^63 - 1, which has nineteen. /proc/self/mem opens
    // without trouble but fails at the first read, since nothing is mapped at address 0; that
    // reaches the error path for reading, which a missing file does not.
    const error_case cases[] = {
        {"not a number", "1\n2\nthree\n", nullptr, ":3: not a timestamp .*: \"three\"\n$"},
        {"out of range", "1\n99999999999999999999\n", nullptr, ":2: number outside the signed 64-bit range"},
        {"empty", "", nullptr, ": empty input: no samples\n$"},
        {"one sample", "42\n", nullptr, ": only 1 sample: at least 2 are needed for a gap\n$"},
        {"missing file", "", "/nonexistent/run.txt",
         "^tickstat: /nonexistent/run.txt: No such file or directory\n$"},
        {"a read that fails", "", "/proc/self/mem", "^tickstat: /proc/self/mem: Input/output error\n$"},
    };
    const std::string good = file("good.txt", "1\n2\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows without a path write their bytes over the same bad.txt, so the file on disk belongs
        // to the current row alone.
        const std::string bad = c.path != nullptr ? c.path : file("bad.txt", c.bytes);
        // A good input beside the bad one is still summarised.
        const result r = run("'" + good + "' '" + bad + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.stderr_pattern))) << r.err;
        // The opening bracket after the name closes it off, so the search finds the heading of
        // exactly this input. The bad input must have no such heading, even though its error was
        // reported in the same run.
        EXPECT_NE(r.out.find("Gaps of " + good + " ("), std::string::npos);
        EXPECT_EQ(r.out.find("Gaps of " + bad + " ("), std::string::npos);
    }
}

TEST_F(TickstatCli, UsageHelpAndVersion)
{
    const result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--svg"), std::string::npos);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
    const result version = run("--version");
    EXPECT_EQ(version.status, 0);
    // `regex_match` must cover the whole output, so a further line, or anything after the three
    // numbers, fails here.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tickstat [0-9]+\\.[0-9]+\\.[0-9]+\n")));
    const result bad = run("--no-such-option");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos);
    // Help and version on the command too, with the defaults shown.
    const result compare_version = run("compare --version");
    EXPECT_EQ(compare_version.status, 0) << compare_version.err;
    EXPECT_EQ(compare_version.out, version.out);
    const result compare_help = run("compare --help");
    EXPECT_EQ(compare_help.status, 0);
    EXPECT_NE(compare_help.out.find("0.05"), std::string::npos) << compare_help.out;
    EXPECT_NE(help.out.find("0.05"), std::string::npos) << help.out;
    // Wrapped to the 80 columns of a pipe, descriptions under their column.
    for (const result* r : {&help, &compare_help}) {
        // The strict bound leaves the 80th column unused: a line may have at most 79 characters.
        // Both help texts go through the same loop because each is wrapped from its own list of
        // options.
        for (std::size_t pos = 0, lf = 0; (lf = r->out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            EXPECT_LT(lf - pos, 80U) << r->out.substr(pos, lf - pos);
        }
    }
    EXPECT_NE(help.out.find("\n  --json                      print the summary as JSON instead of a table\n"),
              std::string::npos)
        << help.out;
}

// The man page documents every option --help lists, and its exit statuses
// and limits are the program's.
TEST_F(TickstatCli, TheManPageCoversEveryOptionAndItsLimits)
{
    // The page is read from the source tree, not from an installed copy, so it is compared with
    // the program built from the same sources. An empty page ends the test at once, before every
    // option is reported as undocumented.
    const std::string man = slurp(std::string(TICKPROBE_SOURCE_DIR) + "/man/tickstat.1");
    ASSERT_FALSE(man.empty());
    for (const char* args : {"--help", "compare --help"}) {
        const result help = run(args);
        // An option line starts with two spaces, may have a short form and a comma, and then gives
        // the long name. From `  -n,--lines` the first group takes `lines`, which is what is
        // looked up in the page.
        const std::regex option("  (?:-[a-z],)?--([a-z-]+)");
        for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
             it != std::sregex_iterator(); ++it) {
            std::string escaped;
            for (const char ch : (*it)[1].str()) {
                // The page writes a hyphen as `\-`, so the name has to be put in that form before
                // the search: `stale-after` is looked for as `\-\-stale\-after`.
                escaped += ch == '-' ? "\\-" : std::string(1, ch);
            }
            // These two are left out of the check; every other long option found in either help
            // text must appear in the page.
            if ((*it)[1] != "help" && (*it)[1] != "version") {
                EXPECT_NE(man.find("\\-\\-" + escaped), std::string::npos)
                    << "--" << (*it)[1] << " (" << args << ")";
            }
        }
    }
    // The limits as the program holds them.
    EXPECT_NE(man.find("1,000,000 samples"), std::string::npos);
    // 1000001 is one past the limit, and the message repeats the range the program holds. If the
    // limit changes, this text and the page's 1,000,000 have to change with it.
    EXPECT_EQ(run("-n 1000001 /dev/null").err,
              "tickstat: --lines: Value 1000001 not in range 2 to 1000000\n");
    EXPECT_NE(man.find("4,096 bytes"), std::string::npos);
    // Each exit status the page names is one the program gives.
    const std::string fine = file("fine.txt", probe_lines(101));
    EXPECT_NE(man.find(".SH EXIT STATUS\n0 when every input was summarised."), std::string::npos);
    EXPECT_EQ(run("'" + fine + "'").status, 0);
    // One good input does not make up for a missing one: the status is 2 as soon as one of the
    // inputs could not be summarised.
    EXPECT_EQ(run("'" + fine + "' '" + path("missing.txt") + "'").status, 2);
}

TEST_F(TickstatCli, EveryUsageErrorIsTickstatsAndSaysWhatToDo)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    // The rows go through misspelled options, commands and values, then values of the wrong form
    // or range, then options that make no sense together. A misspelled command is first taken for
    // a file name, which is why its message speaks of a missing file before it suggests the
    // command.
    const struct {
        std::string args;
        std::string said;  // the whole of standard error
        // The default serves the error rows. The rows for `-V`, `help` and `help history` override
        // it with 0 and expect silence on standard error; what they print is compared after the
        // loop.
        int status = 2;
    } cases[] = {
        {"--jsn '" + fine + "'", "tickstat: unknown option --jsn; did you mean --json?\n"},
        {"--sorted mean '" + fine + "'", "tickstat: unknown option --sorted; did you mean --sort?\n"},
        {"compare --fail-of worse a b", "tickstat: unknown option --fail-of; did you mean --fail-on?\n"},
        {"--frobnicate '" + fine + "'",
         "tickstat: unknown option --frobnicate; tickstat --help lists them\n"},
        {"comapre a b", "tickstat: comapre: No such file or directory; did you mean tickstat compare?\n"},
        {"histroy a", "tickstat: histroy: No such file or directory; did you mean tickstat history?\n"},
        {"--sort mea '" + fine + "'",
         "tickstat: --sort mea: not one of verdict, mean, p99, max, name; did you mean mean?\n"},
        {"--only fin '" + fine + "'",
         "tickstat: --only fin: not one of set-back, long-gap, coarse-timer, coarse-clock, slow-clock, fine; "
         "did "
         "you mean fine?\n"},
        {"--stale-after 2x '" + fine + "'",
         "tickstat: --stale-after takes a whole number and a unit (ms, s, min, h, d) above 0, such as 12h; "
         "not "
         "2x\n"},
        {"-V", "", 0},
        {"help", "", 0},
        {"help history", "", 0},
        {"help nosuch",
         "tickstat: help nosuch: no such command; tickstat help compare or tickstat help history\n"},
        {"--alpha 0.01 '" + fine + "'",
         "tickstat: --alpha sets what --facts finds shared; give --facts FILE too, or leave --alpha out\n"},
        {"-n 1 '" + fine + "'", "tickstat: --lines: Value 1 not in range 2 to 1000000\n"},
        {"--sort mean --json '" + fine + "'",
         "tickstat: --sort orders the fleet table and CSV rows of runs; --json lists the inputs as given: "
         "leave --sort out\n"},
        {"compare a", "tickstat: AFTER is required: tickstat compare [options] BEFORE AFTER\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        // The comparison is exact, so a second message, or a usage text printed after the first
        // one, fails the row.
        EXPECT_EQ(r.err, c.said);
    }
    // help and -V say what --help and --version say.
    EXPECT_EQ(run("-V").out, run("--version").out);
    // Comparing the two outputs, not looking for a phrase in each, keeps the forms from drifting
    // apart when the help text is edited.
    EXPECT_EQ(run("help").out, run("--help").out);
    EXPECT_EQ(run("help history").out, run("history --help").out);
    EXPECT_NE(run("help compare").out.find("BEFORE"), std::string::npos);
}

TEST_F(TickstatCli, WritesWellFormedSvgWithOneSeriesPerInput)
{
    const std::string a = file("a.txt", "1000\n1001\n1003\n");
    // A name that needs escaping in XML.
    const std::string b = file("b&<x>.txt", "1000\n1000\n1016\n999\n");
    // The first timestamp of both inputs is 1000 ms after the epoch, which is where the
    // 1970-01-01T00:00:01Z in the labels comes from. b ends with 999 after 1016, and that step
    // back gives it the set-back verdict.
    const std::string svg = dir_ + "/cmp.svg";
    const result r = run("'" + a + "' '" + b + "' --svg '" + svg + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // xmllint exits with 0 only for a document it can parse, so an unescaped `&` or `<` from the
    // second file name fails here before the labels are looked at.
    EXPECT_EQ(std::system(("xmllint --noout '" + svg + "'").c_str()), 0);
    const std::string doc = slurp(svg);
    std::size_t series = 0;
    // Counts the lines drawn for data. Moving `pos` on by one after each match keeps the search
    // from finding the same element again; two inputs must give two.
    for (std::size_t pos = 0; (pos = doc.find("<polyline class=\"series\"", pos)) != std::string::npos;
         ++pos) {
        ++series;
    }
    EXPECT_EQ(series, 2U);
    // Each series named with its verdict.
    EXPECT_NE(doc.find("b&amp;&lt;x&gt;.txt: set-back, began 1970-01-01T00:00:01Z</text>"), std::string::npos)
        << doc;
    EXPECT_NE(doc.find("a.txt: fine, began 1970-01-01T00:00:01Z</text>"), std::string::npos);
    EXPECT_NE(doc.find("gap (ms)"), std::string::npos);

    // The folder does not exist, so the plot has nowhere to go. The input itself is good, which
    // makes the failed report the sole cause of status 2.
    const result unwritable = run("'" + a + "' --svg /nonexistent/dir/x.svg");
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("cannot write /nonexistent/dir/x.svg"), std::string::npos);
}

TEST_F(TickstatCli, JsonParsesAndCarriesTheFigures)
{
    // The seven gaps are 0, 0, 15, 0, 16, 0 and 15 ms: four zeros and a sum of 46, hence the mean
    // of 46 / 7. In order they are 0, 0, 0, 0, 15, 15, 16, and the 90th percentile must be the
    // last of them, 16, not a value between two gaps.
    const std::string a = file("a.txt", "1000\n1000\n1000\n1015\n1015\n1031\n1031\n1046\n");
    const std::string b = file("b.txt", "-9223372036854775808\n9223372036854775807\n");
    const result r = run("--json '" + a + "' '" + b + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json i = json_of(r.out)["inputs"];
    ASSERT_EQ(i.size(), 2U) << r.out;
    EXPECT_EQ(i[0]["samples"], 8);
    EXPECT_EQ(i[0]["zero_gaps"], 4);
    EXPECT_EQ(i[0]["clock_step_ms"], 15);
    EXPECT_EQ(i[0]["gaps_ms"]["p90"], 16);
    EXPECT_NEAR(i[0]["gaps_ms"]["mean"].get<double>(), 46.0 / 7, 1e-12);
    // From the lowest to the highest signed 64-bit value is 2^64 - 1 ms, which fits an unsigned
    // 64-bit integer and no signed one. It is therefore read back as unsigned.
    EXPECT_EQ(i[1]["span_ms"].get<std::uint64_t>(), UINT64_MAX);
}

// One state of the plot's target, one command line, and what must have become of the target
// afterwards.
struct plot_case {
    const char* what;
    const char* target_bytes;  // what the target holds before; nullptr: it does not exist
    std::string args;          // $T is the target, $A and $B two captures
    int status;
    // Chooses the check of the contents: true asks for a new plot in the target, false for the
    // very bytes it had before. A row with false therefore needs `target_bytes` to be set.
    bool target_replaced;
    // The whole message without the `tickstat: ` in front and the newline behind, with the same $
    // names as in `args`. An empty text means that standard error must be empty.
    const char* stderr_text;
    bool target_on_stdin = false;
};

TEST_F(TickstatCli, NeverWritesThePlotOverACaptureOrAnInput)
{
    // In the first row the plot's name was left out, so `--svg` takes the capture that follows it.
    // The rows with --force show its limit: it overrides the check of what the file is, not the
    // check that it is an input. The doctype row hides a `>` inside a quoted entity and an
    // `<html>` inside a comment, so the root element cannot be found by looking for the next
    // bracket or a known word.
    const plot_case cases[] = {
        {"a forgotten plot name takes a capture", "7\n8\n", "--svg $T $B", 2, false,
         "not writing the plot to $T: it exists and is not an SVG file (--force replaces it)"},
        {"--force replaces what is not a plot", "notes\n", "$A --svg $T --force", 0, true, ""},
        {"an input is never written, even with --force", "7\n8\n", "--svg $T $T --force", 2, false,
         "not writing the plot to $T: it is one of the inputs"},
        {"an earlier plot is replaced", "<?xml version=\"1.0\"?>\n<svg/>\n", "$A --svg $T", 0, true, ""},
        {"an empty file is replaced", "", "$A --svg $T", 0, true, ""},
        {"a new file is made", nullptr, "$A --svg $T", 0, true, ""},
        {"standard input is an input too", "7\n8\n", "--force --svg $T", 2, false,
         "not writing the plot to $T: it is one of the inputs", true},
        {"an HTML page with an inline SVG is a page",
         "<!-- notes -->\n<html><body><p>draft</p><svg/></body></html>\n", "$A --svg $T", 2, false,
         "not writing the plot to $T: it exists and is not an SVG file (--force replaces it)"},
        {"so is an XHTML one",
         "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><svg/></body></html>\n",
         "$A --svg $T", 2, false,
         "not writing the plot to $T: it exists and is not an SVG file (--force replaces it)"},
        {"an SVG behind a declaration, a comment and a doctype",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- an <html> plot -->\n<!DOCTYPE svg PUBLIC "
         "\"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [<!ENTITY a "
         "\">\">]>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n",
         "$A --svg $T", 0, true, ""},
        {"an element that only starts like svg", "<svgx/>\n", "$A --svg $T", 2, false,
         "not writing the plot to $T: it exists and is not an SVG file (--force replaces it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = file("a.txt", probe_run);
        const std::string b = file("b.txt", probe_run);
        const std::string target = path("target");
        // A target left by the previous row would decide the next one, so each row starts without
        // it and then makes the one it describes, if it describes one.
        std::remove(target.c_str());
        if (c.target_bytes != nullptr) {
            file("target", c.target_bytes);
        }
        // Used for the command line and for the expected message, so that both name the same
        // paths. The paths are put in without quotes and therefore must not contain spaces.
        const auto subst = [&](std::string text) {
            // The first pair is spelled out to give the list its element type; the two in bare
            // braces after it take that type.
            for (const auto& [key, value] : {std::pair{"$T", target}, {"$A", a}, {"$B", b}}) {
                // The search goes on from the start of the text just put in, so it ends because
                // the paths do not contain the key themselves.
                for (std::size_t pos = 0; (pos = text.find(key, pos)) != std::string::npos;) {
                    text.replace(pos, 2, value);
                }
            }
            return text;
        };
        // For the row where standard input counts as an input, the target is fed to tickstat there
        // while `args` names it as the plot.
        const result r = run(subst(c.args), c.target_on_stdin ? target : "/dev/null");
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string after = slurp(target);
        if (c.target_replaced) {
            EXPECT_EQ(after.rfind("<?xml", 0), 0U);
            // An earlier plot in the table also starts with an XML declaration, so that alone
            // would not prove a replacement. None of the earlier files has a polyline, which a
            // freshly drawn plot does.
            EXPECT_NE(after.find("<polyline"), std::string::npos);
            EXPECT_TRUE(xml_is_well_formed(target));
        } else {
            EXPECT_EQ(after, c.target_bytes);
        }
        EXPECT_EQ(r.err, *c.stderr_text == '\0' ? "" : "tickstat: " + subst(c.stderr_text) + "\n");
        // The two captures and the files holding standard output and standard error make four, and
        // the target is the fifth. One more name would be a temporary file that was not cleaned
        // up.
        EXPECT_EQ(listing().size(), c.target_bytes != nullptr || c.target_replaced ? 5U : 4U)
            << "a temporary file was left behind";
    }
}

TEST_F(TickstatCli, AFailedPlotWriteLeavesTheEarlierPlotWholeAndNoTemporaryFile)
{
    std::string many;
    // The timestamps run from 1000 to 8998 in steps of 2 ms. Their number, not their values, is
    // what takes the plot past the limit set below.
    for (int k = 0; k < 4000; ++k) {
        many += std::to_string(1000 + k * 2) + "\n";
    }
    const std::string a = file("a.txt", many);
    const std::string earlier = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    const std::string plot = file("plot.svg", earlier);
    // A file-size limit of 8 KiB: the plot of 4000 samples is far larger.
    const result r = run_with_file_limit(8, "'" + a + "' --svg '" + plot + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tickstat: cannot write " + plot + ": File too large\n");
    EXPECT_EQ(slurp(plot), earlier);
    // The input, the earlier plot and the two files that hold the output streams. The failed
    // attempt must not add a fifth.
    EXPECT_EQ(listing().size(), 4U) << "a temporary file was left behind";
}

TEST_F(TickstatCli, APlotThroughABrokenLinkGoesWhereTheLinkPoints)
{
    const std::string a = file("a.txt", probe_run);
    ASSERT_EQ(mkdir(path("plots").c_str(), 0700), 0);
    // The link's text is relative, so it is resolved from the folder the link lies in, not from
    // the folder tickstat runs in. The folder plots exists by now, but today.svg does not, which
    // is what makes the link a broken one.
    ASSERT_EQ(symlink("plots/today.svg", path("latest.svg").c_str()), 0);
    const result r = run("'" + a + "' --svg '" + path("latest.svg") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    // lstat describes the link itself; stat would follow it and report a regular file whether or
    // not the link had been replaced.
    ASSERT_EQ(lstat(path("latest.svg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_TRUE(xml_is_well_formed(path("plots/today.svg")));
}

TEST_F(TickstatCli, AReportGoesOnlyIntoARegularFileOrStandardOutput)
{
    // A FIFO with no reader once held tickstat, and a timer's every later
    // run, for good. `timeout` only ends a test that would hang.
    const std::string a = file("a.txt", probe_run);
    // Nothing opens this FIFO for reading, so opening it for writing in the ordinary way would
    // block. The kind of file has to be found out before it is opened.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const struct {
        const char* option;
        const char* what;
        std::string target;
        const char* said;
    } cases[] = {
        {"--svg", "the plot", path("fifo"), "it is a FIFO, not a regular file"},
        {"--html", "the page", path("fifo"), "it is a FIFO, not a regular file"},
        {"--metrics", "the metrics", path("fifo"), "it is a FIFO, not a regular file"},
        {"--svg", "the plot", "/dev/zero", "it is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.target);
        const std::string cmd = "timeout 60 '" + std::string(TICKSTAT_EXE) + "' " + c.option + " '" +
                                c.target + "' '" + a + "' </dev/null >'" + path("out") + "' 2>'" +
                                path("err") + "'";
        const int raw = std::system(cmd.c_str());
        // A process ended by a signal has no exit status and is recorded as -1, and `timeout`
        // gives 124 when the time runs out. Neither can be mistaken for the 2 of a refusal.
        const result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("out")), slurp(path("err"))};
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err,
                  "tickstat: not writing " + std::string(c.what) + " to " + c.target + ": " + c.said + "\n");
        // The input is good and could have been summarised, so an empty output shows that the
        // targets are judged before the table is printed.
        EXPECT_EQ(r.out, "") << "the table is written only when every report can be";
    }
}

// A page is replaced only where tickstat wrote one: an index.html of
// someone's, named by mistake, is theirs.
TEST_F(TickstatCli, NeverWritesThePageOverSomeoneElsesHtml)
{
    const std::string a = file("a.txt", probe_run);
    const std::string theirs = "<!DOCTYPE html>\n<html><head><title>notes</title></head></html>\n";
    const std::string page = file("index.html", theirs);
    const result refused = run("'" + a + "' --html '" + page + "'");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tickstat: not writing the page to " + page +
                               ": it exists and is not tickstat's HTML page (--force replaces it)\n");
    EXPECT_EQ(slurp(page), theirs);

    const std::string ours = path("report.html");
    // The first round makes the page. The second finds that page in its way and must recognise it
    // as tickstat's own, since no --force is given.
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time == 1 ? "a new page" : "its own page, replaced");
        const result r = run("'" + a + "' --html '" + ours + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("samples"), std::string::npos) << "the table is still printed";
        EXPECT_EQ(slurp(ours).rfind("<!DOCTYPE html>", 0), 0U);
    }
    const result forced = run("'" + a + "' --html '" + page + "' --force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The two pages come from the same input under different names and must agree byte for byte.
    // That holds only while a page carries neither its own file name nor the time it was written.
    EXPECT_EQ(slurp(page), slurp(ours));
    // The input is named as the page as well. --force, which replaced someone's page just above,
    // must not reach this far.
    const result over_input = run("'" + a + "' --html '" + a + "' --force");
    EXPECT_EQ(over_input.status, 2);
    EXPECT_EQ(over_input.err, "tickstat: not writing the page to " + a + ": it is one of the inputs\n");
}

// Shared by two tests that use it differently. The first looks for `stderr_has` anywhere in
// standard error and checks `stdout_starts`; the second takes `stderr_has` as the whole message
// after the program's name and does not look at standard output.
struct usage_case {
    const char* what;
    std::string args;
    int status;
    const char* stdout_starts;  // nullptr: nothing on standard output
    const char* stderr_has;
};

TEST_F(TickstatCli, PlotNamesThatAreEmptyOrStandardOutput)
{
    const std::string a = file("a.txt", probe_run);
    // Stands right after the empty option value in some rows. If tickstat passed over the empty
    // value and took the next argument as the plot's name, this file would be the one overwritten.
    const std::string victim = file("victim.txt", "7\n8\n");
    const usage_case cases[] = {
        {"--svg= then an input", "--svg= '" + victim + "' '" + a + "'", 2, nullptr,
         "--svg needs a file name"},
        {"--svg with an empty value", "--svg '' '" + a + "'", 2, nullptr, "--svg needs a file name"},
        {"--svg - puts the plot on standard output", "--svg - '" + a + "'", 0, "<?xml", ""},
        {"a plot target that is standard output", "--svg /dev/stdout '" + a + "'", 0, "<?xml", ""},
        {"--svg - and --json cannot share it", "--json --svg - '" + a + "'", 2, nullptr,
         "both want standard output"},
        {"--html= then an input", "--html= '" + victim + "' '" + a + "'", 2, nullptr,
         "--html needs a file name"},
        {"--html - and --svg - cannot share it", "--svg - --html - '" + a + "'", 2, nullptr,
         "--svg - and --html - both want standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.stdout_starts == nullptr) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.rfind(c.stdout_starts, 0), 0U) << r.out.substr(0, 200);
            // With the plot on standard output the table has to stay away, or what follows in the
            // pipe would get text mixed into its XML.
            EXPECT_EQ(r.out.find("samples"), std::string::npos) << "the table went with the plot";
            EXPECT_TRUE(xml_is_well_formed(path("out")));
        }
        EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
        // Checked after every row, including those in which the file is not named, so damage shows
        // up at the row that caused it.
        EXPECT_EQ(slurp(victim), "7\n8\n");
    }
}

TEST_F(TickstatCli, AFailedWriteToStandardOutputIsReported)
{
    const std::string a = file("a.txt", probe_run);
    // Three inputs make the report longer, so part of it is written out before the end. A check
    // made only when the program closes its output would have to remember that earlier failure.
    const std::string three =
        "'" + a + "' '" + file("a2.txt", probe_run) + "' '" + file("a3.txt", probe_run) + "'";
    // /dev/full opens normally and refuses each write for lack of space, while `>&-` starts
    // tickstat with no standard output at all. The two give different errors, and both have to
    // reach the user.
    const usage_case cases[] = {
        {"full, one input", "'" + a + "' >/dev/full", 2, nullptr,
         "cannot write standard output: No space left on device"},
        // Larger than a stdio buffer: the case that once went unnoticed.
        {"full, three inputs", three + " >/dev/full", 2, nullptr,
         "cannot write standard output: No space left on device"},
        {"full, as JSON", "--json " + three + " >/dev/full", 2, nullptr,
         "cannot write standard output: No space left on device"},
        {"closed", three + " >&-", 2, nullptr, "cannot write standard output: Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows carry their own redirection of standard output, so a blank is passed where
        // other calls give one such as `>/dev/null`.
        const result r = run(c.args, "/dev/null", " ");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "tickstat: " + std::string(c.stderr_has) + "\n");
    }
}

struct name_case {
    const char* what;
    std::string name;
    std::string shown;  // how the table shows it
};

TEST_F(TickstatCli, AnyFileNameGivesValidReportsAndIsShownSafely)
{
    const name_case cases[] = {
        {"a Latin-1 byte", "caf\xe9.txt", "caf\\xe9.txt"},
        {"U+FFFE, which XML forbids", "a\xef\xbf\xbe.txt", "a\\u{fffe}.txt"},
        {"a right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil\\u{202e}txt.exe"},
        {"a zero-width space", "a\xe2\x80\x8b.txt", "a\\u{200b}.txt"},
        {"a control character", "bell\x07.txt", "bell\\x07.txt"},
        {"CJK", "\xe6\x9d\xb1\xe4\xba\xac.txt", "\xe6\x9d\xb1\xe4\xba\xac.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = file(c.name, probe_run);
        const result table = run("'" + in + "'");
        EXPECT_EQ(table.status, 0) << table.err;
        // The newline after the name shows that nothing follows it on its line, so a raw character
        // cannot slip in behind the escaped form.
        EXPECT_NE(table.out.find(dir_ + "/" + c.shown + "\n"), std::string::npos) << table.out;
        const result json = run("--json '" + in + "' --svg '" + path("plot.svg") + "'");
        EXPECT_EQ(json.status, 0) << json.err;
        // The check reads the file that holds the output, so it sees the bytes as tickstat wrote
        // them. The name with the Latin-1 byte is the hard case here, because that byte alone is
        // not UTF-8.
        EXPECT_TRUE(json_is_valid_utf8(path("out"))) << json.out;
        EXPECT_TRUE(xml_is_well_formed(path("plot.svg")));
        std::remove(in.c_str());
    }
    // Padding goes by columns on the terminal: a CJK character takes two.
    const std::string cjk = file("\xe6\x9d\xb1\xe4\xba\xac.txt", probe_run);
    const result r = run("'" + cjk + "'");
    const std::size_t header_end = r.out.find('\n');
    const std::size_t samples_end = r.out.find('\n', header_end + 1);
    // Both lines must end in the same column. The two CJK characters take 6 bytes but 4 columns,
    // so the header line has 2 bytes more than the samples line below it, which is plain ASCII.
    // Padding by bytes would make the two counts equal instead.
    EXPECT_EQ(header_end, samples_end - header_end - 1 + 2) << r.out;
}

TEST_F(TickstatCli, LongPathsThatDifferAtTheEndStayApart)
{
    // The two paths share this long beginning and differ in one letter near the end. Shortening
    // them from the right would give both columns the same heading.
    const std::string deep = "a-directory-with-a-long-name/another-directory-with-a-long-name";
    ASSERT_EQ(std::system(("mkdir -p '" + path(deep) + "'").c_str()), 0);
    const std::string a = file(deep + "/probe-output-host-a.txt", probe_run);
    const std::string b = file(deep + "/probe-output-host-b.txt", probe_run);
    const result r = run_at("300", "'" + a + "' '" + b + "' --svg '" + path("plot.svg") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = r.out.substr(0, r.out.find('\n'));
    EXPECT_NE(header.find("probe-output-host-a.txt"), std::string::npos) << header;
    EXPECT_NE(header.find("probe-output-host-b.txt"), std::string::npos) << header;
    EXPECT_NE(r.out.find("probe-output-host-b.txt (ms)"), std::string::npos);
    const std::string svg = slurp(path("plot.svg"));
    EXPECT_NE(svg.find("probe-output-host-a.txt: fine, began 1970-01-01T00:00:01Z</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("probe-output-host-b.txt: fine, began 1970-01-01T00:00:01Z</text>"),
              std::string::npos);
}

TEST_F(TickstatCli, InvisibleCharactersInABadLineAreShown)
{
    const error_case cases[] = {
        {"a byte-order mark mid-file (two captures joined by cat)",
         "1\n\xEF\xBB\xBF"
         "2\n",
         nullptr, ":2: not a timestamp .*: \"\\\\u\\{feff\\}2\"\n$"},
        {"a zero-width space", "1\n2\xe2\x80\x8b\n", nullptr,
         ":2: not a timestamp .*: \"2\\\\u\\{200b\\}\"\n$"},
        {"NEL",
         "1\n\xc2\x85"
         "2\n",
         nullptr, ":2: not a timestamp .*: \"\\\\u\\{0085\\}2\"\n$"},
        {"a right-to-left override",
         "1\n\xe2\x80\xae"
         "21\n",
         nullptr, ":2: not a timestamp .*: \"\\\\u\\{202e\\}21\"\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const result r = run("'" + file("bad.txt", c.bytes) + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.stderr_pattern))) << r.err;
    }
}

TEST_F(TickstatCli, TheWholeInt64RangeGivesExactFiguresInEveryReport)
{
    // The same two values in both orders give one gap of plus and one of minus 2^64 - 1 ms.
    // Neither fits a signed 64-bit integer, and the second would not fit an unsigned one without
    // its sign.
    for (const std::string& bytes : {std::string("-9223372036854775808\n9223372036854775807\n"),
                                     std::string("9223372036854775807\n-9223372036854775808\n")}) {
        SCOPED_TRACE(bytes);
        const std::string in = file("extremes.txt", bytes);
        const result table = run("'" + in + "' --svg '" + path("plot.svg") + "'");
        ASSERT_EQ(table.status, 0) << table.err;
        // 2^64 is 18446744073709551616, one more than the largest possible gap. A double cannot
        // hold 2^64 - 1 and rounds it up to that number, so these last digits would give away a
        // figure that went through floating point.
        EXPECT_EQ(table.out.find("551616"), std::string::npos) << "a figure past the largest gap:\n"
                                                               << table.out;
        EXPECT_TRUE(
            std::regex_search(table.out, std::regex("gap median \\(ms\\) +-?18446744073709551615\n")));
        EXPECT_TRUE(
            std::regex_search(table.out, std::regex("gap mean \\(ms\\) +-?18446744073709551615\\.000\n")));
        const std::string svg = slurp(path("plot.svg"));
        // Scaling over such a span can overflow or divide by nothing, and a coordinate that came
        // out that way would be printed as one of these words. The file would still be well-formed
        // XML, so it needs a check of its own.
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
        EXPECT_TRUE(xml_is_well_formed(path("plot.svg")));
        const result json = run("--json '" + in + "'");
        ASSERT_EQ(json.status, 0);
        // Past int64 a parsed number is a double: the figures are read as
        // the text they are, each the whole 2^64 - 1 either way.
        EXPECT_FALSE(json_of(json.out).is_null());
        std::smatch gaps;
        // Takes the text from the key to the first closing brace, so the figures tested below are
        // those of the gaps and not fields of the same name elsewhere in the report.
        ASSERT_TRUE(std::regex_search(json.out, gaps, std::regex("\"gaps_ms\": \\{[^}]*\\}"))) << json.out;
        const std::string g = gaps.str();
        for (const char* figure : {"median", "max", "min", "mean"}) {
            // The character after the last digit has to end the number. Without it, a figure with
            // more digits after these would pass as well.
            EXPECT_TRUE(std::regex_search(
                g, std::regex(std::string("\"") + figure + "\": -?18446744073709551615[,}\n ]")))
                << figure << ": " << g;
        }
        // The group holds the minus sign or nothing. With a single gap the largest and the mean
        // are the same number, so their signs must agree, while the loop above accepts either sign
        // for each figure.
        std::smatch max;
        std::regex_search(g, max, std::regex("\"max\": (-?)"));
        std::smatch mean;
        std::regex_search(g, mean, std::regex("\"mean\": (-?)"));
        EXPECT_EQ(max.str(1), mean.str(1)) << g;
    }
}

// --- Reading as input arrives ------------------------------------------------

TEST_F(TickstatCli, AnEndlessOrHugeInputIsJudgedByItsFirstBadLine)
{
    // Would take the host's memory if read whole; answered from the first
    // chunk. The timeout only keeps a failure from hanging the suite.
    const result endless = [&] {
        // /dev/zero has no end and no newline, so the first line never finishes. tickstat has to
        // reject it by its content; waiting for the end of the line would run into the time limit,
        // whose status is 124.
        const int raw = std::system(
            ("timeout 20 '" + std::string(TICKSTAT_EXE) + "' /dev/zero 2>'" + path("err") + "'").c_str());
        return result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", slurp(path("err"))};
    }();
    EXPECT_EQ(endless.status, 2);
    EXPECT_EQ(endless.err.rfind("tickstat: /dev/zero:1: not a timestamp", 0), 0U) << endless.err;

    // Each line is 13 digits and a newline, 14 bytes. The cut that makes the file with too many
    // samples relies on that length.
    std::string good;
    for (int k = 0; k < 200000; ++k) {
        good += "1797349980250\n";
    }
    std::string big = "bad\n";
    for (int k = 0; k < 20; ++k) {
        big += good;
    }
    const result first = run("'" + file("bad-first.txt", big) + "'");
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(first.err, "tickstat: " + path("bad-first.txt") +
                             ":1: not a timestamp (an optional minus and decimal digits): \"bad\"\n");
    // The bad line is the 200,001st and has no newline, so it is judged when the input ends. This
    // also checks that lines are still counted rightly after a long stretch of good ones.
    const result last = run("'" + file("bad-last.txt", good + "x") + "'");
    EXPECT_EQ(last.status, 2);
    EXPECT_EQ(last.err, "tickstat: " + path("bad-last.txt") +
                            ":200001: not a timestamp (an optional minus and decimal digits): \"x\"\n");
    // Skips the 4 bytes of `bad` and its newline, then takes 1,000,001 lines of 14 bytes. That is
    // one sample more than allowed, and every line is good, so the limit is the one thing that can
    // stop it.
    const result too_many = run("'" + file("too-many.txt", big.substr(4, 14 * 1'000'001)) + "'");
    EXPECT_EQ(too_many.status, 2);
    EXPECT_NE(too_many.err.find(":1000001: more than 1000000 samples"), std::string::npos) << too_many.err;
}

// A tickstat started with its standard input on a pipe that this test
// writes to, so that the input can stay open, as a probe's does for 60 s.

TEST_F(TickstatCli, CtrlCSummarisesWhatWasReadFromAnOpenInput)
{
    const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    live_tickstat t({}, path("out"), err);
    // The test needs the descriptor only to start tickstat with it, and afterwards reads the file
    // by its name.
    close(err);
    t.send(probe_lines(101));
    // The pipe stays open, so no end of input tells tickstat that the lines are complete. The
    // pause gives it time to read them before the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.interrupt();
    EXPECT_EQ(t.exit_within(hang_bound), 0);
    EXPECT_TRUE(std::regex_search(slurp(path("out")), std::regex("\nsamples +101\n"))) << slurp(path("out"));
    EXPECT_EQ(slurp(path("err")), "") << "a status line where standard error is not a terminal";
}

// Interrupted before some inputs were read: each is named, the reports say
// they are partial, and the exit status tells a script so.
TEST_F(TickstatCli, CtrlCNamesTheInputsLeftUnreadAndMarksTheReportPartial)
{
    const std::string a = file("a.txt", probe_run);
    const std::string b = file("b.txt", probe_run);
    for (const std::string format : {"--json", "--csv"}) {
        SCOPED_TRACE(format);
        const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard input comes first and is left open, so tickstat is still busy with it when the
        // signal comes and has not reached the two files.
        live_tickstat t({format, "-", a, b}, path("out"), err);
        close(err);
        t.send(probe_lines(101));
        t.interrupt();
        // The previous test expects 0 for the same signal. The difference is that here inputs were
        // named and not read, so the report does not cover what was asked for.
        EXPECT_EQ(t.exit_within(hang_bound), 2);
        const std::string errors = slurp(path("err"));
        EXPECT_NE(errors.find("tickstat: " + a + ": left unread (interrupted)\n"), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("tickstat: " + b + ": left unread (interrupted)\n"), std::string::npos)
            << errors;
        const std::string out = slurp(path("out"));
        if (format == "--json") {
            const nlohmann::json f = json_of(out)["fleet"];
            // Counts the inputs that were summarised. The two that were not are listed in
            // `left_out` and do not enter this number.
            EXPECT_EQ(f["inputs"], 1);
            EXPECT_EQ(f["partial"], true);
            ASSERT_EQ(f["left_out"].size(), 2U) << out;
            for (const nlohmann::json& x : f["left_out"]) {
                EXPECT_EQ(x["reason"], "left unread (interrupted)");
            }
        } else {
            const std::vector<std::map<std::string, std::string>> r = csv_records(out);
            // An unread input still gets a row, so there are three. It is told apart by its reason
            // in `left_out` and by an empty verdict, which keeps a script from taking it for a
            // result.
            ASSERT_EQ(r.size(), 3U) << out;
            EXPECT_EQ(r[0].at("left_out"), "");
            EXPECT_EQ(r[1].at("left_out"), "left unread (interrupted)");
            EXPECT_EQ(r[2].at("left_out"), "left unread (interrupted)");
            EXPECT_EQ(r[1].at("verdict"), "");
            EXPECT_EQ(r[0].at("verdict"), "fine");
        }
    }
}

TEST_F(TickstatCli, LinesOptionSummarisesWithoutWaitingForTheEnd)
{
    live_tickstat t({"-n", "101"}, path("out"), 2);
    // More lines than asked for, and the input is not closed afterwards. tickstat can therefore
    // end only because it has its 101 samples, and the other 49 must not be counted.
    t.send(probe_lines(150));
    EXPECT_EQ(t.exit_within(hang_bound), 0);
    EXPECT_TRUE(std::regex_search(slurp(path("out")), std::regex("\nsamples +101\n"))) << slurp(path("out"));
    EXPECT_EQ(run("-n 1").status, 2);
}

TEST_F(TickstatCli, BehindTheRealProbeTheLinesOptionAnswersAtOnce)
{
    // tickprobe | tickstat -n 101: the summary comes once the 101 lines have,
    // not after the probe's 60 s closing wait. What tells them apart is the
    // status: timeout's 124 had tickstat waited past 30 s for the end,
    // where the lines take a tenth of a second.
    const std::string cmd = "'" + std::string(TICKPROBE_EXE) + "' | { timeout 30 '" + TICKSTAT_EXE +
                            "' -n 101 >'" + path("out") + "'; echo $? >'" + path("status") + "'; kill 0; }";
    // setsid gives the pipeline a session and process group of its own. The `kill 0` at its end
    // signals that whole group and so ends the probe, which would otherwise go on waiting, without
    // touching the test program. The shell is in the group too, so the result of this call says
    // nothing useful and is not checked.
    std::system(("setsid sh -c \"" + cmd + "\" 2>/dev/null").c_str());
    EXPECT_EQ(slurp(path("status")), "0\n");
    EXPECT_TRUE(std::regex_search(slurp(path("out")), std::regex("\nsamples +101\n"))) << slurp(path("out"));
}

TEST_F(TickstatCli, StatusLineShowsOnATerminalAndIsGoneBeforeTheReport)
{
    // A pseudo-terminal stands in for the user's screen: what tickstat writes to the slave end is
    // read from the master end. O_NOCTTY keeps it from becoming the test's own controlling
    // terminal. The slave can be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // The slave end is given as standard error alone, while the report goes to a file. The status
    // line and the report can then be checked apart from each other.
    live_tickstat t({}, path("out"), slave);
    // While the test held the slave end open, the master would not report that the other side is
    // gone. With it closed, reading fails once tickstat has ended, and the loop below stops there.
    close(slave);
    t.send(probe_lines(101));
    std::string screen;
    // What the terminal gets, until `until` appears on it or `ms` pass; the
    // status line is redrawn while tickstat waits, so there is no quiet
    // moment to wait for.
    const auto read_screen = [&](int ms, const std::string& until) {
        const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (std::chrono::steady_clock::now() < stop &&
               (until.empty() || screen.find(until) == std::string::npos)) {
            // Waits at most 20 ms at a time, so the deadline and the text looked for are checked
            // again even when nothing arrives.
            if (poll(&p, 1, 20) > 0) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                screen.append(buf, static_cast<std::size_t>(n));
            }
        }
    };
    read_screen(20000, "Ctrl+C summarises now");
    EXPECT_NE(screen.find("(stdin): 101 samples, last gap 1 ms, mean 1.000 ms"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Ctrl+C summarises now"), std::string::npos) << screen;
    t.interrupt();
    EXPECT_EQ(t.exit_within(hang_bound), 0);
    // With no text to wait for, this collects what is still on its way after tickstat has ended,
    // until the time is up or the terminal reports that the other side is closed.
    read_screen(300, "");
    // Erased: the last thing on the terminal is blanks over the status line.
    EXPECT_TRUE(std::regex_search(screen, std::regex("\r +\r$"))) << screen;
    EXPECT_TRUE(std::regex_search(slurp(path("out")), std::regex("\nsamples +101\n")));
    close(master);
}

// On a narrow terminal the status line gives up its explanation, never its
// hint, and never runs past the edge.
TEST_F(TickstatCli, StatusLineKeepsItsHintOnANarrowTerminal)
{
    // The hint `Ctrl+C summarises now` has 21 characters, so it still fits at 24 columns with
    // hardly anything beside it. The wider two leave different amounts of room for the rest.
    for (const int width : {60, 40, 24}) {
        SCOPED_TRACE(width);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(width);
        ws.ws_row = 24;
        // The size is set before tickstat starts, so the first status line it draws already has to
        // fit.
        ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
        live_tickstat t({}, path("out"), slave);
        close(slave);
        t.send(probe_lines(101));
        std::string screen;
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (std::chrono::steady_clock::now() < stop &&
               screen.find("summarises now") == std::string::npos) {
            if (poll(&p, 1, 20) > 0) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                screen.append(buf, static_cast<std::size_t>(n));
            }
        }
        EXPECT_NE(screen.find("Ctrl+C summarises now"), std::string::npos) << screen;
        // Each redraw returns to the left edge with a carriage return, so the text between two of
        // them is one drawing of the line.
        for (std::size_t pos = 0, cr = 0; (cr = screen.find('\r', pos)) != std::string::npos; pos = cr + 1) {
            const std::string drawn = screen.substr(pos, cr - pos);
            // Trailing blanks are left out because they only cover what stood there before. For a
            // piece of nothing but blanks, `find_last_not_of` gives npos, and adding 1 wraps to 0,
            // which passes. The strict bound keeps the last column free, where a terminal might
            // wrap the line.
            EXPECT_LT(drawn.find_last_not_of(" ") + 1, static_cast<std::size_t>(width)) << drawn;
        }
        t.interrupt();
        EXPECT_EQ(t.exit_within(hang_bound), 0);
        close(master);
    }
}

TEST_F(TickstatCli, ReadsAFifoWhoseWriterIsSlow)
{
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until someone opens it for reading. The writer therefore
    // needs a thread of its own beside the call that starts tickstat.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        // Sends the input in two parts with a pause before each, so tickstat finds the FIFO empty
        // in between. It must wait for the second part: 50 lines and 51 make the 101 samples
        // expected.
        for (const std::string& line : {probe_lines(50), probe_lines(51)}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            static_cast<void>(write(fd, line.data(), line.size()));
        }
        // Closing the one writing end is what tells tickstat that the input is over; without it
        // the run below would not return.
        close(fd);
    });
    const result r = run("'" + fifo + "'");
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nsamples +101\n"))) << r.out;
}

}  // namespace

namespace {

// A run shorter than a probe's says less than a whole one: every report
// notes it, and still summarises it.
TEST_F(TickstatCli, AShortRunIsNotedInEveryReport)
{
    // The folder holds three files and the folder db, which stands for one host with two runs.
    // cut.txt is short as a whole and db in one of its runs, so the two forms of the note both
    // appear, and whole.txt shows that a full run gets none.
    mkdir(path("snap").c_str(), 0700);
    file("snap/cut.txt", probe_lines(50));
    file("snap/whole.txt", probe_lines(101));
    const std::string held = held_up_lines();
    file("snap/held.txt", held);
    mkdir(path("snap/db").c_str(), 0700);
    file("snap/db/1.txt", probe_lines(101));
    file("snap/db/2.txt", probe_lines(30));
    const std::string snap = "'" + path("snap") + "'";
    const std::string cut_note = "50 lines, where a probe run has 101: it ended early or was cut";
    const std::string db_note = "1 of its 2 runs short of a probe run's 101 lines (the shortest 30)";

    const result side = run_at("200", snap);
    EXPECT_EQ(side.status, 0) << side.err;
    EXPECT_NE(side.out.find("cut.txt: note: " + cut_note + "\n"), std::string::npos) << side.out;
    EXPECT_NE(side.out.find("db: note: " + db_note + "\n"), std::string::npos) << side.out;
    EXPECT_EQ(side.out.find("whole.txt: note"), std::string::npos) << side.out;
    // The long gaps behind a long-gap verdict are counted beside the rest.
    EXPECT_TRUE(std::regex_search(side.out, std::regex("\nlong gaps \\(held up\\) +0 +0 +1 +0\n")))
        << side.out;

    const result fleet = run("--fleet " + snap);
    // The 2 counts hosts, not runs: cut.txt and db are listed, the latter because one of its two
    // runs is short. The list wraps after the comma with an indent of two spaces.
    EXPECT_NE(fleet.out.find("Short of a probe run's 101 lines (2): " + path("snap/cut.txt") + ",\n  " +
                             path("snap/db") + "\n"),
              std::string::npos)
        << fleet.out;

    const result csv = run("--csv " + snap);
    const result json = run("--json " + snap);
    // The reports name inputs by their full path. Keeping what follows the last slash gives short
    // keys, and these stay distinct because the four names in the folder differ.
    const auto last = [](const std::string& name) { return name.substr(name.rfind('/') + 1); };
    std::map<std::string, std::map<std::string, std::string>> rows;
    for (const auto& r : csv_records(csv.out)) {
        rows[last(r.at("name"))] = r;
    }
    std::map<std::string, nlohmann::json> j;
    // The copy gives the loop an object that lives as long as it runs, where a reference into a
    // parsed document that is itself a temporary would not.
    const nlohmann::json inputs = json_of(json.out)["inputs"];
    for (const nlohmann::json& i : inputs) {
        j[last(i["name"])] = i;
    }
    EXPECT_EQ(rows["cut.txt"]["note"], cut_note) << csv.out;
    EXPECT_EQ(rows["db"]["note"], db_note);
    EXPECT_EQ(rows["whole.txt"]["note"], "");
    EXPECT_EQ(j["cut.txt"]["note"], cut_note) << json.out;
    // Having no note is null in the JSON and an empty field in the CSV, which has no null of its
    // own.
    EXPECT_TRUE(j["whole.txt"]["note"].is_null());
    EXPECT_EQ(j["db"]["runs"], 2);
    // The samples of both runs together, 101 and 30. The note still judges each run by itself,
    // since 131 lines would otherwise look like more than enough.
    EXPECT_EQ(j["db"]["samples"], 131);
    EXPECT_EQ(j["held.txt"]["long_gaps"], 1);
    EXPECT_EQ(rows["held.txt"]["long_gaps"], "1");
}

}  // namespace
