// The real program as people run it: in child processes, with standard
// output sent to files and pipes, closed or full, and interrupted. Every case
// runs once per way of launching the program (natively and, where the
// Windows build and Wine are present, the .exe under Wine). A full run lasts
// over 60 s, so CTest runs these cases concurrently.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

struct launcher {
    const char* name;
    std::vector<std::string> prefix;  // what runs the program, if anything
    std::string program;
    bool under_wine;
};

void PrintTo(const launcher& l, std::ostream* os)
{
    *os << l.name;
}

std::int64_t wall_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits probe output into its values, failing on any byte that is not part
// of a well-formed line: optional minus, decimal digits, one line feed.
std::vector<std::int64_t> parse_lines(const std::string& out)
{
    static const std::regex line_re("-?[0-9]+\n");
    std::vector<std::int64_t> values;
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::size_t lf = out.find('\n', pos);
        if (lf == std::string::npos) {
            ADD_FAILURE() << "output ends without a line feed: " << out.substr(pos);
            break;
        }
        const std::string line = out.substr(pos, lf - pos + 1);
        if (!std::regex_match(line, line_re)) {
            ADD_FAILURE() << "malformed line " << values.size() + 1 << ": " << testing::PrintToString(line);
            break;
        }
        values.push_back(std::stoll(line));
        pos = lf + 1;
    }
    return values;
}

// One launched probe. Its standard streams are set up by the caller through
// file actions; signals it starts with are the defaults a user's shell gives,
// whatever the test runner inherited.
class probe {
  public:
    probe(const launcher& how, const std::vector<std::string>& args, posix_spawn_file_actions_t* actions)
    {
        std::vector<std::string> argv = how.prefix;
        argv.push_back(how.program);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            sigaddset(&defaults, sig);
        }
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        started_ = steady_clock::now();
        const int err = posix_spawn(&pid_, cargv[0], actions, &attr, cargv.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (err != 0) {
            ADD_FAILURE() << "cannot start " << cargv[0] << ": " << std::strerror(err);
            pid_ = -1;
        }
    }
    probe(const probe&) = delete;
    probe& operator=(const probe&) = delete;
    ~probe()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const { return pid_; }

    // Waits for the exit; returns the wait status.
    int wait()
    {
        int status = 0;
        while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        ended_ = steady_clock::now();
        return status;
    }
    std::chrono::duration<double> lifetime() const { return ended_ - started_; }

  private:
    pid_t pid_ = -1;
    steady_clock::time_point started_;
    steady_clock::time_point ended_;
};

