#include "options.h"

#include "completions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "tickstat/core/read.h"
#include "tickstat/core/utf8.h"
#include "tickstat/core/verdict.h"
#include "tickstat/sys/system.h"

namespace tickstat::cli {

namespace {

// `text` broken into lines of at most `width` (but for a longer word),
// joined by line feeds: CLI11 continues each under its column.
std::string wrapped(const std::string& text, std::size_t width)
{
    std::string out;
    std::size_t line = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        const std::string word = text.substr(pos, end - pos);
        if (line > 0 && line + 1 + word.size() > width) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        pos = end + 1;
    }
    return out;
}

// CLI11 writes each description on one line, however long: these are
// wrapped to the terminal (80 columns where it is none).
class wrapping_formatter : public CLI::Formatter {
  public:
    explicit wrapping_formatter(std::size_t columns) : columns_(std::max<std::size_t>(columns, 40)) {}
    std::string make_option_desc(const CLI::Option* opt) const override
    {
        return wrapped(CLI::Formatter::make_option_desc(opt), room());
    }
    std::string make_description(const CLI::App* app) const override
    {
        return wrapped(app->get_description(), columns_ - 1) + "\n";
    }
    std::string make_footer(const CLI::App* app) const override
    {
        std::string out;
        const std::string footer = app->get_footer();
        for (std::size_t pos = 0; pos < footer.size();) {
            const std::size_t end = std::min(footer.find('\n', pos), footer.size());
            out += wrapped(footer.substr(pos, end - pos), columns_ - 1) + "\n";
            pos = end + 1;
        }
        return out;
    }
    std::string make_subcommand(const CLI::App* sub) const override
    {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(), wrapped(sub->get_description(), room()),
                                 get_column_width());
        return out.str();
    }

  private:
    // What the descriptions' column leaves, a line never filling the last.
    [[nodiscard]] std::size_t room() const
    {
        return columns_ > get_column_width() + 21 ? columns_ - get_column_width() - 1 : 20;
    }
    std::size_t columns_;
};

// The orders of the fleet table and CSV rows, by the name --sort takes.
constexpr std::array<std::pair<const char*, sort_key>, 5> sort_keys{{{"verdict", sort_key::verdict},
                                                                     {"mean", sort_key::mean},
                                                                     {"p99", sort_key::p99},
                                                                     {"max", sort_key::max},
                                                                     {"name", sort_key::name}}};

// --alpha: a share above 0 and at most a half. NaN and the infinities are
// refused by name, since every comparison with NaN fails and a range check
// would let it through to a test that then finds nothing, ever.
const CLI::Validator alpha_level(
    [](std::string& text) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 0.5) {
            return "--alpha takes a number above 0 and at most 0.5, such as 0.05; not " + text;
        }
        return std::string();
    },
    "", "alpha");

// --stale-after: a whole number and its unit, "90s", "30min", "12h", "2d",
// "500ms"; none when it is not one, or is 0, or beyond a thousand years.
std::optional<wide> duration_ms(const std::string& text)
{
    static constexpr std::array<std::pair<std::string_view, std::int64_t>, 5> units{
        {{"ms", 1}, {"s", 1'000}, {"min", 60'000}, {"h", 3'600'000}, {"d", 86'400'000}}};
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || digits > 12) {
        return std::nullopt;
    }
    const std::string_view unit = std::string_view(text).substr(digits);
    for (const auto& [name, ms] : units) {
        if (unit == name) {
            const wide v = wide{std::stoll(text.substr(0, digits))} * ms;
            constexpr wide millennium = wide{1000} * 366 * 86'400'000;
            return v > 0 && v <= millennium ? std::optional<wide>(v) : std::nullopt;
        }
    }
    return std::nullopt;
}

const CLI::Validator stale_bound(
    [](std::string& text) {
        return duration_ms(text)
                   ? std::string()
                   : "--stale-after takes a whole number and a unit (ms, s, min, h, d) above 0, "
                     "such as 12h; not " +
                         text;
    },
    "", "duration");

