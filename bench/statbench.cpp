// statbench: what tickstat costs on the inputs that could hurt a shared host
// (an endless input, a huge file of random bytes, the largest input it
// accepts) and on fleets of 10,000 and 100,000 runs, beside awk counting the
// same files' gaps into a histogram. It generates everything in a temporary
// directory and reports, for each run, the wall time, the exit status and
// the peak resident memory.
//
// Usage: statbench [--keep]    (--keep leaves the generated files; about a
// minute, most of it writing 110,000 small files)
//        statbench --history [--keep]   (a month of hourly runs of 1,000
// hosts, 720,000 files, read by tickstat history beside cat; a few minutes)
//
// Peak memory comes from wait4's ru_maxrss, which also counts the few MiB of
// this process that the child shares until it execs; the floor line shows
// that figure for /bin/true, so that tickstat's own share can be read off.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

struct cost {
    double ms = 0;
    double rss_mib = 0;
    int status = -1;
};

cost measure(const std::vector<std::string>& argv)
{
    std::vector<char*> cargv;
    for (const auto& a : argv) {
        cargv.push_back(const_cast<char*>(a.c_str()));
    }
    cargv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    cost c;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    c.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    c.rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

// Writes `mib` MiB of pseudo-random bytes, in small pieces so that this
// process stays small.
void random_file(const std::string& path, int mib)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    std::vector<std::uint64_t> block(1 << 14);
    for (int k = 0; k < mib * 8; ++k) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        std::fwrite(block.data(), sizeof block[0], block.size(), f);
    }
    std::fclose(f);
}

void samples_file(const std::string& path, int lines)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (int k = 0; k < lines; ++k) {
        std::fprintf(f, "%lld\n", 1797349980250LL + k + k / 7);
    }
    std::fclose(f);
}

// A fleet of `n` runs of 101 lines, one file per host, as tickprobe prints
// them: mostly 1 ms gaps, and 2 every `every` lines.
// With `runs` > 1, a folder a host with that many runs, each a little
// different, as deploy/probe.yml gathers them with probe_runs.
std::vector<std::string> fleet(const std::string& dir, int n, int every = 13, int runs = 1)
{
    mkdir(dir.c_str(), 0700);
    std::vector<std::string> files;
    for (int h = 0; h < n; ++h) {
        char name[64];
        std::snprintf(name, sizeof name, "/host-%06d", h);
        if (runs > 1) {
            mkdir((dir + name).c_str(), 0700);
        }
        for (int r = 0; r < runs; ++r) {
            char run[32];
            std::snprintf(run, sizeof run, runs > 1 ? "/run%d.txt" : ".txt", r + 1);
            files.push_back(dir + name + run);
            std::FILE* f = std::fopen(files.back().c_str(), "wb");
            long long v = 1797349980250LL + h + 60'000LL * r;
            for (int k = 0; k < 101; ++k) {
                v += 1 + ((k + h + r) % (every + r) == 0);
                std::fprintf(f, "%lld\n", v);
            }
            std::fclose(f);
        }
    }
    return files;
}

// The facts of such a fleet, as the playbook writes them, with a cause to
// find: the runs of hosts on Xen in `held_dir` are held up once (every
// other one), and the rest of the facts are noise, one a value per host.
std::string facts_of_fleet(const std::string& dir, const std::string& held_dir, int n)
{
    static const char* const virt[] = {"xen", "kvm", "kvm", "vmware", "none"};
    const std::string path = dir + "/fleet100k.facts.csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(
        f, "host,system,machine,kernel,virtualization_type,cpu_model,cpus,clocksource,rack,site,serial\n");
    for (int h = 0; h < n; ++h) {
        const char* v = virt[(h * 7) % 5];
        std::fprintf(f, "host-%06d,Linux,x86_64,6.1.0-%d,%s,\"Xeon, model %d\",%d,%s,r%d,s%d,SN%08d\n", h,
                     (h * 13) % 6, v, (h * 3) % 5, 2 << (h % 4), h % 9 == 0 ? "hpet" : "tsc", (h * 31) % 500,
                     (h * 17) % 10, h);
        if (std::strcmp(v, "xen") == 0 && h % 2 == 0) {
            char name[64];
            std::snprintf(name, sizeof name, "/host-%06d.txt", h);
            std::FILE* run = std::fopen((held_dir + name).c_str(), "wb");
            long long t = 1797349980250LL;
            for (int k = 0; k < 101; ++k) {
                t += k == 50 ? 30 : 1;
                std::fprintf(run, "%lld\n", t);
            }
            std::fclose(run);
        }
    }
    std::fclose(f);
    return path;
}

