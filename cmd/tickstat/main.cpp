// tickstat: summarises, compares and plots what tickprobe printed: the gaps
// between lines, their spread, the clock's step and whether it jumped.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "console.h"
#include "read.h"
#include "report.h"
#include "stats.h"

namespace {

constexpr int exit_error = 2;

// The whole of one input, or the system's reason it could not be read.
bool slurp(const std::string& name, std::string& bytes, std::string& reason)
{
    std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    char chunk[65536];
    std::size_t n = 0;
    errno = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.append(chunk, n);
    }
    const bool failed = std::ferror(f) != 0;
    reason = failed ? std::strerror(errno != 0 ? errno : EIO) : "";
    if (f != stdin) {
        std::fclose(f);
    }
    return !failed;
}

int run(int argc, char** argv)
{
    CLI::App app{
        "Summarise, compare and plot tickprobe output: the gaps between successive lines, their "
        "spread, the clock's step and whether the clock jumped.",
        "tickstat"};
    std::vector<std::string> files;
    std::string svg;
    bool json = false;
    app.add_option("FILE", files, "tickprobe output to read; standard input when none is given or for -");
    app.add_option("--svg", svg, "also write a plot of the gaps and their histogram to this SVG file")
        ->type_name("FILE");
    app.add_flag("--json", json, "print the summary as JSON instead of a table");
    app.set_version_flag("--version", std::string("tickstat ") + TICKPROBE_VERSION);
    app.footer(
        "Input: one timestamp per line (an optional minus and decimal digits), LF or CR LF, UTF-8 or "
        "UTF-16LE with a byte-order mark.\nExit status: 0 when every input was summarised; 2 for a bad "
        "or unreadable input, a file that cannot be written, or a usage error.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : exit_error;
    }
    if (files.empty()) {
        files.push_back("-");
    }

    int status = 0;
    std::vector<tickstat::input> inputs;
    for (const std::string& name : files) {
        std::string bytes;
        std::string reason;
        if (name == "-") {
            tickstat::binary_stdin();
        }
        if (!slurp(name, bytes, reason)) {
            std::fprintf(stderr, "tickstat: %s: %s\n", tickstat::display_name(name).c_str(), reason.c_str());
            status = exit_error;
            continue;
        }
        const tickstat::samples parsed = tickstat::parse_samples(bytes);
        if (parsed.error) {
            std::string where = tickstat::display_name(name);
            if (parsed.error->line > 0) {
                where += ':' + std::to_string(parsed.error->line);
            }
            std::fprintf(stderr, "tickstat: %s: %s\n", where.c_str(), parsed.error->message.c_str());
            status = exit_error;
            continue;
        }
        inputs.push_back({name, tickstat::summarize(parsed.values)});
    }
    if (inputs.empty()) {
        return status;
    }

    const std::string report =
        json ? tickstat::json_report(inputs) : tickstat::text_report(inputs, tickstat::output_columns());
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (!svg.empty()) {
        const std::string plot = tickstat::svg_report(inputs);
        std::FILE* out = std::fopen(svg.c_str(), "wb");
        bool written = out != nullptr && std::fwrite(plot.data(), 1, plot.size(), out) == plot.size();
        if (out != nullptr) {
            written = std::fclose(out) == 0 && written;
        }
        if (!written) {
            std::fprintf(stderr, "tickstat: cannot write %s: %s\n", tickstat::display_name(svg).c_str(),
                         std::strerror(errno));
            status = exit_error;
        }
    }
    if (std::fflush(stdout) != 0) {
        status = exit_error;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // Out of memory on a huge input, mostly: say so instead of aborting.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tickstat: %s\n", e.what());
        return exit_error;
    }
}
