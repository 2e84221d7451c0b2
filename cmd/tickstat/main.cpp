// tickstat: summarises, compares and plots what tickprobe printed: the gaps
// between lines, their spread, the clock's step and whether it jumped.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "read.h"
#include "report.h"
#include "stats.h"
#include "system.h"
#include "text.h"

namespace {

constexpr int exit_error = 2;

void complain(const std::string& what)
{
    tickstat::sys::write_stderr("tickstat: " + what + "\n");
}

// While tickstat waits on an input that a terminal user watches (typically
// `tickprobe | tickstat`, which stays open 60 s after the last line), one
// line on standard error says what has come so far. Nothing of it appears
// when standard error is a file or a pipe.
class status_line {
  public:
    explicit status_line(std::size_t columns) : columns_(columns) {}
    [[nodiscard]] bool on() const { return columns_ > 0; }

    // Redrawn at most ten times a second, and on every idle wait.
    void show(const std::string& name, const std::vector<std::int64_t>& v, bool idle)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!on() || (!idle && now - drawn_ < std::chrono::milliseconds(100))) {
            return;
        }
        drawn_ = now;
        std::string text = std::to_string(v.size()) + " samples";
        if (idle && v.size() >= 101) {
            // The line a puzzled user must see whole: on a narrow terminal
            // the explanation goes, never the hint.
            const std::string count = text;
            text = count + "; the probe waits 60 s after its last line: " + hint;
            for (const std::string& shorter :
                 {count + "; in the probe's closing wait: " + hint, count + "; " + hint, std::string(hint)}) {
                if (tickstat::display_width(text) < columns_) {
                    break;
                }
                text = shorter;
            }
        } else {
            text.insert(0, tickstat::display_name(name, 30) + ": ");
            if (v.size() >= 2) {
                const tickstat::wide span = static_cast<tickstat::wide>(v.back()) - v.front();
                text += ", last gap " +
                        tickstat::to_string(static_cast<tickstat::wide>(v.back()) - v[v.size() - 2]) +
                        " ms, mean " + tickstat::mean_text(span, v.size() - 1, 3) + " ms";
            }
        }
        draw(text);
    }
    void erase()
    {
        if (shown_ > 0) {
            tickstat::sys::write_stderr("\r" + std::string(shown_, ' ') + "\r");
            shown_ = 0;
        }
    }

  private:
    static constexpr const char* hint = "Ctrl+C summarises now";

    void draw(std::string text)
    {
        // Kept to one terminal line: a wrapped line could not be redrawn.
        while (tickstat::display_width(text) > columns_ - 1) {
            text.pop_back();
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
                text.pop_back();
            }
        }
        const std::size_t width = tickstat::display_width(text);
        tickstat::sys::write_stderr("\r" + text + std::string(shown_ > width ? shown_ - width : 0, ' '));
        shown_ = width;
    }

    std::size_t columns_;
    std::size_t shown_ = 0;
    std::chrono::steady_clock::time_point drawn_{};
};

enum class outcome { summarised, failed, interrupted, repeated };

// The files already read, by identity: a file named twice (directly and
// through its directory, say) is counted once.
using seen_files = std::map<tickstat::sys::file_id, std::string>;

