// tickstat: summarises, compares and plots what tickprobe printed: the gaps
// between lines, their spread, the clock's step and whether it jumped.
//
// main reads as its steps: parse the options, gather the inputs, place the
// plot, read and judge (or pair and compare), report, write.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tickstat/compare.h"
#include "tickstat/fleet.h"
#include "tickstat/io/inputs.h"
#include "tickstat/io/snapshots.h"
#include "tickstat/io/status_line.h"
#include "tickstat/io/targets.h"
#include "tickstat/metrics.h"
#include "tickstat/read.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/metrics.h"
#include "tickstat/report/report.h"
#include "tickstat/sys/system.h"
#include "tickstat/text.h"

namespace {

using namespace tickstat;

constexpr int exit_error = 2;

void complain(const std::string& what)
{
    sys::write_stderr("tickstat: " + what + "\n");
}

struct options {
    std::vector<std::string> files;
    std::optional<std::string> svg;      // set by --svg; never empty
    std::optional<std::string> metrics;  // set by --metrics; never empty
    bool json = false;
    bool csv = false;
    bool fleet = false;
    bool force = false;
    std::size_t lines = 0;
    sort_key order = sort_key::verdict;
    // tickstat compare BEFORE AFTER
    bool compare = false;
    std::string before;
    std::string after;
    double alpha = 0.05;
    bool fail_on_worse = false;
};

// The options, or the exit status when there is nothing more to do (help,
// version, a usage error, said already).
std::optional<int> parse(const std::vector<std::string>& args, options& o)
{
    CLI::App app{
        "Summarise, compare and plot tickprobe output: the gaps between successive lines, their "
        "spread, the clock's step and whether the clock jumped.",
        "tickstat"};
    std::string svg;
    std::string order = "verdict";
    const std::map<std::string, sort_key> sort_keys{{"verdict", sort_key::verdict},
                                                    {"mean", sort_key::mean},
                                                    {"p99", sort_key::p99},
                                                    {"max", sort_key::max},
                                                    {"name", sort_key::name}};
    app.add_option(
        "FILE", o.files,
        "tickprobe output to read: files, directories (every regular file in them, in name order), "
        "and standard input when none is given or for -");
    CLI::Option* svg_opt =
        app.add_option("--svg", svg,
                       "also write a plot of the gaps and their histogram to this SVG file; - writes it to "
                       "standard output instead of the table")
            ->type_name("FILE");
    std::string metrics;
    CLI::Option* metrics_opt =
        app.add_option("--metrics", metrics,
                       "write the run as Prometheus metrics (text format 0.0.4, for node_exporter's textfile "
                       "collector) to this file, keeping its counters from the run before; one input only; - "
                       "writes them to standard output instead of the table")
            ->type_name("FILE");
    app.add_flag("--json", o.json, "print the summary as JSON instead of a table");
    app.add_flag("--csv", o.csv, "print one row per input as CSV (RFC 4180) instead of a table");
    app.add_flag("--fleet", o.fleet,
                 "one row per input under a summary of all, even when the inputs fit side by side");
    app.add_option("--sort", order,
                   "order of the fleet table and CSV rows: verdict (worst first), mean, p99, max, "
                   "name")
        ->type_name("KEY")
        ->check(CLI::IsMember(std::vector<std::string>{"verdict", "mean", "p99", "max", "name"},
                              CLI::ignore_case));
    app.add_flag(
        "--force", o.force,
        "let --svg and --metrics replace an existing file that is not an SVG plot or tickstat's metrics");
    app.add_option("-n,--lines", o.lines,
                   "summarise each input after its first N lines, without waiting for its end "
                   "(tickprobe | tickstat -n 101)")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{2}, max_samples));
    app.set_version_flag("--version", std::string("tickstat ") + TICKPROBE_VERSION);

    CLI::App* compare = app.add_subcommand(
        "compare",
        "Compare two snapshots of tickprobe runs (before and after a change), host by host: the verdicts, "
        "the figures, and whether the runs really differ; and the fleet as a whole.");
    compare->add_option("BEFORE", o.before, "a run, or a directory of runs (one file per host)")->required();
    compare->add_option("AFTER", o.after, "the same, after the change; runs are paired by file name")
        ->required();
    compare
        ->add_option(
            "--alpha", o.alpha,
            "significance level: a host whose adjusted p-value (q), or a fleet whose p-value, is not "
            "below it is within noise (~)")
        ->type_name("P")
        ->check(CLI::Range(1e-12, 0.5));
    std::string fail_on;
    compare->add_option("--fail-on", fail_on, "exit 1 when the fleet or a host got worse")
        ->type_name("CHANGE")
        ->check(CLI::IsMember(std::vector<std::string>{"worse"}));
    CLI::Option* compare_svg_opt =
        compare
            ->add_option("--svg", svg,
                         "also write a picture of the change to this SVG file; - for standard output")
            ->type_name("FILE");
    compare->add_flag("--json", o.json, "print the comparison as JSON instead of a table");
    compare->add_flag("--csv", o.csv, "print one row per host as CSV (RFC 4180) instead of a table");
    compare->add_flag("--force", o.force, "let --svg replace an existing file that is not an SVG plot");
    compare->footer(
        "A host got worse when its gaps got longer (a rank test) or more of them were long (Fisher's exact "
        "test), with the smaller p doubled and adjusted for the hosts tested (Benjamini-Hochberg) below "
        "alpha; "
        "better the other way; anything else, a verdict's move included, is within noise (~). The fleet is "
        "judged by a signed-rank test of each host's change of mean gap and McNemar's test of the verdicts' "
        "moves.\nExit status: 0 when every run was compared, added or gone; 1 with --fail-on worse when the "
        "fleet or a host got worse; 2 when a run was left out (the comparison is partial), a report cannot "
        "be "
        "written, or on a usage error.");
    app.footer(
        "Input: one timestamp per line (an optional minus and decimal digits), LF or CR LF, UTF-8 or "
        "UTF-16LE with a byte-order mark.\nCtrl+C while reading summarises what has been read; a second "
        "Ctrl+C ends tickstat.\nExit status: 0 when every input was summarised; 2 when an input was left "
        "out (bad, unreadable or unread), a report cannot be written, or on a usage error.");
    // An empty --svg value (what --svg="$PLOT" gives when PLOT is unset)
    // would otherwise take the next argument, an input, as the plot's file;
    // so it is refused before CLI11 sees it, and after, for --svg "".
    const auto no_plot_name = [] {
        complain("--svg needs a file name (or - for standard output)");
        return exit_error;
    };
    if (std::find(args.begin(), args.end(), "--svg=") != args.end()) {
        return no_plot_name();
    }
    if (std::find(args.begin(), args.end(), "--metrics=") != args.end()) {
        complain("--metrics needs a file name (or - for standard output)");
        return exit_error;
    }
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : exit_error;
    }
    o.compare = compare->parsed();
    // Options of the summary given before `compare` would be dropped
    // without a word; they are refused instead.
    if (o.compare && (!o.files.empty() || metrics_opt->count() > 0 || svg_opt->count() > 0 || o.fleet ||
                      o.lines > 0 || app.count("--sort") > 0)) {
        complain("compare takes only its own options, after it: tickstat compare [options] BEFORE AFTER");
        return exit_error;
    }
    if (metrics_opt->count() > 0) {
        if (metrics.empty()) {
            complain("--metrics needs a file name (or - for standard output)");
            return exit_error;
        }
        o.metrics = metrics;
    }
    o.fail_on_worse = !fail_on.empty();
    if (svg_opt->count() > 0 || compare_svg_opt->count() > 0) {
        if (svg.empty()) {
            return no_plot_name();
        }
        o.svg = svg;
    }
    if (o.json && o.csv) {
        complain("--json and --csv both want standard output; choose one");
        return exit_error;
    }
    // The check took the key in any case; the map has it in lower case.
    std::transform(order.begin(), order.end(), order.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    o.order = sort_keys.at(order);
    if (o.files.empty()) {
        o.files.emplace_back("-");
    }
    return std::nullopt;
}

