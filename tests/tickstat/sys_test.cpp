// The contract of tickstat's system layer (src/tickstat/sys/system.h), run
// against the platform built: natively, and the Windows build under Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tickstat/sys/system.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace sys = tickstat::sys;

// Runs the system layer's file replacing, locking, naming, clean-up, listing, identity and reading
// against real files in a scratch directory. SetUp makes that directory before each test and
// TearDown removes it after. Tests put files in with make, hand the layer UTF-8 paths from at, and
// check the effects from outside it with std::filesystem, slurp and entries. As the directory
// starts empty, an exact entry count shows a file that a call left behind without saying so.
class SysContract : public testing::Test {
  protected:
    void SetUp() override
    {
        // The hash turns the test's name into digits, and the fixture's address adds a part that
        // can differ between processes running the same test. Uniqueness matters because
        // create_directories accepts a directory that is already there, and files in it would
        // upset the entry counts.
        dir_ = fs::temp_directory_path() /
               ("tickstat-sys-" +
                std::to_string(
                    std::hash<std::string>{}(testing::UnitTest::GetInstance()->current_test_info()->name())) +
                "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // The error_code overload does not throw, so a directory that cannot be removed does not
        // fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // A path as the system layer takes it: UTF-8.
    std::string at(const std::string& name) const
    {
        // Copying through iterators works whether u8string gives a std::string (C++17) or a
        // std::u8string (C++20). An empty name gives the directory with a trailing separator,
        // which tests use as the prefix of every path in it.
        const auto u8 = (dir_ / fs::u8path(name)).u8string();
        return {u8.begin(), u8.end()};
    }
    std::string make(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned. Binary mode keeps line ends as given on Windows.
        std::ofstream(dir_ / fs::u8path(name), std::ios::binary) << bytes;
        return at(name);
    }
    static std::string slurp(const std::string& path)
    {
        std::ifstream in(fs::u8path(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Everything a source gives, to its end.
    static std::string read_all(sys::source& s)
    {
        std::string all;
        char buf[4096];
        std::string reason;
        for (;;) {
            std::size_t n = 0;
            // Only data continues the loop. An end returns quietly, while any other result fails
            // the test with its reason and still returns what was read so far; ASSERT cannot be
            // used in a function that returns a value.
            const auto got = s.read(buf, sizeof buf, n, -1, reason);
            if (got != sys::source::got::data) {
                EXPECT_EQ(got, sys::source::got::end) << reason;
                return all;
            }
            all.append(buf, n);
        }
    }
    std::size_t entries() const
    {
        // Counts hidden names, subdirectories and links too, dangling ones included, but does not
        // descend.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(SysContract, ReplacingAFileKeepsItsModeAndLeavesNoTemporaryFile)
{
    const std::string plot = make("plot.svg", "old");
#ifndef _WIN32
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // that did not carry the mode over would show below.
    fs::permissions(fs::u8path(plot), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    std::string reason;
    ASSERT_TRUE(sys::replace_file(plot, "new and longer", reason)) << reason;
    EXPECT_EQ(slurp(plot), "new and longer");
    EXPECT_EQ(entries(), 1U);
#ifndef _WIN32
    EXPECT_EQ(fs::status(fs::u8path(plot)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    ASSERT_TRUE(sys::replace_file(at("fresh.svg"), "made", reason)) << reason;
    EXPECT_EQ(slurp(at("fresh.svg")), "made");
    EXPECT_EQ(entries(), 2U);
}

TEST_F(SysContract, AFailedReplaceSaysWhyAndMakesNothing)
{
    std::string reason;
    // The missing parent directory must not be created either, hence no entries at all afterwards.
    EXPECT_FALSE(sys::replace_file(at("no-such-dir/plot.svg"), "bytes", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(entries(), 0U);
}

TEST_F(SysContract, ALockIsTakenOnlyThroughARegularFile)
{
    fs::create_directory(dir_ / "m.prom.lock");
    sys::file_lock lock;
    std::string reason;
    // Neither m.prom nor n.prom exists here: a lock can be taken before the file it guards is
    // made.
    EXPECT_EQ(lock.acquire(at("m.prom.lock"), at("m.prom"), 1000, reason), sys::file_lock::got::failed);
    EXPECT_EQ(reason, "it is a directory, not a regular file");

    sys::file_lock fresh;
    EXPECT_EQ(fresh.acquire(at("n.prom.lock"), at("n.prom"), 1000, reason), sys::file_lock::got::locked)
        << reason;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "n.prom.lock"));
}

TEST_F(SysContract, ALockIsNeverTakenThroughALinkNorMadeWhereOneLeads)
{
    // In a folder others may write, a link where the lock goes must not
    // have the writer make, or change the mode of, the file it names.
    const std::string key = make("key", "secret");
#ifndef _WIN32
    fs::permissions(fs::u8path(key), fs::perms::owner_read | fs::perms::owner_write);
#endif
    std::error_code no_links;
    // This first link also probes whether links can be made at all. The next one uses the throwing
    // overload, since by then they are known to work.
    fs::create_symlink(fs::u8path(key), dir_ / "m.prom.lock", no_links);
    if (no_links) {
        GTEST_SKIP() << "no symbolic links here (" << no_links.message() << "): links not checked";
    }
    fs::create_symlink(dir_ / "made-by-the-lock", dir_ / "n.prom.lock");
    // The first link leads to an existing file, the second to nothing, where an open that follows
    // links and creates would make the target.
    for (const char* name : {"m.prom", "n.prom"}) {
        SCOPED_TRACE(name);
        sys::file_lock lock;
        std::string reason;
        EXPECT_EQ(lock.acquire(at(std::string(name) + ".lock"), at(name), 1000, reason),
                  sys::file_lock::got::failed);
        EXPECT_EQ(reason, "it is a symbolic link, not a regular file");
    }
    EXPECT_FALSE(fs::exists(dir_ / "made-by-the-lock"));
    EXPECT_EQ(slurp(key), "secret");
#ifndef _WIN32
    EXPECT_EQ(fs::status(fs::u8path(key)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A lock that is there keeps its mode; only a new one is given its file's.
    make("o.prom", "");
    fs::permissions(dir_ / "o.prom", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                         fs::perms::group_read);
    make("o.prom.lock", "");
    // The lock's 0400 differs from its file's 0644, so copying the mode on to an existing lock
    // would be seen.
    fs::permissions(dir_ / "o.prom.lock", fs::perms::owner_read);
    sys::file_lock there;
    std::string reason;
    EXPECT_EQ(there.acquire(at("o.prom.lock"), at("o.prom"), 1000, reason), sys::file_lock::got::locked)
        << reason;
    EXPECT_EQ(fs::status(dir_ / "o.prom.lock").permissions() & fs::perms::all, fs::perms::owner_read);
#endif
}

TEST_F(SysContract, ANameBesideAnotherFitsWhereverTheOtherDoes)
{
    // 255 is the longest name of the common file systems, NTFS included.
    for (const std::size_t length : {10U, 250U, 255U}) {
        const std::string name(length, 'n');
        const std::string lock = sys::name_beside(at(name), ".lock");
        EXPECT_EQ(lock.substr(lock.size() - 5), ".lock");
        EXPECT_EQ(lock.substr(0, at("").size()), at(""));
        // A length of 10 gives 15 and 250 gives exactly 255, but 255 would give 260, so the name
        // is cut to 250 characters before the suffix.
        EXPECT_EQ(lock.size() - at("").size(), std::min<std::size_t>(length + 5, 255)) << lock;
        std::string reason;
        // Destroyed at the end of each pass, which matters because the 250 and 255 passes use the
        // same lock file.
        sys::file_lock l;
        EXPECT_EQ(l.acquire(lock, at(name), 1000, reason), sys::file_lock::got::locked) << reason;
        EXPECT_TRUE(sys::replace_file(at(name), "whole", reason)) << reason;
        EXPECT_EQ(slurp(at(name)), "whole");
    }
    // Cut alike, the two longest share one lock: it costs them a wait, no
    // more.
    EXPECT_EQ(entries(), 5U) << "a temporary file was left behind";
}

TEST_F(SysContract, WhatADeadWriterLeftIsRemovedOnceItIsOld)
{
    // The temporary names replace_file gives on each system.
#ifdef _WIN32
    const char* theirs[] = {"m.prom.tickstat-4242.0.tmp", "m.prom.tickstat-17.3.tmp"};
    const char* not_theirs[] = {"m.prom.tickstat-x.0.tmp", "m.prom.tmp", "n.prom.tickstat-4242.0.tmp",
                                "m.prom.4242.0.tmp"};
#else
    const char* theirs[] = {".m.prom.tickstat-k3Xz9Q", ".m.prom.tickstat-000000"};
    // A user's own backup looks like a temporary but for the word.
    const char* not_theirs[] = {".m.prom.tickstat-k3Xz9", ".m.prom.tickstat-k3-z9Q",
                                ".n.prom.tickstat-k3Xz9Q", ".m.prom.backup"};
#endif
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : theirs) {
        make(name, "half");
        // Set after make, because writing the file would renew its time.
        fs::last_write_time(dir_ / name, hour_ago);
    }
    for (const char* name : not_theirs) {
        make(name, "half");
        fs::last_write_time(dir_ / name, hour_ago);
    }
    std::string fresh = theirs[0];
    fresh.back() = '1';
    make(fresh, "now");
    sys::remove_stale_temporaries(at("m.prom"));
    for (const char* name : theirs) {
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    }
    for (const char* name : not_theirs) {
        EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    }
    // Of seven files made, the two old temporaries go and five stay.
    EXPECT_EQ(entries(), std::size(not_theirs) + 1) << "a fresh one is a live writer's";
}

TEST_F(SysContract, ADirectoryListsItsRegularFilesAndNamesWhatItCannotLookAt)
{
    make("a.txt", "1\n2\n");
    make("b.txt", "1\n2\n");
    fs::create_directory(dir_ / "sub");
    std::error_code no_links;
    fs::create_symlink(dir_ / "gone.txt", dir_ / "broken.txt", no_links);
    // A link to a regular file is listed like one, whereas the link to gone.txt, which is never
    // made, must be reported as a problem.
    fs::create_symlink(dir_ / "a.txt", dir_ / "link.txt", no_links);
    sys::listing found;
    std::string reason;
    ASSERT_TRUE(sys::list_directory(at(""), found, reason)) << reason;
    std::vector<std::string> names;
    for (const auto& f : found.files) {
        names.push_back(f.substr(f.find_last_of("/\\") + 1));
    }
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    if (no_links) {
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
        GTEST_SKIP() << "no symbolic links here (" << no_links.message() << "): links not checked";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "link.txt"}));
    // Exactly one problem also means that the subdirectory is passed over silently.
    ASSERT_EQ(found.problems.size(), 1U);
    EXPECT_NE(found.problems[0].path.find("broken.txt"), std::string::npos);
    EXPECT_FALSE(found.problems[0].reason.empty());

    EXPECT_FALSE(sys::list_directory(at("no-such-dir"), found, reason));
    EXPECT_FALSE(reason.empty());
}

TEST_F(SysContract, TwoNamesOfOneFileHaveOneIdentity)
{
    const std::string a = make("a.txt", "1\n2\n");
    // The same bytes as a.txt, so an identity drawn from content would fail below.
    const std::string b = make("b.txt", "1\n2\n");
    const sys::path_info first = sys::inspect(a);
    // Must hold before the comparisons, as two absent identities could compare equal.
    ASSERT_TRUE(first.id);
    EXPECT_EQ(first.what, sys::kind::regular);
    EXPECT_EQ(sys::inspect(at("./a.txt")).id, first.id);
    EXPECT_NE(sys::inspect(b).id, first.id);
    sys::source s;
    std::string reason;
    ASSERT_TRUE(s.open(a, reason)) << reason;
    EXPECT_EQ(s.id(), first.id);
    EXPECT_EQ(sys::inspect(at("")).what, sys::kind::directory);
    EXPECT_EQ(sys::inspect(at("missing")).what, sys::kind::missing);
    // Standard input is a file like any other: "-" has its identity.
    sys::source in;
    ASSERT_TRUE(in.open("-", reason));
    EXPECT_EQ(in.id(), sys::stdin_id());
}

TEST_F(SysContract, ANameInAnyScriptOpensAndReadsAsBytes)
{
    // Hex escapes keep the bytes independent of the source file's encoding. An escape takes in
    // every hex digit that follows, so the character after each must not be one, as with the r
    // here.
    const std::string name = "\xe6\x9d\xb1\xe4\xba\xac-Z\xc3\xbcrich.txt";
    // Windows text mode would turn the first line end into a bare newline and stop at 0x1a, so an
    // unchanged result proves a binary read.
    const std::string path = make(name, "1\r\n2\x1a\n");
    sys::source s;
    std::string reason;
    ASSERT_TRUE(s.open(path, reason)) << reason;
    EXPECT_EQ(read_all(s), "1\r\n2\x1a\n");
    sys::listing found;
    ASSERT_TRUE(sys::list_directory(at(""), found, reason)) << reason;
    ASSERT_EQ(found.files.size(), 1U);
    EXPECT_EQ(found.files[0].substr(found.files[0].size() - name.size()), name);
    // The same source is opened again after reading to its end.
    EXPECT_FALSE(s.open(at("missing.txt"), reason));
    EXPECT_FALSE(reason.empty());
}

#ifndef _WIN32
TEST_F(SysContract, AnIdlePipeReadsAsIdleThenAsData)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    sys::source s;
    std::string reason;
    ASSERT_TRUE(s.open("/dev/fd/" + std::to_string(fds[0]), reason)) << reason;
    char buf[16];
    std::size_t n = 0;
    // Nothing is written yet but the write end is open, so the pipe is idle, not ended.
    EXPECT_EQ(s.read(buf, sizeof buf, n, 50, reason), sys::source::got::idle);
    ASSERT_EQ(write(fds[1], "42\n", 3), 3);
    EXPECT_EQ(s.read(buf, sizeof buf, n, 1000, reason), sys::source::got::data);
    EXPECT_EQ(std::string(buf, n), "42\n");
    // This is the pipe's only write end; closing it turns the next read from idle into end.
    close(fds[1]);
    EXPECT_EQ(s.read(buf, sizeof buf, n, 1000, reason), sys::source::got::end);
    close(fds[0]);
}
#endif

}  // namespace
