// tickbench: how close tickprobe's sleeps come to what the host allows, and
// what a run costs. In each round it runs, in turn:
//   - tickprobe, reading its first 101 lines from a pipe, then ending it;
//   - a naive loop (sleep_for, system_clock, printf and fflush), the same way;
//   - a reference: 101 relative 1 ms clock_nanosleep calls with minimal timer
//     slack, timed on the monotonic clock, in this process;
// and reports the span of 100 passes (line 101 minus line 1) for each, their
// ratios, and the CPU time and peak memory of one full tickprobe run.
//
// Usage: tickbench [--rounds N]    (default 9)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

double mono_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Starts argv with standard output on `out_fd` (standard error discarded).
pid_t start(std::vector<std::string> argv, int out_fd)
{
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) {
        std::fprintf(stderr, "tickbench: cannot start %s: %s\n", cargv[0], std::strerror(err));
        return -1;
    }
    return pid;
}

void end(pid_t pid)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Runs a printer until its 101st line and returns line 101 minus line 1, in
// ms; nothing if it did not print 101 lines within `timeout_ms`.
std::optional<double> printer_span(const std::vector<std::string>& argv, double timeout_ms)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t pid = start(argv, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::vector<long long> values;
    std::string buf;
    const double deadline = mono_ms() + timeout_ms;
    while (values.size() < 101) {
        pollfd p{fds[0], POLLIN, 0};
        const double left = deadline - mono_ms();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left) + 1) <= 0) {
            break;
        }
        char chunk[4096];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        buf.append(chunk, static_cast<std::size_t>(n));
        std::size_t lf;
        while (values.size() < 101 && (lf = buf.find('\n')) != std::string::npos) {
            values.push_back(std::atoll(buf.substr(0, lf).c_str()));
            buf.erase(0, lf + 1);
        }
    }
    close(fds[0]);
    end(pid);
    if (values.size() < 101) {
        return std::nullopt;
    }
    return static_cast<double>(values[100] - values[0]);
}

// The finest relative sleep an ordinary thread gets here: the same 100
// passes as the printers' line 1 to line 101, with nothing but the sleep.
double reference_span()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const timespec req{0, 1'000'000};
    double first = 0;
    double last = 0;
    for (int i = 0; i <= 100; ++i) {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &req, nullptr);
        last = mono_ms();
        if (i == 0) {
            first = last;
        }
    }
    // Timer slack is inherited by children: back to the default, or every
    // program started after this would run with the minimum too.
    prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    return last - first;
}

struct series {
    std::string name;
    std::vector<double> spans;
    double median() const
    {
        std::vector<double> s = spans;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n == 0 ? 0 : (n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2);
    }
    void print() const
    {
        if (spans.empty()) {
            std::printf("  %-34s %9s\n", name.c_str(), "no data");
            return;
        }
        std::printf("  %-34s %9.2f %9.2f %9.2f %6zu\n", name.c_str(), median(),
                    *std::min_element(spans.begin(), spans.end()),
                    *std::max_element(spans.begin(), spans.end()), spans.size());
    }
};

