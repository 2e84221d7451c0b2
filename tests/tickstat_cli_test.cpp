// tickstat as people run it: files, standard input, several inputs side by
// side, its error messages and exit statuses, and the SVG and JSON it writes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the built tickstat as a child process, mostly through the shell, and checks its exit
// status, what it prints and the files it leaves. The fixture gives each test a new directory
// under /tmp that holds inputs, captured streams and reports, so a test writes inputs, runs the
// program, then reads files back. Where an input must stay open, live_tickstat keeps a pipe to a
// running child, to be fed first and interrupted or waited for afterwards. Reports are judged by
// outside tools: python3, xmllint and promtool. The compare tests add two snapshot directories to
// the same fixture.
struct result {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as "", since the iterator of a failed stream equals the end
// iterator at once. Callers lean on this: run reads an output file that may not have been made,
// and run_writers_at_once reads error files that exist only when something went wrong.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The members are public because free functions such as make_fleet, and the lambdas in the fleet
// table, write files through a reference to the fixture.
class TickstatCli : public testing::Test {
  public:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tickstat-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // GoogleTest calls this after a fatal failure in the test body too, so the directory goes away
    // however the test ended. Anything that should outlive the test must be printed with the
    // failure.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Replaces an earlier file of the same name, which the loops use to start each case afresh.
    // `name` may contain a directory, but that directory has to exist already, as a stream does
    // not create one.
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before its path reaches a tickstat started by the caller.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Runs tickstat through the shell with `args` (already quoted as needed);
    // `out` replaces the redirection of standard output.
    result run(const std::string& args, const std::string& stdin_file = "/dev/null",
               const std::string& out = "")
    {
        // With the defaults, run("--json 'x'") becomes '<exe>' --json 'x' <'/dev/null'
        // >'<dir>/out' 2>'<dir>/err'. The redirections come after `args`, so they win over one
        // written inside `args` unless `out` is given. A single space is enough for that: it is
        // not empty, and adds nothing to the command.
        const std::string cmd = std::string("'") + TICKSTAT_EXE + "' " + args + " <'" + stdin_file + "' " +
                                (out.empty() ? ">'" + dir_ + "/out'" : out) + " 2>'" + dir_ + "/err'";
        // When the output is sent elsewhere nothing makes this file anew, and the result would
        // carry the output of the run before. Standard error needs no such step, because the shell
        // truncates its file each time.
        std::remove((dir_ + "/out").c_str());
        // std::system returns a wait status, not an exit code, hence the macros below. A shell
        // that did not exit normally gives -1, a value no test expects, so it cannot pass for one
        // of tickstat's own statuses 0, 1 and 2.
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ + "/out"), slurp(dir_ + "/err")};
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // tickstat with `args` under a file-size limit of `kib` KiB: a write
    // past it fails with EFBIG, as on a full disk, without one.
    result run_with_file_limit(int kib, const std::string& args)
    {
        // In bash -c the first word after the script becomes $0 and the rest $@, so exec replaces
        // the shell, limit included, by tickstat with its arguments. Passing the limit also raises
        // SIGXFSZ, which ends a process by default: a test that expects status 2 and a message
        // therefore also needs tickstat to outlive that signal. The limit covers the captured
        // output as well.
        const std::string cmd = "bash -c 'ulimit -f " + std::to_string(kib) + " && exec \"$0\" \"$@\"' '" +
                                std::string(TICKSTAT_EXE) + "' " + args + " >'" + path("out") + "' 2>'" +
                                path("err") + "'";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("out")), slurp(path("err"))};
    }
    // The Windows build under Wine, from the test's directory, so that
    // relative names reach it as typed; `out` redirects standard output.
    result run_windows(const std::string& args, const std::string& out)
    {
        // The cd affects only the shell started here, and the capture files still land in place
        // because path gives absolute names. The `out` field of the result is of use only when the
        // redirection goes to path("out"), since nothing is removed beforehand.
        const std::string cmd = "cd '" + dir_ + "' && '" + TICKPROBE_WINE_RUN + "' '" + TICKSTAT_WINDOWS_EXE +
                                "' " + args + " </dev/null " + out + " 2>'" + path("err") + "'";
        const int raw = std::system(cmd.c_str());
        return result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("out")), slurp(path("err"))};
    }
    // Whether the Windows build is here; skipped (or, under CI, failed) when
    // not.
    bool have_windows_build()
    {
        if (access(TICKSTAT_WINDOWS_EXE, X_OK) == 0) {
            return true;
        }
        const std::string why = std::string("no Windows build of tickstat here: ") + TICKSTAT_WINDOWS_EXE;
        // getenv may return null, so it is tested before a string is made of it. On CI a missing
        // build is recorded as a failure; the caller still skips the rest of its test, but the
        // recorded failure is what counts in the result.
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
            ADD_FAILURE() << why << " (CI=true requires it)";
        }
        return false;
    }
    // What the directory holds, for spotting a temporary file left behind.
    std::vector<std::string> listing() const
    {
        // Only the top level is read, and hidden names are included, which matters because a
        // temporary file may start with a dot. The captures out and err are in the same directory,
        // so after a run the count starts at 2 before the test's own files.
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (const dirent* e = readdir(d)) {
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                    names.emplace_back(e->d_name);
                }
            }
            closedir(d);
        }
        return names;
    }
    std::string dir_;
};

// The five stamps have gaps 1, 1, 2, 1: 5 ms over 4 gaps is the mean of 1.250, and the histogram
// shows three gaps of 1 and one of 2. A file name, a dash and no argument must all give this
// report. Standard input carries the run in each case, yet with a file named the count stays at 5.
TEST_F(TickstatCli, SummarisesAFileOrStandardInput)
{
    const std::string run_txt = file("run.txt", "1000\n1001\n1002\n1004\n1005\n");
    for (const std::string& args : {std::string("'") + run_txt + "'", std::string("-"), std::string()}) {
        SCOPED_TRACE("arguments: " + args);
        const result r = run(args, run_txt);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(std::regex_search(r.out, std::regex("samples +5\n")));
        EXPECT_TRUE(std::regex_search(r.out, std::regex("gap mean \\(ms\\) +1\\.250\n")));
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n1 \\| #+ +3\n2 \\| #+ +1\n")));
    }
}

// The second run has gaps 0, 16 and -1016, so one negative gap and a largest step back of 1016,
// printed without its sign. The first never goes back, and its column shows 0 for the count and a
// dash for the size.
TEST_F(TickstatCli, PutsSeveralInputsSideBySide)
{
    const std::string a = file("host-a.txt", "1000\n1001\n1002\n");
    const std::string b = file("host-b.txt", "5000\n5000\n5016\n4000\n");
    const result r = run("'" + a + "' '" + b + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^ +\\S*host-a\\.txt +\\S*host-b\\.txt\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nsamples +3 +4\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nnegative gaps \\(clock set back\\) +0 +1\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nlargest step back \\(ms\\) +- +1016\n")));
    EXPECT_NE(r.out.find("Gaps of " + a), std::string::npos);
    EXPECT_NE(r.out.find("Gaps of " + b), std::string::npos);
}

// A null `path` means that `bytes` is written to a file and that file is used. The pattern is
// searched for anywhere in standard error, so a row that cares where the message starts or ends
// has to anchor it with ^ or $.
struct error_case {
    const char* what;
    std::string bytes;  // ignored when `path` is set
    const char* path;
    std::string stderr_pattern;
};

TEST_F(TickstatCli, EachBadInputGetsItsErrorAndExitStatus2)
{
    // The second number has 20 digits, while the largest signed 64-bit value, 9223372036854775807,
    // has 19. Opening /proc/self/mem succeeds but reading at offset 0 fails, as nothing is mapped
    // there: this exercises a read error as opposed to an open error.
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
        const std::string bad = c.path != nullptr ? c.path : file("bad.txt", c.bytes);
        // A good input beside the bad one is still summarised.
        const result r = run("'" + good + "' '" + bad + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.stderr_pattern))) << r.err;
        // The opening parenthesis after the name makes this match the heading of the input's own
        // section, and not a mention of the path elsewhere. The bad input must have no such
        // section.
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
    // regex_match has to cover the whole output, so an extra line around the version would fail
    // here, where regex_search would let it pass.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tickstat [0-9]+\\.[0-9]+\\.[0-9]+\n")));
    const result bad = run("--no-such-option");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos);
}

TEST_F(TickstatCli, WritesWellFormedSvgWithOneSeriesPerInput)
{
    const std::string a = file("a.txt", "1000\n1001\n1003\n");
    // A name that needs escaping in XML.
    const std::string b = file("b&<x>.txt", "1000\n1000\n1016\n999\n");
    const std::string svg = dir_ + "/cmp.svg";
    const result r = run("'" + a + "' '" + b + "' --svg '" + svg + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // xmllint --noout parses the file and prints no document; its exit status is zero only for
    // well-formed XML. An unescaped & or < from the second file name would end the parse.
    EXPECT_EQ(std::system(("xmllint --noout '" + svg + "'").c_str()), 0);
    const std::string doc = slurp(svg);
    std::size_t series = 0;
    // Stepping pos past the start of each match is what ends the loop, because find would
    // otherwise return the same place again. Only polylines of class series are counted, so other
    // drawn lines do not disturb the figure.
    for (std::size_t pos = 0; (pos = doc.find("<polyline class=\"series\"", pos)) != std::string::npos;
         ++pos) {
        ++series;
    }
    EXPECT_EQ(series, 2U);
    EXPECT_NE(doc.find("b&amp;&lt;x&gt;.txt"), std::string::npos);
    EXPECT_NE(doc.find("gap (ms)"), std::string::npos);

    // The parent directory does not exist, so no file can be made there. The message has to repeat
    // the target as it was typed.
    const result unwritable = run("'" + a + "' --svg /nonexistent/dir/x.svg");
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("cannot write /nonexistent/dir/x.svg"), std::string::npos);
}

