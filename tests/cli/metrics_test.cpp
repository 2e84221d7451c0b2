// tickstat --metrics: the counters run after run, every run counted once
// whatever writes at the same time, and the rules of what it may replace.

#include "fixture.h"

namespace {

using namespace cli_test;

TEST_F(TickstatCli, MetricsKeepTheirCountersRunAfterRunAndPromtoolAcceptsThem)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    const std::string set_back = file("set-back.txt", "1000\n1001\n990\n991\n");
    const std::string prom = path("tickprobe.prom");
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
    EXPECT_EQ(listing().size(), 6U) << "a temporary file was left behind (beside the lock)";
}

TEST_F(TickstatCli, MetricsNeverReplaceWhatIsNotTheirsNorHalfWriteTheirOwn)
{
    const std::string fine = file("fine.txt", probe_lines(101));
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
    const result r = run_with_file_limit(2, "'" + fine + "' --metrics '" + other + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tickstat: cannot write " + other + ": File too large\n");
    EXPECT_EQ(slurp(other), before);
    EXPECT_EQ(listing().size(), 5U) << "a temporary file was left behind (beside the lock)";

    // A host's folder once counted its three runs as one run of 303 samples.
    ASSERT_EQ(mkdir(path("snap").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("snap/h1").c_str(), 0700), 0);
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        file(std::string("snap/h1/") + name, probe_lines(101));
    }
    const result folder = run("--metrics '" + path("h1.prom") + "' '" + path("snap") + "'");
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "tickstat: --metrics writes one host's run: " + path("snap/h1") +
                              " is a host's folder of runs; give it one of them\n");
    EXPECT_NE(access(path("h1.prom").c_str(), F_OK), 0);
}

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
        EXPECT_NE(name.rfind(".c.prom.", 0), 0U) << "a temporary file was left behind: " << name;
    }
}

TEST_F(TickstatCli, AWriterThatCannotHaveTheLockSaysSoAndLeavesTheFileWhole)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    const std::string prom = path("c.prom");
    ASSERT_EQ(run("--metrics '" + prom + "' '" + fine + "'").status, 0);
    const std::string before = slurp(prom);
    // flock(1) takes the same lock as tickstat: held past tickstat's wait,
    // which starts only once the lock is known to be held, however slowly a
    // loaded machine starts tickstat; then let go as soon as tickstat ends.
    const std::string held = path("held");
    const std::string cmd = "flock '" + prom + ".lock' sh -c 'touch \"$0\"; exec sleep 120' '" + held +
                            "' & holder=$!; while [ ! -e '" + held + "' ]; do sleep 0.05; done; '" +
                            TICKSTAT_EXE + "' --metrics '" + prom + "' '" + fine + "' >/dev/null 2>'" +
                            path("err") + "'; echo $? >'" + path("status") + "'; pkill -P $holder; wait";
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
        live_tickstat t({c.flag, target}, path("out"), err);
        close(err);
        t.send(probe_lines(60));
        // Only once tickstat reads has it judged the target the first time.
        t.wait_until_taken();
        if (c.directory) {
            ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        } else {
            file(c.name, "someone else's\n");
        }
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
    const std::string as_other = as_nobody();
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const std::string fine = file("fine.txt", probe_lines(101));
    ASSERT_EQ(chmod(fine.c_str(), 0644), 0);
    for (const char* flag : {"--metrics", "--svg"}) {
        for (const char* force : {"", "--force "}) {
            SCOPED_TRACE(std::string(flag) + " " + force);
            const std::string target = file("locked-away", "another user's file\n");
            ASSERT_EQ(chmod(target.c_str(), 0), 0);
            const std::string cmd = as_other + "'" + TICKSTAT_EXE + "' " + force + flag + " '" + target +
                                    "' '" + fine + "' >/dev/null 2>'" + path("err") + "'";
            const int raw = std::system(cmd.c_str());
            EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
            EXPECT_NE(slurp(path("err")).find(target + ": it exists and cannot be read"), std::string::npos)
                << slurp(path("err"));
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0U) << "replaced";
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
            EXPECT_EQ(slurp(target), "another user's file\n");
        }
    }
}

