#include "tickstat/io/inputs.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "tickstat/core/read.h"
#include "tickstat/core/utf8.h"
#include "tickstat/report/layout.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

namespace {

// Bytes taken from an input at a time.
constexpr std::size_t chunk_size = 65536;

enum class outcome { summarised, failed, interrupted, repeated };

// The files already read, by identity: a file named twice (directly and
// through its directory, say) is counted once.
using seen_files = std::map<sys::file_id, std::string>;

// Reads one run as it arrives, up to its end, its first bad line, or
// `lines` lines when that is not 0, into `run`. A run that gives no summary
// is added to `left` with the reason, which is also said on standard error.
outcome read_run(const std::string& name, std::size_t lines, status_line& status, const say_fn& say,
                 seen_files& seen, summary& run, std::vector<left_out>& left)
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
    sample_reader reader(lines);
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
    run = summarize(reader.values());
    return cut_short ? outcome::interrupted : outcome::summarised;
}

// A fleet's reports need each input's figures and histogram, not its gaps
// one by one: 100,000 inputs stay within a few MiB each way. The gaps of
// the inputs that are not fine, which someone will open to see why, are
// kept while `o.unfine_gaps` has room, and take it up.
void keep_what_is_needed(read_options& o, input& in)
{
    if (o.keep_series) {
        return;
    }
    const std::size_t gaps = in.stats.gaps.size();
    if (in.verdict != verdict::fine && gaps <= o.unfine_gaps) {
        o.unfine_gaps -= gaps;
        return;
    }
    std::vector<wide>().swap(in.stats.gaps);
}

std::string entry_name(const std::string& path)
{
    const std::size_t sep = path.find_last_of(sys::path_separators());
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Sorts the files and folders of `dir`. Hidden ones are a system's, an
// editor's or a tool's (.DS_Store, .run.swp, .git, .snapshot), never a
// probe's runs: passed over at every depth, and said.
void pass_over_hidden(const std::string& dir, sys::listing& found, const say_fn& say)
{
    std::sort(found.files.begin(), found.files.end());
    std::sort(found.directories.begin(), found.directories.end());
    std::vector<std::string> hidden;
    std::erase_if(found.files, [&](const std::string& path) {
        std::string entry = entry_name(path);
        const bool dot = entry.front() == '.';
        if (dot) {
            hidden.push_back(std::move(entry));
        }
        return dot;
    });
    const std::size_t files = hidden.size();
    std::erase_if(found.directories, [&](const std::string& name) {
        const bool dot = name.front() == '.';
        if (dot) {
            hidden.push_back(name);
        }
        return dot;
    });
    const std::size_t folders = hidden.size() - files;
    if (!hidden.empty()) {
        std::string what = files > 0 ? plural(files, "hidden file", "hidden files") : "";
        what += files > 0 && folders > 0 ? " and " : "";
        what += folders > 0 ? plural(folders, "hidden folder", "hidden folders") : "";
        say(display_name(dir) + ": " + what + " passed over (" + some_names(hidden) + ")");
    }
}

// A run's samples as one number, for telling a run kept twice under two
// names: FNV-1a over its first sample and its gaps.
std::uint64_t fingerprint(const summary& run)
{
    std::uint64_t h = 14695981039346656037ULL;
    const auto mix = [&h](wide v) {
        for (const auto half : {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64)}) {
            for (int byte = 0; byte < 8; ++byte) {
                h = (h ^ ((half >> (8 * byte)) & 0xFF)) * 1099511628211ULL;
            }
        }
    };
    mix(run.first);
    for (const wide g : run.gaps) {
        mix(g);
    }
    return h;
}