// The first run has gaps 0, 0, 15, 0, 16, 0, 15: four zeros, a sum of 46 over 7 gaps, and 16 as
// the 90th percentile. The second spans the whole signed range, 2^64 - 1 ms, which no signed
// 64-bit integer holds; Python's integers compare it exactly.
TEST_F(TickstatCli, JsonParsesAndCarriesTheFigures)
{
    const std::string a = file("a.txt", "1000\n1000\n1000\n1015\n1015\n1031\n1031\n1046\n");
    const std::string b = file("b.txt", "-9223372036854775808\n9223372036854775807\n");
    const result r = run("--json '" + a + "' '" + b + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = file("out.json", r.out);
    const std::string check =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); i=d['inputs']; "
        "assert len(i)==2; a=i[0]; assert a['samples']==8 and a['zero_gaps']==4 and a['clock_step_ms']==15; "
        "assert a['gaps_ms']['p90']==16 and abs(a['gaps_ms']['mean']-46/7)<1e-12; "
        "assert i[1]['span_ms']==2**64-1\" '" +
        json + "'";
    // A failed assert makes python3 exit with a non-zero status, so a zero here means that the
    // JSON parsed and each figure matched.
    EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}

// --- What tickstat writes, and where -----------------------------------------

bool json_is_valid_utf8(const std::string& file)
{
    // The bytes are decoded as UTF-8 explicitly, since a file opened as text would be read in the
    // locale's encoding. A stray byte raises an exception, and so does malformed JSON. The name is
    // put between single quotes, so it must not contain one.
    return std::system(("python3 -c \"import json,sys; "
                        "json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))\" '" +
                        file + "'")
                           .c_str()) == 0;
}

// False for a missing or empty file too, so callers need no separate check that a plot was
// written. It says the XML is well formed, not that it is a sensible SVG.
bool xml_is_well_formed(const std::string& file)
{
    return std::system(("xmllint --noout '" + file + "'").c_str()) == 0;
}

// Four stamps with gaps 1, 2, 1: enough for a full report where a test is about names, targets or
// streams and not about figures.
const std::string probe_run = "1000\n1001\n1003\n1004\n";

// An empty `target_bytes` and a null one are different cases: an empty file may be replaced as a
// plot, a null pointer means there is no file. A row without a target must set `target_replaced`,
// because the other branch compares the file with `target_bytes`, which may not be null there.
struct plot_case {
    const char* what;
    const char* target_bytes;  // what the target holds before; nullptr: it does not exist
    std::string args;          // $T is the target, $A and $B two captures
    int status;
    bool target_replaced;
    const char* stderr_text;
    bool target_on_stdin = false;
};

TEST_F(TickstatCli, NeverWritesThePlotOverACaptureOrAnInput)
{
    // Two separate rules are covered. What exists and is not an SVG is kept unless --force is
    // given; what is one of the inputs is kept even then. In the first row the plot name was
    // forgotten, so the first capture lands in its place. The doctype row hides a > inside a
    // quoted entity and an <html> inside a comment, so a search for the first tag or the first >
    // would misjudge it.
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
        // The row before may have left a plot here, and a row with null bytes has to start with no
        // file at all.
        std::remove(target.c_str());
        if (c.target_bytes != nullptr) {
            file("target", c.target_bytes);
        }
        // Used for the arguments and for the expected message, so both name the same path. After a
        // replacement the search starts again at the inserted text; it ends because the paths
        // contain none of the three keys.
        const auto subst = [&](std::string text) {
            for (const auto& [key, value] : {std::pair{"$T", target}, {"$A", a}, {"$B", b}}) {
                for (std::size_t pos = 0; (pos = text.find(key, pos)) != std::string::npos;) {
                    text.replace(pos, 2, value);
                }
            }
            return text;
        };
        const result r = run(subst(c.args), c.target_on_stdin ? target : "/dev/null");
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string after = slurp(target);
        if (c.target_replaced) {
            // rfind with position 0 can match only at the very start, so comparing it with 0 asks
            // whether the text begins with the prefix. The same form is used for prefixes
            // throughout these tests.
            EXPECT_EQ(after.rfind("<?xml", 0), 0U);
            EXPECT_NE(after.find("<polyline"), std::string::npos);
            EXPECT_TRUE(xml_is_well_formed(target));
        } else {
            EXPECT_EQ(after, c.target_bytes);
        }
        // The whole of standard error is compared, so a successful row also proves that nothing
        // was said.
        EXPECT_EQ(r.err, *c.stderr_text == '\0' ? "" : "tickstat: " + subst(c.stderr_text) + "\n");
        // a.txt, b.txt, out and err make 4, and the target, when there is one at the end, makes 5.
        // A temporary file would raise the count.
        EXPECT_EQ(listing().size(), c.target_bytes != nullptr || c.target_replaced ? 5U : 4U)
            << "a temporary file was left behind";
    }
}

// The input is written by the test itself, outside the limit, so it is the plot that hits it. For
// the old plot to survive byte for byte, the new one cannot be written straight over it.
TEST_F(TickstatCli, AFailedPlotWriteLeavesTheEarlierPlotWholeAndNoTemporaryFile)
{
    std::string many;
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
    // The four are the input, the earlier plot, and the captures out and err.
    EXPECT_EQ(listing().size(), 4U) << "a temporary file was left behind";
}

