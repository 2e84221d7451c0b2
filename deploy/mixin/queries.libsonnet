// Selectors and the expressions that alerts and panels share, so that a
// panel shows exactly what its alert judges.
{
  // `name` with the configured matchers and `extra` ones.
  selector(cfg, name, extra=''):: (
    local matchers = std.filter(function(m) m != '', [cfg.tickprobeSelector, extra]);
    if matchers == [] then name else name + '{' + std.join(', ', matchers) + '}'
  ),

  // A host stale by its own clock and by Prometheus's: the host's time
  // (node_exporter's, or windows_exporter's) more than `staleIntervals` of
  // its usual intervals past its last run, and Prometheus's too, so that a
  // host whose clock stepped forward between two runs is not stale by that
  // step. Its usual interval is the longest it has been over
  // `staleIntervalLookback`, so that runs by hand, which shorten it for a
  // while, do not make the host stale early. A host that has run only once
  // has no interval, and no sample.
  stale(cfg, extra='')::
    local s(name) = $.selector(cfg, name, extra);
    |||
      (
          (%(node_time)s or %(windows_time)s)
            - on (instance, job) %(last)s
          > on (instance, job) %(n)d * %(interval)s
      )
      and on (instance, job)
        time() - %(last)s > %(n)d * %(interval)s
    ||| % {
      node_time: s('node_time_seconds'),
      windows_time: s('windows_time_current_timestamp_seconds'),
      last: s('tickprobe_last_run_timestamp_seconds'),
      interval: 'max_over_time(%s[%s])' % [s('tickprobe_run_interval_seconds'), cfg.staleIntervalLookback],
      n: cfg.staleIntervals,
    },

  // Whether a fault recurs: found in 3 of the host's last 5 runs, until
  // found in 1 of them or none (tickstat keeps the state from run to run).
  recurring(cfg, verdict, extra='')::
    'max without (verdict) (%s) == 1'
    % $.selector(cfg, 'tickprobe_verdict_recurring', std.join(', ', std.filter(function(m) m != '', ['verdict="%s"' % verdict, extra]))),

  setBack(cfg, extra=''):: '%s > 0' % $.selector(cfg, 'tickprobe_last_run_largest_backward_step_seconds', extra),

  // The hosts counted by verdict and by the facts an exporter's info
  // metric gives, from the same scrape (same instance and job).
  byFacts(cfg, info, labels)::
    |||
      count by (verdict, %(labels)s) (
        (%(verdict)s == 1) * on (instance, job) group_left (%(labels)s) %(info)s
      )
    ||| % {
      labels: std.join(', ', labels),
      verdict: $.selector(cfg, 'tickprobe_verdict'),
      info: info,
    },
}
