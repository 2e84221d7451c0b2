// What the CLI tests share: tickstat run as people run it, in a temporary
// directory of the test's own, and the checks of what it writes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli_test {

struct result {
    int status;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A report's JSON, parsed strictly; where it is not JSON, a failure and null.
inline nlohmann::json json_of(const std::string& text)
{
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        ADD_FAILURE() << "not JSON: " << text.substr(0, 200);
        return {};
    }
    return j;
}

// A CSV report's records, read as a spreadsheet reads them (RFC 4180:
// fields in quotes may hold commas, line breaks and doubled quotes).
inline std::vector<std::vector<std::string>> csv_rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (quoted) {
            if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
                field += '"';
                ++k;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) {
            k += c == '\r' ? 1 : 0;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each record by the header's names, as csv.DictReader reads them.
inline std::vector<std::map<std::string, std::string>> csv_records(const std::string& text)
{
    const std::vector<std::vector<std::string>> rows = csv_rows(text);
    std::vector<std::map<std::string, std::string>> records;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::map<std::string, std::string> record;
        for (std::size_t k = 0; k < rows[0].size() && k < rows[r].size(); ++k) {
            record[rows[0][k]] = rows[r][k];
        }
        records.push_back(std::move(record));
    }
    return records;
}

class TickstatCli : public testing::Test {
  public:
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
    // Runs tickstat through the shell with `args` (already quoted as needed);
    // `out` replaces the redirection of standard output.
    result run(const std::string& args, const std::string& stdin_file = "/dev/null",
               const std::string& out = "")
    {
        const std::string cmd = std::string("'") + TICKSTAT_EXE + "' " + args + " <'" + stdin_file + "' " +
                                (out.empty() ? ">'" + dir_ + "/out'" : out) + " 2>'" + dir_ + "/err'";
        std::remove((dir_ + "/out").c_str());
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ + "/out"), slurp(dir_ + "/err")};
    }
    // As run, from the folder `from`, so that names relative to it reach
    // tickstat as typed there.
    result run_from(const std::string& from, const std::string& args)
    {
        const std::string cmd = "cd '" + from + "' && '" + TICKSTAT_EXE + "' " + args + " </dev/null >'" +
                                dir_ + "/out' 2>'" + dir_ + "/err'";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ + "/out"), slurp(dir_ + "/err")};
    }
    // As run, with COLUMNS set to `columns`: the width of output that is not
    // a terminal, where a table must fit.
    result run_at(const char* columns, const std::string& args)
    {
        setenv("COLUMNS", columns, 1);
        result r = run(args);
        unsetenv("COLUMNS");
        return r;
    }
    // tickstat with `args` writing into a pipe whose reader is already gone
    // (`... | true`, without the race of true ending first), with the
    // default action of SIGPIPE, as a shell hands it over.
    result run_into_broken_pipe(const std::string& args)
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        close(p[0]);
        const std::string cmd =
            std::string("exec '") + TICKSTAT_EXE + "' " + args + " </dev/null 2>'" + path("err") + "'";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            close(p[1]);
            std::signal(SIGPIPE, SIG_DFL);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(p[1]);
        int raw = 0;
        waitpid(pid, &raw, 0);
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), "", slurp(path("err"))};
    }
    // The command prefix that runs a program as nobody, when the tests run
    // as root (as CI does); "" otherwise, where a test of another user's
    // files cannot be made.
    static std::string as_nobody()
    {
        return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // tickstat with `args` under a file-size limit of `kib` KiB: a write
    // past it fails with EFBIG, as on a full disk, without one.
    result run_with_file_limit(int kib, const std::string& args)
    {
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
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
            ADD_FAILURE() << why << " (CI=true requires it)";
        }
        return false;
    }
    // What the directory holds, for spotting a temporary file left behind.
    std::vector<std::string> listing() const
    {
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

// --- What tickstat writes, and where -----------------------------------------

inline bool json_is_valid_utf8(const std::string& file)
{
    return std::system(("python3 -c \"import json,sys; "
                        "json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))\" '" +
                        file + "'")
                           .c_str()) == 0;
}

inline bool xml_is_well_formed(const std::string& file)
{
    return std::system(("xmllint --noout '" + file + "'").c_str()) == 0;
}

const std::string probe_run = "1000\n1001\n1003\n1004\n";

// --- Reading as input arrives ------------------------------------------------

// Only to catch a hang, never a measure of speed: what is waited for takes
// milliseconds, and well under a second on a loaded machine.
inline constexpr std::chrono::seconds hang_bound{120};

class live_tickstat {
  public:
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
            std::signal(SIGINT, SIG_DFL);
            std::vector<char*> argv{const_cast<char*>(TICKSTAT_EXE)};
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        feed_ = in[1];
    }
    live_tickstat(const live_tickstat&) = delete;
    live_tickstat& operator=(const live_tickstat&) = delete;
    ~live_tickstat()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(feed_);
    }
    void send(const std::string& bytes)
    {
        EXPECT_EQ(write(feed_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The end of its input.
    void finish()
    {
        close(feed_);
        feed_ = -1;
    }
    // Ctrl+C, once tickstat has taken all that was sent: it reads only with
    // its handler in place, so a signal sent earlier could find the default.
    void interrupt()
    {
        wait_until_taken();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid_, SIGINT);
    }
    // Returns once tickstat has read all that was sent (it reads only after
    // it has placed its reports), or after 20 s.
    void wait_until_taken()
    {
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int unread = 1;
        while (ioctl(feed_, FIONREAD, &unread) == 0 && unread > 0 &&
               std::chrono::steady_clock::now() < stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The exit status once it has ended, or -1 if it is still running after
    // `limit`: the pipe is still open, so only tickstat can end this. Tests
    // give it hang_bound.
    int exit_within(std::chrono::seconds limit)
    {
        const auto stop = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > stop) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int feed_ = -1;
};

// A run of `n` lines 1 ms apart, begun at `began` (ms since the epoch).
inline std::string probe_lines(int n, long long began = 1797349980250)
{
    std::string lines;
    for (int k = 0; k < n; ++k) {
        lines += std::to_string(began + k) + "\n";
    }
    return lines;
}

// A whole run held up once, for 30 ms after its 51st sleep: long-gap.
inline std::string held_up_lines(long long began = 1797349980250)
{
    std::string lines;
    for (int k = 0; k < 101; ++k) {
        lines += std::to_string(began + k + (k > 50 ? 30 : 0)) + "\n";
    }
    return lines;
}

// --- --metrics -----------------------------------------------------------------

// promtool's verdict on a metrics file: exit 0 when it accepts it. Without
// promtool (Debian's prometheus package) the check is skipped, unless CI.
inline bool promtool_accepts(const std::string& file)
{
    if (std::system("command -v promtool >/dev/null") != 0) {
        return std::getenv("CI") == nullptr || std::string(std::getenv("CI")) != "true";
    }
    return std::system(("promtool check metrics <'" + file + "'").c_str()) == 0;
}

inline std::string sample_of(const std::string& metrics, const std::string& name)
{
    std::smatch m;
    return std::regex_search(metrics, m, std::regex("\n" + name + " (\\S+)\n")) ? m[1].str() : "";
}

// Writers at once on one metrics file (the timer and a person, the timer and
// a DaemonSet, two timers): `writers` shell loops of `runs` runs each, run by
// `launch` (a command prefix), while a reader checks that the run counter
// never falls. Returns what the reader saw go wrong, or "".
inline std::string run_writers_at_once(const std::string& dir, const std::string& launch, int writers,
                                       int runs)
{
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
    return slurp(dir + "/reader.err") + slurp(dir + "/writers.err");
}

// A fleet of `n` hosts' runs in directory `sub`: every seventh host's timer
// is coarse, every eleventh's clock is set back, the rest are fine.
inline std::vector<std::string> make_fleet(TickstatCli& t, const std::string& sub, int n)
{
    std::vector<std::string> names;
    for (int h = 0; h < n; ++h) {
        std::string run;
        long long v = 1797349980250;
        for (int k = 0; k < 101; ++k) {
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

}  // namespace cli_test