// Reads one input as it arrives, up to its end, its first bad line, or
// `lines` lines when that is not 0. An input that gives no summary is added
// to `left` with the reason, which is also said on standard error.
outcome read_input(const std::string& name, std::size_t lines, bool keep_series, status_line& status,
                   seen_files& seen, std::vector<tickstat::input>& inputs,
                   std::vector<tickstat::left_out>& left)
{
    const std::string shown = tickstat::display_name(name);
    const auto leave_out = [&](const std::string& reason, const std::string& where = "") {
        complain(shown + where + ": " + reason);
        left.push_back({name, reason});
        return outcome::failed;
    };
    tickstat::sys::input in;
    std::string reason;
    if (!in.open(name, reason)) {
        return leave_out(reason);
    }
    if (const auto id = in.id()) {
        const auto [it, first] = seen.emplace(*id, name);
        if (!first) {
            complain(shown + ": the same file as " + tickstat::display_name(it->second) + ", counted once");
            return outcome::repeated;
        }
    }
    tickstat::sample_reader reader(lines);
    std::vector<char> chunk(65536);
    auto got = tickstat::sys::input::got::idle;
    for (;;) {
        std::size_t n = 0;
        got = in.read(chunk.data(), chunk.size(), n, status.on() ? 250 : -1, reason);
        if (got == tickstat::sys::input::got::data) {
            if (!reader.feed({chunk.data(), n})) {
                break;
            }
        } else if (got != tickstat::sys::input::got::idle) {
            break;
        }
        status.show(name, reader.values(), got == tickstat::sys::input::got::idle);
    }
    status.erase();
    if (got == tickstat::sys::input::got::failed) {
        return leave_out(reason);
    }
    const bool cut_short = got == tickstat::sys::input::got::interrupted;
    // Cut short by Ctrl+C, what was read is all there is, as at an end.
    reader.finish();
    if (const auto& error = reader.error()) {
        leave_out(error->message + (cut_short && error->line == 0 ? " (interrupted)" : ""),
                  error->line > 0 ? ":" + std::to_string(error->line) : "");
        return cut_short ? outcome::interrupted : outcome::failed;
    }
    if (const auto& cut = reader.cut_line()) {
        complain(shown + ":" + std::to_string(cut->line) + ": " + cut->message);
    }
    inputs.push_back({name, tickstat::summarize(reader.values())});
    if (!keep_series) {
        // A fleet's reports need each input's figures and histogram, not
        // its gaps one by one: 100,000 inputs stay within a few MiB each way.
        std::vector<tickstat::wide>().swap(inputs.back().stats.gaps);
    }
    return cut_short ? outcome::interrupted : outcome::summarised;
}

// Whether the first bytes of a file are those of an SVG picture: a document
// whose root element is <svg>, after what may come before it (a byte-order
// mark, an XML declaration, comments, a doctype, white space). An HTML page
// with an inline <svg> in it is a page, not a plot.
bool holds_svg(std::string_view head)
{
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        head.remove_prefix(3);
    }
    const auto skip_past = [&](std::string_view end) {
        const std::size_t at = head.find(end);
        head.remove_prefix(at == std::string_view::npos ? head.size() : at + end.size());
        return at != std::string_view::npos;
    };
    for (;;) {
        head.remove_prefix(std::min(head.size(), head.find_first_not_of(" \t\r\n")));
        if (head.substr(0, 4) == "<!--") {
            if (!skip_past("-->")) {
                return false;
            }
        } else if (head.substr(0, 2) == "<?") {
            if (!skip_past("?>")) {
                return false;
            }
        } else if (head.substr(0, 9) == "<!DOCTYPE") {
            // An internal subset in brackets may hold '>' of its own.
            const std::size_t bracket = head.find('[');
            if (bracket != std::string_view::npos && bracket < head.find('>') && !skip_past("]")) {
                return false;
            }
            if (!skip_past(">")) {
                return false;
            }
        } else {
            break;
        }
    }
    return head.substr(0, 4) == "<svg" && head.size() > 4 &&
           std::string_view(" \t\r\n/>").find(head[4]) != std::string_view::npos;
}

// Where the plot may go. A file is only replaced when it is plainly a plot
// (or --force says so); a probe capture, or any other file, is never lost to
// a forgotten option value. "" means the plot may not be written at all.
std::string plot_target(const std::string& svg, bool force, const std::vector<std::string>& files)
{
    if (svg == "-") {
        return svg;
    }
    const tickstat::sys::path_info target = tickstat::sys::inspect(svg, true);
    const std::string shown = tickstat::display_name(svg);
    if (target.id && target.id == tickstat::sys::stdout_id()) {
        return "-";
    }
    if (target.id) {
        for (const std::string& name : files) {
            const auto id = name == "-" ? tickstat::sys::stdin_id() : tickstat::sys::inspect(name).id;
            if (id == target.id) {
                complain("not writing the plot to " + shown + ": it is one of the inputs");
                return "";
            }
        }
    }
    if (target.what == tickstat::sys::kind::other && !target.id) {
        // Something is there that cannot even be opened to look at: it is
        // not known to be a plot, so it is not replaced.
        complain("not writing the plot to " + shown + ": it exists and cannot be read");
        return "";
    }
    if (target.what == tickstat::sys::kind::directory) {
        complain("cannot write " + shown + ": Is a directory");
        return "";
    }
    if (target.what == tickstat::sys::kind::regular && !target.head.empty() && !holds_svg(target.head) &&
        !force) {
        complain("not writing the plot to " + shown +
                 ": it exists and is not an SVG file (--force replaces it)");
        return "";
    }
    return svg;
}