TEST_F(TickstatCli, APlotThroughABrokenLinkGoesWhereTheLinkPoints)
{
    const std::string a = file("a.txt", probe_run);
    // The directory the link leads to has to exist; only the plot itself is missing, which is what
    // makes the link a broken one.
    ASSERT_EQ(mkdir(path("plots").c_str(), 0700), 0);
    // A relative link target is resolved from the directory that holds the link, so it points into
    // the test's directory whatever the working directory of tickstat is.
    ASSERT_EQ(symlink("plots/today.svg", path("latest.svg").c_str()), 0);
    const result r = run("'" + a + "' --svg '" + path("latest.svg") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    // lstat looks at the link itself. stat would follow it and describe the plot, and the check
    // below could not tell a link from a file put in its place.
    ASSERT_EQ(lstat(path("latest.svg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_TRUE(xml_is_well_formed(path("plots/today.svg")));
}

// An empty `stderr_has` is found in any text, so the rows that succeed make no claim about
// standard error.
struct usage_case {
    const char* what;
    std::string args;
    int status;
    const char* stdout_starts;  // nullptr: nothing on standard output
    const char* stderr_has;
};

// An empty plot name must not make the next argument the plot: in the first row that argument is
// victim.txt, whose bytes are compared after each run. When the plot goes to standard output, the
// text table has to stay away, or the stream would no longer be one XML document.
TEST_F(TickstatCli, PlotNamesThatAreEmptyOrStandardOutput)
{
    const std::string a = file("a.txt", probe_run);
    const std::string victim = file("victim.txt", "7\n8\n");
    const usage_case cases[] = {
        {"--svg= then an input", "--svg= '" + victim + "' '" + a + "'", 2, nullptr,
         "--svg needs a file name"},
        {"--svg with an empty value", "--svg '' '" + a + "'", 2, nullptr, "--svg needs a file name"},
        {"--svg - puts the plot on standard output", "--svg - '" + a + "'", 0, "<?xml", ""},
        {"a plot target that is standard output", "--svg /dev/stdout '" + a + "'", 0, "<?xml", ""},
        {"--svg - and --json cannot share it", "--json --svg - '" + a + "'", 2, nullptr,
         "both want standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.stdout_starts == nullptr) {
            EXPECT_EQ(r.out, "");
        } else {
            // Beginning with the XML declaration is not enough, as a table could follow it; the
            // two checks below cover what comes after.
            EXPECT_EQ(r.out.rfind(c.stdout_starts, 0), 0U) << r.out.substr(0, 200);
            EXPECT_EQ(r.out.find("samples"), std::string::npos) << "the table went with the plot";
            EXPECT_TRUE(xml_is_well_formed(path("out")));
        }
        EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
        EXPECT_EQ(slurp(victim), "7\n8\n");
    }
}

// Writes to /dev/full fail with ENOSPC, and >&- starts the program with no descriptor 1, so
// writing gives EBADF. A short report may sit in a buffer until the final flush, whereas a longer
// one fails on the way, so both sizes are tried.
TEST_F(TickstatCli, AFailedWriteToStandardOutputIsReported)
{
    const std::string a = file("a.txt", probe_run);
    const std::string three =
        "'" + a + "' '" + file("a2.txt", probe_run) + "' '" + file("a3.txt", probe_run) + "'";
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
        // The redirection is already part of the arguments. The blank keeps run from adding its
        // own, which would come later on the command line and take its place.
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
        // The line end directly after the name makes sure that nothing of it was cut off or left
        // over.
        EXPECT_NE(table.out.find(dir_ + "/" + c.shown + "\n"), std::string::npos) << table.out;
        // One run makes both reports, the JSON on standard output and the plot in a file, so each
        // odd name goes through the two ways of escaping.
        const result json = run("--json '" + in + "' --svg '" + path("plot.svg") + "'");
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_TRUE(json_is_valid_utf8(path("out"))) << json.out;
        EXPECT_TRUE(xml_is_well_formed(path("plot.svg")));
        std::remove(in.c_str());
    }
    // Padding goes by columns on the terminal: a CJK character takes two.
    const std::string cjk = file("\xe6\x9d\xb1\xe4\xba\xac.txt", probe_run);
    const result r = run("'" + cjk + "'");
    const std::size_t header_end = r.out.find('\n');
    const std::size_t samples_end = r.out.find('\n', header_end + 1);
    EXPECT_EQ(header_end, samples_end - header_end - 1 + 2) << r.out;
}

// The paths share a long beginning and differ in one letter near the end. A report that shortens
// names has to keep their tails, or the two columns, sections and labels could not be told apart.
TEST_F(TickstatCli, LongPathsThatDifferAtTheEndStayApart)
{
    const std::string deep = "a-directory-with-a-long-name/another-directory-with-a-long-name";
    ASSERT_EQ(std::system(("mkdir -p '" + path(deep) + "'").c_str()), 0);
    const std::string a = file(deep + "/probe-output-host-a.txt", probe_run);
    const std::string b = file(deep + "/probe-output-host-b.txt", probe_run);
    const result r = run("'" + a + "' '" + b + "' --svg '" + path("plot.svg") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = r.out.substr(0, r.out.find('\n'));
    EXPECT_NE(header.find("probe-output-host-a.txt"), std::string::npos) << header;
    EXPECT_NE(header.find("probe-output-host-b.txt"), std::string::npos) << header;
    EXPECT_NE(r.out.find("probe-output-host-b.txt (ms)"), std::string::npos);
    const std::string svg = slurp(path("plot.svg"));
    // The closing tag straight after the name shows that the label ends with the end of the path.
    EXPECT_NE(svg.find("probe-output-host-a.txt</text>"), std::string::npos);
    EXPECT_NE(svg.find("probe-output-host-b.txt</text>"), std::string::npos);
}

TEST_F(TickstatCli, InvisibleCharactersInABadLineAreShown)
{
    // Some literals are split in two because a hex escape takes as many hex digits as follow: \xBF
    // followed by 2 would be read as one longer escape. In the patterns four backslashes become
    // two in the regex, which match the single one that tickstat prints before u{feff}.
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
    // The same two stamps in both orders give a gap of 18446744073709551615 and one of the same
    // size below zero. Neither fits a signed 64-bit integer, so the sign has to be kept apart from
    // the size or in a wider type.
    for (const std::string& bytes : {std::string("-9223372036854775808\n9223372036854775807\n"),
                                     std::string("9223372036854775807\n-9223372036854775808\n")}) {
        SCOPED_TRACE(bytes);
        const std::string in = file("extremes.txt", bytes);
        const result table = run("'" + in + "' --svg '" + path("plot.svg") + "'");
        ASSERT_EQ(table.status, 0) << table.err;
        // These are the last digits of 2^64, one more than the largest gap. A double cannot hold
        // 2^64 - 1 and rounds it up to exactly that number, so finding them would mean a figure
        // had passed through one.
        EXPECT_EQ(table.out.find("551616"), std::string::npos) << "a figure past the largest gap:\n"
                                                               << table.out;
        EXPECT_TRUE(
            std::regex_search(table.out, std::regex("gap median \\(ms\\) +-?18446744073709551615\n")));
        EXPECT_TRUE(
            std::regex_search(table.out, std::regex("gap mean \\(ms\\) +-?18446744073709551615\\.000\n")));
        const std::string svg = slurp(path("plot.svg"));
        // A plot scale computed over such a range could overflow or divide badly, and nan or inf
        // would still be well-formed XML, so they are searched for by name.
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
        EXPECT_TRUE(xml_is_well_formed(path("plot.svg")));
        const result json = run("--json '" + in + "'");
        ASSERT_EQ(json.status, 0);
        // With a single gap the median, mean, smallest and largest are the same number. Python
        // compares integers and floats by exact value, so a mean rounded to 2^64 would not equal
        // the others.
        const std::string check =
            "python3 -c \"import json,sys; g=json.load(open(sys.argv[1]))['inputs'][0]['gaps_ms']; "
            "assert g['median']==g['max']==g['min']==g['mean'] and abs(g['max'])==2**64-1, g\" '" +
            path("out") + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << json.out;
    }
}

// --- Reading as input arrives ------------------------------------------------

TEST_F(TickstatCli, AnEndlessOrHugeInputIsJudgedByItsFirstBadLine)
{
    // Would take the host's memory if read whole; answered from the first
    // chunk. The timeout only keeps a failure from hanging the suite.
    const result endless = [&] {
        // /dev/zero never sends a line end, so its first line has no end: a reader that waited for
        // a complete line would not return. If timeout has to step in, its own status is 124, not
        // the 2 expected below.
        const int raw = std::system(
            ("timeout 20 '" + std::string(TICKSTAT_EXE) + "' /dev/zero 2>'" + path("err") + "'").c_str());
        return result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", slurp(path("err"))};
    }();
    EXPECT_EQ(endless.status, 2);
    EXPECT_EQ(endless.err.rfind("tickstat: /dev/zero:1: not a timestamp", 0), 0U) << endless.err;

    // Each line is 14 bytes with its line end, so `good` is 2.8 MB and `big`, with 20 copies of it
    // behind a bad first line, about 56 MB.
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
    // The bad line is the last one and has no line end, so it has to be numbered 200001 after
    // 200000 good ones.
    const result last = run("'" + file("bad-last.txt", good + "x") + "'");
    EXPECT_EQ(last.status, 2);
    EXPECT_EQ(last.err, "tickstat: " + path("bad-last.txt") +
                            ":200001: not a timestamp (an optional minus and decimal digits): \"x\"\n");
    // Leaving out the 4 bytes of "bad\n" and taking 14 * 1,000,001 bytes gives one sample more
    // than the limit of a million, and no partial line. The message names the first line past the
    // limit.
    const result too_many = run("'" + file("too-many.txt", big.substr(4, 14 * 1'000'001)) + "'");
    EXPECT_EQ(too_many.status, 2);
    EXPECT_NE(too_many.err.find(":1000001: more than 1000000 samples"), std::string::npos) << too_many.err;
}

// A tickstat started with its standard input on a pipe that this test
// writes to, so that the input can stay open, as a probe's does for 60 s.
class live_tickstat {
  public:
    // Forks and executes tickstat directly, with no shell between, so pid_ is the process that
    // signals must reach. The caller opens err_fd, which may be a file, a terminal or the test's
    // own descriptor 2, and may close its copy afterwards, as the child has its own.
    live_tickstat(const std::vector<std::string>& args, const std::string& out, int err_fd)
    {
        int in[2];
        EXPECT_EQ(pipe(in), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);  // or its input would never end
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(err_fd, 2);
            // An ignored signal stays ignored across exec, and a test run started in the
            // background may have SIGINT ignored. Setting the default gives tickstat the same
            // start in either case.
            std::signal(SIGINT, SIG_DFL);
            std::vector<char*> argv{const_cast<char*>(TICKSTAT_EXE)};
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit leaves out the exit handlers and the flushing
            // of buffers copied from the parent, which would otherwise run or print twice; 127 is
            // the shell's status for a command it cannot find.
            _exit(127);
        }
        // The reading end belongs to the child alone from here on. The test keeps the writing end,
        // and as long as that is open tickstat does not see the end of its input.
        close(in[0]);
        feed_ = in[1];
    }
    // Two copies would both signal and reap one process and close one descriptor, so copying is
    // ruled out.
    live_tickstat(const live_tickstat&) = delete;
    live_tickstat& operator=(const live_tickstat&) = delete;
    // Cleans up a child that is still running, for example when an ASSERT left the test early. The
    // check of pid_ matters: after exit_within it is -1, and kill with -1 would signal every
    // process the user may signal. Waiting after the kill keeps a zombie from staying behind.
    ~live_tickstat()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(feed_);
    }
    // The pipe must take the whole text in one write. The tests send at most 150 lines of 14
    // bytes, 2100 in all, far below what a Linux pipe holds, so the call does not wait for
    // tickstat to read.
    void send(const std::string& bytes)
    {
        EXPECT_EQ(write(feed_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The end of its input.
    void finish()
    {
        close(feed_);
        // The destructor closes feed_ again. With -1 that call does nothing, whereas the old
        // number might by then belong to another file.
        feed_ = -1;
    }
    // Ctrl+C, once tickstat has taken all that was sent: it reads only with
    // its handler in place, so a signal sent earlier could find the default.
    void interrupt()
    {
        // FIONREAD tells how many bytes still wait in the pipe, so the loop ends when tickstat has
        // drained it. `unread` starts at 1 so that the pipe is asked at least once, and the 20 s
        // limit keeps a child that never reads from blocking the test.
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int unread = 1;
        while (ioctl(feed_, FIONREAD, &unread) == 0 && unread > 0 &&
               std::chrono::steady_clock::now() < stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An empty pipe shows that the bytes were taken, not that they were counted; the pause
        // leaves time for that.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid_, SIGINT);
    }
    // The exit status once it has ended, or -1 if it is still running after
    // `limit`: the pipe is still open, so only tickstat can end this.
    int exit_within(std::chrono::seconds limit)
    {
        // Polls with WNOHANG, since a plain waitpid has no time limit. A child ended by a signal
        // gives 128 plus its number, as a shell reports it: 130 for SIGINT, which tells a tickstat
        // that died of Ctrl+C from one that handled it.
        const auto stop = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > stop) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The process is reaped, so its number may be given to another one. -1 keeps the
        // destructor from signalling it, and also means that interrupt must not be called after a
        // successful wait. When the wait runs out, pid_ is kept so that the destructor can still
        // end the child.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int feed_ = -1;
};

std::string probe_lines(int n)
{
    // Consecutive milliseconds, so n lines have n - 1 gaps of exactly 1 ms: 101 lines make 100
    // gaps. A shorter result is a prefix of a longer one, which lets a test send the first 60
    // lines and later the rest.
    std::string lines;
    for (int k = 0; k < n; ++k) {
        lines += std::to_string(1797349980250 + k) + "\n";
    }
    return lines;
}

// The writing end stays open throughout, so only the signal can bring about the report. It counts
// as a complete answer: status 0, with the 101 samples read so far.
TEST_F(TickstatCli, CtrlCSummarisesWhatWasReadFromAnOpenInput)
{
    const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    live_tickstat t({}, path("out"), err);
    close(err);
    t.send(probe_lines(101));
    // Leaves time in which a status line would be drawn, so that finding standard error empty at
    // the end means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.interrupt();
    EXPECT_EQ(t.exit_within(std::chrono::seconds(10)), 0);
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
        // The constructor opens the file for standard output only; the one for standard error is
        // opened here and passed as a descriptor. It is truncated in each round, so messages from
        // the first format cannot satisfy the second.
        const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The open pipe comes first in the list, so tickstat is still waiting on it when the
        // signal arrives and has not reached the two files.
        live_tickstat t({format, "-", a, b}, path("out"), err);
        close(err);
        t.send(probe_lines(101));
        t.interrupt();
        EXPECT_EQ(t.exit_within(std::chrono::seconds(10)), 2);
        const std::string errors = slurp(path("err"));
        EXPECT_NE(errors.find("tickstat: " + a + ": left unread (interrupted)\n"), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("tickstat: " + b + ": left unread (interrupted)\n"), std::string::npos)
            << errors;
        // Both formats have to tell the same story. The JSON counts one input, sets `partial` and
        // gives the reason twice. The CSV keeps three rows: the run that was read has a verdict
        // and an empty `left_out`, the other two the reverse.
        const std::string check =
            format == "--json"
                ? "python3 -c \"import json,sys; f=json.load(open(sys.argv[1]))['fleet']; "
                  "assert f['inputs']==1 and f['partial'] and [x['reason'] for x in f['left_out']]==['left "
                  "unread "
                  "(interrupted)']*2, f\" '" +
                      path("out") + "'"
                : "python3 -c \"import csv,sys; r=list(csv.DictReader(open(sys.argv[1],newline=''))); "
                  "assert [x['left_out'] for x in r]==['', 'left unread (interrupted)', 'left unread "
                  "(interrupted)'], r; "
                  "assert r[1]['verdict']=='' and r[0]['verdict']=='fine', r\" '" +
                      path("out") + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << slurp(path("out"));
    }
}

// 150 lines are sent but 101 asked for, and the pipe is never closed. Ending in time shows that
// tickstat waits neither for more lines nor for the end of input, and the count shows that it
// leaves the surplus out.
TEST_F(TickstatCli, LinesOptionSummarisesWithoutWaitingForTheEnd)
{
    live_tickstat t({"-n", "101"}, path("out"), 2);
    t.send(probe_lines(150));
    EXPECT_EQ(t.exit_within(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(std::regex_search(slurp(path("out")), std::regex("\nsamples +101\n"))) << slurp(path("out"));
    EXPECT_EQ(run("-n 1").status, 2);
}

TEST_F(TickstatCli, BehindTheRealProbeTheLinesOptionAnswersAtOnce)
{
    // tickprobe | tickstat -n 101: the summary comes once the 101 lines have,
    // not after the probe's 60 s closing wait.
    const std::string cmd = "'" + std::string(TICKPROBE_EXE) + "' | { timeout 30 '" + TICKSTAT_EXE +
                            "' -n 101 >'" + path("out") + "'; echo $? >'" + path("status") + "'; kill 0; }";
    const auto start = std::chrono::steady_clock::now();
    std::system(("setsid sh -c \"" + cmd + "\" 2>/dev/null").c_str());
    // Half of the probe's closing wait, so a summary that came only at the end of the probe's
    // output could not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(slurp(path("status")), "0\n");
    EXPECT_TRUE(std::regex_search(slurp(path("out")), std::regex("\nsamples +101\n"))) << slurp(path("out"));
}

TEST_F(TickstatCli, StatusLineShowsOnATerminalAndIsGoneBeforeTheReport)
{
    // A pseudo-terminal stands in for a real one: tickstat gets the slave as standard error and
    // the test reads from the master what would be on the screen. grantpt and unlockpt have to
    // come before the slave is opened, and O_NOCTTY keeps it from becoming the test's controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    live_tickstat t({}, path("out"), slave);
    // With this copy closed, tickstat holds the last one, so reading from the master fails once it
    // has ended and the loop below can stop there.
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
    EXPECT_EQ(t.exit_within(std::chrono::seconds(10)), 0);
    // Collects what was written between the signal and the exit, which includes the erasing of the
    // status line.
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
    for (const int width : {60, 40, 24}) {
        SCOPED_TRACE(width);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        // The size is set on the terminal before tickstat starts, so already the first status line
        // is drawn for this width.
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(width);
        ws.ws_row = 24;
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
        // Each redrawing starts with a carriage return, so the text between two of them is one
        // drawing of the line.
        for (std::size_t pos = 0, cr = 0; (cr = screen.find('\r', pos)) != std::string::npos; pos = cr + 1) {
            const std::string drawn = screen.substr(pos, cr - pos);
            // Trailing blanks only wipe older text and do not count. For a piece that is all
            // blanks find_last_not_of gives npos, and adding 1 wraps that to 0. The length has to
            // stay below the width, so the last column is left free.
            EXPECT_LT(drawn.find_last_not_of(" ") + 1, static_cast<std::size_t>(width)) << drawn;
        }
        t.interrupt();
        EXPECT_EQ(t.exit_within(std::chrono::seconds(10)), 0);
        close(master);
    }
}

// Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs a
// thread of its own while run starts the reader. The lines come in two parts with pauses, 50 and
// then 51, and a short read must not be taken for the end.
TEST_F(TickstatCli, ReadsAFifoWhoseWriterIsSlow)
{
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        for (const std::string& line : {probe_lines(50), probe_lines(51)}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            static_cast<void>(write(fd, line.data(), line.size()));
        }
        // Closing the last writing end is what tickstat sees as the end of input; run returns only
        // after that.
        close(fd);
    });
    const result r = run("'" + fifo + "'");
    // A thread that is destroyed while still joinable ends the whole program, so it is joined
    // before any check.
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nsamples +101\n"))) << r.out;
}

// --- Fleets ---------------------------------------------------------------------

// A fleet of `n` hosts' runs in directory `sub`: every seventh host's timer
// is coarse, every eleventh's clock is set back, the rest are fine.
std::vector<std::string> make_fleet(TickstatCli& t, const std::string& sub, int n)
{
    // Creates the files but not the directory, which the caller has to make first. The names are
    // returned without it. Five digits with leading zeros make the order by name the same as the
    // order by number.
    std::vector<std::string> names;
    for (int h = 0; h < n; ++h) {
        std::string run;
        long long v = 1797349980250;
        for (int k = 0; k < 101; ++k) {
            // The step back is tested first and replaces one gap only. Host 3 goes back 800 ms at
            // k = 50. Host 2 alternates 15 and 16 ms, a mean of 15.5 over its 100 gaps. Other
            // hosts have 1 ms with every tenth gap 2, a mean of 1.1. Host 58 meets both
            // conditions: 58 = 5 * 11 + 3 = 8 * 7 + 2.
            v += h % 11 == 3 && k == 50 ? -800 : h % 7 == 2 ? 15 + k % 2 : 1 + (k % 10 == 0);
            run += std::to_string(v) + "\n";
        }
        char name[32];
        std::snprintf(name, sizeof name, "host-%05d.txt", h);
        names.push_back(name);
        t.file(sub + "/" + name, run);
    }
    return names;
}

// Of the 40 hosts, 3, 14, 25 and 36 are set back and 2, 9, 16, 23, 30 and 37 are coarse. The other
// 30 and the run on standard input make 31 fine, 41 in all. The two bad files are left out, which
// makes the status 2, though the table is still printed.
TEST_F(TickstatCli, FleetTableFitsTheTerminalAndPutsTheWorstFirst)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 40);
    // Bad inputs in the middle of the directory are named and left out.
    file("runs/host-00020-bad.txt", "1797349980250\nnot a number\n");
    file("runs/host-00021-empty.txt", "");
    // A host named again beside its directory is counted once.
    const result r = run("'" + path("runs") + "' - '" + path("runs/host-00000.txt") + "'",
                         file("stdin.txt", probe_lines(101)));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("host-00020-bad.txt:2: not a timestamp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("host-00021-empty.txt: empty input"), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("runs/host-00000.txt: the same file as " + path("runs/host-00000.txt") + ", counted once"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Fleet: 41 inputs summarised, 2 left out"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  set-back +4\n  long-gap +0\n  coarse-timer +6\n"
                                                    "  coarse-clock +0\n  slow-clock +0\n  fine +31\n")))
        << r.out;
    std::size_t longest = 0;
    for (std::size_t pos = 0, lf = 0; (lf = r.out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
        longest = std::max(longest, lf - pos);
    }
    EXPECT_LT(longest, 80U);
    // One row per input, the set-back ones first, standard input among them.
    const std::size_t head = r.out.find("\ninput (ms)");
    ASSERT_NE(head, std::string::npos);
    // Begins at the table's heading, so the row matched is the first one below it. Any of the four
    // set-back hosts may stand there.
    EXPECT_TRUE(
        std::regex_search(r.out.substr(head), std::regex("^\ninput \\(ms\\) +n +span +mean +p99 +max +zeros "
                                                         "+back +step +verdict\n[^\n]*host-000(03|14|25|36)"
                                                         "\\.txt +101 .* set-back\n")))
        << r.out.substr(head, 400);
    EXPECT_NE(r.out.find("\n(stdin) "), std::string::npos);
    // The inputs are given in the opposite order, so the output can only come out sorted if --sort
    // took effect and the order of the arguments did not.
    const result by_name = run("--fleet --sort name '" + path("runs/host-00005.txt") + "' '" +
                               path("runs/host-00002.txt") + "'");
    EXPECT_EQ(by_name.status, 0);
    EXPECT_LT(by_name.out.find("host-00002.txt "), by_name.out.find("host-00005.txt "));
}

// The table is built before any directory is set up, so `make` takes the fixture and creates its
// files when the row's turn comes. An empty `stderr_has` checks nothing beyond the lines in
// `left_out`.
struct fleet_case {
    const char* what;
    std::function<void(TickstatCli&)> make;  // in the test's directory
    std::string args;                        // $D is the test's directory
    int status;
    std::size_t summarised;
    std::vector<std::string> left_out;  // "name: reason", relative to $D
    std::string stderr_has;             // beyond the lines of those left out
};

// Every input given is either summarised once or named with the reason it
// was left out, in the messages and in the JSON.
TEST_F(TickstatCli, EveryInputIsSummarisedOnceOrNamedAsLeftOut)
{
    // Returns a function instead of making the files, so a row can hold it for later. Both values
    // are captured by copy because the parameters are gone by the time it is called. Rows that
    // need more than plain runs call the result at once and then add their links.
    const auto runs_in = [](const std::string& sub, std::vector<std::string> names) {
        return [sub, names](TickstatCli& t) {
            mkdir(t.path(sub).c_str(), 0700);
            for (const auto& n : names) {
                t.file(sub + "/" + n, probe_lines(101));
            }
        };
    };
    // A directory gives its regular files, not what lies in its subdirectories: `top` counts as
    // empty although top/inner has a run, which is read because it is named itself. A repeated
    // file is announced but is no failure, so the last row ends with status 0 and 3 inputs
    // summarised.
    const fleet_case cases[] = {
        {"a broken link in a directory",
         [&](TickstatCli& t) {
             runs_in("d", {"a.txt", "b.txt"})(t);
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
        {"a directory of directories",
         [&](TickstatCli& t) {
             mkdir(t.path("top").c_str(), 0700);
             runs_in("top/inner", {"a.txt"})(t);
         },
         "$D/top $D/top/inner",
         2,
         1,
         {"top: no regular files"},
         ""},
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
        // The star stands outside the quotes so that the shell expands it: the contents go and the
        // directory stays. Files from the row before would otherwise be summarised with those of
        // this one.
        std::system(("rm -rf '" + dir_ + "'/* ").c_str());
        c.make(*this);
        const auto subst = [&](std::string text) {
            for (std::size_t pos = 0; (pos = text.find("$D", pos)) != std::string::npos;) {
                text.replace(pos, 2, dir_);
            }
            return text;
        };
        const result r = run("--json " + subst(c.args));
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& l : c.left_out) {
            EXPECT_NE(r.err.find("tickstat: " + dir_ + "/" + l + "\n"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find(subst(c.stderr_has)), std::string::npos) << r.err;
        // The expected counts are passed as arguments so that one script serves each row. It ties
        // the parts of the JSON together: the list of inputs against the fleet's count, the
        // failures against the list of those left out, and `partial` set exactly when something
        // failed.
        const std::string check =
            "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); f=d['fleet']; "
            "assert len(d['inputs'])==f['inputs']==int(sys.argv[2]), d; "
            "assert f['failed']==len(f['left_out'])==int(sys.argv[3]) and f['partial']==(f['failed']>0), f\" "
            "'" +
            path("out") + "' " + std::to_string(c.summarised) + " " + std::to_string(c.left_out.size());
        EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
        // The text report says the same.
        if (c.summarised > 0) {
            const result text = run("--fleet " + subst(c.args));
            // The text stops at "input", so it fits both the singular and the plural.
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
    // The two characters 17 are a valid number, so only the missing line end and the length, 2
    // against 13 digits, show that the line was cut. It is dropped with a notice and the status
    // stays 0, unlike a last line that is no number, which is an error.
    const std::string t = file("t.txt", run_txt + "17");
    const result r = run("'" + t + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tickstat: " + t +
                         ":74: a cut line, left out: \"17\" (it has no line end and is shorter than the line "
                         "before)\n");
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nsamples +73\n"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nverdict +fine\n"))) << r.out;
}

TEST_F(TickstatCli, SortKeysAreTheOnesAUserCanType)
{
    const std::string a = file("a.txt", probe_run);
    // A number must not pass for a key any more than an unknown word does. The message lists just
    // the words to type, without an arrow to some inner value, and the run below shows that
    // capitals are accepted.
    for (const char* bad : {"3", "bogus"}) {
        SCOPED_TRACE(bad);
        const result r = run(std::string("--sort ") + bad + " '" + a + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("{verdict,mean,p99,max,name}"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("->"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run("--sort MEAN --fleet '" + a + "'").status, 0);
    const result help = run("--help");
    EXPECT_NE(help.out.find("--sort KEY:{verdict,mean,p99,max,name}"), std::string::npos) << help.out;
}

// With hosts 0 to 19 and the four odd names there are 24 inputs. Hosts 3 and 14 are set back, and
// 2, 9 and 16 coarse with a mean gap of 15.5 ms, so the five worst are exactly these, host 3
// first.
TEST_F(TickstatCli, CsvAndJsonCarryEveryInputWithItsVerdict)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 20);
    // Names that CSV must quote, and one that is not UTF-8.
    for (const std::string& odd : {std::string("a,b.txt"), std::string("quote\"d.txt"),
                                   std::string("new\nline.txt"), std::string("caf\xe9.txt")}) {
        file("runs/" + odd, probe_lines(101));
    }
    // newline='' hands line ends to the csv module untouched, which it needs to read back a name
    // with a line break inside quotes. The name that is not UTF-8 has to arrive in escaped form,
    // because the file is decoded as strict UTF-8.
    const std::string check_csv =
        "python3 -c \"import csv,sys; "
        "rows=list(csv.DictReader(open(sys.argv[1],newline='',encoding='utf-8'))); "
        "assert len(rows)==24, len(rows); names={r['name'].rsplit('/',1)[1] for r in rows}; "
        "assert {'a,b.txt','quote\\\"d.txt','new\\nline.txt'} <= names, names; "
        "assert any(n.startswith('caf') and n.endswith('xe9.txt') for n in names), names; "
        "assert rows[0]['verdict']=='set-back' and rows[-1]['verdict']=='fine'; "
        "assert {r['verdict'] for r in rows} == {'set-back','coarse-timer','fine'}\" '" +
        path("out") + "'";
    const result csv = run("--csv '" + path("runs") + "'");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.find("name,samples,span_ms,"), 0U);
    EXPECT_EQ(std::system(check_csv.c_str()), 0) << csv.out;

    const result json = run("--json '" + path("runs") + "'");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(json_is_valid_utf8(path("out")));
    const std::string check_json =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); i=d['inputs']; f=d['fleet']; "
        "assert len(i)==24 and all(x['verdict'] in ('set-back','coarse-timer','fine') for x in i); "
        "assert f['inputs']==24 and f['failed']==0 and f['verdicts']['set-back']==2, f; "
        "assert f['verdicts']['coarse-timer']==3 and f['mean_gap_ms']['max']==15.5, f; "
        "assert len(f['worst'])==5 and f['worst'][0].endswith('host-00003.txt'), f\" '" +
        path("out") + "'";
    EXPECT_EQ(std::system(check_json.c_str()), 0) << json.out.substr(json.out.find("\"fleet\""));
    // Two formats in one run are refused, not resolved by letting one of them win.
    EXPECT_EQ(run("--json --csv '" + path("runs") + "'").status, 2);
}

TEST_F(TickstatCli, FleetPictureStaysSmallAndReadableAtTenThousandInputs)
{
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 10000);
    const result r = run("'" + path("runs") + "' --svg '" + path("fleet.svg") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Fleet: 10000 inputs summarised"), std::string::npos);
    const std::string svg = slurp(path("fleet.svg"));
    // A hundred bytes per input on average, so the picture cannot spend a long element on each of
    // them.
    EXPECT_LE(svg.size(), 1'000'000U);
    EXPECT_TRUE(xml_is_well_formed(path("fleet.svg")));
    EXPECT_NE(svg.find("Fleet of 10000 inputs"), std::string::npos);
    // Names only for the worst few.
    std::size_t named = 0;
    // A name followed by a colon is taken as a label that carries its verdict. Counting these
    // shows that naming stays at five however many inputs there are.
    for (std::size_t pos = 0; (pos = svg.find(".txt: ", pos)) != std::string::npos; ++pos) {
        ++named;
    }
    EXPECT_EQ(named, 5U);
    EXPECT_NE(svg.find("host-00058.txt: set-back"), std::string::npos);  // set back and a coarse timer
}

// --- The Windows build, under Wine ---------------------------------------------

TEST_F(TickstatCli, WindowsBuildOpensAndReportsNamesInAnyScript)
{
    if (!have_windows_build()) {
        GTEST_SKIP() << "no Windows build of tickstat here";
    }
    // Relative names, so that they reach the program as typed, not as a
    // drive path Wine made up.
    const std::string cjk = "\xe6\x9d\xb1\xe4\xba\xac.txt";
    // Accented letters and CJK together cannot be held by one legacy Windows code page, so finding
    // both names unchanged shows that they travelled as Unicode from the command line to the file
    // system and the reports.
    const std::string accented = "Z\xc3\xbcrich-host.txt";
    file(cjk, probe_run);
    file(accented, "1000\n1000\n1016\n");
    const auto wine = [&](const std::string& args, const std::string& out) { return run_windows(args, out); };
    const result r = wine("--json '" + cjk + "' '" + accented + "' --svg plot.svg", ">'" + path("out") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(json_is_valid_utf8(path("out"))) << r.out;
    EXPECT_NE(r.out.find("\"name\": \"" + cjk + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"name\": \"" + accented + "\""), std::string::npos) << r.out;
    EXPECT_TRUE(xml_is_well_formed(path("plot.svg")));
    EXPECT_NE(slurp(path("plot.svg")).find(cjk), std::string::npos);

    // A directory listed by Windows joins with backslashes: the fleet view
    // still shows it once above bare file names.
    ASSERT_EQ(mkdir(path("runs").c_str(), 0700), 0);
    make_fleet(*this, "runs", 3);
    const result fleet = wine("--fleet runs", ">'" + path("out") + "'");
    EXPECT_EQ(fleet.status, 0) << fleet.err;
    // The two backslashes before the line end are one in the output: the heading is expected to be
    // the directory as Windows joins it, and the rows below to have bare names.
    EXPECT_NE(fleet.out.find("Inputs in runs\\\n"), std::string::npos) << fleet.out;
    EXPECT_NE(fleet.out.find("\nhost-00002.txt "), std::string::npos) << fleet.out;

    const result full = wine("'" + cjk + "'", ">/dev/full");
    EXPECT_EQ(full.status, 2);
    // Only the beginning is compared, not the system's own wording of the reason, which the native
    // test does check.
    EXPECT_NE(full.err.find("tickstat: cannot write standard output: "), std::string::npos) << full.err;
}

// --- --metrics -----------------------------------------------------------------

// promtool's verdict on a metrics file: exit 0 when it accepts it. Without
// promtool (Debian's prometheus package) the check is skipped, unless CI.
bool promtool_accepts(const std::string& file)
{
    if (std::system("command -v promtool >/dev/null") != 0) {
        // Without promtool this returns true outside CI, so a test that passes on such a machine
        // has not had its metrics format checked.
        return std::getenv("CI") == nullptr || std::string(std::getenv("CI")) != "true";
    }
    return std::system(("promtool check metrics <'" + file + "'").c_str()) == 0;
}

std::string sample_of(const std::string& metrics, const std::string& name)
{
    // `name` goes into the pattern as it is, so a caller who wants labels has to escape the
    // braces. A missing metric gives "", which differs from "0". The match needs a line end in
    // front, so a sample on the very first line would not be found; these files begin with a
    // comment line.
    std::smatch m;
    return std::regex_search(metrics, m, std::regex("\n" + name + " (\\S+)\n")) ? m[1].str() : "";
}

TEST_F(TickstatCli, MetricsKeepTheirCountersRunAfterRunAndPromtoolAcceptsThem)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    const std::string set_back = file("set-back.txt", "1000\n1001\n990\n991\n");
    const std::string prom = path("tickprobe.prom");
    // The second input has gaps 1, -11, 1 and so one step back. That counter goes 0, 1, 1 and the
    // runs go 1, 2, 3: a run without a step back must carry the old count over. An empty `said`
    // means that standard error has to be empty as well.
    const struct {
        const char* what;
        std::string input;
        const char* runs;
        const char* steps_back;
        const char* said;
    } rounds[] = {
        {"first run: no file yet", fine, "1", "0", "the counters start afresh (no file there)"},
        {"second run: counted on", set_back, "2", "1", ""},
        {"third run", fine, "3", "1", ""},
    };
    // A umask that would keep the file from node_exporter's user: the
    // metrics are readable by all whatever it is.
    const mode_t umask_was = umask(077);
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.what);
        const result got = run("--metrics '" + prom + "' '" + r.input + "'");
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err.empty(), std::string(r.said).empty()) << got.err;
        EXPECT_NE(got.err.find(r.said), std::string::npos) << got.err;
        const std::string m = slurp(prom);
        EXPECT_EQ(sample_of(m, "tickprobe_runs_total"), r.runs);
        EXPECT_EQ(sample_of(m, "tickprobe_steps_back_total"), r.steps_back);
        EXPECT_TRUE(promtool_accepts(prom)) << m;
    }
    // The verdict gauges: one of them is 1.
    EXPECT_NE(slurp(prom).find("\ntickprobe_verdict{verdict=\"fine\"} 1\n"), std::string::npos);
    // The gauges describe the latest run, which was fine, so the set-back of the second round must
    // read 0 although its counter lives on.
    EXPECT_NE(slurp(prom).find("\ntickprobe_verdict{verdict=\"set-back\"} 0\n"), std::string::npos);
    umask(umask_was);
    struct stat st {};
    ASSERT_EQ(stat(prom.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U);

    // A damaged file: the counters start afresh, and that is said.
    std::ofstream(prom, std::ios::app) << "tickprobe_runs_total many\n";
    const result damaged = run("--metrics '" + prom + "' '" + fine + "'");
    EXPECT_EQ(damaged.status, 0);
    EXPECT_NE(damaged.err.find(prom + ": the counters start afresh (tickprobe_runs_total is not a count)"),
              std::string::npos)
        << damaged.err;
    EXPECT_EQ(sample_of(slurp(prom), "tickprobe_runs_total"), "1");

    // To standard output, instead of the table.
    const result piped = run("--metrics - '" + fine + "'");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("# HELP tickprobe_build_info ", 0), 0U);
    EXPECT_TRUE(promtool_accepts(path("out")));
    // The six are the two inputs, the metrics, their lock, and the captures out and err.
    EXPECT_EQ(listing().size(), 6U) << "a temporary file was left behind (beside the lock)";
}

