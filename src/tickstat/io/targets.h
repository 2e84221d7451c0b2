// Where a report may be written: the rules that keep a report from costing
// a measurement. A file is replaced only when it is plainly a report of the
// same kind already (or empty), or --force says so; an input never is.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tickstat/report/html.h"
#include "tickstat/report/metrics.h"
#include "tickstat/report/svg_parts.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

// A kind of report file: what it is called in a refusal, and how its first
// bytes are recognised.
struct report_kind {
    const char* noun;  // "an SVG file"
    bool (*recognise)(std::string_view head);
};
inline constexpr report_kind svg_file{"an SVG file", svg::holds_svg};
inline constexpr report_kind metrics_file{"tickstat's metrics", holds_metrics};
inline constexpr report_kind html_file{"tickstat's HTML page", html::holds_page};

// What a command reads, for the rule that no report is written over it:
// the names it was given or gathered, standard input as "-", and the runs
// in each host's folder among them (a name ending in "/"). A file is one of
// them when it is the same file, by identity, whatever name or link leads
// to it. The folders are looked into once, and only when a report's file
// is there to be judged: a new file costs no listing of a fleet's runs.
class read_files {
  public:
    explicit read_files(std::vector<std::string> names) : names_(std::move(names)) {}
    bool holds(const sys::file_id& id) const;

  private:
    std::vector<std::string> names_;
    mutable std::optional<std::set<sys::file_id>> ids_;
};

// Where a report asked for as `path` goes: "-" for standard output (asked
// for as "-", or a path that is standard output), else `path`; or, with
// `refused` set, nowhere, and why (a sentence to show after the path).
struct placement {
    std::string where;
    std::string refused;
};
placement place_report(const std::string& path, const report_kind& kind, bool force,
                       const read_files& inputs);

// Writes `bytes` where place_report said: standard output, or a regular
// file replaced whole or not at all (and readable by
// all users with `readable_by_all`; `note` as sys::replace_file gives it).
// False with the system's reason.
bool write_report(const std::string& where, std::string_view bytes, std::string& reason,
                  bool readable_by_all = false, std::string* note = nullptr);

// How long a writer waits for another to finish replacing the same report:
// seconds, not the probe's minute.
inline constexpr int report_lock_wait_ms = 10000;

// A report placed by place_report, and how it is written.
struct report_file {
    std::string where = "-";  // as place_report gave it
    const report_kind* kind = nullptr;
    bool force = false;
    // Made from what it replaces (the metrics' counters): made and written
    // under a lock, so that writers at the same time each add their own run
    // to what the one before them wrote, and none is lost.
    bool locked = false;
    bool readable_by_all = false;
};
enum class written { yes, refused, failed };
// Writes what `make` returns where `f` was placed. A file is judged again by
// place_report's rules at the moment it is replaced, since it may have
// changed while the inputs were read. With `f.locked`, the lock is a file
// beside it, its name with ".lock" added (never the report itself, which the
// rename replaces), taken before `make` runs; under it, what writers that
// died left of their own is cleared away. Not `yes`: `reason` says why;
// `yes` with `note`: written, with something to say (an owner that could
// not be kept).
written write_placed(const report_file& f, const read_files& inputs, const std::function<std::string()>& make,
                     std::string& reason, std::string& note);

// What the regular file at `path` holds, when it is one and holds at most
// `most` bytes; nothing, with `why`, otherwise.
std::optional<std::string> read_small_file(const std::string& path, std::size_t most, std::string& why);

}  // namespace tickstat::io
