// Where every command's reports may go, as people name them: never over a
// run it reads, however it was found; never through a link the system
// would not follow; never over what cannot be opened.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace {

using namespace cli_test;

// Replaces each "$D" in `text` with the test's directory.
std::string in_dir(std::string text, const std::string& dir)
{
    for (std::size_t pos = 0; (pos = text.find("$D", pos)) != std::string::npos;) {
        text.replace(pos, 2, dir);
    }
    return text;
}

// A run found inside a folder given is read as much as one named: no
// report goes over it, even with --force, for any command or report, nor
// through a link to it.
TEST_F(TickstatCli, NoReportGoesOverARunFoundInAFolderGiven)
{
    const struct {
        const char* what;
        const char* args;
        const char* target;  // as given, under $D
        const char* report;
    } cases[] = {
        {"the summary's plot over a host's run", "--svg $D/snap/h/a.txt --force $D/snap", "snap/h/a.txt",
         "the plot"},
        {"the summary's page over a host's run", "--html $D/snap/h/b.txt --force $D/snap", "snap/h/b.txt",
         "the page"},
        {"a history's page over a run of the host given", "history --html $D/snap/h/a.txt --force $D/snap/h",
         "snap/h/a.txt", "the page"},
        {"a history's plot over a run of a host in a snapshot",
         "history --svg $D/snap/h/b.txt --force $D/snap", "snap/h/b.txt", "the plot"},
        {"a comparison's plot over a run of the after side",
         "compare --svg $D/after/h/a.txt --force $D/before $D/after", "after/h/a.txt", "the plot"},
        {"a comparison's page over a run of the before side",
         "compare --html $D/before/h/a.txt --force $D/before $D/after", "before/h/a.txt", "the page"},
        {"through a link to a host's run", "--svg $D/latest.svg --force $D/snap", "latest.svg", "the plot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"snap", "snap/h", "before", "before/h", "after", "after/h"}) {
            mkdir(path(folder).c_str(), 0700);
        }
        for (const char* run : {"snap/h/a.txt", "snap/h/b.txt", "before/h/a.txt", "after/h/a.txt"}) {
            file(run, probe_run);
        }
        unlink(path("latest.svg").c_str());
        ASSERT_EQ(symlink("snap/h/a.txt", path("latest.svg").c_str()), 0);
        const result r = run(in_dir(c.args, dir_));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "tickstat: not writing " + std::string(c.report) + " to " + path(c.target) +
                             ": it is one of the inputs\n");
        for (const char* run : {"snap/h/a.txt", "snap/h/b.txt", "before/h/a.txt", "after/h/a.txt"}) {
            EXPECT_TRUE(slurp(path(run)) == probe_run) << run << " was written over";
        }
    }
}

// What cannot be opened is never replaced: a loop of links stays a loop.
TEST_F(TickstatCli, ALoopOfLinksIsNeverReplaced)
{
    const std::string run_file = file("run.txt", probe_run);
    ASSERT_EQ(symlink("lb", path("la").c_str()), 0);
    ASSERT_EQ(symlink("la", path("lb").c_str()), 0);
    const struct {
        const char* args;
        const char* report;
    } cases[] = {
        {"--svg $D/la $D/run.txt", "the plot"},
        {"--html $D/la $D/run.txt", "the page"},
        {"--metrics $D/la $D/run.txt", "the metrics"},
        {"history --svg $D/la $D/run.txt", "the plot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const result r = run(in_dir(c.args, dir_));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "tickstat: not writing " + std::string(c.report) + " to " + path("la") +
                             ": it cannot be opened: Too many levels of symbolic links\n");
        struct stat st {};
        ASSERT_EQ(lstat(path("la").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
        EXPECT_EQ(r.out, "") << "nothing is written unless every report can be";
    }
    // run.txt, the two links, and the test's out and err.
    EXPECT_EQ(listing().size(), 5U) << "no lock or temporary file beside the loop";
}

// In a sticky folder anyone may write (/tmp), another user's link is
// followed only where the system would follow it (Linux's
// fs.protected_symlinks): when the writer or the folder's owner owns it.
// Whatever that setting says, tickstat does not follow one it would refuse.
TEST_F(TickstatCli, NoReportGoesThroughALinkTheSystemWouldNotFollow)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make links that another user owns";
    }
    const std::string run_file = file("run.txt", probe_run);
    constexpr uid_t nobody = 65534;
    const struct {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky folder anyone may write", 01777, 0, nobody, false},
        {"the writer's own link there", 01777, 0, 0, true},
        {"a link of the folder's owner", 01777, nobody, nobody, true},
        {"another user's link in a folder that is not sticky", 0777, 0, nobody, true},
    };
    const struct {
        const char* option;
        const char* report;
    } reports[] = {{"--svg", "the plot"}, {"--html", "the page"}, {"--metrics", "the metrics"}};
    for (const auto& c : cases) {
        for (const auto& rep : reports) {
            SCOPED_TRACE(std::string(c.what) + ", " + rep.option);
            std::system(("rm -rf '" + path("sticky") + "' '" + path("private") + "'").c_str());
            ASSERT_EQ(mkdir(path("sticky").c_str(), 0700), 0);
            ASSERT_EQ(mkdir(path("private").c_str(), 0700), 0);
            ASSERT_EQ(chown(path("sticky").c_str(), c.folder_owner, c.folder_owner), 0);
            ASSERT_EQ(chmod(path("sticky").c_str(), c.folder_mode), 0);
            ASSERT_EQ(symlink(path("private/made").c_str(), path("sticky/report").c_str()), 0);
            ASSERT_EQ(lchown(path("sticky/report").c_str(), c.link_owner, c.link_owner), 0);
            const result r =
                run(std::string(rep.option) + " '" + path("sticky/report") + "' '" + run_file + "'");
            if (c.followed) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(access(path("private/made").c_str(), F_OK), 0);
            } else {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, "tickstat: not writing " + std::string(rep.report) + " to " +
                                     path("sticky/report") +
                                     ": it is a link in a sticky folder that others may write, and neither "
                                     "you nor the folder's owner owns it: the system does not follow such "
                                     "links\n");
                EXPECT_NE(access(path("private/made").c_str(), F_OK), 0)
                    << "a file was made through the link";
                EXPECT_NE(access(path("private/made.lock").c_str(), F_OK), 0) << "a lock was made through it";
            }
        }
    }
}

// A FIFO, device or socket in a folder is no run: left out and named, and
// the report partial, never passed over in silence.
TEST_F(TickstatCli, AFifoInAFolderIsLeftOutAndSaid)
{
    for (const char* folder : {"b", "a", "h"}) {
        ASSERT_EQ(mkdir(path(folder).c_str(), 0700), 0);
    }
    file("b/h1.txt", probe_run);
    file("b/h2.txt", probe_run);
    file("a/h1.txt", probe_run);
    ASSERT_EQ(mkfifo(path("a/h2.txt").c_str(), 0600), 0);
    file("h/1.txt", probe_run);
    ASSERT_EQ(mkfifo(path("h/2.txt").c_str(), 0600), 0);
    const std::string said = ": it is a FIFO, not a regular file\n";
    const struct {
        const char* args;
        const char* fifo;
    } cases[] = {
        {"compare $D/b $D/a", "a/h2.txt"},
        {"$D/a", "a/h2.txt"},
        {"history $D/h", "h/2.txt"},
        {"$D/h/", "h/2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const result r = run(in_dir(c.args, dir_));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("tickstat: " + path(c.fifo) + said), std::string::npos) << r.err;
    }
}

}  // namespace