TEST_F(TickstatCli, MetricsNeverReplaceWhatIsNotTheirsNorHalfWriteTheirOwn)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    // Valid metrics, but of another program: the format alone does not make a file tickstat's own.
    // --force allows the replacement, yet counters cannot be carried on from such a file.
    const std::string other = file("other.prom", "# HELP node_time_seconds x\nnode_time_seconds 1\n");
    const result refused = run("--metrics '" + other + "' '" + fine + "'");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not writing the metrics to " + other +
                               ": it exists and is not tickstat's metrics (--force replaces it)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(slurp(other), "# HELP node_time_seconds x\nnode_time_seconds 1\n");
    const result forced = run("--force --metrics '" + other + "' '" + fine + "'");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("the counters start afresh (not tickstat's metrics)"), std::string::npos);

    // The file is input and target at once, and its bytes are compared afterwards.
    EXPECT_EQ(run("--metrics '" + fine + "' '" + fine + "'").status, 2) << "an input is never replaced";
    EXPECT_EQ(slurp(fine), probe_lines(101));
    const result two = run("--metrics '" + path("m.prom") + "' '" + fine + "' '" + other + "'");
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("--metrics writes one host's run: give it one input, not 2"), std::string::npos);
    EXPECT_EQ(run("--metrics - --json '" + fine + "'").status, 2);
    EXPECT_EQ(run("--metrics= '" + fine + "'").status, 2);

    // A write that fails (a file-size limit below the file's size) leaves
    // the earlier metrics whole and no temporary file.
    const std::string before = slurp(other);
    // The limit of 2 KiB lies below the size of the metrics, so the write breaks off in the
    // middle.
    const result r = run_with_file_limit(2, "'" + fine + "' --metrics '" + other + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tickstat: cannot write " + other + ": File too large\n");
    EXPECT_EQ(slurp(other), before);
    // The five are fine.txt, other.prom, its lock, out and err. m.prom is not among them: the run
    // with two inputs was refused before it made that file or a lock for it.
    EXPECT_EQ(listing().size(), 5U) << "a temporary file was left behind (beside the lock)";
}

