/*
 * Maps each report to its option, its help and the functions that make it, and turns the reports a
 * command was asked for into an ordered list of rows and destinations. A command calls place
 * before it reads its runs, then goes through the list and calls the summary, compare or history
 * function of each row. Summary functions hand back an io::output, mostly with its bytes still to
 * be made; the other two return the text, and their callers put off the call. Bytes put off refer
 * to the caller's summary_made, which must therefore live until delivery ends.
 */
#include "formats.h"

#include <chrono>
#include <functional>
#include <utility>

#include "options.h"
#include "tickstat/io/metrics_file.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/history.h"
#include "tickstat/report/layout.h"
#include "tickstat/report/report.h"
#include "tickstat/sys/system.h"

namespace tickstat::cli {

namespace {

// Bytes made when they are written.
io::output made(std::function<std::string()> bytes)
{
    // Only the bytes are set here: outputs_of in main.cpp fills in the destination, and for a file
    // its kind, the name for messages and force.
    io::output o;
    o.bytes = std::move(bytes);
    return o;
}

// The width of the reports for people: a terminal's; a file's or a pipe's
// where COLUMNS gives one, else none (whole names, every column).
std::size_t report_columns()
{
    return sys::output_is_terminal() ? sys::output_columns() : sys::columns_from_environment(any_width);
}

// The table for standard output: side by side while the columns fit the
// terminal (a file or a pipe has no width to overflow, so there only their
// number counts), else the fleet table; one run stays one run, narrowed.
// Facts make it the fleet table, where what the hosts share is shown.
std::string summary_table(const summary_made& m)
{
    const summary_options& o = m.o;
    const std::size_t columns = report_columns();
    // The count is tested before the width, so a large fleet is never measured. The columns must
    // stay below the width: two inputs that need 100 columns get the fleet table on a 100-column
    // terminal and stand side by side on one of 101. A single input skips the width test and is
    // narrowed by text_report.
    if (o.fleet || m.facts != nullptr || m.inputs.size() > max_series ||
        (m.inputs.size() > 1 && text_report_width(m.inputs) >= columns)) {
        return fleet_report(m.inputs, m.fleet,
                            {.order = o.order,
                             .only = o.only,
                             .top = o.top,
                             .colour = o.colour == summary_options::colour::automatic
                                           ? sys::output_takes_colour()
                                           : o.colour == summary_options::colour::always,
                             .screen_rows = sys::output_rows()},
                            columns, m.facts);
    }
    return text_report(m.inputs, columns);
}

// A few runs' gaps side by side, else the fleet's picture; with --by, its
// bars.
std::string summary_plot(const summary_made& m)
{
    // Facts may be there without a table for --by, so both are tested; --facts alone still gets
    // one of the pictures below.
    if (m.facts != nullptr && m.facts->by) {
        return by_svg_report(*m.facts);
    }
    // The count alone would not do: run_summary settles series_kept from the names given, before
    // reading. With one name more than max_series and one of them left out, the inputs number
    // max_series but their gaps were not all kept, so the fleet's picture is drawn.
    return m.series_kept && m.inputs.size() <= max_series ? svg_report(m.inputs)
                                                          : fleet_svg_report(m.inputs, m.fleet);
}

// What tickstat is and was built for, as its metrics label it.
build_facts this_build()
{
    // Given by position, so the order must stay the one build_facts takes: version, system,
    // architecture.
    return {TICKPROBE_VERSION, TICKSTAT_OS, TICKSTAT_ARCH};
}

}  // namespace

// The asked entries hold pointers to these rows, so the table must last as long as the program.
// run_compare and run_history call a row's function without testing it for null, so a row with
// none for a command must not reach that command.
constexpr std::array<format, report_count> formats{{
    {.id = report::table,
     .option = "",
     .what = "the table",
     .file = nullptr,
     .summary_help = nullptr,
     .compare_help = nullptr,
     .history_help = nullptr,
     .without_inputs = false,
     .one_input = false,
     .unfine_gaps = 0,
     .summary = [](const summary_made& m,
                   const std::string&) { return made([&m] { return summary_table(m); }); },
     .compare = [](const compare_made& m) { return compare_report(m.c, report_columns(), m.facts); },
     .history =
         [](const history_made& h) {
             return history_report(h.inputs, h.history, h.left, report_columns(), h.facts);
         }},
    {.id = report::svg,
     .option = "--svg",
     .what = "the plot",
     .file = &io::svg_file,
     .summary_help = "also write a plot of the gaps and their histogram to this SVG file; - writes it to "
                     "standard output instead of the table",
     .compare_help = "also write a picture of the change to this SVG file; - for standard output",
     .history_help = "also write a picture of the fleet's runs over time and of the hosts' timelines to this "
                     "SVG file; - for standard output",
     .without_inputs = false,
     .one_input = false,
     .unfine_gaps = 0,
     .summary = [](const summary_made& m,
                   const std::string&) { return made([&m] { return summary_plot(m); }); },
     .compare = [](const compare_made& m) { return compare_svg_report(m.c, m.facts); },
     .history = [](const history_made& h) { return history_svg_report(h.inputs, h.history, h.facts); }},
    {.id = report::html,
     .option = "--html",
     .what = "the page",
     .file = &io::html_file,
     .summary_help = "also write a page to explore the inputs in a browser (sort, filter, open an input's "
                     "gaps) to this HTML file, self-contained: it can be sent or attached as it is; - "
                     "writes it to standard output instead of the table",
     .compare_help = "also write a page to explore the comparison in a browser to this HTML file; - for "
                     "standard output",
     .history_help = "also write a page to explore the history in a browser (the fleet over time, its "
                     "moments, a host's timeline) to this HTML file; - for standard output",
     .without_inputs = false,
     .one_input = false,
     .unfine_gaps = page_gaps,
     .summary =
         [](const summary_made& m, const std::string&) {
             // In a fleet too large to keep every series, the page relies on unfine_gaps above:
             // run_summary reads with the largest value among the reports asked for.
             return made([&m] { return html_report(m.inputs, m.fleet, m.facts); });
         },
     .compare = [](const compare_made& m) { return compare_html_report(m.c, m.facts); },
     .history =
         [](const history_made& h) { return history_html_report(h.inputs, h.history, h.left, h.facts); }},
    {.id = report::metrics,
     .option = "--metrics",
     .what = "the metrics",
     .file = &io::metrics_file,
     .summary_help = "write the run as Prometheus metrics (text format 0.0.4, for node_exporter's textfile "
                     "collector) to this file, keeping its counters from the run before; one input only; - "
                     "writes them to standard output instead of the table",
     .compare_help = nullptr,
     .history_help = nullptr,
     .without_inputs = false,
     .one_input = true,
     .unfine_gaps = 0,
     // Made from the counters of the file it replaces, read under its lock.
     .summary =
         [](const summary_made& m, const std::string& where) {
             const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch());
             // front() needs an input: run_summary refuses more than one for a one_input row, and
             // drops this row when none could be read, as without_inputs is false. The whole
             // output comes from metrics_update, not from made.
             return io::metrics_update(where, m.inputs.front(), this_build(), now.count(), m.o.force,
                                       complain);
         },
     .compare = nullptr,
     .history = nullptr},
    {.id = report::json,
     .option = "--json",
     .what = "the JSON",
     .file = nullptr,
     .summary_help = "print the summary as JSON instead of a table",
     .compare_help = "print the comparison as JSON instead of a table",
     .history_help = "print the history as JSON instead of a table",
     .without_inputs = true,
     .one_input = false,
     .unfine_gaps = 0,
     .summary =
         [](const summary_made& m, const std::string&) {
             // The inputs may be empty here, as without_inputs is true; the ones left out were
             // handed to summarize_fleet and come in with m.fleet.
             return made([&m] { return json_report(m.inputs, m.fleet, m.facts); });
         },
     .compare = [](const compare_made& m) { return compare_json_report(m.c, m.facts); },
     .history =
         [](const history_made& h) { return history_json_report(h.inputs, h.history, h.left, h.facts); }},
    {.id = report::csv,
     .option = "--csv",
     .what = "the CSV",
     .file = nullptr,
     .summary_help = "print one row per input as CSV (RFC 4180) instead of a table",
     .compare_help = "print one row per host as CSV (RFC 4180) instead of a table",
     .history_help = "print one row per run, each host's in time order, as CSV (RFC 4180) instead of a table",
     .without_inputs = true,
     .one_input = false,
     .unfine_gaps = 0,
     .summary =
         [](const summary_made& m, const std::string&) {
             return made([&m] {
                 // With --by the rows come from the facts' table alone, and the order asked for
                 // plays no part; with --facts alone they stay one per input.
                 return m.facts != nullptr && m.facts->by ? by_csv_report(*m.facts)
                                                          : csv_report(m.inputs, m.fleet, m.o.order, m.facts);
             });
         },
     .compare = [](const compare_made& m) { return compare_csv_report(m.c, m.facts); },
     .history =
         [](const history_made& h) { return history_csv_report(h.inputs, h.history, h.left, h.facts); }},
}};

