// Where each of a run's reports goes, and writing them there: the plot and
// the metrics placed by the rules of targets.h, the main report on standard
// output unless another report was sent there; each made only when it is
// written, then standard output closed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tickstat/core/utf8.h"
#include "tickstat/io/inputs.h"
#include "tickstat/io/targets.h"

namespace tickstat::io {

// The reports asked for besides the main one, and how the main one is asked.
struct report_request {
    std::optional<std::string> svg{};
    std::optional<std::string> metrics{};
    std::optional<std::string> html{};
    bool force = false;
    bool json = false;
    bool csv = false;
};

// Where the plot, the metrics and the page go ("-": standard output; "":
// not asked for).
struct report_places {
    std::string plot;
    std::string metrics;
    std::string page;
    // The main report goes to standard output unless another was sent there.
    [[nodiscard]] bool stdout_free() const
    {
        return !is_standard_stream(plot) && !is_standard_stream(metrics) && !is_standard_stream(page);
    }
};
// Nothing, said, when one is refused or two reports want standard output.
std::optional<report_places> place_reports(const report_request& r, const std::vector<std::string>& inputs,
                                           const say_fn& say);

// A report to write: what it is called, where it goes and, made only then,
// its bytes.
struct output {
    std::string what = "standard output";
    report_file file;  // standard output unless placed elsewhere
    std::function<std::string()> bytes;
};
output to_stdout(std::function<std::string()> bytes);
output to_file(const char* what, const std::string& where, const report_kind& kind, bool force,
               std::function<std::string()> bytes);

// Each output written, then standard output closed. False when a write
// failed or was refused, each said.
bool deliver(const std::vector<output>& outputs, const std::vector<std::string>& inputs, const say_fn& say);

}  // namespace tickstat::io
