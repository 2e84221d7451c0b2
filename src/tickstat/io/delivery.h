// Where each of a run's reports goes, and writing them there: each placed
// by the rules of targets.h, at most one on standard output; each made only
// when it is written, then standard output closed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tickstat/core/utf8.h"
#include "tickstat/io/inputs.h"
#include "tickstat/io/targets.h"

namespace tickstat::io {

// A report asked for: the option that asked ("--svg", "--json"), what a
// refusal calls it, where it was asked to go ("-": standard output) and the
// kind of file it may replace; none for a report that only standard output
// takes, asked for by a flag.
struct report_request {
    std::string option;
    const char* what = "";
    std::string where = "-";
    const report_kind* kind = nullptr;
};
// Where each goes, in their order ("-": standard output); nothing, said,
// when one is refused or two want standard output.
std::optional<std::vector<std::string>> place_reports(const std::vector<report_request>& requests, bool force,
                                                      const read_files& inputs, const say_fn& say);

// A report to write: what it is called, where it goes and, made only then,
// its bytes.
struct output {
    std::string what = "standard output";
    report_file file;  // standard output unless placed elsewhere
    std::function<std::string()> bytes;
};
output to_file(const char* what, const std::string& where, const report_kind& kind, bool force,
               std::function<std::string()> bytes);

// Each output written, then standard output closed. False when a write
// failed or was refused, each said.
bool deliver(const std::vector<output>& outputs, const read_files& inputs, const say_fn& say);

}  // namespace tickstat::io