TEST_F(TickstatCli, AnOddFileWhereTheLockGoesIsRefusedAtOnceNotWaitedOn)
{
    // Whoever may create files in a textfile directory could otherwise stall
    // every later run: opening a FIFO for reading waits for a writer.
    const std::string fine = file("fine.txt", probe_lines(101));
    const struct {
        const char* what;
        const char* make;
        const char* said;
    } cases[] = {
        {"a FIFO", "mkfifo", "it is a FIFO, not a regular file"},
        {"a directory", "mkdir", "it is a directory, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prom = path(std::string(c.make) + ".prom");
        ASSERT_EQ(std::system((std::string(c.make) + " '" + prom + ".lock'").c_str()), 0);
        // Refused for what it is, not waited on: a wait would end saying
        // how long it waited for the lock.
        const result r = run("--metrics '" + prom + "' '" + fine + "'", "/dev/null", ">/dev/null");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "tickstat: cannot write " + prom + ": " + prom + ".lock: " + c.said + "\n");
        EXPECT_NE(access(prom.c_str(), F_OK), 0) << "written without its lock";
    }
}

TEST_F(TickstatCli, ALinkWhereTheLockGoesIsRefusedAndWhatItNamesIsLeftAlone)
{
    // In a group-writable textfile directory, a link there once had a
    // writer running as root chmod the file it named, or create one.
    const std::string fine = file("fine.txt", probe_lines(101));
    const std::string key = file("key", "secret\n");
    ASSERT_EQ(chmod(key.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string to;
    } cases[] = {
        {"a link to a private file", key},
        {"a link to no file yet", path("made-by-tickstat")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prom = path("m.prom");
        std::remove((prom + ".lock").c_str());
        ASSERT_EQ(symlink(c.to.c_str(), (prom + ".lock").c_str()), 0);
        const result r = run("--metrics '" + prom + "' '" + fine + "'", "/dev/null", ">/dev/null");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "tickstat: cannot write " + prom + ": " + prom +
                             ".lock: it is a symbolic link, not a regular file\n");
        EXPECT_NE(access(prom.c_str(), F_OK), 0) << "written without its lock";
    }
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_EQ(slurp(key), "secret\n");
    EXPECT_NE(access(path("made-by-tickstat").c_str(), F_OK), 0);
}

TEST_F(TickstatCli, WhoeverMayWriteTheMetricsMayTakeTheirLockWhateverTheFirstWritersUmask)
{
    // A timer as root under umask 077, then a person as another user.
    if (as_nobody().empty()) {
        GTEST_SKIP() << "needs root, to run tickstat as two users";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const std::string fine = file("fine.txt", probe_lines(101));
    ASSERT_EQ(chmod(fine.c_str(), 0644), 0);
    const std::string prom = path("shared.prom");
    const mode_t umask_was = umask(077);
    ASSERT_EQ(run("--metrics '" + prom + "' '" + fine + "'").status, 0);
    umask(umask_was);
    ASSERT_EQ(chmod(prom.c_str(), 0664), 0);
    ASSERT_EQ(chown(prom.c_str(), 0, 65534), 0);  // the person's group may write it
    const std::string cmd = as_nobody() + "'" + TICKSTAT_EXE + "' --metrics '" + prom + "' '" + fine +
                            "' >/dev/null 2>'" + path("err") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(path("err"));
    EXPECT_EQ(sample_of(slurp(prom), "tickprobe_runs_total"), "2");
    struct stat st {};
    ASSERT_EQ(stat((prom + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U) << "the lock takes the metrics file's mode, not the umask's";
    ASSERT_EQ(stat(prom.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664U) << "the group's write lost";
}

TEST_F(TickstatCli, AWriterRemovesWhatWritersThatDiedLeftOfItsOwnTarget)
{
    const std::string fine = file("fine.txt", probe_lines(101));
    const std::string prom = path("c.prom");
    ASSERT_EQ(run("--metrics '" + prom + "' '" + fine + "'").status, 0);
    // A writer killed mid-write an hour ago; one writing now; and files
    // that only look alike, a user's backup among them.
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {".c.prom.tickstat-k3Xz9Q", true, true},
        {".c.prom.tickstat-Ab12Cd", false, false},
        {".c.prom.tickstat-keep-me", true, false},
        {".c.prom.tickstat-k3Xz9", true, false},
        {".other.prom.tickstat-k3Xz9Q", true, false},
        {"c.prom.tickstat-k3Xz9Q", true, false},
        {".c.prom.backup", true, false},
        {".c.prom.k3Xz9Q", true, false},
    };
    for (const auto& c : cases) {
        file(c.name, "half a metrics file");
        if (c.old) {
            ASSERT_EQ(std::system(("touch -d '1 hour ago' '" + path(c.name) + "'").c_str()), 0);
        }
    }
    ASSERT_EQ(run("--metrics '" + prom + "' '" + fine + "'").status, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(access(path(c.name).c_str(), F_OK) != 0, c.removed) << c.name;
    }
    EXPECT_EQ(sample_of(slurp(prom), "tickprobe_runs_total"), "2");
}

TEST_F(TickstatCli, AReplacedFileKeepsItsOwnerOrSaysWhyItCouldNot)
{
    if (as_nobody().empty()) {
        GTEST_SKIP() << "needs root, to own files as two users";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const std::string fine = file("fine.txt", probe_lines(101));
    ASSERT_EQ(chmod(fine.c_str(), 0644), 0);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";

    // Root replaces a user's plot: it stays the user's, with its mode.
    const std::string users = file("users.svg", svg);
    ASSERT_EQ(chown(users.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(users.c_str(), 0640), 0);
    const result r = run("--svg '" + users + "' '" + fine + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    struct stat st {};
    ASSERT_EQ(stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534U);
    EXPECT_EQ(st.st_gid, 65534U);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_NE(slurp(users), svg) << "not replaced";

    // A user replaces root's: the file is written, and the change of owner
    // is said rather than made silently.
    const std::string roots = file("roots.svg", svg);
    ASSERT_EQ(chmod(roots.c_str(), 0644), 0);
    const std::string cmd = as_nobody() + "'" + TICKSTAT_EXE + "' --svg '" + roots + "' '" + fine +
                            "' >/dev/null 2>'" + path("err") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(path("err")),
              "tickstat: " + roots +
                  ": replaced, but now owned by user 65534 and group 65534, not user 0 and "
                  "group 0: only root can keep another user's file theirs\n");
    ASSERT_EQ(stat(roots.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534U);
}

TEST_F(TickstatCli, ALongNameIsWrittenWhenTheFileSystemTakesIt)
{
    // The temporary file and the lock beside a report add to its name; they
    // are shortened instead, never the name asked for.
    const std::string fine = file("fine.txt", probe_lines(101));
    for (const std::size_t length : {247U, 250U, 255U}) {
        for (const char* flag : {"--metrics", "--svg"}) {
            SCOPED_TRACE(std::string(flag) + " " + std::to_string(length));
            const std::string name = std::string(length - 4, 'n') + (flag[2] == 'm' ? ".pro" : ".svg");
            const result r = run(std::string(flag) + " '" + path(name) + "' '" + fine + "'");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("cannot"), std::string::npos) << r.err;
            EXPECT_GT(slurp(path(name)).size(), 100U);
            const result again = run(std::string(flag) + " '" + path(name) + "' '" + fine + "'");
            EXPECT_EQ(again.status, 0) << again.err;
            std::remove(path(name).c_str());
        }
    }
    // Nothing left behind but the locks.
    for (const std::string& name : listing()) {
        EXPECT_TRUE(name == "fine.txt" || name == "err" || name == "out" ||
                    name.substr(name.size() - 5) == ".lock")
            << name;
    }
    const std::string too_long = path(std::string(256, 'n'));
    const result r = run("--svg '" + too_long + "' '" + fine + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("tickstat: cannot write .*nnn: File name too long\n")))
        << r.err;
}

TEST_F(TickstatCli, AClosedStandardOutputCostsNoReportFile)
{
    // `... | head`, a reader that is gone: tickstat stops writing there
    // without a word, as ripgrep and git do, and each file is still
    // written; the exit status is what the rest makes it.
    const std::string fine = file("fine.txt", probe_lines(101));
    ASSERT_EQ(mkdir(path("before").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("after").c_str(), 0700), 0);
    file("before/h1.txt", probe_lines(101));
    file("after/h1.txt", probe_lines(101));
    const struct {
        const char* what;
        std::string args;
        std::vector<std::string> written;
    } cases[] = {
        {"summary",
         "--metrics '" + path("m.prom") + "' --svg '" + path("p.svg") + "' '" + fine + "'",
         {"m.prom", "p.svg"}},
        {"compare",
         "compare --svg '" + path("c.svg") + "' '" + path("before") + "' '" + path("after") + "'",
         {"c.svg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const result r = run_into_broken_pipe(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Broken pipe"), std::string::npos) << r.err;
        for (const std::string& name : c.written) {
            EXPECT_GT(slurp(path(name)).size(), 100U) << name;
        }
    }
}

}  // namespace
