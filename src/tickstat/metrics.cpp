/*
 * Keeps running totals that survive between runs as Prometheus text. read_counts parses an earlier
 * metrics file into metric_counts and turns down one that is cut, incomplete or inconsistent;
 * add_run returns those totals with one run added. Names and labels come from verdict_runs_sample
 * and gap_bucket_label, which must yield the same text for writing and for reading, as samples are
 * looked up by exact string. Sums are held as whole milliseconds, while the text form is in
 * seconds.
 */
#include "tickstat/metrics.h"

#include <charconv>
#include <map>

namespace tickstat {

namespace {

// "0.016" for 16: a bound as the le label writes it.
std::string bound_label(int ms)
{
    // Worked in integers, so no rounding enters the label: 20 gives "0", then 1020 loses its
    // leading 1 to become "020", and the trailing zero goes, leaving "0.02". Adding 1000 is what
    // keeps the leading zeros. A whole second such as 1000 skips the fraction and gives "1".
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string frac = std::to_string(1000 + ms % 1000).substr(1);
        frac.erase(frac.find_last_not_of('0') + 1);
        text += '.';
        text += frac;
    }
    return text;
}

// Accepts text made of digits from start to end that fits 64 bits. A sign, a space or a trailing
// carriage return makes it fail; after a failure `out` may still have been changed.
bool whole_number(std::string_view text, std::uint64_t& out)
{
    const char* end = text.data() + text.size();
    const auto [at, err] = std::from_chars(text.data(), end, out);
    return err == std::errc() && at == end && !text.empty();
}

// A sum in seconds with at most three decimals, as tickstat writes it, in ms.
bool seconds_in_ms(std::string_view text, wide& ms)
{
    // The sign is taken off first because the unsigned parse would refuse it, and because "-0.25"
    // has a whole part of 0, which could not carry it.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    std::uint64_t w = 0;
    std::uint64_t f = 0;
    if (!whole_number(whole, w) || frac.size() > 3 ||
        (point != std::string_view::npos && !whole_number(frac, f))) {
        return false;
    }
    // Scales the fraction to thousandths by the number of digits written: "1.5" has f = 5 and one
    // digit, so it is multiplied by 10 twice to 500, and the result is 1500 ms. "1.050" has three
    // digits and stays at 50.
    for (std::size_t k = frac.size(); k < 3; ++k) {
        f *= 10;
    }
    ms = static_cast<wide>(w) * 1000 + static_cast<wide>(f);
    ms = negative ? -ms : ms;
    return true;
}

}  // namespace

std::string verdict_runs_sample(verdict v)
{
    return std::string("tickprobe_verdict_runs_total{verdict=\"") + keyword(v) + "\"}";
}

std::string gap_bucket_label(std::size_t k)
{
    return k < gap_bucket_ms.size() ? bound_label(gap_bucket_ms[k]) : "+Inf";
}

// Takes `totals` by value and returns the changed copy, so the caller's counts stay as they were.
metric_counts add_run(metric_counts totals, const summary& run, verdict v)
{
    totals.runs += 1;
    totals.verdict_runs[static_cast<std::size_t>(severity(v))] += 1;
    totals.long_gaps += run.long_gaps;
    totals.steps_back += run.negative_gaps;
    for (const wide gap : run.gaps) {
        // A negative gap is left out of the buckets and the sum; it shows in `steps_back` instead.
        if (gap < 0) {
            continue;
        }
        for (std::size_t k = 0; k < totals.buckets.size(); ++k) {
            // Buckets are cumulative, so a gap raises its own bucket and each one above: 4 ms
            // misses the bounds 0 to 3 and raises 5, 10 and so on up to +Inf. The index test comes
            // first because the +Inf bucket has no entry in gap_bucket_ms.
            if (k == gap_bucket_ms.size() || gap <= gap_bucket_ms[k]) {
                ++totals.buckets[k];
            }
        }
        totals.gap_sum_ms += gap;
    }
    return totals;
}

bool holds_metrics(std::string_view head)
{
    return head.substr(0, 19) == "# HELP tickprobe_bu";
}

std::optional<metric_counts> read_counts(std::string_view file, std::string& why)
{
    if (!holds_metrics(file)) {
        why = "not tickstat's metrics";
        return std::nullopt;
    }
    // Each sample wanted, by the name and labels tickstat writes.
    std::map<std::string, std::string_view> samples;
    while (!file.empty()) {
        const std::size_t lf = file.find('\n');
        // Each line must end in a line feed, so a file cut in the middle of a number is refused,
        // not read as a smaller count.
        if (lf == std::string_view::npos) {
            why = "its last line is cut";
            return std::nullopt;
        }
        const std::string_view line = file.substr(0, lf);
        file.remove_prefix(lf + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Split at the last space, so a space inside a label value stays in the key.
        const std::size_t space = line.rfind(' ');
        if (space == std::string_view::npos) {
            why = "a line is not a sample";
            return std::nullopt;
        }
        // The views point into the caller's bytes. If a key occurs twice, the later value wins.
        samples[std::string(line.substr(0, space))] = line.substr(space + 1);
    }
    metric_counts c;
    const auto count = [&](const std::string& key, std::uint64_t& out) {
        const auto it = samples.find(key);
        if (it == samples.end() || !whole_number(it->second, out)) {
            why = it == samples.end() ? key + " is missing" : key + " is not a count";
            return false;
        }
        return true;
    };
    if (!count("tickprobe_runs_total", c.runs) || !count("tickprobe_long_gaps_total", c.long_gaps) ||
        !count("tickprobe_steps_back_total", c.steps_back)) {
        return std::nullopt;
    }
    for (std::size_t v = 0; v < verdict_count; ++v) {
        const std::string key = verdict_runs_sample(static_cast<verdict>(v));
        // A verdict with no sample is accepted and its count is left as it was; one that is
        // present must still be a valid count.
        if (samples.count(key) > 0 && !count(key, c.verdict_runs[v])) {
            return std::nullopt;
        }
    }
    for (std::size_t k = 0; k < c.buckets.size(); ++k) {
        if (!count("tickprobe_gap_seconds_bucket{le=\"" + gap_bucket_label(k) + "\"}", c.buckets[k])) {
            return std::nullopt;
        }
        // Cumulative buckets cannot fall: 7 at one bound and 5 at the next is refused.
        if (k > 0 && c.buckets[k] < c.buckets[k - 1]) {
            why = "its histogram's buckets do not add up";
            return std::nullopt;
        }
    }
    std::uint64_t total = 0;
    if (!count("tickprobe_gap_seconds_count", total)) {
        return std::nullopt;
    }
    const auto sum = samples.find("tickprobe_gap_seconds_sum");
    if (sum == samples.end() || !seconds_in_ms(sum->second, c.gap_sum_ms)) {
        why = "tickprobe_gap_seconds_sum is missing or not a sum of milliseconds";
        return std::nullopt;
    }
    // The count and the +Inf bucket both stand for the same total, so a difference means the file
    // is not a consistent set.
    if (total != c.buckets.back()) {
        why = "its histogram's count is not its last bucket";
        return std::nullopt;
    }
    return c;
}

}  // namespace tickstat
