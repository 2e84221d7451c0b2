#include "tickstat/io/snapshots.h"

#include <map>
#include <set>
#include <utility>

#include "tickstat/core/facts.h"
#include "tickstat/core/utf8.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

namespace {

std::string file_name(const std::string& path)
{
    const std::size_t sep = path.find_last_of(sys::path_separators());
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool is_directory(const std::string& name)
{
    return !is_standard_stream(name) && sys::inspect(name).what == sys::kind::directory;
}

// The host an entry of a snapshot stands for: a folder's name, or a run's
// file name without its extension.
std::string host_of_entry(const std::string& path)
{
    return is_host_folder(path) ? file_name(path.substr(0, path.size() - 1))
                                : without_extension(file_name(path));
}

// A path as reports name it: a host's folder without its closing "/".
std::string reported(std::string path)
{
    if (is_host_folder(path)) {
        path.pop_back();
    }
    return path;
}

// Why `path` cannot be a snapshot, or "": it must be there, and a file must
// begin as a run does, with a timestamp (empty or cut, it is read and
// named like any other run).
std::string not_a_snapshot(const std::string& path)
{
    if (is_standard_stream(path)) {
        return "";
    }
    const sys::path_info there = sys::inspect(path, true);
    if (there.what == sys::kind::missing) {
        return "no such file or directory";
    }
    std::string_view head = there.head;
    if (there.what != sys::kind::regular || head.substr(0, 2) == "\xff\xfe") {
        return "";  // a directory, a pipe, or UTF-16 as PowerShell writes it
    }
    if (head.substr(0, 3) == "\xef\xbb\xbf") {
        head.remove_prefix(3);
    }
    const std::size_t end = head.find('\n');
    if (end == std::string_view::npos) {
        return "";
    }
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.front() == '-') {
        line.remove_prefix(1);
    }
    const bool digits = !line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos;
    return digits ? "" : "not a snapshot of runs (line 1 is not a timestamp)";
}

}  // namespace

std::optional<pairing> pair_snapshots(const std::string& before, const std::string& after, const say_fn& say)
{
    if (is_standard_stream(before) && is_standard_stream(after)) {
        say("standard input can stand for one snapshot only: name the other");
        return std::nullopt;
    }
    bool usable = true;
    for (const std::string* side : {&before, &after}) {
        if (const std::string why = not_a_snapshot(*side); !why.empty()) {
            say(display_name(*side) + ": " + why);
            usable = false;
        }
    }
    if (!usable) {
        return std::nullopt;
    }
    pairing p;
    gathered b = gather_inputs({before}, say);
    gathered a = gather_inputs({after}, say);
    p.left = std::move(b.left);
    p.left.insert(p.left.end(), a.left.begin(), a.left.end());
    if (!is_directory(before) && !is_directory(after)) {
        // One host, compared with itself: the names may well differ.
        const std::string b_name = without_extension(file_name(before));
        const std::string a_name = without_extension(file_name(after));
        p.pairs.push_back({b_name == a_name ? b_name : b_name + " / " + a_name, before, after});
        return p;
    }
    // A run whose pair could not even be listed (a dangling link, say) was
    // neither added nor gone: it is left out with its pair.
    std::set<std::string> unlisted;
    for (const left_out& l : p.left) {
        unlisted.insert(without_extension(file_name(l.name)));
    }
    // A directory's entries are paired by the host they stand for; a single
    // file beside a directory is paired with the entry of its host. Two
    // entries of one snapshot for one host (db-1.txt and db-1.old, or a
    // file beside a folder) would each stand for the host: the first is
    // taken and the other named, with where a host's runs belong.
    std::map<std::string, std::pair<std::string, std::string>> by_host;
    for (const auto& [names, before_side] : {std::pair{&b.names, true}, {&a.names, false}}) {
        for (const std::string& path : *names) {
            std::string& slot =
                before_side ? by_host[host_of_entry(path)].first : by_host[host_of_entry(path)].second;
            if (slot.empty()) {
                slot = path;
                continue;
            }
            const std::string why = "another entry stands for its host (" + display_name(reported(slot)) +
                                    "): keep a host's several runs in a folder named for it";
            say(display_name(reported(path)) + ": " + why);
            p.left.push_back({reported(path), why});
        }
    }
    const std::string reason = "its pair in the other snapshot was left out";
    for (auto& [host, paths] : by_host) {
        if (unlisted.count(host) > 0 && (paths.first.empty() || paths.second.empty())) {
            const std::string& path = paths.first.empty() ? paths.second : paths.first;
            say(display_name(reported(path)) + ": " + reason);
            p.left.push_back({reported(path), reason});
        } else if (paths.first.empty()) {
            p.added.push_back(reported(std::move(paths.second)));
        } else if (paths.second.empty()) {
            p.gone.push_back(reported(std::move(paths.first)));
        } else {
            p.pairs.push_back({host, std::move(paths.first), std::move(paths.second)});
        }
    }
    return p;
}