double median_ms(const std::vector<std::string>& argv, int runs, cost& last)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        last = measure(argv);
        ms.push_back(last.ms);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Two commands measured five times each, taken in turn so that the host's
// drift falls on both alike: each one's median, with its last memory peak.
std::pair<cost, cost> in_turn(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::pair<cost, cost> got;
    std::vector<double> a_ms;
    std::vector<double> b_ms;
    for (int r = 0; r < 5; ++r) {
        a_ms.push_back(median_ms(a, 1, got.first));
        b_ms.push_back(median_ms(b, 1, got.second));
    }
    std::sort(a_ms.begin(), a_ms.end());
    std::sort(b_ms.begin(), b_ms.end());
    got.first.ms = a_ms[2];
    got.second.ms = b_ms[2];
    return got;
}

void report(const char* what, const cost& c)
{
    std::printf("  %-44s %9.1f ms %9.2f MiB   exit %d\n", what, c.ms, c.rss_mib, c.status);
}

// A month of hourly runs of `hosts` hosts, as deploy/probe.yml keeps them
// with probe_keep: a folder a host, a file a run named by when it began.
// Every tenth host's runs are held up once from the 20th day on, so that
// the history has changes to find and spans to draw.
void history_fleet(const std::string& dir, int hosts, int days)
{
    mkdir(dir.c_str(), 0700);
    const long long month = 1'796'083'200'000LL;  // 2026-12-01T00:00:00Z
    for (int h = 0; h < hosts; ++h) {
        char host[64];
        std::snprintf(host, sizeof host, "/host-%04d", h);
        mkdir((dir + host).c_str(), 0700);
        for (int r = 0; r < days * 24; ++r) {
            const long long began = month + 3'600'000LL * r + 7'000LL * h + 250;
            const std::time_t s = began / 1000;
            std::tm utc{};
            gmtime_r(&s, &utc);
            char when[32];
            std::strftime(when, sizeof when, "%Y-%m-%dT%H-%M-%S", &utc);
            char run[64];
            std::snprintf(run, sizeof run, "/%s.%03lldZ.txt", when, began % 1000);
            const std::string path = dir + host + run;
            std::FILE* f = std::fopen(path.c_str(), "wb");
            long long v = began;
            const bool held = h % 10 == 0 && r >= 19 * 24;
            for (int k = 0; k < 101; ++k) {
                std::fprintf(f, "%lld\n", v);
                v += 1 + ((k + r) % 13 == 0) + (held && k == 50 ? 30 : 0);
            }
            std::fclose(f);
        }
    }
}