// Where a report asked for with `flag` goes ("-": standard output), or
// nothing with the reason said; not asked for is "".
std::optional<std::string> place(const std::optional<std::string>& asked, const io::report_kind& kind,
                                 const char* what, bool force, const std::vector<std::string>& names)
{
    if (!asked) {
        return "";
    }
    const io::placement p = io::place_report(*asked, kind, force, names);
    if (!p.refused.empty()) {
        complain(std::string("not writing ") + what + " to " + display_name(*asked) + ": " + p.refused);
        return std::nullopt;
    }
    return p.where;
}

// Where the plot and the metrics go; nothing when one is refused, or when
// two reports want standard output.
struct targets {
    std::string plot;
    std::string metrics;
};
std::optional<targets> place_reports(const options& o, const std::vector<std::string>& names)
{
    const auto plot = place(o.svg, io::svg_file, "the plot", o.force, names);
    const auto metrics = place(o.metrics, io::metrics_file, "the metrics", o.force, names);
    if (!plot || !metrics) {
        return std::nullopt;
    }
    std::vector<std::string> to_stdout;
    for (const auto& [flag, on] : {std::pair{"--json", o.json},
                                   {"--csv", o.csv},
                                   {"--svg -", *plot == "-"},
                                   {"--metrics -", *metrics == "-"}}) {
        if (on) {
            to_stdout.emplace_back(flag);
        }
    }
    if (to_stdout.size() > 1) {
        complain(to_stdout[0] + " and " + to_stdout[1] + " both want standard output; name a file for one");
        return std::nullopt;
    }
    return targets{*plot, *metrics};
}