// Reads whole lines from the read end of a pipe.
class line_reader {
  public:
    explicit line_reader(int fd) : fd_(fd) {}
    // The next line without its line feed; false at end of input.
    bool next(std::string& line)
    {
        for (;;) {
            const std::size_t lf = buf_.find('\n');
            if (lf != std::string::npos) {
                line = buf_.substr(0, lf);
                buf_.erase(0, lf + 1);
                return true;
            }
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    std::string buf_;
};

class file_actions {
  public:
    file_actions() { posix_spawn_file_actions_init(&fa_); }
    ~file_actions() { posix_spawn_file_actions_destroy(&fa_); }
    file_actions(const file_actions&) = delete;
    file_actions& operator=(const file_actions&) = delete;
    void open(int fd, const std::string& path, int flags)
    {
        posix_spawn_file_actions_addopen(&fa_, fd, path.c_str(), flags, 0600);
    }
    void dup(int from, int to) { posix_spawn_file_actions_adddup2(&fa_, from, to); }
    void close(int fd) { posix_spawn_file_actions_addclose(&fa_, fd); }
    posix_spawn_file_actions_t* get() { return &fa_; }

  private:
    posix_spawn_file_actions_t fa_{};
};

struct pipe_fds {
    int read = -1;
    int write = -1;
    pipe_fds()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~pipe_fds()
    {
        close_read();
        close_write();
    }
    void close_read()
    {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void close_write()
    {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

constexpr auto closing_wait = 60s;

// A probe whose standard output is a pipe that only it and the reader hold.
class piped_probe {
  public:
    explicit piped_probe(const launcher& how)
    {
        fa_.dup(out_.write, 1);
        run_ = std::make_unique<probe>(how, std::vector<std::string>{}, fa_.get());
        out_.close_write();
    }
    probe& run() { return *run_; }
    bool next_line(std::string& line) { return reader_.next(line); }
    void close_reader() { out_.close_read(); }

  private:
    pipe_fds out_;
    file_actions fa_;
    std::unique_ptr<probe> run_;
    line_reader reader_{out_.read};
};

// Waits for the probe and expects a complete run: the 101 sleeps and the
// closing wait, then exit status 0.
void expect_full_run_and_exit_zero(probe& p)
{
    const int status = p.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(p.lifetime(), closing_wait + 100ms);
}

class RealRun : public testing::TestWithParam<launcher> {
  protected:
    void SetUp() override
    {
        const launcher& how = GetParam();
        if (access(how.program.c_str(), X_OK) != 0 ||
            (!how.prefix.empty() && access(how.prefix.front().c_str(), X_OK) != 0)) {
            const std::string why = "not built or not runnable here: " + how.program;
            if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
                FAIL() << why << " (CI=true requires every launcher)";
            }
            GTEST_SKIP() << why;
        }
        char tmpl[] = "/tmp/tickprobe-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (!dir_.empty()) {
            std::system(("rm -rf '" + dir_ + "'").c_str());
        }
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_P(RealRun, FileOutputHoldsExactly101LinesThenTheProcessWaitsAndExitsZero)
{
    // Arguments and data waiting on standard input must change nothing.
    {
        std::ofstream in(path("stdin"), std::ios::binary);
        for (int k = 0; k < 200; ++k) {
            in << "input the probe must never read\n";
        }
    }
    const int in_fd = ::open(path("stdin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in_fd, 0);
    file_actions fa;
    fa.dup(in_fd, 0);
    fa.open(1, path("stdout"), O_WRONLY | O_CREAT | O_TRUNC);
    fa.open(2, path("stderr"), O_WRONLY | O_CREAT | O_TRUNC);

    const std::int64_t before = wall_ms();
    probe p(GetParam(), {"--help", "-n", "5", "extra words"}, fa.get());
    const int status = p.wait();
    const std::int64_t after = wall_ms();

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string out = read_file(path("stdout"));
    EXPECT_EQ(out.find('\r'), std::string::npos) << "a carriage return in the output";
    const std::vector<std::int64_t> values = parse_lines(out);
    ASSERT_EQ(values.size(), 101U);
    for (const std::int64_t v : values) {
        EXPECT_GE(v, before);
        EXPECT_LE(v, after);
    }
    EXPECT_GE(after - values.back(), std::chrono::milliseconds(closing_wait).count())
        << "the closing wait after the last line was cut short";
    EXPECT_EQ(read_file(path("stderr")), "");
    EXPECT_EQ(lseek(in_fd, 0, SEEK_CUR), 0) << "standard input was read";
    ::close(in_fd);
}

TEST_P(RealRun, PipeReaderGoingAwayDoesNotEndTheRun)
{
    piped_probe p(GetParam());
    std::string first;
    ASSERT_TRUE(p.next_line(first));
    p.close_reader();
    expect_full_run_and_exit_zero(p.run());
}

struct broken_output {
    const char* name;
    bool closed;         // otherwise opened on `device`
    const char* device;  // a path in the test's directory when it starts with no /
    bool file_size_limit;
};

TEST_P(RealRun, BrokenStandardOutputStillGivesAFullRunAndExitZero)
{
    // All at once, concurrently, so that the case waits one closing wait. A
    // file-size limit (ulimit -f, in 1024-byte blocks) is a full disk with a
    // signal attached: SIGXFSZ would kill the run at line 74.
    const broken_output cases[] = {{"closed", true, nullptr, false},
                                   {"/dev/full", false, "/dev/full", false},
                                   {"over the file-size limit", false, "limited", true}};
    std::vector<std::unique_ptr<file_actions>> actions;
    std::vector<std::unique_ptr<probe>> runs;
    // Under Wine a file-size limit says nothing about the program: Wine's own
    // server and loader write files, and die of it first.
    const std::size_t count = GetParam().under_wine ? std::size(cases) - 1 : std::size(cases);
    if (count < std::size(cases)) {
        std::cout << "under Wine: the file-size limit case is left out (Wine itself cannot run under one)\n";
    }
    for (std::size_t k = 0; k < count; ++k) {
        const auto& c = cases[k];
        actions.push_back(std::make_unique<file_actions>());
        if (c.closed) {
            actions.back()->close(1);
        } else {
            actions.back()->open(1, c.device[0] == '/' ? c.device : path(c.device),
                                 O_WRONLY | O_CREAT | O_TRUNC);
        }
        actions.back()->open(2, path(("stderr-" + std::to_string(k)).c_str()), O_WRONLY | O_CREAT | O_TRUNC);
        launcher how = GetParam();
        if (c.file_size_limit) {
            how.prefix.insert(how.prefix.begin(), {"/bin/bash", "-c", "ulimit -f 1 && exec \"$0\" \"$@\""});
        }
        runs.push_back(std::make_unique<probe>(how, std::vector<std::string>{}, actions.back()->get()));
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(std::string("standard output ") + cases[k].name);
        expect_full_run_and_exit_zero(*runs[k]);
        EXPECT_EQ(read_file(path(("stderr-" + std::to_string(k)).c_str())), "");
    }
    if (count < std::size(cases)) {
        return;
    }
    // Up to the limit, the lines are the probe's own.
    const std::string limited = read_file(path("limited"));
    EXPECT_EQ(limited.size(), 1024U);
    EXPECT_GE(parse_lines(limited.substr(0, limited.rfind('\n') + 1)).size(), 70U);
}

TEST_P(RealRun, NonBlockingOutputThatIsFullLosesNoLine)
{
    // Some launchers hand over a pipe with O_NONBLOCK set. Filled before the
    // probe starts and drained only later, it answers the first writes with
    // EAGAIN: "come back when there is room", not a failed reader.
    pipe_fds out;
    ASSERT_EQ(fcntl(out.write, F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '#');
    std::size_t filled = 0;
    for (ssize_t n = 0; (n = ::write(out.write, filler.data(), filler.size())) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(errno, EAGAIN);
    file_actions fa;
    fa.dup(out.write, 1);
    probe p(GetParam(), {}, fa.get());
    out.close_write();
    std::this_thread::sleep_for(50ms);

    std::string got;
    char chunk[65536];
    while (got.size() < filled + 101 * 14) {
        const ssize_t n = ::read(out.read, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.append(chunk, static_cast<std::size_t>(n));
    }
    ASSERT_GE(got.size(), filled);
    EXPECT_EQ(got.find_first_not_of('#'), filled);
    EXPECT_EQ(parse_lines(got.substr(filled)).size(), 101U);
}

TEST_P(RealRun, LinesArriveAsTheyAreSampled)
{
    // A pipe with room for one line more: a probe that writes each line as
    // it samples it puts its first there and waits to write the second; one
    // that held its output back would put nothing there before the end,
    // which its second line's wait never lets it reach. No reader races the
    // probe's hundred milliseconds.
    pipe_fds out;
    ASSERT_EQ(fcntl(out.write, F_SETPIPE_SZ, 4096), 4096);
    const std::string filler(4096 - 20, '#');
    ASSERT_EQ(::write(out.write, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    file_actions fa;
    fa.dup(out.write, 1);
    probe p(GetParam(), {}, fa.get());
    out.close_write();
    // Only to catch a probe that never writes: its first line takes a
    // millisecond, and a start under Wine some seconds on a loaded machine.
    const auto given_up = steady_clock::now() + 120s;
    int queued = 0;
    while (ioctl(out.read, FIONREAD, &queued) == 0 && queued == static_cast<int>(filler.size()) &&
           steady_clock::now() < given_up) {
        std::this_thread::sleep_for(10ms);
    }
    std::string got(static_cast<std::size_t>(queued), '\0');
    ASSERT_EQ(::read(out.read, got.data(), got.size()), static_cast<ssize_t>(got.size()));
    ASSERT_EQ(got.substr(0, filler.size()), filler);
    std::string lines = got.substr(filler.size());
    EXPECT_EQ(parse_lines(lines).size(), 1U) << lines;
    // Drained, it writes the rest.
    char chunk[4096];
    while (std::count(lines.begin(), lines.end(), '\n') < 101) {
        const ssize_t n = ::read(out.read, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        lines.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(parse_lines(lines).size(), 101U);
}

TEST_P(RealRun, InterruptDuringTheClosingWaitEndsTheProcessAtOnce)
{
    piped_probe p(GetParam());
    std::string line;
    int lines = 0;
    while (lines < 101 && p.next_line(line)) {
        ++lines;
    }
    ASSERT_EQ(lines, 101);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(kill(p.run().pid(), SIGINT), 0);
    const auto sent = steady_clock::now();
    const int status = p.run().wait();
    EXPECT_LT(steady_clock::now() - sent, 10s) << "not ended promptly";
    EXPECT_FALSE(p.next_line(line)) << "a line after the interrupt: " << line;
    if (GetParam().under_wine) {
        // Wine handles SIGINT itself and ends the program with exit status
        // 0; how Windows' default action ends it (STATUS_CONTROL_C_EXIT)
        // cannot be seen here.
        std::cout << "under Wine: only the prompt end is checked, not how the process ended\n";
        return;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST_P(RealRun, EachLineIsOneWholeWriteToStandardOutput)
{
    if (GetParam().under_wine) {
        GTEST_SKIP() << "under Wine, strace would count Wine's own system calls, not the program's writes";
    }
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace cannot trace on this machine";
    }
    // Under QEMU, the guest's writes are QEMU's, one for one.
    launcher traced{"strace",
                    {"/usr/bin/strace", "-f", "-qq", "-s", "64", "-o", path("trace"), "-e",
                     "trace=write,writev,pwrite64,pwritev,pwritev2,sendto,sendmsg"},
                    GetParam().program,
                    false};
    traced.prefix.insert(traced.prefix.end(), GetParam().prefix.begin(), GetParam().prefix.end());
    file_actions fa;
    fa.open(1, path("stdout"), O_WRONLY | O_CREAT | O_TRUNC);
    probe p(traced, {}, fa.get());
    const int status = p.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    static const std::regex write_re(R"(^(?:\d+ +)?write\(1, "(-?[0-9]+)\\n", (\d+)\) += (\d+)$)");
    std::istringstream trace(read_file(path("trace")));
    std::string call;
    int whole_line_writes = 0;
    while (std::getline(trace, call)) {
        std::smatch m;
        if (std::regex_match(call, m, write_re) && m[2] == m[3] && std::stoll(m[2]) == m[1].length() + 1) {
            ++whole_line_writes;
        } else if (call.find("exited with") == std::string::npos) {
            ADD_FAILURE() << "unexpected call: " << call;
        }
    }
    EXPECT_EQ(whole_line_writes, 101);
}

std::vector<launcher> launchers()
{
    return {
        {"Native", {}, TICKPROBE_EXE, false},
        // The POSIX layer's other path (nanosleep, no timer slack), as macOS
        // and the BSDs take it.
        {"Portable", {}, TICKPROBE_PORTABLE_EXE, false},
        {"Wine", {TICKPROBE_WINE_RUN}, TICKPROBE_WINDOWS_EXE, true},
        // QEMU runs the arm64 build's instructions; its system calls, and so
        // its sleeps and clocks, are this host's.
        {"Arm64",
         {"/usr/bin/qemu-aarch64-static", "-L", "/usr/aarch64-linux-gnu"},
         TICKPROBE_ARM64_EXE,
         false},
    };
}

INSTANTIATE_TEST_SUITE_P(Launch, RealRun, testing::ValuesIn(launchers()),
                         [](const testing::TestParamInfo<launcher>& p) { return std::string(p.param.name); });

}  // namespace