// tickstat history of a month of hourly runs, beside reading the same
// files with cat: medians of 3, taken in turn.
void history_bench(const std::string& dir)
{
    std::printf("Generating 1,000 hosts' hourly runs of 30 days (720,000 files) in %s\n", dir.c_str());
    history_fleet(dir + "/history", 1'000, 30);
    ::sync();
    const std::vector<std::string> cat{"/bin/sh", "-c",
                                       "find '" + dir + "/history' -type f -print0 | xargs -0 cat"};
    cost history_cost;
    cost cat_cost;
    std::vector<double> history_ms;
    std::vector<double> cat_ms;
    for (int r = 0; r < 3; ++r) {
        history_ms.push_back(median_ms({TICKSTAT_EXE, "history", dir + "/history"}, 1, history_cost));
        cat_ms.push_back(median_ms(cat, 1, cat_cost));
    }
    std::sort(history_ms.begin(), history_ms.end());
    std::sort(cat_ms.begin(), cat_ms.end());
    history_cost.ms = history_ms[1];
    cat_cost.ms = cat_ms[1];
    std::printf("\nA month of hourly runs of 1,000 hosts: 720,000 runs (median of 3)\n");
    report("tickstat history DIR", history_cost);
    report("find | xargs cat (the files read)", cat_cost);
    std::printf("  history / cat %.2f;  memory a run kept: %.0f bytes\n", history_cost.ms / cat_ms[1],
                history_cost.rss_mib * 1024 * 1024 / 720'000);
}

}  // namespace

int main(int argc, char** argv)
{
    bool keep = false;
    bool history = false;
    for (int k = 1; k < argc; ++k) {
        keep = keep || std::strcmp(argv[k], "--keep") == 0;
        history = history || std::strcmp(argv[k], "--history") == 0;
    }
    char tmpl[] = "/tmp/statbench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("statbench");
        return 1;
    }
    const std::string dir = tmpl;
    if (history) {
        history_bench(dir);
        if (!keep) {
            std::system(("rm -rf '" + dir + "'").c_str());
        }
        return 0;
    }
    std::printf("Generating inputs in %s\n", dir.c_str());
    random_file(dir + "/random.bin", 300);
    samples_file(dir + "/largest.txt", 1'000'000);

    std::printf("\ntickstat on inputs that could hurt a shared host\n");
    std::printf("  %-44s %12s %13s\n", "input", "wall", "peak memory");
    report("(floor: /bin/true started the same way)", measure({"/bin/true"}));
    report("/dev/zero (endless, no line end)", measure({TICKSTAT_EXE, "/dev/zero"}));
    report("300 MiB of random bytes", measure({TICKSTAT_EXE, dir + "/random.bin"}));
    report("1,000,000 samples (the most it accepts)", measure({TICKSTAT_EXE, dir + "/largest.txt"}));
    std::printf("  target: under 16 MiB for /dev/zero and the random file\n");

    // Fleets: the fleet view against awk doing the least a reader would,
    // counting the gaps into a histogram; medians of 5 runs each, taken
    // in turn, files warm in the page cache.
    const std::vector<std::string> files = fleet(dir + "/fleet10k", 10'000);
    std::vector<std::string> awk{"/usr/bin/awk",
                                 "FNR == 1 { prev = $1; next } { gaps[$1 - prev]++; prev = $1 } "
                                 "END { for (g in gaps) print g, gaps[g] }"};
    awk.insert(awk.end(), files.begin(), files.end());
    const auto [stat_cost, awk_cost] = in_turn({TICKSTAT_EXE, "--fleet", dir + "/fleet10k"}, awk);
    std::printf("\nA fleet of 10,000 runs of 101 lines (median of 5)\n");
    report("tickstat --fleet DIR", stat_cost);
    report("awk: the gaps into a histogram", awk_cost);
    std::printf("  tickstat / awk %.2f   target <= 1.00: %s;  memory target <= 64 MiB: %s\n",
                stat_cost.ms / awk_cost.ms, stat_cost.ms <= awk_cost.ms ? "met" : "MISSED",
                stat_cost.rss_mib <= 64 ? "met" : "MISSED");
    // Before and after: the same 10,000 hosts again, now with twice as
    // many 2 ms gaps; against summarising one of the snapshots.
    fleet(dir + "/fleet10k-after", 10'000, 7);
    cost compare_cost;
    std::vector<double> compare_ms;
    for (int r = 0; r < 5; ++r) {
        compare_ms.push_back(median_ms({TICKSTAT_EXE, "compare", dir + "/fleet10k", dir + "/fleet10k-after"},
                                       1, compare_cost));
    }
    std::sort(compare_ms.begin(), compare_ms.end());
    compare_cost.ms = compare_ms[2];
    std::printf("\nTwo snapshots of 10,000 runs compared (median of 5)\n");
    report("tickstat compare BEFORE AFTER", compare_cost);
    std::printf("  compare / summarising one snapshot %.2f   target <= 2.00: %s\n",
                compare_cost.ms / stat_cost.ms, compare_cost.ms <= 2 * stat_cost.ms ? "met" : "MISSED");

    // Three runs a host: a host's folder is read as one, and compare tests
    // it between its runs; against summarising the same files.
    fleet(dir + "/runs3", 10'000, 13, 3);
    fleet(dir + "/runs3-after", 10'000, 7, 3);
    // 60,000 new files: written back before they are timed, not while.
    ::sync();
    const auto [runs_cost, runs_compare_cost] =
        in_turn({TICKSTAT_EXE, "--fleet", dir + "/runs3"},
                {TICKSTAT_EXE, "compare", dir + "/runs3", dir + "/runs3-after"});
    std::printf("\nTwo snapshots of 10,000 hosts, 3 runs each (median of 5)\n");
    report("tickstat --fleet DIR (one snapshot)", runs_cost);
    report("tickstat compare BEFORE AFTER", runs_compare_cost);
    std::printf("  compare / summarising one snapshot %.2f   target <= 2.00: %s\n",
                runs_compare_cost.ms / runs_cost.ms,
                runs_compare_cost.ms <= 2 * runs_cost.ms ? "met" : "MISSED");

    fleet(dir + "/fleet100k", 100'000);
    const cost big = measure({TICKSTAT_EXE, "--fleet", dir + "/fleet100k"});
    std::printf("\nA fleet of 100,000 runs\n");
    report("tickstat --fleet DIR", big);
    std::printf("  memory target <= 256 MiB: %s\n", big.rss_mib <= 256 ? "met" : "MISSED");

    // The same fleet with its facts: what the hosts of each verdict share,
    // and the verdicts by one fact; medians of 3, taken in turn.
    const std::string facts = facts_of_fleet(dir, dir + "/fleet100k", 100'000);
    cost plain_cost;
    cost facts_cost;
    cost by_cost;
    std::vector<double> plain_ms;
    std::vector<double> facts_ms;
    std::vector<double> by_ms;
    for (int r = 0; r < 3; ++r) {
        plain_ms.push_back(median_ms({TICKSTAT_EXE, "--fleet", dir + "/fleet100k"}, 1, plain_cost));
        facts_ms.push_back(median_ms({TICKSTAT_EXE, "--facts", facts, dir + "/fleet100k"}, 1, facts_cost));
        by_ms.push_back(
            median_ms({TICKSTAT_EXE, "--facts", facts, "--by", "rack", dir + "/fleet100k"}, 1, by_cost));
    }
    for (auto* v : {&plain_ms, &facts_ms, &by_ms}) {
        std::sort(v->begin(), v->end());
    }
    plain_cost.ms = plain_ms[1];
    facts_cost.ms = facts_ms[1];
    by_cost.ms = by_ms[1];
    std::printf("\nA fleet of 100,000 runs with its facts (10 facts a host; median of 3)\n");
    report("tickstat --fleet DIR", plain_cost);
    report("tickstat --facts FILE DIR", facts_cost);
    report("tickstat --facts FILE --by rack DIR", by_cost);
    std::printf("  --facts / --fleet %.2f   target <= 1.50: %s;  memory target <= 256 MiB: %s\n",
                facts_cost.ms / plain_cost.ms, facts_cost.ms <= 1.5 * plain_cost.ms ? "met" : "MISSED",
                facts_cost.rss_mib <= 256 ? "met" : "MISSED");

    if (!keep) {
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    return 0;
}