// The report for standard output: side by side while the columns fit the
// terminal (a file or a pipe has no width to overflow, so there only their
// number counts), else the fleet table; or JSON or CSV.
std::string main_report(const options& o, const std::vector<input>& inputs, const fleet_summary& fleet)
{
    const std::size_t columns = sys::output_columns();
    if (o.json) {
        return json_report(inputs, fleet);
    }
    if (o.csv) {
        return csv_report(inputs, fleet, o.order);
    }
    if (o.fleet || inputs.size() > max_series ||
        (sys::output_is_terminal() && text_report_width(inputs) >= columns)) {
        return fleet_report(inputs, fleet, o.order, columns);
    }
    return text_report(inputs, columns);
}

// A report to write: what it is called, where it goes (io::report_file)
// and, made only then, its bytes.
struct output {
    std::string what;
    io::report_file file;
    std::function<std::string()> bytes;
};

output to_stdout(std::function<std::string()> bytes)
{
    output o;
    o.what = "standard output";
    o.file.where = "-";
    o.bytes = std::move(bytes);
    return o;
}

output to_file(const char* what, const std::string& where, const io::report_kind& kind, bool force,
               std::function<std::string()> bytes)
{
    output o;
    o.what = what;
    o.file.where = where;
    o.file.kind = &kind;
    o.file.force = force;
    o.bytes = std::move(bytes);
    return o;
}

// Each output written, then standard output closed. The exit status, made
// 2 by any write that failed or was refused.
int deliver(const std::vector<output>& outputs, int exit_status, const std::vector<std::string>& names)
{
    bool out_ok = true;
    for (const output& o : outputs) {
        std::string reason;
        const bool to_stdout = o.file.where == "-";
        switch (io::write_placed(o.file, names, o.bytes, reason)) {
            case io::written::yes:
                continue;
            case io::written::refused:
                complain("not writing " + o.what + " to " + display_name(o.file.where) + ": " + reason);
                break;
            case io::written::failed:
                complain("cannot write " +
                         (to_stdout ? std::string("standard output") : display_name(o.file.where)) + ": " +
                         reason);
                out_ok = out_ok && !to_stdout;
                break;
        }
        exit_status = exit_error;
    }
    // Only closing tells of some failures (a delayed write error on a
    // network file system, say); once a write has failed, it has been said.
    std::string reason;
    if (out_ok && !sys::close_stdout(reason)) {
        complain("cannot write standard output: " + reason);
        out_ok = false;
    }
    return out_ok ? exit_status : exit_error;
}

// The main report goes to standard output unless another report was sent
// there.
bool stdout_free(const targets& t)
{
    return t.plot != "-" && t.metrics != "-";
}

// tickstat compare: the snapshots paired, read a pair at a time, compared.
int run_compare(const options& o)
{
    io::pairing pairs = io::pair_snapshots(o.before, o.after, complain);
    std::vector<std::string> names;
    for (const io::paired& p : pairs.pairs) {
        names.push_back(p.before);
        names.push_back(p.after);
    }
    names.insert(names.end(), pairs.added.begin(), pairs.added.end());
    names.insert(names.end(), pairs.gone.begin(), pairs.gone.end());
    const std::optional<targets> where = place_reports(o, names);
    if (!where) {
        return exit_error;
    }
    io::status_line status(sys::error_columns());
    comparison c = io::compare_pairs(std::move(pairs), o.alpha, status, complain);
    c.before_name = o.before;
    c.after_name = o.after;
    // An incomplete comparison is an error whatever it found.
    const bool worse = c.worse > 0 || c.fleet.direction == change::worse;
    const int exit_status = !c.left.empty() ? exit_error : o.fail_on_worse && worse ? 1 : 0;
    std::vector<output> outputs;
    if (stdout_free(*where)) {
        outputs.push_back(to_stdout([&] {
            return o.json  ? compare_json_report(c)
                   : o.csv ? compare_csv_report(c)
                           : compare_report(c, sys::output_columns());
        }));
    }
    if (!where->plot.empty()) {
        outputs.push_back(
            to_file("the plot", where->plot, io::svg_file, o.force, [&] { return compare_svg_report(c); }));
    }
    return deliver(outputs, exit_status, names);
}

