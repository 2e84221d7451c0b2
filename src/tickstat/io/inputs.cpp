#include "tickstat/io/inputs.h"

#include <algorithm>
#include <map>
#include <memory>

#include "tickstat/read.h"
#include "tickstat/report/layout.h"
#include "tickstat/sys/system.h"
#include "tickstat/utf8.h"

namespace tickstat::io {

namespace {

// Bytes taken from an input at a time.
constexpr std::size_t chunk_size = 65536;

enum class outcome { summarised, failed, interrupted, repeated };

// The files already read, by identity: a file named twice (directly and
// through its directory, say) is counted once.
using seen_files = std::map<sys::file_id, std::string>;

// Reads one input as it arrives, up to its end, its first bad line, or
// `lines` lines when that is not 0. An input that gives no summary is added
// to `left` with the reason, which is also said on standard error.
outcome read_input(const std::string& name, const read_options& o, status_line& status, const say_fn& say,
                   seen_files& seen, std::vector<input>& inputs, std::vector<left_out>& left)
{
    const std::string shown = display_name(name);
    const auto leave_out = [&](const std::string& reason, const std::string& where = "") {
        say(shown + where + ": " + reason);
        left.push_back({name, reason});
        return outcome::failed;
    };
    sys::source in;
    std::string reason;
    if (!in.open(name, reason)) {
        return leave_out(reason);
    }
    if (const auto id = in.id()) {
        const auto [it, first] = seen.emplace(*id, name);
        if (!first) {
            say(shown + ": the same file as " + display_name(it->second) + ", counted once");
            return outcome::repeated;
        }
    }
    sample_reader reader(o.lines);
    // Not zeroed: read() fills what is used, and zeroing 64 KiB for every
    // input was most of what a fleet of small files cost.
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunk_size);
    auto got = sys::source::got::idle;
    for (;;) {
        std::size_t n = 0;
        got = in.read(chunk.get(), chunk_size, n, status.on() ? 250 : -1, reason);
        if (got == sys::source::got::data) {
            if (!reader.feed({chunk.get(), n})) {
                break;
            }
        } else if (got != sys::source::got::idle) {
            break;
        }
        status.show(name, reader.values(), got == sys::source::got::idle);
    }
    status.erase();
    if (got == sys::source::got::failed) {
        return leave_out(reason);
    }
    const bool cut_short = got == sys::source::got::interrupted;
    // Cut short by Ctrl+C, what was read is all there is, as at an end.
    reader.finish();
    if (const auto& error = reader.error()) {
        // Appended piece by piece: "literal" + std::string trips a false
        // -Wrestrict in GCC 12's MinGW libstdc++.
        std::string where;
        if (error->line > 0) {
            where += ':';
            where += std::to_string(error->line);
        }
        leave_out(error->message + (cut_short && error->line == 0 ? " (interrupted)" : ""), where);
        return cut_short ? outcome::interrupted : outcome::failed;
    }
    if (const auto& cut = reader.cut_line()) {
        say(shown + ":" + std::to_string(cut->line) + ": " + cut->message);
    }
    inputs.push_back(judged(name, summarize(reader.values())));
    if (!o.keep_series) {
        // A fleet's reports need each input's figures and histogram, not
        // its gaps one by one: 100,000 inputs stay within a few MiB each way.
        std::vector<wide>().swap(inputs.back().stats.gaps);
    }
    return cut_short ? outcome::interrupted : outcome::summarised;
}

}  // namespace

std::string some_names(const std::vector<std::string>& names, std::size_t total)
{
    total = std::max(total, names.size());
    // Names said one by one before the rest are counted.
    constexpr std::size_t named = 5;
    std::string out;
    for (std::size_t k = 0; k < names.size() && k < named; ++k) {
        out += k == 0 ? "" : ", ";
        out += display_name(names[k], 60);
    }
    const std::size_t shown = std::min(named, names.size());
    if (total > shown) {
        out += " and " + std::to_string(total - shown) + " more";
    }
    return out;
}

gathered gather_inputs(const std::vector<std::string>& given, const say_fn& say)
{
    gathered g;
    const auto leave_out = [&](const std::string& name, const std::string& reason) {
        say(display_name(name) + ": " + reason);
        g.left.push_back({name, reason});
    };
    for (const std::string& name : given) {
        std::string reason;
        if (is_standard_stream(name) || sys::inspect(name).what != sys::kind::directory) {
            g.names.push_back(name);
            continue;
        }
        sys::listing found;
        if (!sys::list_directory(name, found, reason)) {
            leave_out(name, reason);
            continue;
        }
        for (const auto& p : found.problems) {
            leave_out(p.path, p.reason);
        }
        // Hidden files are a system's or an editor's (.DS_Store, .run.swp),
        // never a probe's run: passed over, and said.
        std::sort(found.files.begin(), found.files.end());
        std::vector<std::string> hidden;
        std::erase_if(found.files, [&](const std::string& path) {
            const std::size_t sep = path.find_last_of(sys::path_separators());
            const bool dot = path[sep == std::string::npos ? 0 : sep + 1] == '.';
            if (dot) {
                hidden.push_back(path.substr(sep == std::string::npos ? 0 : sep + 1));
            }
            return dot;
        });
        if (!hidden.empty()) {
            say(display_name(name) + ": " + plural(hidden.size(), "hidden file", "hidden files") +
                " passed over (" + some_names(hidden) + ")");
        }
        if (found.files.empty() && found.problems.empty()) {
            std::sort(found.directories.begin(), found.directories.end());
            leave_out(name, found.directories.empty()
                                ? std::string("no regular files")
                                : "no regular files, only folders: give them instead (" +
                                      some_names(found.directories) + ")");
        }
        g.names.insert(g.names.end(), found.files.begin(), found.files.end());
    }
    return g;
}

catching_interrupts::catching_interrupts()
{
    sys::catch_interrupts(true);
}

catching_interrupts::~catching_interrupts()
{
    sys::catch_interrupts(false);
}

bool read_inputs(const std::vector<std::string>& names, const read_options& o, status_line& status,
                 const say_fn& say, std::vector<input>& inputs, std::vector<left_out>& left)
{
    seen_files seen;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (read_input(names[k], o, status, say, seen, inputs, left) == outcome::interrupted) {
            // Each input not read is named, so that a partial report is
            // never taken for the whole.
            for (std::size_t rest = k + 1; rest < names.size(); ++rest) {
                say(display_name(names[rest]) + ": left unread (interrupted)");
                left.push_back({names[rest], "left unread (interrupted)"});
            }
            return false;
        }
    }
    return true;
}

}  // namespace tickstat::io