// A host's folder: its runs, read one by one and judged as one host. Its
// own entries that are no runs (folders, hidden files) are named and left
// out; so is a run that would take the host past max_samples, which keeps
// one host's cost bounded however many runs it has. A host is read for
// what happened lately, so its runs are read the last name first (names
// are times, as a keeper writes them) and those past the bound are its
// oldest.
outcome read_host(const std::string& folder, read_options& o, status_line& status, const say_fn& say,
                  seen_files& seen, std::vector<input>& inputs, std::vector<left_out>& left)
{
    const auto leave_out = [&](const std::string& name, const std::string& reason) {
        say(display_name(name) + ": " + reason);
        left.push_back({name, reason});
    };
    sys::listing found;
    std::string reason;
    if (!sys::list_directory(folder, found, reason)) {
        leave_out(folder, reason);
        return outcome::failed;
    }
    for (const auto& p : found.problems) {
        leave_out(p.path, p.reason);
    }
    pass_over_hidden(folder, found, say);
    for (const std::string& inner : found.directories) {
        std::string path = folder;
        path += '/';
        path += inner;
        leave_out(path, "a folder in a host's folder is not read: a host's runs are files");
    }
    if (found.files.empty() && found.problems.empty() && found.directories.empty()) {
        leave_out(folder, "no runs in this host's folder");
        return outcome::failed;
    }
    std::reverse(found.files.begin(), found.files.end());
    std::vector<summary> runs;
    // Each run read, by its fingerprint: a run copied under another name
    // (a backup, a fetch made twice) is the same measurement, counted once.
    std::unordered_multimap<std::uint64_t, std::size_t> read_as;
    std::vector<std::size_t> file_of_run;
    std::size_t samples = 0;
    bool interrupted = false;
    for (std::size_t k = 0; k < found.files.size(); ++k) {
        summary run;
        const outcome got = read_run(found.files[k], o.lines, status, say, seen, run, left);
        if (got == outcome::summarised || (got == outcome::interrupted && run.samples > 0)) {
            const std::uint64_t print = fingerprint(run);
            const auto [from, to] = read_as.equal_range(print);
            const auto same = std::find_if(from, to, [&](const auto& entry) {
                return runs[entry.second].first == run.first && runs[entry.second].gaps == run.gaps;
            });
            if (same != to) {
                say(display_name(found.files[k]) + ": the same run as " +
                    display_name(found.files[file_of_run[same->second]]) + ", counted once");
            } else if (samples + run.samples > max_samples) {
                leave_out(found.files[k], "the host's runs would hold over " + std::to_string(max_samples) +
                                              " samples together");
            } else {
                samples += run.samples;
                read_as.emplace(print, runs.size());
                file_of_run.push_back(k);
                runs.push_back(std::move(run));
            }
        }
        if (got == outcome::interrupted) {
            interrupted = true;
            for (std::size_t rest = k + 1; rest < found.files.size(); ++rest) {
                leave_out(found.files[rest], "left unread (interrupted)");
            }
            break;
        }
    }
    if (!runs.empty()) {
        std::reverse(runs.begin(), runs.end());
        inputs.push_back(judged(folder, runs));
        keep_what_is_needed(o, inputs.back());
    }
    return interrupted ? outcome::interrupted : runs.empty() ? outcome::failed : outcome::summarised;
}

// One input: a run, or a host's folder of runs.
outcome read_input(const std::string& name, read_options& o, status_line& status, const say_fn& say,
                   seen_files& seen, std::vector<input>& inputs, std::vector<left_out>& left)
{
    if (is_host_folder(name)) {
        return read_host(name.substr(0, name.size() - 1), o, status, say, seen, inputs, left);
    }
    summary run;
    const outcome got = read_run(name, o.lines, status, say, seen, run, left);
    if (got == outcome::summarised || (got == outcome::interrupted && run.samples > 0)) {
        inputs.push_back(judged(name, std::move(run)));
        keep_what_is_needed(o, inputs.back());
    }
    return got;
}

}  // namespace

bool is_host_folder(const std::string& name)
{
    return !name.empty() && name.back() == '/';
}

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

namespace {

// A host's folder as given, named as a host folder (see is_host_folder) by
// its own name however the path was written: separators at its end left
// off, and "." or ".." (what `cd h && tickstat history .` gives) made the
// folder's full path, since a host's name is its path's last part.
std::string host_folder_named(std::string name)
{
    const std::string_view seps = sys::path_separators();
    while (name.size() > 1 && seps.find(name.back()) != std::string_view::npos) {
        name.pop_back();
    }
    const std::size_t sep = name.find_last_of(seps);
    const std::string last = sep == std::string::npos ? name : name.substr(sep + 1);
    if (last == "." || last == ".." || seps.find(name.back()) != std::string_view::npos) {
        name = sys::full_path(name);
    }
    return seps.find(name.back()) != std::string_view::npos ? name : name + "/";
}

}  // namespace

gathered gather_inputs(const std::vector<std::string>& given, const say_fn& say, bool files_are_runs)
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
        // A folder within is a host's, holding its runs: one input, named
        // with a closing separator (see is_host_folder).
        const std::string prefix =
            std::string(sys::path_separators()).find(name.back()) != std::string::npos ? name : name + "/";
        if (files_are_runs && found.directories.empty() && !found.files.empty()) {
            // Read as a host's folder, which says what it passes over.
            g.names.push_back(host_folder_named(name));
            continue;
        }
        pass_over_hidden(name, found, say);
        for (const std::string& dir : found.directories) {
            found.files.push_back(prefix + dir + "/");
        }
        std::sort(found.files.begin(), found.files.end());
        if (found.files.empty() && found.problems.empty()) {
            leave_out(name, "no regular files");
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
    read_options budget = o;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (read_input(names[k], budget, status, say, seen, inputs, left) == outcome::interrupted) {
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
