// The Windows build, under Wine: names in any script, facts joined to runs
// listed with backslashes, metrics for windows_exporter, and two writers at
// once.

#include "fixture.h"

namespace {

using namespace cli_test;

TEST_F(TickstatCli, WindowsBuildOpensAndReportsNamesInAnyScript)
{
    if (!have_windows_build()) {
        GTEST_SKIP() << "no Windows build of tickstat here";
    }
    // Relative names, so that they reach the program as typed, not as a
    // drive path Wine made up.
    const std::string cjk = "\xe6\x9d\xb1\xe4\xba\xac.txt";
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
    EXPECT_NE(fleet.out.find("Inputs in runs\\\n"), std::string::npos) << fleet.out;
    EXPECT_NE(fleet.out.find("\nhost-00002.txt "), std::string::npos) << fleet.out;

    // Facts join the runs Windows listed with backslashes, hosts named in
    // any script, from a CSV as Excel saves it (a byte-order mark, CR LF).
    file("facts.csv",
         "\xEF\xBB\xBFhost,site\r\nhost-00000,Z\xc3\xbcrich\r\nhost-00001,Z\xc3\xbcrich\r\n"
         "host-00002,\xe6\x9d\xb1\xe4\xba\xac\r\n");
    const result facts = wine("--json --facts facts.csv --by site runs", ">'" + path("out") + "'");
    EXPECT_EQ(facts.status, 0) << facts.err;
    EXPECT_EQ(facts.err, "");
    EXPECT_TRUE(json_is_valid_utf8(path("out")));
    EXPECT_NE(facts.out.find("\"joined\": 3,"), std::string::npos) << facts.out;
    EXPECT_NE(facts.out.find("{\"value\": \"Z\xc3\xbcrich\", \"row\": \"value\", \"hosts\": 2,"),
              std::string::npos)
        << facts.out;

    const result full = wine("'" + cjk + "'", ">/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("tickstat: cannot write standard output: "), std::string::npos) << full.err;
}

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
    for (const char* runs : {"1", "2"}) {
        const result r = run_windows("--metrics tickprobe.prom run.txt", ">'" + path("out") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string m = slurp(path("tickprobe.prom"));
        EXPECT_EQ(sample_of(m, "tickprobe_runs_total"), runs) << m;
        EXPECT_NE(m.find("tickprobe_build_info{version=\"" TICKPROBE_VERSION
                         "\",os=\"windows\",arch=\"amd64\"} 1\n"),
                  std::string::npos)
            << m;
        EXPECT_EQ(m.find('\r'), std::string::npos) << "the format's line ends are LF";
        EXPECT_TRUE(promtool_accepts(path("tickprobe.prom")));
    }
}

}  // namespace
