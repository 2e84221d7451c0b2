// tickstat as people run it: files, standard input, several inputs side by
// side, its error messages and exit statuses, and the SVG and JSON it writes.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

struct result {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TickstatCli : public testing::Test {
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tickstat-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Runs tickstat through the shell with `args` (already quoted as needed).
    result run(const std::string& args, const std::string& stdin_file = "/dev/null")
    {
        const std::string cmd = std::string("'") + TICKSTAT_EXE + "' " + args + " <'" + stdin_file + "' >'" +
                                dir_ + "/out' 2>'" + dir_ + "/err'";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ + "/out"), slurp(dir_ + "/err")};
    }
    std::string dir_;
};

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

struct error_case {
    const char* what;
    std::string bytes;  // ignored when `path` is set
    const char* path;
    std::string stderr_pattern;
};

TEST_F(TickstatCli, EachBadInputGetsItsErrorAndExitStatus2)
{
    const error_case cases[] = {
        {"not a number", "1\n2\nthree\n", nullptr, ":3: not a timestamp .*: \"three\"\n$"},
        {"out of range", "1\n99999999999999999999\n", nullptr, ":2: number outside the signed 64-bit range"},
        {"empty", "", nullptr, ": empty input: no samples\n$"},
        {"one sample", "42\n", nullptr, ": only 1 sample: at least 2 are needed for a gap\n$"},
        {"missing file", "", "/nonexistent/run.txt",
         "^tickstat: /nonexistent/run.txt: No such file or directory\n$"},
        {"a directory", "", "/", "^tickstat: /: Is a directory\n$"},
    };
    const std::string good = file("good.txt", "1\n2\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = c.path != nullptr ? c.path : file("bad.txt", c.bytes);
        // A good input beside the bad one is still summarised.
        const result r = run("'" + good + "' '" + bad + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.stderr_pattern))) << r.err;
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
    EXPECT_EQ(std::system(("xmllint --noout '" + svg + "'").c_str()), 0);
    const std::string doc = slurp(svg);
    std::size_t series = 0;
    for (std::size_t pos = 0; (pos = doc.find("<polyline class=\"series\"", pos)) != std::string::npos;
         ++pos) {
        ++series;
    }
    EXPECT_EQ(series, 2U);
    EXPECT_NE(doc.find("b&amp;&lt;x&gt;.txt"), std::string::npos);
    EXPECT_NE(doc.find("gap (ms)"), std::string::npos);

    const result unwritable = run("'" + a + "' --svg /nonexistent/dir/x.svg");
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("cannot write /nonexistent/dir/x.svg"), std::string::npos);
}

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
    EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}

}  // namespace
