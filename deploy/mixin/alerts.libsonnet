// The alerts, each judged in runs rather than minutes, so that they are
// right at any interval between runs (tested at 1, 5, 15 and 60 minutes by
// tests/prometheus/rule_tests.py).
local q = import 'queries.libsonnet';

{
  prometheusAlerts+:: {
    local cfg = $._config,
    local alert(name, expr, summary, description, extra={}) = {
      alert: name,
      expr: expr,
    } + extra + {
      labels: { severity: cfg.severities[name] },
      // As the monitoring mixins' style guide has them: the summary a fixed
      // headline, the description the host and its figures.
      annotations: {
        summary: summary,
        description: description,
        runbook_url: cfg.runbookURLPattern % std.asciiLower(name),
      },
    },
    local recurring(name, verdict, summary, description) =
      alert(name, q.recurring(cfg, verdict), summary, description),

    assert std.length(std.findSubstr('://', cfg.runbookURLPattern)) > 0 :
           'runbookURLPattern must be an absolute address (https://..., file:///...): a relative one leads nowhere from a notification',

    groups+: [{
      name: 'tickprobe',
      rules: [
        // At once: a set-back is an event, not a state, and the next run
        // ends it.
        alert('TickprobeClockSetBack',
              q.setBack(cfg),
              'The wall clock was set back during a probe.',
              "{{ $labels.instance }}: the wall clock was set back by {{ $value | humanizeDuration }} during a probe. Something stepped this host's clock backwards (a time daemon, a resumed VM, a person); timestamps taken around it are out of order."),
        recurring('TickprobeLongGaps',
                  'long-gap',
                  "Sleeps of 1 ms were held up in most of a host's recent runs.",
                  "{{ $labels.instance }}: 1 ms sleeps were held up in most of its recent runs. The probe's process is held up now and then (a paused VM, a noisy neighbour, CPU starvation); anything latency-bound on this host is too. tickprobe_last_run_gap_max_seconds tells for how long."),
        recurring('TickprobeCoarseTimer',
                  'coarse-timer',
                  "A 1 ms sleep lasted 2 ms or more in most of a host's recent runs.",
                  "{{ $labels.instance }}: a 1 ms sleep lasted 2 ms or more in most of its recent runs. The host's timer is coarse (a power plan, a kernel setting, a hypervisor's tick): short sleeps and timeouts last far longer than asked. tickprobe_last_run_gap_mean_seconds tells how long."),
        // A clock that stands still (every gap 0) is the coarsest of all.
        recurring('TickprobeCoarseClock',
                  'coarse-clock',
                  "The wall clock was coarse or stood still in most of a host's recent runs.",
                  '{{ $labels.instance }}: the wall clock was coarse or stood still in most of its recent runs. Timestamps on this host are coarse: events closer than one step get the same time. tickprobe_last_run_clock_step_seconds tells the step; it has no sample while the clock stands still.'),
        recurring('TickprobeSlowClock',
                  'slow-clock',
                  "The wall clock ran slow in most of a host's recent runs.",
                  "{{ $labels.instance }}: the wall clock ran slow in most of its recent runs: it advanced less than the probe's sleeps took, or stood still while the probe slept."),
        // The timer, the probe or tickstat has stopped. (A host whose clock
        // runs ahead of Prometheus's is called stale that much later.)
        alert('TickprobeStale',
              q.stale(cfg),
              'A host has had no tickprobe run for %s of its usual intervals.' % (
                if cfg.staleIntervals == 4 then 'four' else std.toString(cfg.staleIntervals)
              ),
              '{{ $labels.instance }}: no tickprobe run for %s of its usual intervals. Check tickprobe.timer and tickprobe.service (journalctl -u tickprobe) on the host.' % (
                if cfg.staleIntervals == 4 then 'four' else std.toString(cfg.staleIntervals)
              )),
        // The exporter answers, but the tickprobe series it had are gone:
        // the file was deleted, or the collector reads another directory.
        alert('TickprobeSeriesVanished',
              |||
                group by (instance, job) (last_over_time(%(runs)s[%(lookback)s]))
                  unless on (instance, job) %(runs)s
                  and on (instance, job) %(up)s == 1
              ||| % {
                runs: q.selector(cfg, 'tickprobe_runs_total'),
                up: q.selector(cfg, 'up'),
                lookback: cfg.seriesVanishedLookback,
              },
              "A host's exporter answers without tickprobe's metrics.",
              "{{ $labels.instance }}: its exporter answers, but without tickprobe's metrics: %s is gone from the textfile collector's directory, or node_exporter reads another one (--collector.textfile.directory)." % cfg.textfileName,
              { 'for': cfg.seriesVanishedFor }),
      ] + (
        if cfg.textfileUnreadableAlert then [
          alert('TickprobeTextfileUnreadable',
                '%s == 1' % q.selector(cfg, 'node_textfile_scrape_error'),
                'node_exporter cannot read a file in its textfile directory.',
                '{{ $labels.instance }}: node_exporter cannot read a file in its textfile directory: a metrics file there, %s or another, is unreadable or malformed, and its metrics are missing.' % cfg.textfileName,
                { 'for': cfg.textfileUnreadableFor }),
        ] else []
      ),
    }],
  },
}
