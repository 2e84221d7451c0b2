#include "tickstat/io/delivery.h"

#include <utility>

#include "tickstat/core/utf8.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

namespace {

// Where a report asked for as `asked` goes, or nothing with the reason
// said; not asked for is "".
std::optional<std::string> place(const std::optional<std::string>& asked, const report_kind& kind,
                                 const char* what, bool force, const std::vector<std::string>& inputs,
                                 const say_fn& say)
{
    if (!asked) {
        return "";
    }
    const placement p = place_report(*asked, kind, force, inputs);
    if (!p.refused.empty()) {
        say(std::string("not writing ") + what + " to " + display_name(*asked) + ": " + p.refused);
        return std::nullopt;
    }
    return p.where;
}

}  // namespace

std::optional<report_places> place_reports(const report_request& r, const std::vector<std::string>& inputs,
                                           const say_fn& say)
{
    const auto plot = place(r.svg, svg_file, "the plot", r.force, inputs, say);
    const auto metrics = place(r.metrics, metrics_file, "the metrics", r.force, inputs, say);
    const auto page = place(r.html, html_file, "the page", r.force, inputs, say);
    if (!plot || !metrics || !page) {
        return std::nullopt;
    }
    std::vector<std::string> on_stdout;
    for (const auto& [flag, on] : {std::pair{"--json", r.json},
                                   {"--csv", r.csv},
                                   {"--svg -", is_standard_stream(*plot)},
                                   {"--metrics -", is_standard_stream(*metrics)},
                                   {"--html -", is_standard_stream(*page)}}) {
        if (on) {
            on_stdout.emplace_back(flag);
        }
    }
    if (on_stdout.size() > 1) {
        say(on_stdout[0] + " and " + on_stdout[1] + " both want standard output; name a file for one");
        return std::nullopt;
    }
    return report_places{*plot, *metrics, *page};
}

output to_stdout(std::function<std::string()> bytes)
{
    output o;
    o.bytes = std::move(bytes);
    return o;
}

output to_file(const char* what, const std::string& where, const report_kind& kind, bool force,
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

bool deliver(const std::vector<output>& outputs, const std::vector<std::string>& inputs, const say_fn& say)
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
                continue;
            case written::refused:
                say("not writing " + o.what + " to " + display_name(o.file.where) + ": " + reason);
                break;
            case written::failed:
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
    if (out_ok && !sys::close_stdout(reason)) {
        say("cannot write standard output: " + reason);
        out_ok = false;
    }
    return all && out_ok;
}

}  // namespace tickstat::io