// How many single-character edits (or swaps of neighbours) turn `a` into
// `b`: what tells a typo from another word.
std::size_t edits(const std::string& a, const std::string& b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0U : 1U)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The known word nearest to `typed`, where it is near enough to be meant.
std::optional<std::string> meant(const std::string& typed, const std::vector<std::string>& known)
{
    std::optional<std::string> best;
    std::size_t fewest = std::max<std::size_t>(1, typed.size() / 3) + 1;
    for (const std::string& k : known) {
        if (const std::size_t e = edits(typed, k); e < fewest) {
            fewest = e;
            best = k;
        }
    }
    return best;
}

// How each command is typed, for the messages that say so.
constexpr const char* compare_usage = "tickstat compare [options] BEFORE AFTER";
constexpr const char* history_usage = "tickstat history [options] INPUT...";

// Every long option of a command, as typed.
std::vector<std::string> long_options(const CLI::App& command)
{
    std::vector<std::string> names{"--help", "--version"};
    for (const CLI::Option* o : command.get_options()) {
        for (const std::string& n : o->get_lnames()) {
            names.push_back("--" + n);
        }
    }
    return names;
}

// The summary and its commands, each as messages name it.
struct command_named {
    const CLI::App* app;
    const char* name;
};

// "--by is an option of the summary and of compare": the commands other
// than `in` that take `option`; "" where none does.
std::string whose_option(const std::string& option, const std::vector<command_named>& commands,
                         const command_named& in)
{
    std::string owners;
    for (const command_named& c : commands) {
        if (c.app != in.app && c.app->get_option_no_throw(option) != nullptr) {
            owners += owners.empty() ? " is an option of " : " and of ";
            owners += c.name;
        }
    }
    return owners.empty() ? "" : option + owners + ", not of " + in.name;
}

// "; to read the folder history, name it ./history", where a file or
// folder is there by the name of the command `word`.
std::string named_like_a_command(const std::string& word)
{
    const sys::kind there = sys::inspect(word).what;
    if (there == sys::kind::missing) {
        return "";
    }
    return std::string("; to read the ") + (there == sys::kind::directory ? "folder " : "file ") + word +
           ", name it ./" + word;
}

// A value refused, as tickstat says it: "--sort: mea not in {verdict,mean}"
// as "--sort mea: not one of verdict, mean; did you mean mean?", and a
// check's own sentence, which names its option, without the option again
// before it.
std::string value_error(const std::string& what)
{
    const std::size_t colon = what.find(": ");
    if (colon == std::string::npos) {
        return what;
    }
    const std::string option = what.substr(0, colon);
    std::string rest = what.substr(colon + 2);
    if (rest.starts_with(option + " ")) {
        return rest;
    }
    const std::size_t not_in = rest.find(" not in {");
    if (not_in == std::string::npos || rest.back() != '}') {
        return what;
    }
    const std::string value = rest.substr(0, not_in);
    std::vector<std::string> known;
    std::string listed;
    const std::string inside = rest.substr(not_in + 9, rest.size() - not_in - 10);
    for (std::size_t at = 0; at <= inside.size();) {
        const std::size_t comma = std::min(inside.find(',', at), inside.size());
        known.push_back(inside.substr(at, comma - at));
        listed += (listed.empty() ? "" : ", ") + known.back();
        at = comma + 1;
    }
    const auto near = meant(value, known);
    return option + " " + value + ": not one of " + listed + (near ? "; did you mean " + *near + "?" : "");
}

// A parser's complaint as tickstat's own, and what to do about it.
std::string usage_error(const CLI::ParseError& e, const CLI::App& app, const CLI::App& compare,
                        const CLI::App& history)
{
    std::string what = e.what();
    const std::vector<command_named> commands{
        {&app, "the summary"}, {&compare, "compare"}, {&history, "history"}};
    const command_named& in = history.parsed() ? commands[2] : compare.parsed() ? commands[1] : commands[0];
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // "The following argument(s) was/were not expected: b --fail-of"
        std::string extra = what.substr(what.find(": ") + 2);
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t end = extra.find(' ', at);
            std::string word = extra.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? end : end + 1;
            if (word.empty() || word.front() != '-') {
                continue;
            }
            word = word.substr(0, word.find('='));
            if (std::string other = whose_option(word, commands, in); !other.empty()) {
                return other;
            }
            const auto near = meant(word, long_options(*in.app));
            return "unknown option " + word +
                   (near ? "; did you mean " + *near + "?" : "; tickstat --help lists them");
        }
    }
    if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
        return value_error(what);
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && in.app != &app) {
        what += std::string(": ") + (in.app == &compare ? compare_usage : history_usage) +
                named_like_a_command(in.name);
    }
    return what;
}