// Writers at once on one metrics file (the timer and a person, the timer and
// a DaemonSet, two timers): `writers` shell loops of `runs` runs each, run by
// `launch` (a command prefix), while a reader checks that the run counter
// never falls. Returns what the reader saw go wrong, or "".
std::string run_writers_at_once(const std::string& dir, const std::string& launch, int writers, int runs)
{
    // Expects c.prom and fine.txt in `dir`. The writers run in the background and append to
    // writers.err what they say and any failing status. The reader compares each count with the
    // one before and skips an empty reading. It stops only when the file `done` appears, so the
    // script waits for the other jobs first: waiting for all of them would never end.
    const std::string script =
        "cd '" + dir +
        "' || exit 1\n"
        "for w in $(seq " +
        std::to_string(writers) +
        "); do\n"
        "  (for i in $(seq " +
        std::to_string(runs) + "); do " + launch +
        " --metrics c.prom fine.txt >/dev/null 2>>writers.err || echo \"exit $?\" >>writers.err; done) &\n"
        "done\n"
        "( last=0; while [ ! -e done ]; do\n"
        "    n=$(sed -n 's/^tickprobe_runs_total //p' c.prom 2>/dev/null)\n"
        "    [ -z \"$n\" ] && continue\n"
        "    [ \"$n\" -lt \"$last\" ] && echo \"the run counter fell from $last to $n\" >>reader.err\n"
        "    last=$n\n"
        "  done ) &\n"
        "reader=$!\n"
        "wait $(jobs -p | grep -v \"^$reader\\$\")\n"
        "touch done; wait $reader\n";
    std::ofstream(dir + "/writers.sh") << script;
    std::system(("bash '" + dir + "/writers.sh'").c_str());
    // Neither error file exists after a clean run, and a missing file reads as "", which gives the
    // empty result the callers expect.
    return slurp(dir + "/reader.err") + slurp(dir + "/writers.err");
}

