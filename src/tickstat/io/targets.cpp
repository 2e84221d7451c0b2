/*
 * Judges whether a report may go to a path, and puts it there. place_report decides from what is
 * at the path now, asking read_files whether that is one of the inputs. write_placed repeats that
 * judgement just before writing, under a lock when the report is made from what it replaces, and
 * write_report does the output. read_small_file reads an existing file back, as the metrics update
 * does from inside `make`, while the lock is held.
 */
#include "tickstat/io/targets.h"

#include <algorithm>

#include "tickstat/core/utf8.h"
#include "tickstat/io/inputs.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

bool read_files::holds(const sys::file_id& id) const
{
    // Filled at the first call and kept, so judging several reports against one object looks at
    // the inputs once.
    if (!ids_) {
        ids_.emplace();
        // An input without an identity adds nothing, so no target can match it.
        const auto add = [this](const std::optional<sys::file_id>& found) {
            if (found) {
                ids_->insert(*found);
            }
        };
        for (const std::string& name : names_) {
            if (is_standard_stream(name)) {
                add(sys::stdin_id());
                continue;
            }
            add(sys::inspect(name).id);
            if (is_host_folder(name)) {
                sys::listing found;
                std::string ignored;
                // A folder that cannot be listed still counts by its own identity, added above.
                if (sys::list_directory(name, found, ignored)) {
                    for (const std::string& run : found.files) {
                        add(sys::inspect(run).id);
                    }
                }
            }
        }
    }
    return ids_->contains(id);
}

placement place_report(const std::string& path, const report_kind& kind, bool force, const read_files& inputs)
{
    if (is_standard_stream(path)) {
        return {path, ""};
    }
    if (std::string why; !sys::link_end(path, why)) {
        return {"", why};
    }
    const sys::path_info target = sys::inspect(path, true);
    // An empty optional equals another empty one: without the first test, a path with no identity
    // could pass for standard output.
    if (target.id && target.id == sys::stdout_id()) {
        return {"-", ""};
    }
    // Asked before `force` is looked at, so --force cannot override it.
    if (target.id && inputs.holds(*target.id)) {
        return {"", "it is one of the inputs"};
    }
    if (target.what == sys::kind::other && !target.id) {
        // Something is there that cannot even be opened to look at: it is
        // not known to be a report, so it is not replaced.
        return {"", "it exists and cannot be read"};
    }
    if (target.what == sys::kind::directory) {
        return {"", "it is a directory"};
    }
    // A FIFO with no reader would hold the writer, and so every report after
    // it, for good; a device is no report. Standard output is "-".
    if (target.what == sys::kind::other) {
        return {"", std::string("it is ") + target.nature + ", not a regular file"};
    }
    // A missing path or an empty file falls through to be written without --force.
    if (target.what == sys::kind::regular && !target.head.empty() && !kind.recognise(target.head) && !force) {
        return {"", std::string("it exists and is not ") + kind.noun + " (--force replaces it)"};
    }
    return {path, ""};
}

bool write_report(const std::string& where, std::string_view bytes, std::string& reason, bool readable_by_all,
                  std::string* note)
{
    if (is_standard_stream(where)) {
        return sys::write_stdout(bytes, reason);
    }
    return sys::replace_file(where, bytes, reason, readable_by_all, note);
}

written write_placed(const report_file& f, const read_files& inputs, const std::function<std::string()>& make,
                     std::string& reason, std::string& note)
{
    if (is_standard_stream(f.where)) {
        return write_report(f.where, make(), reason) ? written::yes : written::failed;
    }
    // Judged before the lock is taken: the lock's name is the end of the
    // report's links, which must be safe to follow first.
    if (std::string why; !sys::link_end(f.where, why)) {
        reason = why;
        return written::refused;
    }
    // Declared outside the `if` so that it lives until the write in the last return is done.
    sys::file_lock lock;
    if (f.locked) {
        const std::string lock_path = sys::name_beside(f.where, ".lock");
        switch (lock.acquire(lock_path, f.where, report_lock_wait_ms, reason)) {
            case sys::file_lock::got::locked:
                break;
            case sys::file_lock::got::busy:
                // 10000 ms is shown as 10 s.
                reason = display_name(lock_path) + " has been held by another writer for " +
                         std::to_string(report_lock_wait_ms / 1000) + " s";
                return written::failed;
            case sys::file_lock::got::failed:
                reason = display_name(lock_path) + ": " + reason;
                return written::failed;
        }
    }
    // After the lock, so that what a previous locked writer left is what gets judged; before
    // `make`, so that a refusal costs no report. `f.kind` must be set by here.
    const placement now = place_report(f.where, *f.kind, f.force, inputs);
    if (!now.refused.empty()) {
        reason = now.refused;
        return written::refused;
    }
    if (f.locked) {
        sys::remove_stale_temporaries(f.where);
    }
    return write_report(f.where, make(), reason, f.readable_by_all, &note) ? written::yes : written::failed;
}

std::optional<std::string> read_small_file(const std::string& path, std::size_t most, std::string& why)
{
    // Looked at before opening, since opening a FIFO that has no writer would block.
    if (sys::inspect(path).what != sys::kind::regular) {
        why = "no file there";
        return std::nullopt;
    }
    sys::source in;
    if (!in.open(path, why)) {
        return std::nullopt;
    }
    std::string bytes;
    std::vector<char> chunk(4096);
    for (;;) {
        std::size_t n = 0;
        const auto got = in.read(chunk.data(), chunk.size(), n, -1, why);
        // An empty file gives an empty string, not nullopt.
        if (got == sys::source::got::end) {
            return bytes;
        }
        if (got != sys::source::got::data) {
            return std::nullopt;
        }
        bytes.append(chunk.data(), n);
        // Exactly `most` bytes pass. With 1048576, one byte more is refused, and at most one
        // 4096-byte chunk is held beyond the limit.
        if (bytes.size() > most) {
            why = "it is larger than tickstat's metrics ever are";
            return std::nullopt;
        }
    }
}

}  // namespace tickstat::io