// What the parser takes as typed, before the checks make it the options:
// the file names (which may be given empty), the names of keys and
// verdicts, and which options were given at all.
struct typed {
    // Each report's file name, or its flag, by its row; and its option in
    // the summary and in compare, where it is one.
    std::array<std::string, formats.size()> where;
    std::array<CLI::Option*, formats.size()> report_opt{};
    std::array<CLI::Option*, formats.size()> compare_report_opt{};
    std::array<CLI::Option*, formats.size()> history_report_opt{};
    std::string facts;
    std::string history_facts;
    CLI::Option* history_facts_opt = nullptr;
    std::string compare_facts;
    CLI::Option* compare_facts_opt = nullptr;
    CLI::Option* compare_by_opt = nullptr;
    std::string by;
    std::string order = "verdict";
    std::string colour = "auto";
    std::string completions;
    // The words each option that takes only some is checked against.
    std::vector<std::pair<const CLI::Option*, std::vector<std::string>>> choices;
    std::string fail_on;
    std::vector<std::string> only;
    // Each other option of the summary, to tell whether it was given.
    CLI::Option* only_opt = nullptr;
    CLI::Option* top_opt = nullptr;
    CLI::Option* facts_opt = nullptr;
    CLI::Option* by_opt = nullptr;
    CLI::Option* alpha_opt = nullptr;
    CLI::Option* sort_opt = nullptr;
    CLI::Option* stale_opt = nullptr;
    std::string stale_after = "1d";
};

// Says that `option` was given no file name; the exit status.
int no_name(const char* option)
{
    complain(std::string(option) + " needs a file name" +
             (std::string(option) == "--facts" ? "" : " (or - for standard output)"));
    return exit_error;
}

// The file name typed for `option` into `into`, where the option was given;
// false, said, where it was given empty.
bool take_name(const CLI::Option* given, const char* option, const std::string& name,
               std::optional<std::string>& into)
{
    if (given->count() == 0) {
        return true;
    }
    if (name.empty()) {
        no_name(option);
        return false;
    }
    into = name;
    return true;
}

// Each report of `help`'s command as an option of `app`: a file name, or a
// flag where only standard output takes it.
void add_reports(CLI::App& app, const char* format::*help, typed& t,
                 std::array<CLI::Option*, formats.size()>& given)
{
    for (std::size_t k = 0; k < formats.size(); ++k) {
        const format& f = formats[k];
        if (f.*help == nullptr) {
            continue;
        }
        given[k] = f.file == nullptr ? app.add_flag(f.option, f.*help)
                                     : app.add_option(f.option, t.where[k], f.*help)->type_name("FILE");
    }
}

// --force's help for `help`'s command: the options of its reports that
// replace files, and what each replaces without it ("let --svg and --html
// replace an existing file that is not an SVG file or tickstat's HTML
// page").
std::string force_help(const char* format::*help)
{
    std::vector<const format*> rows;
    for (const format& f : formats) {
        if (f.*help != nullptr && f.file != nullptr) {
            rows.push_back(&f);
        }
    }
    std::string options;
    std::string nouns;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const bool last = k + 1 == rows.size();
        options += std::string(k == 0 ? "" : last ? " and " : ", ") + rows[k]->option;
        nouns += std::string(k == 0 ? "" : last ? " or " : ", ") + rows[k]->file->noun;
    }
    return "let " + options + " replace an existing file that is not " + nouns;
}

// The reports given as options of `given`, into `reports`; false, said,
// where a file name was given empty.
bool take_reports(const typed& t, const std::array<CLI::Option*, formats.size()>& given,
                  std::vector<asked>& reports)
{
    for (std::size_t k = 0; k < formats.size(); ++k) {
        if (given[k] == nullptr || given[k]->count() == 0) {
            continue;
        }
        std::optional<std::string> where = "-";
        if (formats[k].file != nullptr && !take_name(given[k], formats[k].option, t.where[k], where)) {
            return false;
        }
        reports.push_back({&formats[k], *where});
    }
    return true;
}

