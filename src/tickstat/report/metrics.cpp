/*
 * Writes a run's figures and the totals carried from run to run in the Prometheus text format, and
 * reads those totals back from such a text. metrics_report() builds the text through exposition;
 * read_counts() checks how it begins, has samples_of() split it by exact name and labels, and
 * fills the counts from that. Both directions make the sample names with the same helpers, because
 * the lookup compares whole strings: a change of name or label order makes totals in older files
 * unfindable. The last run's own figures are written but not read back.
 */
#include "tickstat/report/metrics.h"

#include <charconv>
#include <map>

#include "tickstat/core/verdict.h"
#include "tickstat/report/format.h"

namespace tickstat {

namespace {

// The counters carried from run to run, by the names metrics_report writes
// and read_counts reads back.
constexpr const char* runs_family = "tickprobe_runs_total";
constexpr const char* verdict_runs_family = "tickprobe_verdict_runs_total";
constexpr const char* long_gaps_family = "tickprobe_long_gaps_total";
constexpr const char* steps_back_family = "tickprobe_steps_back_total";
constexpr const char* gap_family = "tickprobe_gap_seconds";
constexpr const char* recurring_family = "tickprobe_verdict_recurring";
// The recent runs, carried from run to run in a comment, which readers of
// the format pass over: "… oldest first: 1797349980250 fine 1797350280250
// long-gap".
constexpr std::string_view recent_comment =
    "# tickstat's recent runs, first line in ms and verdict, oldest first:";

// A family's sample for verdict `v`: NAME{verdict="long-gap"}.
std::string by_verdict(const char* family, verdict v)
{
    return std::string(family) + "{verdict=\"" + keyword(v) + "\"}";
}

std::string gap_sample(const char* suffix)
{
    return std::string(gap_family) + suffix;
}

std::string bucket_sample(std::size_t k);

// "0.016" for 16: a bound as the le label writes it.
std::string bound_label(int ms)
{
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 keeps the leading zeros: 16 gives "1016", then "016", and so 0.016; 1500
        // gives "500", then "5", and so 1.5. The remainder is not 0 here, so at least one digit is
        // left after the trimming.
        std::string frac = std::to_string(1000 + ms % 1000).substr(1);
        frac.erase(frac.find_last_not_of('0') + 1);
        text += '.';
        text += frac;
    }
    return text;
}

// Digits only, filling the whole text: a sign, a space, an empty text or a number too large for 64
// bits is refused. `out` may have been set even so, as by "12x", so it counts only when this
// returns true.
bool whole_number(std::string_view text, std::uint64_t& out)
{
    const char* end = text.data() + text.size();
    const auto [at, err] = std::from_chars(text.data(), end, out);
    return err == std::errc() && at == end && !text.empty();
}

// A sum in seconds with at most three decimals, as tickstat writes it, in ms.
bool seconds_in_ms(std::string_view text, wide& ms)
{
    // The sign is taken off first and put back last: whole_number() refuses it, and the 0 of
    // "-0.5" could not carry it.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    std::uint64_t w = 0;
    std::uint64_t f = 0;
    // A point with nothing after it is refused too, as whole_number() takes no empty text.
    if (!whole_number(whole, w) || frac.size() > 3 ||
        (point != std::string_view::npos && !whole_number(frac, f))) {
        return false;
    }
    // Scales the decimals to thousandths by how many were written: "1.5" has 5, which becomes 500,
    // and "1.05" has 5, which becomes 50.
    for (std::size_t k = frac.size(); k < 3; ++k) {
        f *= 10;
    }
    ms = static_cast<wide>(w) * 1000 + static_cast<wide>(f);
    ms = negative ? -ms : ms;
    return true;
}

// An exact number of seconds from `ms` over `per`, with no trailing zeros.
std::string seconds(wide ms, std::size_t per = 1)
{
    // `per` divides a value that is a multiple of the one wanted: a doubled median of 5 ms with
    // `per` 2 is 5 / 2000, written 0.0025. The trimming below relies on the text having a decimal
    // point; without one, "10" would become "1".
    std::string text = mean_text(ms, per * 1000, 9);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// A label value, escaped as the format wants: backslash, quote, line feed.
std::string label(const std::string& value)
{
    // A single pass over the characters, so the backslashes it adds are not escaped again.
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Collects the text in the order of the calls and checks nothing: a family's header has to be
// written before its samples, label values have to be escaped already, and a help text must not
// hold a line feed.
class exposition {
  public:
    void family(const char* name, const char* type, const std::string& help)
    {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += help;
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    void sample(const std::string& name_and_labels, const std::string& value)
    {
        text_ += name_and_labels;
        text_ += ' ';
        text_ += value;
        text_ += '\n';
    }
    // A family of one unlabelled sample.
    void one(const char* name, const char* type, const std::string& help, const std::string& value)
    {
        family(name, type, help);
        sample(name, value);
    }
    // The text brings its own '#' and must be a single line.
    void comment(std::string_view text)
    {
        text_ += text;
        text_ += '\n';
    }
    std::string text() const { return text_; }

  private:
    std::string text_;
};

}  // namespace

std::string verdict_runs_sample(verdict v)
{
    return by_verdict(verdict_runs_family, v);
}

// An index at or past the number of finite bounds names the "+Inf" bucket, the one a histogram in
// this format ends with.
std::string gap_bucket_label(std::size_t k)
{
    return k < gap_bucket_ms.size() ? bound_label(gap_bucket_ms[k]) : "+Inf";
}

namespace {

// The suffix opens the label and this closes it: for a bound of 16 ms the sample is
// tickprobe_gap_seconds_bucket{le="0.016"}.
std::string bucket_sample(std::size_t k)
{
    return gap_sample("_bucket{le=\"") + gap_bucket_label(k) + "\"}";
}

}  // namespace

namespace {

// What the alerts judge a host by: its recent runs, counted by verdict,
// whether each verdict recurs, and how far apart the runs come.
void recent_figures(exposition& m, const metric_counts& totals)
{
    // Each run adds a space, its time, a space and its verdict, the exact shape read_recent()
    // takes apart. Verdict keywords must therefore hold no space. With no runs the comment stands
    // alone and reads back as an empty list.
    std::string carried(recent_comment);
    for (const recent_run& r : totals.recent) {
        carried += ' ' + std::to_string(r.began_ms) + ' ' + keyword(r.found);
    }
    m.comment(carried);
    const std::string last = std::to_string(recent_run_count);
    m.one(
        "tickprobe_recent_runs", "gauge",
        "How many runs the recent figures are of: the last " + last + ", fewer until there are " + last + ".",
        std::to_string(totals.recent.size()));
    m.family("tickprobe_recent_verdict_runs", "gauge", "How many of the recent runs found each verdict.");
    for (std::size_t v = 0; v < verdict_count; ++v) {
        m.sample(by_verdict("tickprobe_recent_verdict_runs", verdict_at(v)),
                 std::to_string(recent_runs_of(totals, verdict_at(v))));
    }
    m.family(recurring_family, "gauge",
             "1 while a verdict recurs: from a run that leaves it found in " + std::to_string(recurs_from) +
                 " of the recent runs until one that leaves it in " + std::to_string(recurs_until) +
                 " or none; else 0.");
    for (std::size_t v = 0; v < verdict_count; ++v) {
        m.sample(by_verdict(recurring_family, verdict_at(v)),
                 totals.recurring[index_of(verdict_at(v))] ? "1" : "0");
    }
    m.family("tickprobe_run_interval_seconds", "gauge",
             "The usual time between the recent runs' first lines (their median), by the host's clock; no "
             "sample before the second run.");
    // The median comes doubled so that a half millisecond is not lost: intervals of 300000 and
    // 300001 ms give 600001, written as 300.0005 seconds.
    if (const auto x2 = run_interval_x2(totals.recent)) {
        m.sample("tickprobe_run_interval_seconds", seconds(*x2, 2));
    }
}

// The recent runs a comment of recent_figures carries, oldest first.
bool read_recent(std::string_view text, std::vector<recent_run>& out)
{
    // Each turn takes one " time verdict" pair off the front. A list longer than recent_run_count
    // is refused, not shortened, and on failure `out` may already hold the runs read so far.
    while (!text.empty()) {
        if (text.front() != ' ' || out.size() == recent_run_count) {
            return false;
        }
        text.remove_prefix(1);
        const std::size_t space = text.find(' ');
        const std::string_view ms = text.substr(0, space);
        recent_run r;
        const auto [at, err] = std::from_chars(ms.data(), ms.data() + ms.size(), r.began_ms);
        // The time must be a number to its last character and have a verdict after it; only past
        // this check is `space` a real position to cut at.
        if (err != std::errc() || at != ms.data() + ms.size() || space == std::string_view::npos) {
            return false;
        }
        text.remove_prefix(space + 1);
        const std::string_view word = text.substr(0, text.find(' '));
        // A word that is no verdict's keyword makes the whole list unreadable, since skipping it
        // would change which runs the recent figures are of.
        std::size_t v = 0;
        while (v < verdict_count && word != keyword(verdict_at(v))) {
            ++v;
        }
        if (v == verdict_count) {
            return false;
        }
        r.found = verdict_at(v);
        out.push_back(r);
        // The space after the verdict stays, for the next turn to check and remove.
        text.remove_prefix(word.size());
    }
    return true;
}

}  // namespace

// `totals` are written as they are given; the run is not added to them here.
std::string metrics_report(const input& run, const metric_counts& totals, const build_facts& build,
                           wide read_at_ms)
{
    const summary& s = run.stats;
    exposition m;
    // First, so that the file is known for tickstat's by its first bytes.
    m.family(build_info_family, "gauge", "The tickstat that wrote these metrics: its version and system.");
    m.sample(std::string(build_info_family) + "{version=\"" + label(build.version) + "\",os=\"" +
                 label(build.os) + "\",arch=\"" + label(build.arch) + "\"}",
             "1");
    m.one("tickprobe_last_run_timestamp_seconds", "gauge",
          "When the last run was read, in seconds since the Unix epoch.", seconds(read_at_ms));
    m.one("tickprobe_last_run_samples", "gauge", "Lines the last run printed.", std::to_string(s.samples));
    m.one("tickprobe_last_run_span_seconds", "gauge", "The last run's last timestamp minus its first.",
          seconds(s.span));
    // A run's gaps add up to its last timestamp minus its first, so the span over their number is
    // the mean: 30 ms over 20 gaps gives 0.0015.
    m.one("tickprobe_last_run_gap_mean_seconds", "gauge",
          "The last run's mean gap between lines (1 ms asked).", seconds(s.span, s.gap_count));
    // The summary holds twice the median, which keeps the half that an even number of gaps can
    // give.
    m.one("tickprobe_last_run_gap_median_seconds", "gauge", "The last run's median gap.",
          seconds(s.median_x2, 2));
    m.one("tickprobe_last_run_gap_p99_seconds", "gauge", "The last run's 99th percentile gap (nearest rank).",
          seconds(s.p99));
    m.one("tickprobe_last_run_gap_max_seconds", "gauge", "The last run's longest gap.", seconds(s.max));
    m.one("tickprobe_last_run_zero_gaps", "gauge",
          "Gaps of 0 in the last run: the clock is coarser than the sleep.", std::to_string(s.zero_gaps));
    m.one("tickprobe_last_run_negative_gaps", "gauge",
          "Negative gaps in the last run: the clock was set back.", std::to_string(s.negative_gaps));
    m.one("tickprobe_last_run_long_gaps", "gauge",
          "Gaps in the last run far above its typical gap: the process was held up.",
          std::to_string(s.long_gaps));
    m.one("tickprobe_last_run_largest_backward_step_seconds", "gauge",
          "How far the clock was set back at most in the last run; 0 when it never was.",
          seconds(s.largest_backward_step));
    m.family("tickprobe_last_run_clock_step_seconds", "gauge",
             "The smallest positive gap of the last run: the clock's step, at the finest 1 ms; no sample "
             "when the clock never went forward (tickprobe_verdict says so).");
    if (s.clock_step) {
        m.sample("tickprobe_last_run_clock_step_seconds", seconds(*s.clock_step));
    }
    m.family("tickprobe_verdict", "gauge",
             "What the last run says about the host: 1 for its verdict, 0 for the others.");
    for (std::size_t v = 0; v < verdict_count; ++v) {
        // Compares positions, so one sample is 1 and the others 0 as long as index_of() undoes
        // verdict_at().
        m.sample(by_verdict("tickprobe_verdict", verdict_at(v)), v == index_of(run.verdict) ? "1" : "0");
    }
    recent_figures(m, totals);
    m.one(runs_family, "counter", "Runs read.", std::to_string(totals.runs));
    m.family(verdict_runs_family, "counter",
             "Runs read, by their verdict: over a window, the share of runs that found each fault.");
    for (std::size_t v = 0; v < verdict_count; ++v) {
        m.sample(verdict_runs_sample(verdict_at(v)), std::to_string(totals.verdict_runs[v]));
    }
    m.one(long_gaps_family, "counter", "Long gaps in all runs read.", std::to_string(totals.long_gaps));
    m.one(steps_back_family, "counter", "Negative gaps (the clock set back) in all runs read.",
          std::to_string(totals.steps_back));
    m.family(gap_family, "histogram",
             "Every gap between lines of every run read (each after a 1 ms sleep) that went forward; a "
             "negative gap "
             "(the clock set back) is counted in tickprobe_steps_back_total instead, so that the sum never "
             "falls.");
    // The buckets are cumulative already, each counting the gaps of the ones before it as well,
    // and are written without adding up.
    for (std::size_t k = 0; k < totals.buckets.size(); ++k) {
        m.sample(bucket_sample(k), std::to_string(totals.buckets[k]));
    }
    // A whole number of milliseconds over 1000 needs at most three decimals, the most
    // seconds_in_ms() accepts when this is read back: 1234 is written as 1.234.
    m.sample(gap_sample("_sum"), seconds(totals.gap_sum_ms));
    // The last bucket holds every gap counted, so it is the count too: buckets of 5, 8 and 9 give
    // 9. read_counts() refuses a file where the two differ.
    m.sample(gap_sample("_count"), std::to_string(totals.buckets.back()));
    return m.text();
}

// The space after the name keeps a longer name that begins alike from matching. A head shorter
// than this start compares unequal, so an empty file is not taken for metrics.
bool holds_metrics(std::string_view head)
{
    // The family the writer puts first, by its name.
    const std::string first = std::string("# HELP ") + build_info_family + " ";
    return head.substr(0, first.size()) == first;
}

namespace {

// Each sample of a metrics file by the name and labels tickstat writes, and
// the recent runs' comment into `recent`; nothing, with `why`, where a line
// is cut or is no sample.
std::optional<std::map<std::string, std::string_view>> samples_of(std::string_view file,
                                                                  std::string_view& recent, std::string& why)
{
    // The keys are copies but the values point into `file`, whose text must outlive the map.
    std::map<std::string, std::string_view> samples;
    while (!file.empty()) {
        const std::size_t lf = file.find('\n');
        // Each line has to end in a line feed, the last one too, which shows a file cut inside a
        // line. One cut exactly between lines passes here, but lacks the _count sample that
        // metrics_report() writes last, and read_counts() refuses it for that.
        if (lf == std::string_view::npos) {
            why = "its last line is cut";
            return std::nullopt;
        }
        const std::string_view line = file.substr(0, lf);
        file.remove_prefix(lf + 1);
        // Tested before the other comments are skipped, or the recent runs would be lost with
        // them.
        if (line.substr(0, recent_comment.size()) == recent_comment) {
            recent = line.substr(recent_comment.size());
            continue;
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Split at the last space, because a label value such as the version may hold spaces
        // itself.
        const std::size_t space = line.rfind(' ');
        if (space == std::string_view::npos) {
            why = "a line is not a sample";
            return std::nullopt;
        }
        // Where a sample is repeated, the last one counts.
        samples[std::string(line.substr(0, space))] = line.substr(space + 1);
    }
    return samples;
}

}  // namespace

// Gives all the counts or none: the first thing that cannot be read ends it with a reason in
// `why`, so a caller never gets totals filled halfway.
std::optional<metric_counts> read_counts(std::string_view file, std::string& why)
{
    if (!holds_metrics(file)) {
        why = "not tickstat's metrics";
        return std::nullopt;
    }
    std::string_view recent;
    const auto found = samples_of(file, recent, why);
    if (!found) {
        return std::nullopt;
    }
    const std::map<std::string, std::string_view>& samples = *found;
    metric_counts c;
    // A missing sample and one that is not a whole number both fail, each with its own reason.
    const auto count = [&](const std::string& key, std::uint64_t& out) {
        const auto it = samples.find(key);
        if (it == samples.end() || !whole_number(it->second, out)) {
            why = it == samples.end() ? key + " is missing" : key + " is not a count";
            return false;
        }
        return true;
    };
    if (!count(runs_family, c.runs) || !count(long_gaps_family, c.long_gaps) ||
        !count(steps_back_family, c.steps_back)) {
        return std::nullopt;
    }
    for (std::size_t v = 0; v < verdict_count; ++v) {
        const std::string key = verdict_runs_sample(verdict_at(v));
        // A verdict the file has no sample for keeps the value a new metric_counts has; one that
        // is there but unreadable still refuses the file.
        if (samples.count(key) > 0 && !count(key, c.verdict_runs[v])) {
            return std::nullopt;
        }
    }
    // Files from before the recent runs were carried start them afresh.
    if (!read_recent(recent, c.recent)) {
        why = "its recent runs cannot be read";
        return std::nullopt;
    }
    for (std::size_t v = 0; v < verdict_count; ++v) {
        const auto it = samples.find(by_verdict(recurring_family, verdict_at(v)));
        // Compared as text, so "1.0" is refused as well. A missing sample is accepted and means
        // that the verdict does not recur.
        if (it != samples.end() && it->second != "0" && it->second != "1") {
            why = it->first + " is neither 0 nor 1";
            return std::nullopt;
        }
        c.recurring[index_of(verdict_at(v))] = it != samples.end() && it->second == "1";
    }
    for (std::size_t k = 0; k < c.buckets.size(); ++k) {
        if (!count(bucket_sample(k), c.buckets[k])) {
            return std::nullopt;
        }
        // Cumulative buckets can stay level but not fall: 5, 8, 8 passes and 5, 8, 7 is refused.
        if (k > 0 && c.buckets[k] < c.buckets[k - 1]) {
            why = "its histogram's buckets do not add up";
            return std::nullopt;
        }
    }
    std::uint64_t total = 0;
    if (!count(gap_sample("_count"), total)) {
        return std::nullopt;
    }
    const auto sum = samples.find(gap_sample("_sum"));
    if (sum == samples.end() || !seconds_in_ms(sum->second, c.gap_sum_ms)) {
        why = gap_sample("_sum") + " is missing or not a sum of milliseconds";
        return std::nullopt;
    }
    // The last bucket takes in every gap, so a different count means that the two do not describe
    // the same gaps.
    if (total != c.buckets.back()) {
        why = "its histogram's count is not its last bucket";
        return std::nullopt;
    }
    return c;
}

}  // namespace tickstat