// One run beforehand and 4 writers with 25 each make 101. Each run adds 100 gaps, so the gap
// counter must reach 10100. A lost update, where two writers start from the same old count, would
// leave either number too low.
TEST_F(TickstatCli, MetricsCountEveryRunOnceWhateverWritesAtTheSameTime)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    ASSERT_EQ(run("--metrics '" + path("c.prom") + "' '" + fine + "'").status, 0);
    EXPECT_EQ(run_writers_at_once(dir_, std::string("'") + TICKSTAT_EXE + "'", 4, 25), "");
    const std::string m = slurp(path("c.prom"));
    EXPECT_EQ(sample_of(m, "tickprobe_runs_total"), "101") << m;
    EXPECT_EQ(sample_of(m, "tickprobe_verdict_runs_total\\{verdict=\"fine\"\\}"), "101") << m;
    EXPECT_EQ(sample_of(m, "tickprobe_gap_seconds_count"), "10100") << m;
    EXPECT_TRUE(promtool_accepts(path("c.prom")));
    // The lock stays beside the file, where node_exporter, which reads only
    // *.prom, passes it over; no temporary file is left.
    struct stat st {};
    EXPECT_EQ(stat(path("c.prom.lock").c_str(), &st), 0);
    for (const std::string& name : listing()) {
        // Temporary names start with a dot and the target's name, which the lock's name does not,
        // so the lock passes this check.
        EXPECT_NE(name.rfind(".c.prom.", 0), 0U) << "a temporary file was left behind: " << name;
    }
}