// Two reports asked for by flags both want standard output: said before any
// input is read.
bool one_flag_report(const std::vector<asked>& reports)
{
    std::vector<std::string> flags;
    for (const asked& a : reports) {
        if (a.f->file == nullptr) {
            flags.emplace_back(a.f->option);
        }
    }
    if (flags.size() > 1) {
        complain(flags[0] + " and " + flags[1] + " both want standard output; choose one");
        return false;
    }
    return true;
}

// tickstat FILE...: its options, into `s` and `t`.
void add_summary_options(CLI::App& app, summary_options& s, typed& t)
{
    std::vector<std::string> key_names;
    key_names.reserve(sort_keys.size());
    for (const auto& [name, key] : sort_keys) {
        key_names.emplace_back(name);
    }
    app.add_option(
        "FILE", s.files,
        "tickprobe output to read: files, directories (every regular file in them, in name order), "
        "and standard input when none is given or for -");
    add_reports(app, &format::summary_help, t, t.report_opt);
    app.add_flag("--fleet", s.fleet,
                 "one row per input under a summary of all, even when the inputs fit side by side");
    t.sort_opt =
        app.add_option("--sort", t.order,
                       "order of the fleet table (given, it shows the fleet table) and CSV rows: verdict "
                       "(worst first), mean, p99, max, name")
            ->type_name("KEY")
            ->capture_default_str()
            ->check(CLI::IsMember(key_names, CLI::ignore_case));
    t.choices.emplace_back(t.sort_opt, key_names);
    std::vector<std::string> verdict_names;
    for (std::size_t v = 0; v < verdict_count; ++v) {
        verdict_names.emplace_back(keyword(verdict_at(v)));
    }
    t.only_opt =
        app.add_option("--only", t.only,
                       "show only the rows of these verdicts in the fleet table (given, it shows the "
                       "fleet table); several as set-back,long-gap")
            ->type_name("VERDICT")
            ->delimiter(',')
            ->allow_extra_args(false)
            ->check(CLI::IsMember(verdict_names).description(""));
    t.choices.emplace_back(t.only_opt, verdict_names);
    t.top_opt = app.add_option("--top", s.top,
                               "show only the first N rows of the fleet table, the most serious first unless "
                               "--sort says otherwise (given, it shows the fleet table)")
                    ->type_name("N")
                    ->check(CLI::Range(std::size_t{1}, std::size_t{1000000000}));
    const std::vector<std::string> whens{"auto", "always", "never"};
    t.choices.emplace_back(
        app.add_option("--color", t.colour,
                       "verdicts in colour: auto (where standard output is a terminal that "
                       "shows it, NO_COLOR unset and TERM not dumb), always (through less "
                       "-R, say) or never")
            ->type_name("WHEN")
            ->capture_default_str()
            ->check(CLI::IsMember(whens)),
        whens);
    // Made at build time for the package and cmake --install; no help line.
    app.add_option("--completions", t.completions, "")->type_name("SHELL")->group("");
    app.add_flag("--force", s.force, force_help(&format::summary_help));
    app.add_option("-n,--lines", s.lines,
                   "summarise each input after its first N lines, without waiting for its end "
                   "(tickprobe | tickstat -n 101)")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{2}, max_samples));
    t.facts_opt =
        app.add_option("--facts", t.facts,
                       "join facts about the hosts from this CSV file (a header naming the host's column, "
                       "then each fact; a run's host is its file name without the extension), and say what "
                       "the hosts with each verdict share")
            ->type_name("FILE");
    t.by_opt =
        app.add_option("--by", t.by,
                       "with --facts: the verdicts counted per value of this fact, as a table (and with "
                       "--svg, as bars)")
            ->type_name("FACT");
    t.alpha_opt =
        app.add_option("--alpha", s.alpha,
                       "with --facts: the false discovery rate of what is shown as shared: a fact's "
                       "value is shown when its adjusted p-value (q) is below it")
            ->type_name("P")
            ->capture_default_str()
            ->check(alpha_level);
    t.stale_opt =
        app.add_option("--stale-after", t.stale_after,
                       "an input whose latest run began longer than this before the newest run given "
                       "is stale: the fleet table names it, CSV and JSON mark it (a number and ms, s, "
                       "min, h or d)")
            ->type_name("DURATION")
            ->capture_default_str()
            ->check(stale_bound);
    app.footer(
        "Input: one timestamp per line (an optional minus and decimal digits), LF or CR LF, UTF-8 or "
        "UTF-16LE with a byte-order mark.\nCtrl+C while reading summarises what has been read; a second "
        "Ctrl+C ends tickstat.\nExit status: 0 when every input was summarised; 2 when an input was left "
        "out (bad, unreadable or unread), a report cannot be written, or on a usage error.");
}