// What tickstat is and was built for, as its metrics label it.
build_facts this_build()
{
#if defined(_WIN32)
    const char* os = "windows";
#elif defined(__APPLE__)
    const char* os = "darwin";
#else
    const char* os = "linux";
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
    const char* arch = "arm64";
#elif defined(__x86_64__) || defined(_M_X64)
    const char* arch = "amd64";
#else
    const char* arch = "unknown";
#endif
    return {TICKPROBE_VERSION, os, arch};
}

// The counters as the metrics file at `where` left them, or none (said).
metric_counts earlier_counts(const std::string& where)
{
    if (where == "-") {
        return {};
    }
    std::string why;
    std::optional<metric_counts> counts;
    if (const auto bytes = io::read_small_file(where, 1 << 20, why)) {
        counts = read_counts(*bytes, why);
    }
    if (!counts) {
        complain(display_name(where) + ": the counters start afresh (" + why + ")");
        return {};
    }
    return *counts;
}

// tickstat FILE...: each input summarised and judged, then the fleet.
int run_summary(const options& o)
{
    io::gathered given = io::gather_inputs(o.files, complain);
    if (o.metrics && given.names.size() + given.left.size() > 1) {
        complain("--metrics writes one host's run: give it one input, not " +
                 std::to_string(given.names.size() + given.left.size()));
        return exit_error;
    }
    const std::optional<targets> where = place_reports(o, given.names);
    if (!where) {
        return exit_error;
    }

    std::vector<input> inputs;
    std::vector<left_out> left = std::move(given.left);
    io::status_line status(sys::error_columns());
    const io::read_options reading{o.lines, given.names.size() <= max_series};
    {
        const io::catching_interrupts ctrl_c;
        io::read_inputs(given.names, reading, status, complain, inputs, left);
    }
    int exit_status = left.empty() ? 0 : exit_error;
    const fleet_summary fleet = summarize_fleet(inputs, std::move(left));
    if (inputs.empty() && !o.json && !o.csv) {
        // Nothing to show but what was said above; JSON and CSV still tell
        // a script which inputs were left out. An earlier metrics file is
        // left as it was: its staleness tells of the failure.
        return exit_error;
    }

    std::vector<output> outputs;
    if (stdout_free(*where)) {
        outputs.push_back(to_stdout([&] { return main_report(o, inputs, fleet); }));
    }
    if (!where->plot.empty() && !inputs.empty()) {
        outputs.push_back(to_file("the plot", where->plot, io::svg_file, o.force, [&] {
            return reading.keep_series && inputs.size() <= max_series ? svg_report(inputs)
                                                                      : fleet_svg_report(inputs, fleet);
        }));
    }
    if (!where->metrics.empty() && inputs.size() == 1) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        // The earlier counters are read under the file's lock, so that a
        // run written meanwhile by another tickstat is counted on.
        output metrics = to_file("the metrics", where->metrics, io::metrics_file, o.force, [&, now] {
            const input& run = inputs.front();
            const metric_counts totals = add_run(earlier_counts(where->metrics), run.stats, run.verdict);
            return metrics_report(run, totals, this_build(), now.count());
        });
        // Read by an exporter that runs as another user.
        metrics.file.readable_by_all = true;
        metrics.file.locked = true;
        outputs.push_back(std::move(metrics));
    }
    return deliver(outputs, exit_status, given.names);
}

int run(const std::vector<std::string>& args)
{
    options o;
    if (const auto done = parse(args, o)) {
        return *done;
    }
    return o.compare ? run_compare(o) : run_summary(o);
}

}  // namespace

int main(int argc, char** argv)
{
    sys::prepare_streams();
    // Out of memory, mostly: say so instead of aborting.
    try {
        return run(sys::arguments(argc, argv));
    } catch (const std::exception& e) {
        complain(e.what());
        return exit_error;
    }
}
