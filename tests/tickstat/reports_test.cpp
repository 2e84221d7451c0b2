// Each report of a small fleet, rendered in process and checked whole, as
// fmt checks its output: a change to any report shows here as its diff.
// The CLI tests keep what only a process shows (streams, files, status).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runs.h"
#include "tickstat/core/facts.h"
#include "tickstat/report/compare.h"
#include "tickstat/report/figures.h"
#include "tickstat/report/format.h"
#include "tickstat/report/html.h"
#include "tickstat/report/metrics.h"
#include "tickstat/report/report.h"

namespace {

using test_runs::gaps;
using test_runs::run_of;

// CSV ends its lines in CR LF; the expected text is written with LF.
std::string crlf(std::string text)
{
    // insert puts the '\r' at `at` and pushes the '\n' to at + 1, so the next search has to begin
    // at at + 2. A step of 1 would find the same '\n' again and the loop would not end. "a\nb"
    // finds the '\n' at 1, becomes "a\r\nb", and goes on from 3, the 'b'. Text that already holds
    // CR LF would get a second CR, so pass it text with bare LF.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
        text.insert(at, 1, '\r');
    }
    return text;
}

// A fine host, one set back by 5 ms an hour earlier, one with Windows'
// coarse timer three days before (stale), and one input left out.
struct small_fleet {
    // A fixed moment in milliseconds, so that the ages and dates in the expected texts hold
    // whenever the tests run. The begin times below count back from it, and it is handed to
    // date_inputs as the present.
    static constexpr std::int64_t now = 1797349980000;  // 2026-12-15T15:53:00Z
    // The tests pick these by index: 0 is fine, 1 set back, 2 coarse. They are not in order of
    // verdict, so a report that sorts has to move them. Each pair is a gap and how often it comes,
    // 100 gaps an input and so 101 samples. The spans are 90 + 20 = 110, 98 - 5 + 1 = 94 and 960 +
    // 600 = 1560 ms, which give the means 1.1, 0.94 and 15.6. The odd 1,234 ms makes win-1 begin
    // at 15:52:58.766, which the tables must cut to :58, not round to :59.
    std::vector<tickstat::input> inputs{
        run_of("runs/web-1.txt", gaps({{1, 90}, {2, 10}}), now),
        run_of("runs/db-1.txt", gaps({{1, 98}, {-5, 1}, {1, 1}}), now - 3'600'000),
        run_of("runs/win-1.txt", gaps({{16, 60}, {15, 40}}), now - 3 * 86'400'000 - 1'234)};
    // Members are initialised in the order they are declared, and this initialiser reads `inputs`
    // twice, so `fleet` must stay below it. A test that changes `inputs` afterwards has to
    // summarise again, as the page tests do, since nothing here follows the change.
    tickstat::fleet_summary fleet =
        tickstat::summarize_fleet(inputs, {{"runs/bad.txt", "line 1: not a timestamp"}},
                                  tickstat::date_inputs(inputs, tickstat::default_stale_after_ms, now));
};

// The expected text holds more than layout. Rows go by how serious the verdict is, not by input
// order. db-1, one hour behind, is not stale, while win-1, three days behind, is. With three
// means, 0.94, 1.1 and 15.6, the median is the middle one, and p90 and p99 both fall on the
// largest.
TEST(Reports, FleetTable)
{
    const small_fleet s;
    // 80 is the width in columns. It is too narrow for the whole table, so the text also pins
    // which columns give way and the note that names them. The empty braces leave the options at
    // their defaults.
    EXPECT_EQ(tickstat::fleet_report(s.inputs, s.fleet, {}, 80),
              R"(Fleet: 3 inputs summarised, 1 left out (see the messages above)
  set-back            1
  long-gap            0
  coarse-timer        1
  coarse-clock        0
  slow-clock          0
  fine                1
Runs began 2026-12-12T15:52:58Z to 2026-12-15T15:53:00Z (hosts' clocks)
Stale (1), the latest run over 1 d behind the newest, oldest first:
  runs/win-1.txt
Mean gap across inputs (ms):
  min 0.940 median 1.100 p90 15.600 p99 15.600 max 15.600
Worst:
  runs/db-1.txt: set-back
  runs/win-1.txt: coarse-timer
  runs/web-1.txt: fine

Inputs in runs/
input (ms)    n span   mean p99 max zeros back back by step  verdict       age
db-1.txt    101   94  0.940   1   1     0    1    5 ms    1  set-back      1 h
win-1.txt   101 1560 15.600  16  16     0    0       -   15  coarse-timer  3 d
web-1.txt   101  110  1.100   2   2     0    0       -    1  fine         0 ms
Columns left out to fit: median, p90, long, began (set COLUMNS wider, or use
  --csv, to see them)
)");
}

// Unlike the table, the CSV drops no column and gives times to the millisecond. An input left out
// is still a row, last, with its name, empty fields and the reason in left_out, so a reader of the
// file can tell it from a host that was not there. db-1 shows how the figures treat a step back:
// gap_min_ms is -5, and largest_backward_step_ms gives the same step as a positive 5.
TEST(Reports, Csv)
{
    const small_fleet s;
    EXPECT_EQ(
        tickstat::csv_report(s.inputs, s.fleet, tickstat::sort_key::verdict),
        crlf(
            R"(name,samples,span_ms,gap_min_ms,gap_median_ms,gap_mean_ms,gap_p90_ms,gap_p99_ms,gap_max_ms,zero_gaps,negative_gaps,largest_backward_step_ms,clock_step_ms,verdict,long_gaps,runs,note,began,latest_began,age_ms,stale,left_out
runs/db-1.txt,101,94,-5,1,0.94,1,1,1,0,1,5,1,set-back,0,1,,2026-12-15T14:53:00.000Z,2026-12-15T14:53:00.000Z,3600000,false,
runs/win-1.txt,101,1560,15,16,15.6,16,16,16,0,0,0,15,coarse-timer,0,1,,2026-12-12T15:52:58.766Z,2026-12-12T15:52:58.766Z,259201234,true,
runs/web-1.txt,101,110,1,1,1.1,1,2,2,0,0,0,1,fine,0,1,,2026-12-15T15:53:00.000Z,2026-12-15T15:53:00.000Z,0,false,
runs/bad.txt,,,,,,,,,,,,,,,,,,,,,line 1: not a timestamp
)"));
}

// One input keeps the expected text short. Its 90 gaps of 1 and 10 of 2 sit right on a
// percentile's edge: the 90th of the sorted hundred is the last 1, so p90 is 1, and the 99th is a
// 2.
TEST(Reports, Json)
{
    const small_fleet s;
    const std::vector<tickstat::input> one{s.inputs[0]};
    // The fleet is summarised afresh for this one input, with no dating given, which is why
    // stale_after_ms is 0 and the stale list is empty. The one failure sets "partial" to true and
    // is named with its reason.
    EXPECT_EQ(tickstat::json_report(one, tickstat::summarize_fleet(one, {{"runs/bad.txt", "empty"}})), R"({
  "inputs": [
    {
      "name": "runs/web-1.txt",
      "samples": 101,
      "span_ms": 110,
      "gaps_ms": {"min": 1, "median": 1, "mean": 1.1, "p90": 1, "p99": 2, "max": 2},
      "zero_gaps": 0,
      "negative_gaps": 0,
      "largest_backward_step_ms": 0,
      "clock_step_ms": 1,
      "verdict": "fine",
      "long_gaps": 0,
      "runs": 1,
      "note": null,
      "began": "2026-12-15T15:53:00.000Z",
      "latest_began": "2026-12-15T15:53:00.000Z",
      "age_ms": 0,
      "stale": false,
      "verdict_text": "sleeps last close to the 1 ms asked, and the clock steps by 1 ms or less",
      "histogram": [{"from_ms": 1, "to_ms": 1, "count": 90}, {"from_ms": 2, "to_ms": 2, "count": 10}]
    }
  ],
  "fleet": {
    "inputs": 1,
    "failed": 1,
    "partial": true,
    "left_out": [{"name": "runs/bad.txt", "reason": "empty"}],
    "verdicts": {"set-back": 0, "long-gap": 0, "coarse-timer": 0, "coarse-clock": 0, "slow-clock": 0, "fine": 1},
    "mean_gap_ms": {"min": 1.1, "median": 1.1, "p90": 1.1, "p99": 1.1, "max": 1.1},
    "began": {"first": "2026-12-15T15:53:00.000Z", "newest": "2026-12-15T15:53:00.000Z"},
    "stale_after_ms": 0,
    "stale": [],
    "worst": ["runs/web-1.txt"]
  }
}
)");
}

// Two inputs are shown as columns, in the order given and not by verdict. No fleet is passed, so
// the ages are taken from the newer of the two: web-1 is 0 ms behind and win-1 3 d.
TEST(Reports, SideBySide)
{
    const small_fleet s;
    // A histogram's bars are scaled to its own largest count. web-1's 10 gaps beside 90 get 8
    // marks, while win-1's 60, its largest count, fill a bar nearly as long as web-1's 90. Bars of
    // two inputs are therefore not to be compared by length.
    EXPECT_EQ(tickstat::text_report({s.inputs[0], s.inputs[2]}, 80),
              R"(                                         runs/web-1.txt        runs/win-1.txt
samples                                             101                   101
span, last - first (ms)                             110                  1560
gap min (ms)                                          1                    15
gap median (ms)                                       1                    16
gap mean (ms)                                     1.100                15.600
gap p90 (ms)                                          1                    16
gap p99 (ms)                                          2                    16
gap max (ms)                                          2                    16
zero gaps (repeated values)                           0                     0
negative gaps (clock set back)                        0                     0
largest step back                                     -                     -
clock step, smallest gap > 0 (ms)                     1                    15
verdict                                            fine          coarse-timer
long gaps (held up)                                   0                     0
began (UTC)                        2026-12-15T15:53:00Z  2026-12-12T15:52:58Z
age, behind the newest                             0 ms                   3 d

runs/web-1.txt: fine: sleeps last close to the 1 ms asked, and the clock steps
  by 1 ms or less
runs/win-1.txt: coarse-timer: a 1 ms sleep typically lasts 16 ms: the timer is
  coarse
runs/win-1.txt: stale: its latest run began 3 d before the newest given

Gaps of runs/web-1.txt (ms)
1 | ######################################################################## 90
2 | ########                                                                 10

Gaps of runs/win-1.txt (ms)
15 | ################################################                        40
16 | ####################################################################### 60
)");
}

// One host slower, one the same, one only after and one only before.
tickstat::comparison small_comparison()
{
    // Built by hand, without reading folders. It serves the table, CSV, JSON and page tests alike,
    // so a change here changes the expected text of four reports.
    tickstat::comparison c;
    c.before_name = "before";
    c.after_name = "after";
    const auto fine = gaps({{1, 90}, {2, 10}});
    // The after side has 50 gaps of 1 and 50 of 2. Of the 10,000 pairs with the before side, 50 x
    // 90 = 4500 are longer after, and 50 x 90 + 50 x 10 = 5000 are ties, which count half. That
    // gives the U of 7000 the reports print. The mean goes from 1.1 to 1.5, but the verdict stays
    // fine, so the host is worse without being more serious.
    c.hosts.push_back(tickstat::compared("web-1", run_of("before/web-1.txt", fine),
                                         run_of("after/web-1.txt", gaps({{1, 50}, {2, 50}})), 0.05));
    // The same gaps on both sides: U is half of the 10,000 pairs, 5000, and p is 1. This host
    // shows what no change looks like in each report.
    c.hosts.push_back(
        tickstat::compared("db-1", run_of("before/db-1.txt", fine), run_of("after/db-1.txt", fine), 0.05));
    c.added = {"after/new-1.txt"};
    c.gone = {"before/old-1.txt"};
    // Summarised last, once the hosts are in: the counts, the fleet's tests and the order of the
    // rows are worked out from what `c` holds at this call.
    tickstat::summarize_comparison(c);
    return c;
}

// One host is worse and yet the fleet is "~". db-1's mean did not move, so the signed-rank test
// has one host to go by, and with one host its two-sided p can only be 1. The q of web-1 is its p
// of 7.5e-10 times the 2 hosts tested, over its rank of 1, hence 1.5e-09.
TEST(Reports, CompareTable)
{
    EXPECT_EQ(tickstat::compare_report(small_comparison(), 80), R"(Before: before
After:  after
Runs began 2026-12-15T15:53:00Z to 2026-12-15T15:53:00Z before,
  2026-12-15T15:53:00Z to 2026-12-15T15:53:00Z after (hosts' clocks)
The fleet: ~ (p 1, alpha 0.05: signed-rank test of each host's change of mean
  gap, p 1; verdicts more serious 0, less 0, McNemar's p 1)
2 hosts compared: 1 worse, 0 better, 1 within noise (~; q: each host's p
  adjusted for the 2 hosts tested)
Host calls rest on one run a side, and a host's runs vary from run to run, more
  than one run shows: --fail-on worse fails for a host only where it lies far
  beyond that. Take several runs a host, in a folder per host, for host calls
  that hold.
Added (only after): after/new-1.txt
Gone (only before): before/old-1.txt
Verdicts, before -> after:
  fine -> fine                       2

host (ms)            mean   median    p99    max       q change  verdict
web-1      1.100 -> 1.500 1 -> 1.5 2 -> 2 2 -> 2 1.5e-09  worse  fine
db-1       1.100 -> 1.100   1 -> 1 2 -> 2 2 -> 2       1      ~  fine
)");
}

// The first two hosts differ in the last digits of their first label, and then comes an end that
// the three hosts share. Names cut off at the right to fit 60 columns would lose those digits in
// the long tail, so the report has to take out the shared end and say it once above the table.
TEST(Reports, CompareTableKeepsItsHeadAndWhatTellsHostsApartAt60Columns)
{
    tickstat::comparison c;
    c.before_name = "before";
    c.after_name = "after";
    const auto fine = gaps({{1, 90}, {2, 10}});
    for (const char* host :
         {"cache-us-east-2c-1219.prod.example.com", "cache-us-east-2c-1220.prod.example.com",
          "db-eu-west-1b-primary.prod.example.com"}) {
        c.hosts.push_back(tickstat::compared(host, run_of(std::string("before/") + host, fine),
                                             run_of(std::string("after/") + host, gaps({{1, 50}, {2, 50}})),
                                             0.05));
    }
    tickstat::summarize_comparison(c);
    const std::string out = tickstat::compare_report(c, 60);
    // The search text runs from the line on shared ends straight into the head line, so it also
    // checks that nothing stands between them. The space after "host (ms)" shows that other heads
    // follow on the same line, so the names have not been moved to lines of their own.
    const std::size_t head = out.find("\nNames without their shared end: .prod.example.com\nhost (ms) ");
    ASSERT_NE(head, std::string::npos) << out;
    for (const char* name :
         {"\ncache-us-east-2c-1219  ", "\ncache-us-east-2c-1220  ", "\ndb-eu-west-1b-primary  "}) {
        // The search begins at `head`, so a name in the text above the table does not count. The
        // line break before the name and the two spaces after it require it to open a row and be
        // followed by a figure, with the shared end gone.
        EXPECT_NE(out.find(name, head), std::string::npos) << out;
    }
}

TEST(Reports, CompareTableKeepsHowFarAClockWasSetBackLastOfItsFigures)
{
    tickstat::comparison c;
    c.before_name = "before";
    c.after_name = "after";
    const auto fine = gaps({{1, 90}, {2, 10}});
    // One gap in a hundred steps back by an hour, which makes web-1 a set-back and gives the table
    // its "back by" column. db-1 stays unchanged for contrast.
    c.hosts.push_back(tickstat::compared("web-1", run_of("before/web-1", fine),
                                         run_of("after/web-1", gaps({{1, 98}, {-3'600'000, 1}, {1, 1}})),
                                         0.05));
    c.hosts.push_back(
        tickstat::compared("db-1", run_of("before/db-1", fine), run_of("after/db-1", fine), 0.05));
    tickstat::summarize_comparison(c);
    // Narrowed a column at a time, every other figure gives way before
    // "back by", which orders the set-backs at the top.
    bool back_alone = false;
    // Each width from 100 down to 40 is rendered, since columns drop one after another and a few
    // chosen widths could miss the one where the order goes wrong. The counter is unsigned, but it
    // ends at 39, well before it could wrap.
    for (std::size_t columns = 100; columns >= 40; --columns) {
        const std::string out = tickstat::compare_report(c, columns);
        // The heads' line, under the name's own where a row's name has a
        // line of its own.
        std::size_t head = out.find("\nhost (ms)");
        ASSERT_NE(head, std::string::npos) << out;
        // 11 is the length of the line break, the nine characters of "host (ms)" and the next line
        // break. When they match, the name's head is alone on its line, and `head` moves to the
        // break that ends it, so that the line read next is the one with the figures' heads.
        if (out.compare(head, 11, "\nhost (ms)\n") == 0) {
            head = out.find('\n', head + 1);
        }
        // Takes the line after `head` without its breaks. The space added at the end lets the last
        // head be found like the others, with a space on both sides. Without those spaces " q "
        // could not be told from a q inside a word.
        const std::string heads = out.substr(head + 1, out.find('\n', head + 1) - head - 1) + " ";
        const bool back = heads.find(" back by ") != std::string::npos;
        for (const char* other : {" median ", " p99 ", " max ", " q "}) {
            // Reads as: if "back by" is gone, this other head must be gone too. Such a check also
            // passes when no column is ever dropped, so the next line records whether some width
            // kept "back by" after another figure had given way.
            EXPECT_TRUE(back || heads.find(other) == std::string::npos) << columns << "\n" << out;
            back_alone = back_alone || (back && heads.find(other) == std::string::npos);
        }
        EXPECT_NE(heads.find(" change "), std::string::npos) << out;
    }
    // Without this the loop could pass having shown nothing, for instance if the figures all left
    // at the same width.
    EXPECT_TRUE(back_alone);
}

// A host found on one side gets a row with no name: its path stands under before or after, the
// figures are empty, and status says gone or added. The p and q are written with all their digits,
// where the table rounds q to 1.5e-09, so a change in the arithmetic of the tests can show here
// and not in the table.
TEST(Reports, CompareCsv)
{
    EXPECT_EQ(
        tickstat::compare_csv_report(small_comparison()),
        crlf(
            R"(host,before,after,verdict_before,mean_before_ms,median_before_ms,p99_before_ms,max_before_ms,gaps_before,long_gaps_before,runs_before,verdict_after,mean_after_ms,median_after_ms,p99_after_ms,max_after_ms,gaps_after,long_gaps_after,runs_after,u,p_rank,p_long_gaps,p,q,change,began_before,latest_began_before,began_after,latest_began_after,back_before_ms,back_after_ms,status
web-1,before/web-1.txt,after/web-1.txt,fine,1.1,1,2,2,100,0,1,fine,1.5,1.5,2,2,100,0,1,7000,7.500876183188662e-10,1,7.500876183188662e-10,1.5001752366377325e-09,worse,2026-12-15T15:53:00.000Z,2026-12-15T15:53:00.000Z,2026-12-15T15:53:00.000Z,2026-12-15T15:53:00.000Z,0,0,compared
db-1,before/db-1.txt,after/db-1.txt,fine,1.1,1,2,2,100,0,1,fine,1.1,1,2,2,100,0,1,5000,1,1,1,1,~,2026-12-15T15:53:00.000Z,2026-12-15T15:53:00.000Z,2026-12-15T15:53:00.000Z,2026-12-15T15:53:00.000Z,0,0,compared
,before/old-1.txt,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,gone
,,after/new-1.txt,,,,,,,,,,,,,,,,,,,,,,,,,,,,,added
)"));
}

// One run's metrics, the first of its host: what node_exporter serves.
TEST(Reports, Metrics)
{
    const small_fleet s;
    const tickstat::input& run = s.inputs[1];
    // Starting from empty counts makes this the host's first run. The totals are therefore the
    // run's own, no verdict can recur yet, and the interval between runs has its HELP and TYPE
    // lines but no sample.
    const tickstat::metric_counts totals = tickstat::add_run({}, run.stats, run.verdict);
    // Version, system and time are passed in, so the text does not depend on the machine. The time
    // is in ms and printed in seconds, 1797349980.123. The buckets are cumulative and leave out
    // the gap of -5: 99 gaps of 1 ms give a sum of 0.099, not the span of 0.094, and the step back
    // is counted in tickprobe_steps_back_total.
    EXPECT_EQ(tickstat::metrics_report(run, totals, {"0.1.0", "linux", "amd64"}, 1797349980123),
              R"(# HELP tickprobe_build_info The tickstat that wrote these metrics: its version and system.
# TYPE tickprobe_build_info gauge
tickprobe_build_info{version="0.1.0",os="linux",arch="amd64"} 1
# HELP tickprobe_last_run_timestamp_seconds When the last run was read, in seconds since the Unix epoch.
# TYPE tickprobe_last_run_timestamp_seconds gauge
tickprobe_last_run_timestamp_seconds 1797349980.123
# HELP tickprobe_last_run_samples Lines the last run printed.
# TYPE tickprobe_last_run_samples gauge
tickprobe_last_run_samples 101
# HELP tickprobe_last_run_span_seconds The last run's last timestamp minus its first.
# TYPE tickprobe_last_run_span_seconds gauge
tickprobe_last_run_span_seconds 0.094
# HELP tickprobe_last_run_gap_mean_seconds The last run's mean gap between lines (1 ms asked).
# TYPE tickprobe_last_run_gap_mean_seconds gauge
tickprobe_last_run_gap_mean_seconds 0.00094
# HELP tickprobe_last_run_gap_median_seconds The last run's median gap.
# TYPE tickprobe_last_run_gap_median_seconds gauge
tickprobe_last_run_gap_median_seconds 0.001
# HELP tickprobe_last_run_gap_p99_seconds The last run's 99th percentile gap (nearest rank).
# TYPE tickprobe_last_run_gap_p99_seconds gauge
tickprobe_last_run_gap_p99_seconds 0.001
# HELP tickprobe_last_run_gap_max_seconds The last run's longest gap.
# TYPE tickprobe_last_run_gap_max_seconds gauge
tickprobe_last_run_gap_max_seconds 0.001
# HELP tickprobe_last_run_zero_gaps Gaps of 0 in the last run: the clock is coarser than the sleep.
# TYPE tickprobe_last_run_zero_gaps gauge
tickprobe_last_run_zero_gaps 0
# HELP tickprobe_last_run_negative_gaps Negative gaps in the last run: the clock was set back.
# TYPE tickprobe_last_run_negative_gaps gauge
tickprobe_last_run_negative_gaps 1
# HELP tickprobe_last_run_long_gaps Gaps in the last run far above its typical gap: the process was held up.
# TYPE tickprobe_last_run_long_gaps gauge
tickprobe_last_run_long_gaps 0
# HELP tickprobe_last_run_largest_backward_step_seconds How far the clock was set back at most in the last run; 0 when it never was.
# TYPE tickprobe_last_run_largest_backward_step_seconds gauge
tickprobe_last_run_largest_backward_step_seconds 0.005
# HELP tickprobe_last_run_clock_step_seconds The smallest positive gap of the last run: the clock's step, at the finest 1 ms; no sample when the clock never went forward (tickprobe_verdict says so).
# TYPE tickprobe_last_run_clock_step_seconds gauge
tickprobe_last_run_clock_step_seconds 0.001
# HELP tickprobe_verdict What the last run says about the host: 1 for its verdict, 0 for the others.
# TYPE tickprobe_verdict gauge
tickprobe_verdict{verdict="set-back"} 1
tickprobe_verdict{verdict="long-gap"} 0
tickprobe_verdict{verdict="coarse-timer"} 0
tickprobe_verdict{verdict="coarse-clock"} 0
tickprobe_verdict{verdict="slow-clock"} 0
tickprobe_verdict{verdict="fine"} 0
# tickstat's recent runs, first line in ms and verdict, oldest first: 1797346380000 set-back
# HELP tickprobe_recent_runs How many runs the recent figures are of: the last 5, fewer until there are 5.
# TYPE tickprobe_recent_runs gauge
tickprobe_recent_runs 1
# HELP tickprobe_recent_verdict_runs How many of the recent runs found each verdict.
# TYPE tickprobe_recent_verdict_runs gauge
tickprobe_recent_verdict_runs{verdict="set-back"} 1
tickprobe_recent_verdict_runs{verdict="long-gap"} 0
tickprobe_recent_verdict_runs{verdict="coarse-timer"} 0
tickprobe_recent_verdict_runs{verdict="coarse-clock"} 0
tickprobe_recent_verdict_runs{verdict="slow-clock"} 0
tickprobe_recent_verdict_runs{verdict="fine"} 0
# HELP tickprobe_verdict_recurring 1 while a verdict recurs: from a run that leaves it found in 3 of the recent runs until one that leaves it in 1 or none; else 0.
# TYPE tickprobe_verdict_recurring gauge
tickprobe_verdict_recurring{verdict="set-back"} 0
tickprobe_verdict_recurring{verdict="long-gap"} 0
tickprobe_verdict_recurring{verdict="coarse-timer"} 0
tickprobe_verdict_recurring{verdict="coarse-clock"} 0
tickprobe_verdict_recurring{verdict="slow-clock"} 0
tickprobe_verdict_recurring{verdict="fine"} 0
# HELP tickprobe_run_interval_seconds The usual time between the recent runs' first lines (their median), by the host's clock; no sample before the second run.
# TYPE tickprobe_run_interval_seconds gauge
# HELP tickprobe_runs_total Runs read.
# TYPE tickprobe_runs_total counter
tickprobe_runs_total 1
# HELP tickprobe_verdict_runs_total Runs read, by their verdict: over a window, the share of runs that found each fault.
# TYPE tickprobe_verdict_runs_total counter
tickprobe_verdict_runs_total{verdict="set-back"} 1
tickprobe_verdict_runs_total{verdict="long-gap"} 0
tickprobe_verdict_runs_total{verdict="coarse-timer"} 0
tickprobe_verdict_runs_total{verdict="coarse-clock"} 0
tickprobe_verdict_runs_total{verdict="slow-clock"} 0
tickprobe_verdict_runs_total{verdict="fine"} 0
# HELP tickprobe_long_gaps_total Long gaps in all runs read.
# TYPE tickprobe_long_gaps_total counter
tickprobe_long_gaps_total 0
# HELP tickprobe_steps_back_total Negative gaps (the clock set back) in all runs read.
# TYPE tickprobe_steps_back_total counter
tickprobe_steps_back_total 1
# HELP tickprobe_gap_seconds Every gap between lines of every run read (each after a 1 ms sleep) that went forward; a negative gap (the clock set back) is counted in tickprobe_steps_back_total instead, so that the sum never falls.
# TYPE tickprobe_gap_seconds histogram
tickprobe_gap_seconds_bucket{le="0"} 0
tickprobe_gap_seconds_bucket{le="0.001"} 99
tickprobe_gap_seconds_bucket{le="0.002"} 99
tickprobe_gap_seconds_bucket{le="0.003"} 99
tickprobe_gap_seconds_bucket{le="0.005"} 99
tickprobe_gap_seconds_bucket{le="0.01"} 99
tickprobe_gap_seconds_bucket{le="0.016"} 99
tickprobe_gap_seconds_bucket{le="0.02"} 99
tickprobe_gap_seconds_bucket{le="0.05"} 99
tickprobe_gap_seconds_bucket{le="0.1"} 99
tickprobe_gap_seconds_bucket{le="1"} 99
tickprobe_gap_seconds_bucket{le="+Inf"} 99
tickprobe_gap_seconds_sum 0.099
tickprobe_gap_seconds_count 99
)");
}

// The small fleet's facts: the two Linux hosts on one kernel, the Windows
// host on none, and a host with no run.
tickstat::fleet_facts small_facts(const small_fleet& s)
{
    // The table gives bare host names while the inputs are paths, so this also relies on the join
    // matching "web-1" to "runs/web-1.txt". win-1 has an empty kernel and old-1 has no run, which
    // covers a missing value and a row that joins nothing.
    tickstat::fleet_facts ff{.file = "hosts.csv",
                             .table = *tickstat::parse_facts("host,kernel,rack\nweb-1,6.1,r1\ndb-1,6.1,r2\n"
                                                             "win-1,,r1\nold-1,5.10,r9\n")
                                           .table};
    // The join comes first because both steps after it read ff.join; with an empty join they would
    // have no hosts to go by. In the tabulation, 1 is the fact's place after the host column:
    // kernel is 0, rack is 1.
    ff.join = tickstat::join_facts(ff.table, s.inputs, "/");
    ff.shared = tickstat::find_shared(s.inputs, ff.table, ff.join, 0.05);
    ff.by = tickstat::tabulate_by(s.inputs, ff.table, ff.join, 1, tickstat::by_max_values);
    return ff;
}

// The facts are passed by pointer and add two sections between the fleet's figures and the table
// of inputs; the text around them equals FleetTable's. A change to the shared part therefore has
// to be made in both expected texts. rack has two values for three hosts, too near to one a host
// to test. Its rows go by share: r2 has 1 of 1 host not fine, r1 1 of 2, so the smaller group
// comes first.
TEST(Reports, FleetTableWithFacts)
{
    const small_fleet s;
    const tickstat::fleet_facts ff = small_facts(s);
    EXPECT_EQ(tickstat::fleet_report(s.inputs, s.fleet, {}, 80, &ff),
              R"(Fleet: 3 inputs summarised, 1 left out (see the messages above)
  set-back            1
  long-gap            0
  coarse-timer        1
  coarse-clock        0
  slow-clock          0
  fine                1
Runs began 2026-12-12T15:52:58Z to 2026-12-15T15:53:00Z (hosts' clocks)
Stale (1), the latest run over 1 d behind the newest, oldest first:
  runs/win-1.txt
Mean gap across inputs (ms):
  min 0.940 median 1.100 p90 15.600 p99 15.600 max 15.600
Worst:
  runs/db-1.txt: set-back
  runs/win-1.txt: coarse-timer
  runs/web-1.txt: fine

Facts from hosts.csv: 3 of 3 runs joined, 1 row without a run (see the messages
  above)
What the hosts of each verdict share (q below 0.05, 0 values tested):
  set-back, 1 host: too few to tell
  coarse-timer, 1 host: too few to tell
  no verdict but fine is held by 3 hosts or more
  Not tested, a value per host or nearly: rack

Verdicts by rack, the worst share first:
rack  hosts set-back coarse-timer fine  not fine
r2        1        1            0    0  100%
r1        2        0            1    1  50%

Inputs in runs/
input (ms)    n span   mean p99 max zeros back back by step  verdict       age
db-1.txt    101   94  0.940   1   1     0    1    5 ms    1  set-back      1 h
win-1.txt   101 1560 15.600  16  16     0    0       -   15  coarse-timer  3 d
web-1.txt   101  110  1.100   2   2     0    0       -    1  fine         0 ms
Columns left out to fit: median, p90, long, began (set COLUMNS wider, or use
  --csv, to see them)
)");
}

// The first column takes the fact's own name, here rack. The six verdicts keep their columns even
// where the counts are 0, while the table drops the ones no host has. The share is a fraction,
// 0.5, where the table prints 50%.
TEST(Reports, ByCsv)
{
    const small_fleet s;
    EXPECT_EQ(
        tickstat::by_csv_report(small_facts(s)),
        crlf(
            R"(rack,row,hosts,set-back,long-gap,coarse-timer,coarse-clock,slow-clock,fine,not_fine_share,values
r2,value,1,1,0,0,0,0,0,1,1
r1,value,2,0,0,1,0,0,1,0.5,1
)"));
}

// Every CSV header names each column once, whatever the facts are called:
// random sets of names drawn from those that clash with the columns, with
// "fact_" names, and with each other once printed.
TEST(Reports, EveryCsvHeaderIsUniqueWhateverTheFactsAreCalled)
{
    // Some names are already what a clash would be renamed to, such as fact_verdict and
    // fact_verdict_2, so one simple prefix or number is not enough to pass. The last kind of clash
    // is "x" with a raw 0x7f byte beside "x" with that byte spelled out as text.
    std::vector<std::string> pool{"name",   "left_out",  "verdict",        "fact_verdict",
                                  "hosts",  "row",       "fine",           "fact_row",
                                  "values", "fact_name", "fact_verdict_2", "fact_fact_verdict",
                                  "x\x7f",  "x\\x7f",    "not_fine_share", "fact_left_out"};
    // The run's own columns are read from the table of figures, so a figure added there is tried
    // here as a fact's name without touching this test.
    for (const tickstat::figure& fig : tickstat::run_figures_table) {
        pool.emplace_back(fig.csv);
        pool.push_back("fact_" + std::string(fig.csv));
    }
    // Some names come in twice, once from the list and once from the figures. Repeats are taken
    // out so that a set drawn from the pool never names the same fact twice; unique drops
    // neighbours only, hence the sort.
    std::sort(pool.begin(), pool.end());
    pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    // Splits the first line at each comma and knows nothing of quotes, so it suits names without
    // commas. After the last comma find gives npos, substr stops at the end of the line, and the
    // names are returned.
    const auto header_of = [](const std::string& csv) {
        std::vector<std::string> names;
        const std::string line = csv.substr(0, csv.find("\r\n"));
        for (std::size_t from = 0;;) {
            const std::size_t comma = line.find(',', from);
            names.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos) {
                return names;
            }
            from = comma + 1;
        }
    };
    // Takes its own copy, since it sorts the names to bring equal ones side by side.
    const auto unique = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    };
    const small_fleet s;
    // The fixed seed makes a failing trial come back on the next run of the same build. How
    // std::shuffle uses the generator is left to the library, so another toolchain may draw other
    // sets.
    std::mt19937 random(41);
    for (int trial = 0; trial < 200; ++trial) {
        std::shuffle(pool.begin(), pool.end(), random);
        // From 1 to 8 names, taken from the front of the freshly shuffled pool. The header and the
        // rows below must use the same n, or the rows would not fit the header.
        const std::size_t n = 1 + random() % 8;
        std::string text = "host";
        for (std::size_t k = 0; k < n; ++k) {
            text += "," + pool[k];
        }
        text += "\n";
        for (const char* host : {"web-1", "db-1", "win-1"}) {
            text += host;
            for (std::size_t k = 0; k < n; ++k) {
                text += ",v" + std::to_string(random() % 2);
            }
            text += "\n";
        }
        // On a failure gtest prints this facts file with it, which is what is needed to repeat the
        // one trial out of 200.
        SCOPED_TRACE(text);
        const auto parsed = tickstat::parse_facts(text);
        ASSERT_TRUE(parsed.table) << parsed.error;
        tickstat::fleet_facts ff{.file = "hosts.csv", .table = *parsed.table};
        ff.join = tickstat::join_facts(ff.table, s.inputs, "/");
        const std::string csv = tickstat::csv_report(s.inputs, s.fleet, tickstat::sort_key::name, &ff);
        EXPECT_TRUE(unique(header_of(csv))) << csv;
        // The table and the join stay as they are for this file; only the fact tabulated changes.
        // Its name becomes the first column of the by-CSV, so each fact has to be tried there in
        // turn. `f` counts facts in header order, which is why pool[f] names it.
        for (std::size_t f = 0; f < n; ++f) {
            ff.by = tickstat::tabulate_by(s.inputs, ff.table, ff.join, f, tickstat::by_max_values);
            EXPECT_TRUE(unique(header_of(tickstat::by_csv_report(ff)))) << pool[f];
        }
    }
}

TEST(Reports, CompareJson)
{
    // The literal needs the delimiter `json` because the text holds ")\"" itself, after
    // "(runs_prior)", and a plain raw string would end there. In "transitions" both lists follow
    // the order of "verdicts", so the 2 in the last cell is the two hosts that were fine before
    // and after.
    EXPECT_EQ(tickstat::compare_json_report(small_comparison()), R"json({
  "before": "before",
  "after": "after",
  "test": "per host: the smaller p of a two-sided Mann-Whitney U test of the gaps (p_rank) and Fisher's exact test of the long gaps (p_long_gaps), of those that could reach alpha, doubled when both could (p; Tarone); q is p adjusted across the hosts whose tests could (Benjamini-Hochberg), 1 for the others. A host with several runs on a side (between_runs) is tested between its runs instead: p_rank of each run's sleeps (its gaps but those held up) by a moderated t test, p_long_gaps of each run's gaps held up as counts by a quasi-likelihood F test, each against what the fleet's hosts' runs say at the host's level (runs_prior)",
  "alpha": 0.05,
  "hosts": [
    {"name": "web-1", "before_path": "before/web-1.txt", "after_path": "after/web-1.txt", "before": {"verdict": "fine", "mean_ms": 1.1, "median_ms": 1, "p99_ms": 2, "max_ms": 2, "gaps": 100, "long_gaps": 0, "runs": 1, "began": "2026-12-15T15:53:00.000Z", "latest_began": "2026-12-15T15:53:00.000Z", "back_ms": 0}, "after": {"verdict": "fine", "mean_ms": 1.5, "median_ms": 1.5, "p99_ms": 2, "max_ms": 2, "gaps": 100, "long_gaps": 0, "runs": 1, "began": "2026-12-15T15:53:00.000Z", "latest_began": "2026-12-15T15:53:00.000Z", "back_ms": 0}, "u": 7000, "p_rank": 7.500876183188662e-10, "exact": false, "p_long_gaps": 1, "p": 7.500876183188662e-10, "q": 1.5001752366377325e-09, "q_shown": "1.5e-09", "change": "worse", "more_serious": false, "contributing": false, "between_runs": false},
    {"name": "db-1", "before_path": "before/db-1.txt", "after_path": "after/db-1.txt", "before": {"verdict": "fine", "mean_ms": 1.1, "median_ms": 1, "p99_ms": 2, "max_ms": 2, "gaps": 100, "long_gaps": 0, "runs": 1, "began": "2026-12-15T15:53:00.000Z", "latest_began": "2026-12-15T15:53:00.000Z", "back_ms": 0}, "after": {"verdict": "fine", "mean_ms": 1.1, "median_ms": 1, "p99_ms": 2, "max_ms": 2, "gaps": 100, "long_gaps": 0, "runs": 1, "began": "2026-12-15T15:53:00.000Z", "latest_began": "2026-12-15T15:53:00.000Z", "back_ms": 0}, "u": 5000, "p_rank": 1, "exact": false, "p_long_gaps": 1, "p": 1, "q": 1, "q_shown": "1", "change": "~", "more_serious": false, "contributing": false, "between_runs": false}
  ],
  "fleet": {
    "change": "~",
    "p": 1,
    "p_shown": "1",
    "tests": [
      {"test": "Wilcoxon signed-rank, each host's change of mean gap", "p": 1, "p_shown": "1", "v": 1, "hosts": 1},
      {"test": "McNemar exact, verdicts more serious against less", "p": 1, "p_shown": "1", "more_serious": 0, "less_serious": 0}
    ],
    "compared": 2,
    "worse": 1,
    "better": 0,
    "same": 1,
    "more_serious": 0,
    "contributing": [],
    "null_spread": {"rank": 1, "long_gaps": 1},
    "host_calls": "one run",
    "fails_the_gate": true,
    "between_runs": 0,
    "runs_prior": {"typical": {"df": null, "s2": null}, "long_gaps": {"df": null, "s2": null}},
    "verdicts": ["set-back", "long-gap", "coarse-timer", "coarse-clock", "slow-clock", "fine"],
    "transitions": [[0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 2]],
    "added": ["after/new-1.txt"],
    "gone": ["before/old-1.txt"],
    "partial": false,
    "left_out": []
  }
}
)json");
}

// The JSON document in the page's script element `id`, its escapes read
// back; "" when the element is not there.
std::string page_json(const std::string& page, const std::string& id)
{
    // The opening tag has to match to the letter, attribute order included. If the page writes it
    // in another way the result is "", and the caller's comparison fails on that.
    const std::string open = "<script type=\"application/json\" id=\"" + id + "\">";
    const std::size_t from = page.find(open);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t begin = from + open.size();
    std::string json = page.substr(begin, page.find("</script>", begin) - begin);
    // Looked for before the escapes are read back, as afterwards the signs are there by right. It
    // has to be an EXPECT: an ASSERT returns with no value, which a function returning a string
    // cannot do.
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << "a raw '<', '>' or '&' in #" << id;
    // Each escape is 6 characters and gives way to one. `at` stays on the new sign, which cannot
    // begin another escape, and as the text shrinks each time the loop ends.
    for (const auto& [escape, c] : {std::pair{"\\u003c", "<"}, {"\\u003e", ">"}, {"\\u0026", "&"}}) {
        for (std::size_t at = 0; (at = json.find(escape, at)) != std::string::npos;) {
            json.replace(at, 6, c);
        }
    }
    return json;
}

// `json` without the white space between its tokens, as a page holds it.
std::string squeezed(const std::string& json)
{
    std::string out;
    bool in_string = false;
    for (std::size_t k = 0; k < json.size(); ++k) {
        // A backslash and the character after it are copied together, k++ here and ++k in the loop
        // passing over both. Otherwise the quote in \" would look like the end of the string, and
        // white space would be dropped inside names from there on.
        if (in_string && json[k] == '\\') {
            out += json.substr(k++, 2);
            continue;
        }
        // Flips at each quote and is tested after the flip. A closing quote is thus already
        // outside the string, but it is kept because it is neither a space nor a line break. {"a
        // b": 1} becomes {"a b":1}.
        in_string = json[k] == '"' ? !in_string : in_string;
        if (in_string || std::string(" \n").find(json[k]) == std::string::npos) {
            out += json[k];
        }
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Steps over the whole match, so overlapping matches count once. `what` must not be empty: an
    // empty text is found at `at` again and again, and the search would not move on.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
        ++n;
    }
    return n;
}

// Host names are whatever the hosts are called: a page holds each as JSON
// text, which no name can end early or turn into markup.
// The page's part of `data` from `key` to the key after it.
std::string page_part(const std::string& data, const std::string& key, const std::string& next)
{
    // Takes the first place `key` stands, and looks for `next` from there on, so the two must be
    // given in the page's order. The comma before `next` is left out. When either is missing the
    // whole data comes back, so that the failed comparison prints what the page did hold.
    const std::size_t from = data.find("\"" + key + "\":");
    const std::size_t to = data.find(",\"" + next + "\":", from);
    return from == std::string::npos || to == std::string::npos ? data : data.substr(from, to - from);
}

// A page holds its inputs by column, not an object each: at 100,000 hosts
// an object each was most of a 65 MB page. A word is held as the tables
// show it; a sentence once, however many inputs share it; the gaps counted
// in the heat map's rows, with its scale, for the page to draw its own.
TEST(Reports, PageHoldsTheInputsByColumn)
{
    // A fourth host with web-1's gaps under another name makes the sharing visible: verdict_text
    // is 0,1,2,0 over three sentences. The fleet is summarised again for four inputs, with the
    // first summary's dating handed on, and win-1 is still expected to be stale.
    small_fleet s;
    s.inputs.push_back(s.inputs[0]);
    s.inputs.back().name = "runs/web-2.txt";
    s.fleet = tickstat::summarize_fleet(s.inputs, {}, s.fleet.dating);
    const std::string data = page_json(tickstat::html_report(s.inputs, s.fleet), "page");
    // The literal is in pieces with the delimiter x because the sentence on the set-back ends in
    // ")\"". In scale_rows the counts follow the seven heat rows and stop at the last one that is
    // not 0: web-1 is 0, 0, 90, 10, and win-1's 40 gaps of 15 and 60 of 16 both fall in "9-16" and
    // add up to 100 in the seventh.
    EXPECT_EQ(
        page_part(data, "inputs", "rank"),
        R"x("inputs":{"directory":"runs/","names":["web-1.txt","db-1.txt","win-1.txt","web-2.txt"],)x"
        R"x("hosts":["web-1","db-1","win-1","web-2"],)x"
        R"x("figures":{"samples":[101,101,101,101],"span_ms":[110,94,1560,110],"min":[1,-5,15,1],)x"
        R"x("median":[1,1,16,1],"mean":[1.1,0.94,15.6,1.1],"p90":[1,1,16,1],"p99":[2,1,16,2],)x"
        R"x("max":[2,1,16,2],"zero_gaps":[0,0,0,0],"negative_gaps":[0,1,0,0],)x"
        R"x("largest_backward_step_ms":[0,5,0,0],"clock_step_ms":[1,1,15,1],)x"
        R"x("verdict":["fine","set-back","coarse-timer","fine"],"long_gaps":[0,0,0,0],"runs":[1,1,1,1],)x"
        R"x("note":[null,null,null,null],)x"
        R"x("began":["2026-12-15T15:53:00Z","2026-12-15T14:53:00Z","2026-12-12T15:52:58Z","2026-12-15T15:53:00Z"],)x"
        R"x("latest_began":["2026-12-15T15:53:00Z","2026-12-15T14:53:00Z","2026-12-12T15:52:58Z",)x"
        R"x("2026-12-15T15:53:00Z"],"age_ms":[0,3600000,259201234,0],"stale":[false,false,true,false]},)x"
        R"x("verdict_text":[0,1,2,0],"verdict_texts":[)x"
        R"x("sleeps last close to the 1 ms asked, and the clock steps by 1 ms or less",)x"
        R"x("the clock was set back during the run (1 time, by up to 5 ms)",)x"
        R"x("a 1 ms sleep typically lasts 16 ms: the timer is coarse"],)x"
        R"x("histograms":[[[1,1,90],[2,2,10]],[[-5,-5,1],[1,1,99]],[[15,15,40],[16,16,60]],[[1,1,90],[2,2,10]]],)x"
        R"x("scale_rows":[[0,0,90,10],[1,0,99],[0,0,0,0,0,0,100],[0,0,90,10]]},)x"
        R"x("heat":{"colours":["#9ecae1","#4292c6","#2171b5","#08306b"],"from":[0.02,0.10,0.50],)x"
        R"x("labels":["under 2%","2-9%","10-49%","50% or more"],"rows":["< 0","0","1","2","3-4","5-8","9-16"]})x");
}

// Down a long column a few values that recur are said once each, and each
// input holds an index; names, many, stay an array, and names of different
// directories keep theirs.
TEST(Reports, PageSaysALongColumnsFewValuesOnce)
{
    small_fleet s;
    // A copy, not a reference: the clear() on the next line destroys the element it is taken from.
    const tickstat::input one = s.inputs[0];
    s.inputs.clear();
    for (int k = 0; k < 200; ++k) {
        s.inputs.push_back(one);
        // One name out of 200 lies in another directory. That is enough for the page to have no
        // shared directory, so "directory" is "" and the names are held whole.
        s.inputs.back().name = (k == 199 ? "runs2/web-" : "runs/web-") + std::to_string(k) + ".txt";
    }
    s.fleet = tickstat::summarize_fleet(s.inputs, {}, s.fleet.dating);
    const std::string data = page_json(tickstat::html_report(s.inputs, s.fleet), "page");
    // Builds the 200 indices, one 0 to begin with and 199 more. A null note counts as a word like
    // any other, so that column shrinks as the verdicts do; with the four inputs of the test
    // above, the same columns are expected as plain arrays.
    std::string at = "0";
    for (int k = 1; k < 200; ++k) {
        at += ",0";
    }
    EXPECT_EQ(page_part(data, "verdict", "long_gaps"), R"("verdict":{"words":["fine"],"at":[)" + at + "]}");
    EXPECT_EQ(page_part(data, "note", "began"), R"("note":{"words":[null],"at":[)" + at + "]}");
    EXPECT_NE(data.find(R"("directory":"","names":["runs/web-0.txt",)"), std::string::npos);
    EXPECT_NE(data.find(R"("runs2/web-199.txt"])"), std::string::npos);
}

TEST(Reports, PageHoldsTheJsonReportWholeWhateverTheNames)
{
    small_fleet s;
    s.inputs[0].name = "runs/<img src=x onerror=alert(1)>.txt";
    s.inputs[1].name = "runs/</script><script>alert(1)</script>.txt";
    s.inputs[2].name = "runs/<!--&amp;\u003c.txt";
    // HTML takes an end tag in capitals and with a space before the '>' as well, so a page that
    // looked for "</script>" alone would let this one through. It is a left-out input's name, and
    // so reaches the page through the JSON report, not the columns.
    s.fleet = tickstat::summarize_fleet(s.inputs, {{"runs/</SCRIPT >.txt", "line 1: not a timestamp"}});
    const std::string page = tickstat::html_report(s.inputs, s.fleet);
    EXPECT_EQ(page_json(page, "report"), squeezed(tickstat::json_report_but_inputs(s.inputs, s.fleet)));
    EXPECT_NE(page_json(page, "page")
                  .find(R"("inputs":{"directory":"runs/","names":["<img src=x onerror=alert(1)>.txt",)"
                        R"("</script><script>alert(1)</script>.txt","<!--&amp;<.txt"],)"),
              std::string::npos)
        << page_json(page, "page");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0U);
    EXPECT_TRUE(tickstat::html::holds_page(page));
    // The two data blocks and the script are the only elements that run or
    // are read as scripts, and each ends where it should.
    EXPECT_EQ(count(page, "<script"), 3U);
    EXPECT_EQ(count(page, "</script>"), 3U);
    EXPECT_EQ(count(page, "<img"), 0U);
    // Nothing but its own script and style may run or load.
    EXPECT_NE(page.find("content=\"default-src 'none'; script-src 'sha256-"), std::string::npos);
    EXPECT_EQ(page.find("unsafe-inline"), std::string::npos);
    EXPECT_NE(page.find("<title>tickstat: 3 inputs</title>"), std::string::npos);
    const std::string data = page_json(page, "page");
    // Each input's place, not a list of inputs: web-1 is 2, the last, db-1 is 0, the worst, and
    // win-1 is 1. Read as a list of inputs by rank it would be 1,2,0.
    EXPECT_NE(data.find(R"("rank":[2,0,1])"), std::string::npos) << data;
    // Three inputs: every one's gaps are kept, here 100 each.
    EXPECT_EQ(count(data, "[0,["), 1U);
    EXPECT_NE(data.find(R"([1,[1,1,1)"), std::string::npos);
    // Each mean as the tables show it (the JSON's has twelve decimals), for
    // the page to show the same digits.
    std::string means = R"("shown":{"mean":[)";
    for (const tickstat::input& in : s.inputs) {
        // The last character tells whether this is the first mean, which takes no comma. The
        // expected digits come from mean_shown, as the tables' do, so the test follows a change of
        // format, and what it checks is that the page agrees with it.
        means += (means.back() == '[' ? "\"" : ",\"") + tickstat::mean_shown(in.stats) + "\"";
    }
    EXPECT_NE(data.find(means + "]"), std::string::npos) << means << "\n" << data;
}

// The comparison's JSON, its hosts by column (an object each was most of an
// 87 MB page at 100,000 hosts) in the JSON's order, each path as its
// directory once and the rest.
TEST(Reports, ComparePageHoldsTheComparisonsJson)
{
    // The comparison is split between two blocks: "report" has the JSON without its hosts, and
    // "page" has the hosts by column. Both are checked, so that together they hold what the JSON
    // report does.
    const tickstat::comparison c = small_comparison();
    const std::string page = tickstat::compare_html_report(c);
    EXPECT_EQ(page_json(page, "report"), squeezed(tickstat::compare_json_report_but_hosts(c)));
    const std::string data = page_json(page, "page");
    EXPECT_NE(data.find(R"("kind":"compare")"), std::string::npos);
    const std::string began = R"(["2026-12-15T15:53:00.000Z","2026-12-15T15:53:00.000Z"])";
    // The part of a side's figures from p99_ms on, with the brace that closes the side. It is
    // equal before and after because the change in web-1 moved the mean and the median but not p99
    // or the longest gap, so the two sides differ in what is written out below.
    const std::string same =
        R"("p99_ms":[2,2],"max_ms":[2,2],"gaps":[100,100],"long_gaps":[0,0],"runs":[1,1],)"
        R"("began":)" +
        began + R"(,"latest_began":)" + began + R"(,"back_ms":[0,0]})";
    EXPECT_EQ(page_part(data, "hosts", "sides"),
              R"("hosts":{"name":["web-1","db-1"],)"
              R"("before_path":{"directory":"before/","names":["web-1.txt","db-1.txt"]},)"
              R"("after_path":{"directory":"after/","names":["web-1.txt","db-1.txt"]},)"
              R"("before":{"verdict":["fine","fine"],"mean_ms":[1.1,1.1],"median_ms":[1,1],)" +
                  same + R"(,"after":{"verdict":["fine","fine"],"mean_ms":[1.5,1.1],"median_ms":[1.5,1],)" +
                  same +
                  R"(,"u":[7000,5000],"p_rank":[7.500876183188662e-10,1],"exact":[false,false],)"
                  R"("p_long_gaps":[1,1],"p":[7.500876183188662e-10,1],"q":[1.5001752366377325e-09,1],)"
                  R"("q_shown":["1.5e-09","1"],"change":["worse","~"],"more_serious":[false,false],)"
                  R"("contributing":[false,false],"between_runs":[false,false]})");
    // Each side's mean as the comparison's table shows it, host by host.
    std::string means = R"("shown":{"mean_ms":[)";
    // Goes by c.order, the order of the table's rows, with a pair for each host: before, then
    // after. An order that differs from the one in which the hosts were added would still be
    // checked rightly.
    for (const std::size_t k : c.order) {
        const tickstat::host_change& h = c.hosts[k];
        means += (means.back() == '[' ? "[\"" : ",[\"") + tickstat::mean_shown(h.before.span, h.before.gaps) +
                 "\",\"" + tickstat::mean_shown(h.after.span, h.after.gaps) + "\"]";
    }
    EXPECT_NE(data.find(means + "],"), std::string::npos) << means << "\n" << data;
    // How far each side was set back, in units; each host's gaps; its
    // tests' p as the text rounds them; the picture as --svg draws it.
    EXPECT_NE(data.find(R"("back_ms":[["-","-"],["-","-"]]})"), std::string::npos) << data;
    EXPECT_NE(data.find(R"("histograms":[[[[1,1,90],[2,2,10]],[[1,1,50],[2,2,50]]],)"), std::string::npos)
        << data;
    // Three a host, in the order p_rank, p_long_gaps, p. web-1's p equals its p_rank, not twice
    // it, as the p is doubled only when both tests could reach alpha, and with no long gap on
    // either side the second could not.
    EXPECT_NE(data.find(R"("p_shown":[["7.5e-10","1","7.5e-10"],["1","1","1"]])"), std::string::npos) << data;
    EXPECT_NE(data.find(R"("picture":"<?xml)"), std::string::npos) << data;
    // The title counts the 2 hosts compared, not the one added or the one gone.
    EXPECT_NE(page.find("<title>tickstat compare: 2 hosts</title>"), std::string::npos);
}

}  // namespace