// tickstat compare BEFORE AFTER: its command and options, into `c` and `t`.
CLI::App* add_compare(CLI::App& app, compare_options& c, typed& t, const std::string& version)
{
    CLI::App* compare = app.add_subcommand(
        "compare",
        "Compare two snapshots of tickprobe runs (before and after a change), host by host: the verdicts, "
        "the figures, and whether the runs really differ; and the fleet as a whole.");
    compare->set_version_flag("--version,-V", version);
    compare
        ->add_option("BEFORE", c.before,
                     "a run, or a snapshot: a directory of runs, a file or a folder of runs per host")
        ->required();
    compare->add_option("AFTER", c.after, "the same, after the change; paired by host")->required();
    compare
        ->add_option(
            "--alpha", c.alpha,
            "significance level: a host whose adjusted p-value (q), or a fleet whose p-value, is not "
            "below it is within noise (~)")
        ->type_name("P")
        ->capture_default_str()
        ->check(alpha_level);
    const std::vector<std::string> changes{"worse"};
    t.choices.emplace_back(
        compare->add_option("--fail-on", t.fail_on, "exit 1 when the fleet or a host got worse")
            ->type_name("CHANGE")
            ->check(CLI::IsMember(changes)),
        changes);
    t.compare_facts_opt =
        compare
            ->add_option("--facts", t.compare_facts,
                         "join facts about the hosts from this CSV file (a header naming the host's column, "
                         "then each fact; a host is its file name without the extension, or its folder's), "
                         "and say what the hosts that got worse, and those whose verdict got more serious, "
                         "share against the rest, at a false discovery rate of alpha")
            ->type_name("FILE");
    t.compare_by_opt = compare
                           ->add_option("--by", c.by,
                                        "with --facts: the hosts that got worse, more serious and better "
                                        "counted per value of this fact, as a table")
                           ->type_name("FACT");
    add_reports(*compare, &format::compare_help, t, t.compare_report_opt);
    compare->add_flag("--force", c.force, force_help(&format::compare_help));
    compare->footer(
        "A host got worse when its gaps got longer (a rank test) or more of them were long (Fisher's exact "
        "test), with the smaller p doubled and adjusted for the hosts tested (Benjamini-Hochberg) below "
        "alpha; better the other way; anything else, a verdict's move included, is within noise (~). A host "
        "with several runs a side (a folder of runs) is tested between its runs instead (moderated t tests "
        "of each run's typical gap and share of long gaps). The fleet is judged by a signed-rank test of "
        "each host's change of mean gap and McNemar's test of the verdicts' moves.\nExit status: 0 when "
        "every run was compared, added or gone; 1 with --fail-on worse when the fleet got worse, or a host "
        "did on a call that holds (not one run a side in fewer than 100 hosts); 2 when a run was left out "
        "(the comparison is partial), nothing was compared, a report cannot be written, or on a usage "
        "error.");
    return compare;
}