// Checked at compile time because place takes formats[0] for the table. Swapping the svg and html
// rows would put id 2 at index 1 and stop the build; so would a missing row, since the array's
// last element would be zero-filled and carry the id of table.
static_assert(
    [] {
        for (std::size_t k = 0; k < formats.size(); ++k) {
            if (static_cast<std::size_t>(formats[k].id) != k) {
                return false;
            }
        }
        return true;
    }(),
    "the rows stand in the order of their names");

bool asks(const std::vector<asked>& reports, report id)
{
    for (const asked& a : reports) {
        // Destinations are not looked at: a report sent to a file counts as much as one on
        // standard output.
        if (a.f->id == id) {
            return true;
        }
    }
    return false;
}

std::optional<std::vector<asked>> place(const std::vector<asked>& reports, bool force,
                                        const io::read_files& inputs, const io::say_fn& say)
{
    std::vector<io::report_request> requests;
    requests.reserve(reports.size());
    for (const asked& a : reports) {
        requests.push_back({.option = a.f->option, .what = a.f->what, .where = a.where, .kind = a.f->file});
    }
    // One place is expected for each request, in the same order: the loop below pairs them by
    // index, and the place returned, not the one asked for, goes into the result.
    const auto places = io::place_reports(requests, force, inputs, say);
    if (!places) {
        return std::nullopt;
    }
    std::vector<asked> placed;
    // One more than asked for, so that putting the table in front needs no second allocation.
    placed.reserve(reports.size() + 1);
    for (std::size_t k = 0; k < reports.size(); ++k) {
        placed.push_back({reports[k].f, (*places)[k]});
    }
    // Standard output's first, as it always was: what is written to files
    // says so on standard error after it.
    std::stable_partition(placed.begin(), placed.end(),
                          [](const asked& a) { return is_standard_stream(a.where); });
    // After the partition a report for standard output can only be at the front, so looking at the
    // first is enough; the empty list is tested before front() is called.
    if (placed.empty() || !is_standard_stream(placed.front().where)) {
        // For example, --svg a.svg alone becomes the table on "-" and then the plot in a.svg,
        // while --svg a.svg with --json becomes the JSON on "-" and then the plot, with no table.
        // No reports at all gives the table alone.
        placed.insert(placed.begin(), {&formats[0], "-"});
    }
    return placed;
}

}  // namespace tickstat::cli
