/*
 * Settles where a run's reports go, then writes them, passing each problem to `say` as a sentence.
 * The two halves fail differently: placing stops at the first refusal and returns no places at
 * all, while delivery carries on past an output that fails, so one bad target doesn't cost the
 * other reports. Between them, to_file packs a destination and a callback that makes the bytes
 * into the record that delivery takes.
 */
#include "tickstat/io/delivery.h"

#include <utility>

#include "tickstat/core/utf8.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

std::optional<std::vector<std::string>> place_reports(const std::vector<report_request>& requests, bool force,
                                                      const read_files& inputs, const say_fn& say)
{
    // Kept parallel to `requests`, one place per request, because the check for standard output
    // below pairs them by index.
    std::vector<std::string> places;
    for (const report_request& r : requests) {
        if (r.kind == nullptr) {
            places.emplace_back("-");
            continue;
        }
        const placement p = place_report(r.where, *r.kind, force, inputs);
        if (!p.refused.empty()) {
            say(std::string("not writing ") + r.what + " to " + display_name(r.where) + ": " + p.refused);
            return std::nullopt;
        }
        places.push_back(p.where);
    }
    // Named flags first: "--json and --svg -".
    std::vector<std::string> on_stdout;
    for (const bool flags : {true, false}) {
        for (std::size_t k = 0; k < requests.size(); ++k) {
            if ((requests[k].kind == nullptr) == flags && is_standard_stream(places[k])) {
                on_stdout.push_back(requests[k].option + (flags ? "" : " -"));
            }
        }
    }
    if (on_stdout.size() > 1) {
        // Flags were added first, so a second entry without the closing "-" means both are flags,
        // and neither has a file name to change.
        const bool both_flags = on_stdout[1].back() != '-';
        say(on_stdout[0] + " and " + on_stdout[1] + " both want standard output; " +
            (both_flags ? "choose one" : "name a file for one"));
        return std::nullopt;
    }
    return places;
}

output to_file(const char* what, const std::string& where, const report_kind& kind, bool force,
               std::function<std::string()> bytes)
{
    output o;
    o.what = what;
    o.file.where = where;
    // Only the address is kept, so the caller's `kind` must outlive the output.
    o.file.kind = &kind;
    o.file.force = force;
    o.bytes = std::move(bytes);
    return o;
}

bool deliver(const std::vector<output>& outputs, const read_files& inputs, const say_fn& say)
{
    bool all = true;
    bool out_ok = true;
    for (const output& o : outputs) {
        std::string reason;
        std::string note;
        const bool on_stdout = is_standard_stream(o.file.where);
        switch (write_placed(o.file, inputs, o.bytes, reason, note)) {
            case written::yes:
                if (!note.empty()) {
                    say(display_name(o.file.where) + ": " + note);
                }
                // `continue` moves on to the next output; a `break` here would reach `all = false`
                // below and count a success as a failure.
                continue;
            case written::refused:
                say("not writing " + o.what + " to " + display_name(o.file.where) + ": " + reason);
                break;
            case written::failed:
                // A reader that has had what it wanted (| head) is no
                // failure: standard output is left, without a word.
                if (on_stdout && sys::stdout_reader_gone()) {
                    continue;
                }
                say("cannot write " +
                    (on_stdout ? std::string("standard output") : display_name(o.file.where)) + ": " +
                    reason);
                out_ok = out_ok && !on_stdout;
                break;
        }
        all = false;
    }
    // Only closing tells of some failures (a delayed write error on a
    // network file system, say); once a write has failed, it has been said.
    std::string reason;
    // A refusal leaves `out_ok` true, so standard output is still closed and checked then; after
    // its own failed write the close is skipped.
    if (out_ok && !sys::close_stdout(reason)) {
        say("cannot write standard output: " + reason);
        out_ok = false;
    }
    return all && out_ok;
}

}  // namespace tickstat::io