// tickstat history: its options, into `h`.
CLI::App* add_history(CLI::App& app, history_options& h, typed& t, const std::string& version)
{
    CLI::App* history = app.add_subcommand(
        "history",
        "Each host's runs over time: in the order they began, the spans of one verdict, where its typical "
        "gap or its share of long gaps changed; and the moments many hosts changed at once.");
    history->set_version_flag("--version,-V", version);
    history
        ->add_option("INPUT", h.files,
                     "a host's folder of runs (one file a run), a directory of such folders, or a run")
        ->required();
    history
        ->add_option("--alpha", h.alpha,
                     "the rate of false change points: a host whose runs never changed shows one in at most "
                     "this share of hosts; with --facts, also the false discovery rate of what is shown as "
                     "shared")
        ->type_name("P")
        ->capture_default_str()
        ->check(alpha_level);
    t.history_facts_opt =
        history
            ->add_option(
                "--facts", t.history_facts,
                "join facts about the hosts from this CSV file (a header naming the host's column, "
                "then each fact; a host is its folder's name), and say what the hosts of each moment "
                "share against the rest, at a false discovery rate of alpha")
            ->type_name("FILE");
    add_reports(*history, &format::history_help, t, t.history_report_opt);
    history->add_flag("--force", h.force, force_help(&format::history_help));
    history->footer(
        "A run's time is its first line, by its host's clock. A host's typical gap is the mean of its gaps "
        "that are not long, run by run; a change point is where the runs' mean shifts (a step, or a spell "
        "that came and went), found by binary segmentation and kept by a permutation test at half of alpha "
        "for each of the two figures. A moment is an hour, from the first move in it, in which 3 hosts, or a "
        "twentieth of them if more, moved to the same verdict.\nExit status: 0 when every input was read; 2 "
        "when one was left "
        "out, none could be read, a report cannot be written, or on a usage error.");
    return history;
}

// Whether --facts and the inputs take standard input once at most; said
// when not.
bool one_standard_input(const std::optional<std::string>& facts, const std::vector<std::string>& files)
{
    if (facts && is_standard_stream(*facts) &&
        std::find_if(files.begin(), files.end(), is_standard_stream) != files.end()) {
        complain("--facts - and an input - cannot both be standard input");
        return false;
    }
    return true;
}