namespace {

// A host on one side only is a host only when it holds a run: anything else
// there (notes, an empty folder) is left out with its reason, as the
// summary leaves it out. Read one at a time and kept to its figures, so the
// comparison's memory stays a pair's. False once Ctrl+C has cut it short;
// what was not read then is named as unread.
bool keep_runs(std::vector<std::string>& names, status_line& status, const say_fn& say,
               std::vector<left_out>& left)
{
    const read_options figures_only{0, false};
    std::vector<std::string> runs;
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::vector<input> got;
        const std::string name = is_directory(names[k]) ? names[k] + "/" : names[k];
        const bool whole = read_inputs({name}, figures_only, status, say, got, left);
        if (!got.empty() && whole) {
            runs.push_back(std::move(names[k]));
            continue;
        }
        if (!whole) {
            for (std::size_t rest = k; rest < names.size(); ++rest) {
                say(display_name(names[rest]) + ": left unread (interrupted)");
                left.push_back({names[rest], "left unread (interrupted)"});
            }
            names = std::move(runs);
            return false;
        }
    }
    names = std::move(runs);
    return true;
}

}  // namespace

comparison compare_pairs(pairing p, double alpha, status_line& status, const say_fn& say)
{
    comparison c;
    c.alpha = alpha;
    c.added = std::move(p.added);
    c.gone = std::move(p.gone);
    c.left = std::move(p.left);
    const read_options keep_gaps{0, true};
    const catching_interrupts ctrl_c;
    if (!keep_runs(c.gone, status, say, c.left) || !keep_runs(c.added, status, say, c.left)) {
        for (const paired& pair : p.pairs) {
            for (const std::string* name : {&pair.before, &pair.after}) {
                say(display_name(reported(*name)) + ": left unread (interrupted)");
                c.left.push_back({reported(*name), "left unread (interrupted)"});
            }
        }
        p.pairs.clear();
    }
    for (std::size_t k = 0; k < p.pairs.size(); ++k) {
        const paired& pair = p.pairs[k];
        std::vector<input> got;
        std::vector<left_out> lost;
        const bool before_whole = read_inputs({pair.before}, keep_gaps, status, say, got, lost);
        const bool whole = before_whole && read_inputs({pair.after}, keep_gaps, status, say, got, lost);
        // Runs left out inside a host's folder leave the host compared on
        // the rest, and the comparison partial: they are named either way.
        if (whole && got.size() == 2) {
            c.left.insert(c.left.end(), lost.begin(), lost.end());
            c.hosts.push_back(compared(pair.name, got[0], got[1], alpha));
            continue;
        }
        // What was read of a pair that cannot be compared is named too: a
        // run whose pair failed, or one that Ctrl+C kept from its pair.
        const std::string unread = "left unread (interrupted)";
        for (const input& in : got) {
            const std::string reason =
                whole ? "its pair in the other snapshot was left out" : "not compared (interrupted)";
            say(display_name(in.name) + ": " + reason);
            lost.push_back({in.name, reason});
        }
        if (!before_whole) {
            say(display_name(reported(pair.after)) + ": " + unread);
            lost.push_back({reported(pair.after), unread});
        }
        c.left.insert(c.left.end(), lost.begin(), lost.end());
        if (!whole) {
            for (std::size_t rest = k + 1; rest < p.pairs.size(); ++rest) {
                for (const std::string* name : {&p.pairs[rest].before, &p.pairs[rest].after}) {
                    say(display_name(reported(*name)) + ": " + unread);
                    c.left.push_back({reported(*name), unread});
                }
            }
            break;
        }
    }
    summarize_comparison(c);
    return c;
}

}  // namespace tickstat::io