void print_ratio(const char* what, double value, double target)
{
    std::printf("  %-34s %9.3f   target <= %.2f: %s\n", what, value, target,
                value <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--rounds") == 0 && k + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++k]));
        } else {
            std::fprintf(stderr, "usage: tickbench [--rounds N]\n");
            return 2;
        }
    }

    // One full run, for its CPU time and peak memory. Started first so that
    // its sampling (the first ~0.1 s) is over before the rounds begin; the
    // rest of it is the silent closing wait.
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t full = start({TICKPROBE_EXE}, devnull);
    close(devnull);
    usleep(500'000);

    series probe{"tickprobe", {}};
    series naive{"naive (sleep_for, printf+fflush)", {}};
    series reference{"reference (clock_nanosleep)", {}};
    for (int r = 0; r < rounds; ++r) {
        // Rotate the order so that no program always runs first or last.
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
                case 0:
                    if (auto s = printer_span({TICKPROBE_EXE}, 10'000)) {
                        probe.spans.push_back(*s);
                    }
                    break;
                case 1:
                    if (auto s = printer_span({NAIVE_EXE}, 10'000)) {
                        naive.spans.push_back(*s);
                    }
                    break;
                default:
                    reference.spans.push_back(reference_span());
            }
        }
    }

    // Other builds, where this host can run them; for information only:
    // Wine and QEMU add costs of their own.
    const auto emulated = [&](series& out, const std::vector<std::string>& command) {
        if (access(command.front().c_str(), X_OK) != 0 || access(command.back().c_str(), R_OK) != 0) {
            return;
        }
        for (int r = 0; r < rounds; ++r) {
            if (auto s = printer_span(command, 60'000)) {
                out.spans.push_back(*s);
            }
        }
    };
    series wine{"tickprobe.exe under Wine", {}};
    emulated(wine, {WINE_RUN, WINDOWS_EXE});
    series arm64{"tickprobe (arm64) under QEMU", {}};
    emulated(arm64, {"/usr/bin/qemu-aarch64-static", "-L", "/usr/aarch64-linux-gnu", ARM64_EXE});

    std::printf("Span of 100 passes of a 1 ms sleep, in ms, over %d interleaved rounds\n", rounds);
    std::printf("  %-34s %9s %9s %9s %6s\n", "program", "median", "min", "max", "runs");
    probe.print();
    naive.print();
    reference.print();
    for (const series* other : {&wine, &arm64}) {
        if (!other->spans.empty()) {
            other->print();
        } else {
            std::printf("  (%s: not built or not runnable here)\n", other->name.c_str());
        }
    }
    std::printf("\nRatios of the medians\n");
    if (!probe.spans.empty() && !naive.spans.empty()) {
        print_ratio("tickprobe / reference", probe.median() / reference.median(), 1.02);
        print_ratio("tickprobe / naive", probe.median() / naive.median(), 0.97);
    }

    // The statically linked build, as a fleet gets it: its peak memory in
    // the closing wait.
    const auto vm_hwm_mib = [](pid_t pid) {
        double mib = -1;
        if (std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f) != nullptr) {
                long kib = 0;
                if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
                    mib = static_cast<double>(kib) / 1024.0;
                }
            }
            std::fclose(f);
        }
        return mib;
    };
    // Peak memory in the closing wait of a program started as `command`;
    // -1 when it is not built here.
    const auto waiting_mib = [&](const std::vector<std::string>& command) {
        if (access(command.back().c_str(), X_OK) != 0 || access(command.front().c_str(), X_OK) != 0) {
            return -1.0;
        }
        const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t s = start(command, sink);
        close(sink);
        usleep(1'500'000);
        const double mib = vm_hwm_mib(s);
        end(s);
        return mib;
    };
    const double static_mib = waiting_mib({STATIC_EXE});
    // Under QEMU the figure is the emulator's and the probe's together; the
    // dynamically linked arm64 build beside it shows what QEMU itself adds.
    const std::string qemu = "/usr/bin/qemu-aarch64-static";
    const double static_arm64_mib = waiting_mib({qemu, STATIC_ARM64_EXE});
    const double arm64_mib = waiting_mib({qemu, "-L", "/usr/aarch64-linux-gnu", ARM64_EXE});

    // Peak memory from the kernel's high-water mark of the program's own
    // address space, read during the closing wait, when all its work is done.
    // (ru_maxrss would not do: a spawned child's count starts from the
    // spawning process's memory, which it shares until exec.)
    const double rss_mib = vm_hwm_mib(full);

    int status = 0;
    rusage usage{};
    if (full > 0 && wait4(full, &status, 0, &usage) == full) {
        const double user = static_cast<double>(usage.ru_utime.tv_sec) * 1e3 +
                            static_cast<double>(usage.ru_utime.tv_usec) / 1e3;
        const double sys = static_cast<double>(usage.ru_stime.tv_sec) * 1e3 +
                           static_cast<double>(usage.ru_stime.tv_usec) / 1e3;
        std::printf("\nOne full tickprobe run (101 lines and the closing wait), exit status %d\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::printf("  CPU time %.2f ms (user %.2f + system %.2f)   target <= 10 ms: %s\n", user + sys, user,
                    sys, user + sys <= 10 ? "met" : "MISSED");
        std::printf("  peak resident memory %.2f MiB   target <= 2 MiB: %s\n", rss_mib,
                    rss_mib <= 2 ? "met" : "MISSED");
    }
    if (static_mib >= 0) {
        std::printf(
            "  the static build (preset static): peak resident memory %.0f KiB   target <= 768 KiB: %s\n",
            static_mib * 1024, static_mib * 1024 <= 768 ? "met" : "MISSED");
    }
    if (static_arm64_mib >= 0 && arm64_mib >= 0) {
        std::printf(
            "  the static arm64 build (preset static-arm64) under QEMU: peak resident memory %.0f KiB,\n"
            "    beside %.0f KiB for the dynamically linked arm64 build (QEMU's own memory in both)\n",
            static_arm64_mib * 1024, arm64_mib * 1024);
    }
    return 0;
}