TEST_F(TickstatCli, AWriterThatCannotHaveTheLockSaysSoAndLeavesTheFileWhole)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    const std::string prom = path("c.prom");
    ASSERT_EQ(run("--metrics '" + prom + "' '" + fine + "'").status, 0);
    const std::string before = slurp(prom);
    // flock(1) takes the same lock as tickstat: held past tickstat's wait.
    const std::string cmd = "flock '" + prom + ".lock' sleep 14 & sleep 1; '" + TICKSTAT_EXE +
                            "' --metrics '" + prom + "' '" + fine + "' >/dev/null 2>'" + path("err") +
                            "'; echo $? >'" + path("status") + "'; wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(path("status")), "2\n");
    EXPECT_EQ(slurp(path("err")), "tickstat: cannot write " + prom + ": " + prom +
                                      ".lock has been held by another writer for 10 s\n");
    EXPECT_EQ(slurp(prom), before);
}

TEST_F(TickstatCli, AReportsTargetIsJudgedAgainWhenItIsReplaced)
{
    // tickprobe | tickstat reads for a minute: what appears at the target
    // meanwhile is judged as it would have been at the start.
    const struct {
        const char* flag;
        const char* name;
        bool directory;
        const char* refusal;
    } cases[] = {
        {"--metrics", "m.prom", false,
         "not writing the metrics to %: it exists and is not tickstat's metrics"},
        {"--svg", "plot.svg", false, "not writing the plot to %: it exists and is not an SVG file"},
        {"--svg", "plot-dir.svg", true, "not writing the plot to %: it is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        const std::string target = path(c.name);
        const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The target does not exist yet, so the check at the start has nothing to object to. The
        // refusal can then come only from a second look just before the report is put in place.
        live_tickstat t({c.flag, target}, path("out"), err);
        close(err);
        t.send(probe_lines(60));
        // Gives tickstat time to get through its first check, or the file made below could already
        // be seen by it and the later one would go untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (c.directory) {
            ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        } else {
            file(c.name, "someone else's\n");
        }
        // The remaining 41 of the 101 lines. With the end of input that follows, tickstat finishes
        // reading and turns to the target.
        t.send(probe_lines(101).substr(probe_lines(60).size()));
        t.finish();
        EXPECT_EQ(t.exit_within(std::chrono::seconds(20)), 2);
        std::string refusal = c.refusal;
        refusal.replace(refusal.find('%'), 1, target);
        EXPECT_NE(slurp(path("err")).find(refusal), std::string::npos) << slurp(path("err"));
        if (!c.directory) {
            EXPECT_EQ(slurp(target), "someone else's\n");
        }
        // The summary still went to standard output.
        EXPECT_NE(slurp(path("out")).find("samples"), std::string::npos);
    }
}

TEST_F(TickstatCli, ATargetThatCannotBeReadIsNeverReplaced)
{
    // As root every file opens: tickstat then runs as another user, as the
    // fault shows itself on a host.
    const std::string as_other = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // mkdtemp makes the directory for its owner only. Opened up like this, the other user may
    // enter it and also replace files in it, so if the target survives, it is because tickstat
    // declined and not because the directory forbade it.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const std::string fine = file("fine.txt", probe_lines(101));
    ASSERT_EQ(chmod(fine.c_str(), 0644), 0);
    for (const char* flag : {"--metrics", "--svg"}) {
        for (const char* force : {"", "--force "}) {
            SCOPED_TRACE(std::string(flag) + " " + force);
            const std::string target = file("locked-away", "another user's file\n");
            ASSERT_EQ(chmod(target.c_str(), 0), 0);
            // The shell opens the file for standard error before setpriv runs, so it is written
            // with the test's own rights.
            const std::string cmd = as_other + "'" + TICKSTAT_EXE + "' " + force + flag + " '" + target +
                                    "' '" + fine + "' >/dev/null 2>'" + path("err") + "'";
            const int raw = std::system(cmd.c_str());
            EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
            EXPECT_NE(slurp(path("err")).find(target + ": it exists and cannot be read"), std::string::npos)
                << slurp(path("err"));
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            // A file put in its place would come with a mode of its own, so bits that are still
            // all zero show it is the old one.
            EXPECT_EQ(st.st_mode & 07777, 0U) << "replaced";
            // Needed by the read below, and by the next round, in which an ordinary user could
            // otherwise not write the file again.
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
            EXPECT_EQ(slurp(target), "another user's file\n");
        }
    }
}

// One run first and then two writers with ten each, so 21 in all. Native processes and those under
// Wine are not mixed here; both writers are the Windows build.
TEST_F(TickstatCli, WindowsBuildCountsEveryRunOnceWithTwoWritersAtOnce)
{
    if (!have_windows_build()) {
        GTEST_SKIP() << "no Windows build of tickstat here";
    }
    file("fine.txt", probe_lines(101));
    ASSERT_EQ(run_windows("--metrics c.prom fine.txt", ">'" + path("out") + "'").status, 0);
    const std::string launch = std::string("'") + TICKPROBE_WINE_RUN + "' '" + TICKSTAT_WINDOWS_EXE + "'";
    EXPECT_EQ(run_writers_at_once(dir_, launch, 2, 10), "");
    EXPECT_EQ(sample_of(slurp(path("c.prom")), "tickprobe_runs_total"), "21") << slurp(path("c.prom"));
}