bool write_report(const std::string& what, const std::string& target, const std::string& bytes)
{
    std::string reason;
    bool ok = false;
    if (target == "-") {
        ok = tickstat::sys::write_stdout(bytes, reason);
    } else if (tickstat::sys::inspect(target).what == tickstat::sys::kind::other) {
        ok = tickstat::sys::write_into(target, bytes, reason);
    } else {
        ok = tickstat::sys::replace_file(target, bytes, reason);
    }
    if (!ok) {
        complain("cannot write " + what + ": " + reason);
    }
    return ok;
}

}  // namespace

namespace {

int run_checked(const std::vector<std::string>& args)
{
    using namespace tickstat;
    CLI::App app{
        "Summarise, compare and plot tickprobe output: the gaps between successive lines, their "
        "spread, the clock's step and whether the clock jumped.",
        "tickstat"};
    std::vector<std::string> files;
    std::string svg;
    bool json = false;
    bool force = false;
    std::size_t lines = 0;
    bool csv = false;
    bool fleet_view = false;
    std::string order_name = "verdict";
    app.add_option(
        "FILE", files,
        "tickprobe output to read: files, directories (every regular file in them, in name order), "
        "and standard input when none is given or for -");
    CLI::Option* svg_opt =
        app.add_option("--svg", svg,
                       "also write a plot of the gaps and their histogram to this SVG file; - writes it to "
                       "standard output instead of the table")
            ->type_name("FILE");
    app.add_flag("--json", json, "print the summary as JSON instead of a table");
    app.add_flag("--csv", csv, "print one row per input as CSV (RFC 4180) instead of a table");
    app.add_flag("--fleet", fleet_view,
                 "one row per input under a summary of all, even when the inputs fit side by side");
    const std::map<std::string, sort_key> sort_keys{{"verdict", sort_key::verdict},
                                                    {"mean", sort_key::mean},
                                                    {"p99", sort_key::p99},
                                                    {"max", sort_key::max},
                                                    {"name", sort_key::name}};
    app.add_option("--sort", order_name,
                   "order of the fleet table and CSV rows: verdict (worst first), mean, p99, max, "
                   "name")
        ->type_name("KEY")
        ->check(CLI::IsMember(std::vector<std::string>{"verdict", "mean", "p99", "max", "name"},
                              CLI::ignore_case));
    app.add_flag("--force", force, "let --svg replace an existing file that is not an SVG plot");
    app.add_option("-n,--lines", lines,
                   "summarise each input after its first N lines, without waiting for its end "
                   "(tickprobe | tickstat -n 101)")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{2}, max_samples));
    app.set_version_flag("--version", std::string("tickstat ") + TICKPROBE_VERSION);
    app.footer(
        "Input: one timestamp per line (an optional minus and decimal digits), LF or CR LF, UTF-8 or "
        "UTF-16LE with a byte-order mark.\nCtrl+C while reading summarises what has been read; a second "
        "Ctrl+C ends tickstat.\nExit status: 0 when every input was summarised; 2 for a bad or unreadable "
        "input, a report that cannot be written, or a usage error.");
    // An empty --svg value (what --svg="$PLOT" gives when PLOT is unset)
    // would otherwise take the next argument, an input, as the plot's file.
    for (const std::string& a : args) {
        if (a == "--svg=") {
            complain("--svg needs a file name (or - for standard output)");
            return exit_error;
        }
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : exit_error;
    }
    if (svg_opt->count() > 0 && svg.empty()) {
        complain("--svg needs a file name (or - for standard output)");
        return exit_error;
    }
    if (json && csv) {
        complain("--json and --csv both want standard output; choose one");
        return exit_error;
    }
    // The check took the key in any case; the map has it in lower case.
    std::transform(order_name.begin(), order_name.end(), order_name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const sort_key order = sort_keys.at(order_name);
    if (files.empty()) {
        files.emplace_back("-");
    }
    // Directories give their regular files, in name order: a fleet's runs
    // are usually one directory of one file per host. What cannot be looked
    // at is named and left out; the rest is still read.
    std::vector<left_out> left;
    const auto leave_out = [&](const std::string& name, const std::string& reason) {
        complain(display_name(name) + ": " + reason);
        left.push_back({name, reason});
    };
    std::vector<std::string> names;
    for (const std::string& name : files) {
        std::string reason;
        if (name != "-" && sys::inspect(name).what == sys::kind::directory) {
            sys::listing found;
            if (!sys::list_directory(name, found, reason)) {
                leave_out(name, reason);
                continue;
            }
            for (const auto& p : found.problems) {
                leave_out(p.path, p.reason);
            }
            if (found.files.empty() && found.problems.empty()) {
                leave_out(name, "no regular files");
            }
            std::sort(found.files.begin(), found.files.end());
            names.insert(names.end(), found.files.begin(), found.files.end());
        } else {
            names.push_back(name);
        }
    }
    std::string plot;
    if (svg_opt->count() > 0) {
        plot = plot_target(svg, force, names);
        if (plot.empty()) {
            return exit_error;
        }
        if (plot == "-" && (json || csv)) {
            complain(std::string(json ? "--json" : "--csv") +
                     " and --svg - both want standard output; name a file for the plot");
            return exit_error;
        }
    }

    std::vector<input> inputs;
    const bool keep_series = names.size() <= max_series;
    status_line live(sys::error_columns());
    seen_files seen;
    sys::catch_interrupts(true);
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (read_input(names[k], lines, keep_series, live, seen, inputs, left) == outcome::interrupted) {
            // Each input not read is named, so that a partial report is
            // never taken for the whole.
            for (std::size_t rest = k + 1; rest < names.size(); ++rest) {
                leave_out(names[rest], "left unread (interrupted)");
            }
            break;
        }
    }
    sys::catch_interrupts(false);
    int status = left.empty() ? 0 : exit_error;
    const fleet_summary fleet = summarize_fleet(inputs, left);

    bool out_ok = true;
    if (inputs.empty() && !json && !csv) {
        // Nothing to show but what was said above; JSON and CSV still tell
        // a script which inputs were left out.
        return exit_error;
    }
    if (plot != "-") {
        const std::size_t columns = sys::output_columns();
        const std::string report = json  ? json_report(inputs, fleet)
                                   : csv ? csv_report(inputs, fleet, order)
                                   // Side by side while the columns fit the terminal (a file or a pipe
                                   // has no width to overflow, so there only their number counts).
                                   : fleet_view || inputs.size() > max_series ||
                                           (sys::output_is_terminal() && text_report_width(inputs) >= columns)
                                       ? fleet_report(inputs, fleet, order, columns)
                                       : text_report(inputs, columns);
        out_ok = write_report("standard output", "-", report);
    }
    if (!plot.empty() && !inputs.empty()) {
        const bool to_stdout = plot == "-";
        const std::string picture =
            keep_series && inputs.size() <= max_series ? svg_report(inputs) : fleet_svg_report(inputs, fleet);
        const bool ok = write_report(to_stdout ? "standard output" : display_name(plot), plot, picture);
        out_ok = out_ok && (ok || !to_stdout);
        status = ok ? status : exit_error;
    }
    // Only closing tells of some failures (a delayed write error on a
    // network file system, say); once a write has failed, it has been said.
    std::string reason;
    if (out_ok && !sys::close_stdout(reason)) {
        complain("cannot write standard output: " + reason);
        out_ok = false;
    }
    return out_ok ? status : exit_error;
}

}  // namespace

int tickstat::run(const std::vector<std::string>& args)
{
    // Out of memory, mostly: say so instead of aborting.
    try {
        return run_checked(args);
    } catch (const std::exception& e) {
        complain(e.what());
        return exit_error;
    }
}