// The summary's options checked together and made final; the exit status
// when they cannot go together.
std::optional<int> check_summary(const typed& t, summary_options& s)
{
    if (!take_reports(t, t.report_opt, s.reports)) {
        return exit_error;
    }
    const bool json = asks(s.reports, report::json);
    const bool csv = asks(s.reports, report::csv);
    if (!take_name(t.facts_opt, "--facts", t.facts, s.facts)) {
        return exit_error;
    }
    s.colour = t.colour == "always"  ? summary_options::colour::always
               : t.colour == "never" ? summary_options::colour::never
                                     : summary_options::colour::automatic;
    // A mistyped command is no file either: said as both.
    if (!s.files.empty() && sys::inspect(s.files[0]).what == sys::kind::missing) {
        if (const auto near = meant(s.files[0], {"compare", "history"}); near && *near != s.files[0]) {
            complain(s.files[0] + ": No such file or directory; did you mean tickstat " + *near + "?");
            return exit_error;
        }
    }

    // --sort orders the fleet table and CSV rows: given, it asks for the
    // fleet table, and it is refused where no rows of runs are written.
    if (t.sort_opt->count() > 0) {
        if (json || (csv && t.by_opt->count() > 0)) {
            complain(std::string("--sort orders the fleet table and CSV rows of runs; ") +
                     (json ? "--json lists the inputs as given" : "--by's CSV has a row per value") +
                     ": leave --sort out");
            return exit_error;
        }
        s.fleet = true;
    }
    // --only and --top narrow the table people read; CSV and JSON keep
    // every input, for scripts to filter as they need.
    if (t.only_opt->count() > 0 || t.top_opt->count() > 0) {
        if (json || csv) {
            complain(std::string(t.only_opt->count() > 0 ? "--only" : "--top") +
                     " narrows the fleet table; --json and --csv keep every input: leave one out");
            return exit_error;
        }
        for (const std::string& name : t.only) {
            for (std::size_t v = 0; v < verdict_count; ++v) {
                if (name == keyword(verdict_at(v))) {
                    s.only.push_back(verdict_at(v));
                }
            }
        }
        s.fleet = true;
    }
    if (t.alpha_opt->count() > 0 && !s.facts) {
        complain("--alpha sets what --facts finds shared; give --facts FILE too, or leave --alpha out");
        return exit_error;
    }
    if (t.by_opt->count() > 0) {
        if (!s.facts) {
            complain("--by counts the verdicts by a fact that --facts FILE gives: give both");
            return exit_error;
        }
        s.by = t.by;
    }
    if (!one_flag_report(s.reports)) {
        return exit_error;
    }
    // The check took the key in any case; the table has it in lower case.
    std::string order = t.order;
    std::transform(order.begin(), order.end(), order.begin(),
                   [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
    for (const auto& [name, key] : sort_keys) {
        if (order == name) {
            s.order = key;
        }
    }
    s.stale_after = *duration_ms(t.stale_after);
    if (s.files.empty()) {
        s.files.emplace_back("-");
    }
    if (!one_standard_input(s.facts, s.files)) {
        return exit_error;
    }
    return std::nullopt;
}

// The reports of a subcommand whose options are `own`, with the flags of
// the summary given before it (--json, --csv), which mean the same there;
// none, said, where another option of the summary's was given before it,
// which would be dropped without a word.
std::optional<std::array<CLI::Option*, formats.size()>> own_reports(
    const CLI::App& app, const typed& t, const summary_options& s,
    const std::array<CLI::Option*, formats.size()>& own, const std::string& usage)
{
    bool summarys_own = false;
    std::array<CLI::Option*, formats.size()> given = own;
    for (std::size_t k = 0; k < formats.size(); ++k) {
        if (t.report_opt[k] == nullptr || t.report_opt[k]->count() == 0) {
            continue;
        }
        if (formats[k].file != nullptr || given[k] == nullptr) {
            summarys_own = true;
        } else if (given[k]->count() == 0) {
            given[k] = t.report_opt[k];
        }
    }
    if (!s.files.empty() || summarys_own || s.fleet || s.lines > 0 || app.count("--sort") > 0 ||
        app.count("--color") > 0 || t.only_opt->count() > 0 || t.top_opt->count() > 0 ||
        t.facts_opt->count() > 0 || t.by_opt->count() > 0 || t.alpha_opt->count() > 0 ||
        t.stale_opt->count() > 0) {
        complain(usage);
        return std::nullopt;
    }
    return given;
}

// compare's options made final; --force given before it means the same.
std::optional<int> check_compare(const CLI::App& app, const typed& t, const summary_options& s,
                                 compare_options& c)
{
    const auto given =
        own_reports(app, t, s, t.compare_report_opt,
                    std::string("compare takes only its own options, after it: ") + compare_usage);
    if (!given) {
        return exit_error;
    }
    c.fail_on_worse = !t.fail_on.empty();
    if (!take_reports(t, *given, c.reports) || !one_flag_report(c.reports) ||
        !take_name(t.compare_facts_opt, "--facts", t.compare_facts, c.facts) ||
        !one_standard_input(c.facts, {c.before, c.after})) {
        return exit_error;
    }
    if (t.compare_by_opt->count() > 0 && !c.facts) {
        complain("--by counts the hosts by a fact that --facts FILE gives: give both");
        return exit_error;
    }
    c.force = c.force || s.force;
    return std::nullopt;
}

// history's options made final, as compare's.
std::optional<int> check_history(const CLI::App& app, const typed& t, const summary_options& s,
                                 history_options& h)
{
    const auto given =
        own_reports(app, t, s, t.history_report_opt,
                    std::string("history takes only its own options, after it: ") + history_usage);
    if (!given || !take_reports(t, *given, h.reports) || !one_flag_report(h.reports) ||
        !take_name(t.history_facts_opt, "--facts", t.history_facts, h.facts) ||
        !one_standard_input(h.facts, h.files)) {
        return exit_error;
    }
    h.force = h.force || s.force;
    return std::nullopt;
}

}  // namespace

void complain(const std::string& what)
{
    sys::write_stderr("tickstat: " + what + "\n");
}

namespace {

// The flags that mean the same before a command as after it: the reports
// that only standard output takes (--json, --csv), and --force.
std::vector<std::string> flags_either_side()
{
    std::vector<std::string> flags;
    for (const format& f : formats) {
        if (f.file == nullptr && *f.option != '\0') {
            flags.emplace_back(f.option);
        }
    }
    flags.emplace_back("--force");
    return flags;
}

// Each command's options as the completions need them.
std::vector<completion_command> completable(const typed& t, const std::vector<const CLI::App*>& commands)
{
    std::vector<completion_command> out;
    for (const CLI::App* c : commands) {
        completion_command& command = out.emplace_back();
        command.name = c->get_parent() == nullptr ? "" : c->get_name();
        for (const CLI::Option* o : c->get_options()) {
            if (!o->nonpositional() || o->get_group().empty()) {
                continue;
            }
            completion_option& opt = command.options.emplace_back();
            for (const std::string& n : o->get_snames()) {
                opt.names.push_back("-" + n);
            }
            for (const std::string& n : o->get_lnames()) {
                opt.names.push_back("--" + n);
            }
            opt.help = o->get_description();
            opt.takes_value = o->get_items_expected_min() > 0;
            opt.file = o->get_type_name() == "FILE";
            for (const auto& [chosen, words] : t.choices) {
                if (chosen == o) {
                    opt.values = words;
                }
            }
        }
    }
    return out;
}

// `tickstat help [COMMAND]` as the --help it stands for; nothing, said,
// for a command there is none of. As the first word, help is the command:
// ./help names a folder of that name.
std::optional<std::vector<std::string>> help_as_option(const std::vector<std::string>& args)
{
    if (args.size() < 2 || args[1] != "help") {
        return args;
    }
    std::vector<std::string> asked{args[0]};
    if (args.size() > 2) {
        if (args[2] != "compare" && args[2] != "history") {
            complain("help " + args[2] + ": no such command; tickstat help compare or tickstat help history");
            return std::nullopt;
        }
        asked.push_back(args[2]);
    }
    asked.emplace_back("--help");
    return asked;
}

}  // namespace

std::optional<int> parse(const std::vector<std::string>& given, options& o)
{
    const std::optional<std::vector<std::string>> words = help_as_option(given);
    if (!words) {
        return exit_error;
    }
    const std::vector<std::string>& args = *words;
    CLI::App app{
        "Summarise, compare and plot tickprobe output: the gaps between successive lines, their "
        "spread, the clock's step and whether the clock jumped.",
        "tickstat"};
    app.formatter(std::make_shared<wrapping_formatter>(sys::output_columns()));
    const std::string version = std::string("tickstat ") + TICKPROBE_VERSION;
    typed t;
    add_summary_options(app, o.summary, t);
    app.set_version_flag("--version,-V", version);
    CLI::App* compare = add_compare(app, o.comparison, t, version);
    CLI::App* history = add_history(app, o.history, t, version);

    // An empty file name (what --svg="$PLOT" gives when PLOT is unset)
    // would otherwise take the next argument, an input, as the file; so it
    // is refused before CLI11 sees it, and after, for --svg "".
    std::vector<std::string> named{"--facts"};
    for (const format& f : formats) {
        if (f.file != nullptr) {
            named.emplace_back(f.option);
        }
    }
    for (const std::string& option : named) {
        if (std::find(args.begin(), args.end(), option + "=") != args.end()) {
            return no_name(option.c_str());
        }
    }
    // A command is the first word, after at most the flags that mean the
    // same before it as after (--json, --csv, --force). Later, after other
    // options of the summary's, its name is an input where a file or folder
    // of that name is there, as the folder of runs the playbook may call
    // history is (tickstat --fleet history); else it is still the command,
    // refused with what to type.
    std::size_t first = 1;
    const std::vector<std::string> either_side = flags_either_side();
    while (first < args.size() &&
           std::find(either_side.begin(), either_side.end(), args[first]) != either_side.end()) {
        ++first;
    }
    const std::string command_word = first < args.size() ? args[first] : "";
    for (CLI::App* command : {compare, history}) {
        const std::string& name = command->get_name();
        command->disabled(command_word != name && sys::inspect(name).what != sys::kind::missing);
    }
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);  // --help, --version
        }
        complain(usage_error(e, app, *compare, *history));
        return exit_error;
    }
    if (!t.completions.empty()) {
        const auto script =
            completion_script(t.completions, completable(t, {&app, compare, history}), flags_either_side());
        std::string reason;
        if (!script) {
            complain("--completions " + t.completions + ": not one of bash, zsh, fish");
            return exit_error;
        }
        if (!sys::write_stdout(*script, reason) || !sys::close_stdout(reason)) {
            complain("cannot write standard output: " + reason);
            return exit_error;
        }
        return 0;
    }
    o.compare = compare->parsed();
    o.is_history = history->parsed();
    if (o.is_history) {
        return check_history(app, t, o.summary, o.history);
    }
    return o.compare ? check_compare(app, t, o.summary, o.comparison) : check_summary(t, o.summary);
}

}  // namespace tickstat::cli