TEST_F(TickstatCli, WindowsBuildWritesMetricsForWindowsExporter)
{
    if (!have_windows_build()) {
        GTEST_SKIP() << "no Windows build of tickstat here";
    }
    file("run.txt", probe_lines(101));
    // The second round finds the file of the first and has to count on from it, so the Windows
    // build must be able both to read and to replace its own metrics.
    for (const char* runs : {"1", "2"}) {
        const result r = run_windows("--metrics tickprobe.prom run.txt", ">'" + path("out") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string m = slurp(path("tickprobe.prom"));
        EXPECT_EQ(sample_of(m, "tickprobe_runs_total"), runs) << m;
        // TICKPROBE_VERSION stands between two literals and is joined to them by the compiler, so
        // it has to be defined as a quoted string.
        EXPECT_NE(m.find("tickprobe_build_info{version=\"" TICKPROBE_VERSION
                         "\",os=\"windows\",arch=\"amd64\"} 1\n"),
                  std::string::npos)
            << m;
        // A stream in text mode on Windows would turn each line end into CR LF, so this also shows
        // that the file is written as binary.
        EXPECT_EQ(m.find('\r'), std::string::npos) << "the format's line ends are LF";
        EXPECT_TRUE(promtool_accepts(path("tickprobe.prom")));
    }
}

// --- tickstat compare ---------------------------------------------------------

// A run of `counts` gaps: {gap in ms, how many}.
std::string run_with(std::initializer_list<std::pair<int, int>> counts)
{
    // The gaps come in blocks, in the order given, and are not mixed. The first stamp stands
    // before any gap, so {1, 90}, {2, 10} gives 101 lines with a mean gap of 1.1 ms.
    long long t = 1797349980000;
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
    // The base has to run first, since it makes the directory in which the snapshots go. Hosts are
    // paired by file name: same.txt is unchanged, paused.txt gets worse, fixed.txt goes from a 15
    // to 16 ms timer to fine, and retired.txt and new.txt have no partner.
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

// Each snapshot has four files, of which three names occur in both. Change is a result here and no
// error, so the status is 0 and standard error stays empty.
TEST_F(TickstatCompare, TellsEachHostsChangeWorstFirstAndWhatCameAndWent)
{
    const result r = run(both());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("3 hosts compared: 1 worse, 1 better, 1 within noise"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Added \\(only after\\): \\S*after/new\\.txt\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Gone \\(only before\\): \\S*before/retired\\.txt\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  fine -> long-gap +1\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  coarse-timer -> fine +1\n")));
    // Worst first: the pause, then the unchanged host, the recovered one last.
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\npaused\\.txt .* worse +fine -> long-gap\nsame\\.txt .* ~ +fine\n"
                          "fixed\\.txt .* better +coarse-timer -> fine\n")))
        << r.out;
    // Every line fits the terminal it is shown on (80 columns off one).
    for (std::size_t pos = 0, lf = 0; (lf = r.out.find('\n', pos)) != std::string::npos; pos = lf + 1) {
        EXPECT_LT(lf - pos, 80U) << r.out.substr(pos, lf - pos);
    }
}

// Status 1 is kept for the gate: it needs --fail-on worse and a change for the worse. Without the
// option the same comparison ends with 0, and wrong usage ends with 2, so a script can tell the
// cases apart.
TEST_F(TickstatCompare, FailOnWorseGatesOnlyWhenAHostGotWorse)
{
    EXPECT_EQ(run(both() + " --fail-on worse").status, 1);
    EXPECT_EQ(run(both()).status, 0);
    // The same snapshot twice: nothing changed.
    const result same = run("compare '" + path("before") + "' '" + path("before") + "' --fail-on worse");
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("4 hosts compared: 0 worse, 0 better, 4 within noise"), std::string::npos)
        << same.out;
    // Two runs of one host, named as the user likes.
    const result one = run("compare '" + path("before/same.txt") + "' '" + path("after/paused.txt") + "'");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("1 host compared: 1 worse"), std::string::npos) << one.out;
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
    EXPECT_EQ(std::system(("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); f=d['fleet']; "
                           "names=[h[k] for h in d['hosts'] for k in ('before_path','after_path')] + "
                           "f['added'] + f['gone'] + [l['name'] for l in f['left_out']]; "
                           "assert f['partial'] and len(names) == len(set(names)) == 10, names; "
                           "assert sum(map(sum, f['transitions'])) == len(d['hosts']) == 3\" '" +
                           path("out") + "'")
                              .c_str()),
              0)
        << json.out;
    const result csv = run(both() + " --csv");
    EXPECT_EQ(csv.status, 2);
    // The heading, 3 pairs, one gone, one added and 2 left out make 8 rows. Each must have the
    // same 24 fields, also where a side is missing, and the last field tells the kind of row.
    EXPECT_EQ(std::system(("python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=''))); "
                           "assert len(r) == 8 and {len(x) for x in r} == {24}, r; "
                           "s=[x[-1] for x in r[1:]]; assert s.count('compared') == 3 and "
                           "s.count('gone') == 1 and s.count('added') == 1, s\" '" +
                           path("out") + "'")
                              .c_str()),
              0)
        << csv.out;
}

// Ten gaps of 2 ms in a hundred against twenty is too little for one host, but forty hosts shift
// the same way. The gate therefore has to look at the fleet's result too: status 1 with 0 hosts
// worse. The JSON run, without --fail-on, ends with 0 for the same finding.
TEST_F(TickstatCompare, FailOnWorseGatesAFleetThatGotWorseThoughNoHostDid)
{
    // Forty hosts, each a tenth of its sleeps more at 2 ms: no host's runs
    // show it (p about 0.1, then adjusted for forty), the fleet's do.
    ASSERT_EQ(mkdir(path("b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("a").c_str(), 0700), 0);
    for (int k = 0; k < 40; ++k) {
        file("b/host-" + std::to_string(k) + ".txt", run_with({{1, 90}, {2, 10}}));
        file("a/host-" + std::to_string(k) + ".txt", run_with({{1, 80}, {2, 20}}));
    }
    const result r = run("compare '" + path("b") + "' '" + path("a") + "' --fail-on worse");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("The fleet: worse (p "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("40 hosts compared: 0 worse, 0 better, 40 within noise"), std::string::npos)
        << r.out;
    const result json = run("compare '" + path("b") + "' '" + path("a") + "' --json");
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(
        std::system(("python3 -c \"import json,sys; f=json.load(open(sys.argv[1]))['fleet']; "
                     "assert f['change'] == 'worse' and 0 < f['p'] < 0.05 and len(f['tests']) == 2, f\" '" +
                     path("out") + "'")
                        .c_str()),
        0)
        << json.out;
}

TEST_F(TickstatCompare, PairingNeverLosesAHostSilently)
{
    // On POSIX a backslash is part of a name: two hosts, not one.
    for (const char* snapshot : {"before", "after"}) {
        // The C++ literal holds one backslash, so the file lies directly in the snapshot under a
        // name that contains it. Taken for a separator, it would reduce to web-1.txt and collide
        // with the next file.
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
    // The backslash in the name is escaped three times over: eight in the source are four for the
    // shell, which halves them inside double quotes, and the two that reach Python mean one.
    EXPECT_EQ(std::system(("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); f=d['fleet']; "
                           "names=[h['name'] for h in d['hosts']]; "
                           "assert 'dc2\\\\\\\\web-1.txt' in names and 'web-1.txt' in names, names; "
                           "assert [a for a in f['added'] if 'ghost' in a] == [], f['added']; "
                           "assert len([l for l in f['left_out'] if 'ghost' in l['name']]) == 2, f\" '" +
                           path("out") + "'")
                              .c_str()),
              0)
        << r.out;
}

TEST_F(TickstatCompare, ItsPictureIsWellFormedAndNeverReplacesAnInput)
{
    const result r = run(both() + " --svg '" + path("change.svg") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(xml_is_well_formed(path("change.svg")));
    EXPECT_NE(slurp(path("change.svg")).find(">paused.txt</text>"), std::string::npos);
    const std::string before = slurp(path("after/same.txt"));
    // One target is a file inside a snapshot that was given as a directory, the other the
    // directory itself. Neither is named as an input file on the command line in the way a single
    // capture is, yet --force must not open the way to either.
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

TEST_F(TickstatCompare, CtrlCNamesWhatItKeptFromBeingCompared)
{
    const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input is the run before and the file the run after. The signal arrives while the
    // first is being read, so the second is never opened.
    live_tickstat t({"compare", "--json", "-", path("after/same.txt")}, path("out"), err);
    close(err);
    t.send(probe_lines(50));
    t.interrupt();
    EXPECT_EQ(t.exit_within(std::chrono::seconds(10)), 2);
    const std::string errors = slurp(path("err"));
    EXPECT_NE(errors.find("tickstat: (stdin): not compared (interrupted)\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("tickstat: " + path("after/same.txt") + ": left unread (interrupted)\n"),
              std::string::npos)
        << errors;
    // No pair was completed, so the list of hosts is empty, but the report is still valid JSON and
    // names both inputs.
    EXPECT_EQ(std::system(("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); f=d['fleet']; "
                           "assert d['hosts'] == [] and f['partial'] and len(f['left_out']) == 2, d\" '" +
                           path("out") + "'")
                              .c_str()),
              0)
        << slurp(path("out"));
}

}  // namespace
