#include "tickstat/report/metrics.h"

#include "tickstat/verdict.h"

namespace tickstat {

namespace {

// An exact number of seconds from `ms` over `per`, with no trailing zeros.
std::string seconds(wide ms, std::size_t per = 1)
{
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

class exposition {
  public:
    void family(const char* name, const char* type, const char* help)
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
    void one(const char* name, const char* type, const char* help, const std::string& value)
    {
        family(name, type, help);
        sample(name, value);
    }
    std::string text() const { return text_; }

  private:
    std::string text_;
};

}  // namespace

std::string metrics_report(const input& run, const metric_counts& totals, const build_facts& build,
                           wide read_at_ms)
{
    const summary& s = run.stats;
    exposition m;
    // First, so that the file is known for tickstat's by its first bytes.
    m.family("tickprobe_build_info", "gauge",
             "The tickstat that wrote these metrics: its version and system.");
    m.sample("tickprobe_build_info{version=\"" + label(build.version) + "\",os=\"" + label(build.os) +
                 "\",arch=\"" + label(build.arch) + "\"}",
             "1");
    m.one("tickprobe_last_run_timestamp_seconds", "gauge",
          "When the last run was read, in seconds since the Unix epoch.", seconds(read_at_ms));
    m.one("tickprobe_last_run_samples", "gauge", "Lines the last run printed.", std::to_string(s.samples));
    m.one("tickprobe_last_run_span_seconds", "gauge", "The last run's last timestamp minus its first.",
          seconds(s.span));
    m.one("tickprobe_last_run_gap_mean_seconds", "gauge",
          "The last run's mean gap between lines (1 ms asked).", seconds(s.span, s.gap_count));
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
        m.sample(std::string("tickprobe_verdict{verdict=\"") + keyword(static_cast<verdict>(v)) + "\"}",
                 static_cast<int>(v) == severity(run.verdict) ? "1" : "0");
    }
    m.one("tickprobe_runs_total", "counter", "Runs read.", std::to_string(totals.runs));
    m.family("tickprobe_verdict_runs_total", "counter",
             "Runs read, by their verdict: over a window, the share of runs that found each fault.");
    for (std::size_t v = 0; v < verdict_count; ++v) {
        m.sample(verdict_runs_sample(static_cast<verdict>(v)), std::to_string(totals.verdict_runs[v]));
    }
    m.one("tickprobe_long_gaps_total", "counter", "Long gaps in all runs read.",
          std::to_string(totals.long_gaps));
    m.one("tickprobe_steps_back_total", "counter", "Negative gaps (the clock set back) in all runs read.",
          std::to_string(totals.steps_back));
    m.family("tickprobe_gap_seconds", "histogram",
             "Every gap between lines of every run read (each after a 1 ms sleep) that went forward; a "
             "negative gap "
             "(the clock set back) is counted in tickprobe_steps_back_total instead, so that the sum never "
             "falls.");
    for (std::size_t k = 0; k < totals.buckets.size(); ++k) {
        m.sample("tickprobe_gap_seconds_bucket{le=\"" + gap_bucket_label(k) + "\"}",
                 std::to_string(totals.buckets[k]));
    }
    m.sample("tickprobe_gap_seconds_sum", seconds(totals.gap_sum_ms));
    m.sample("tickprobe_gap_seconds_count", std::to_string(totals.buckets.back()));
    return m.text();
}

}  // namespace tickstat
