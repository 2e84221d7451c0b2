// What a keeper sets, in one place: which series are tickprobe's, how long
// the alerts wait, how loud each is, where its runbook lives. The defaults
// generate deploy/prometheus/*.yml exactly as they are checked in.
{
  _config+:: {
    // Matchers that pick the exporters whose textfiles tickprobe writes,
    // added to every selector of the rules and the dashboard: for
    // instance 'job="node"'. Empty: every series of those names.
    tickprobeSelector: '',
    // The file tickstat writes into the textfile collector's directory, as
    // the collector's `file` label ends.
    textfileName: 'tickprobe.prom',

    // How many of a host's usual intervals may pass without a run, and
    // over how long its usual interval is the longest it has been: runs
    // by hand between the timer's shorten the recent intervals for a few
    // runs, and must not make the host stale before the timer's own have
    // passed. Longer than a few of the longest intervals a timer has.
    staleIntervals: 4,
    staleIntervalLookback: '1d',
    // How far back a host's tickprobe series are remembered, and how long
    // they must be gone, before TickprobeSeriesVanished.
    seriesVanishedLookback: '1d',
    seriesVanishedFor: '10m',
    // TickprobeTextfileUnreadable is node-mixin's
    // NodeTextFileCollectorScrapeError under another name (the collector
    // says only that some file failed, not which): a fleet with both would
    // get two alerts for one fault, so it is off unless asked for.
    textfileUnreadableAlert: false,
    textfileUnreadableFor: '5m',

    // Each alert's severity label, which the example Alertmanager
    // configuration routes by: critical pages at any hour, warning waits
    // for working hours.
    severities: {
      TickprobeClockSetBack: 'warning',
      TickprobeLongGaps: 'warning',
      TickprobeCoarseTimer: 'warning',
      TickprobeCoarseClock: 'warning',
      TickprobeSlowClock: 'warning',
      TickprobeStale: 'warning',
      TickprobeSeriesVanished: 'warning',
      TickprobeTextfileUnreadable: 'warning',
    },
    // Where each alert's runbook is: %s is the alert's section of
    // docs/monitoring.md, here where the package installs it. Point it at
    // wherever your copy of the docs is served (a repository viewer, an
    // intranet page); an address with no scheme leads nowhere from a
    // notification, and is refused.
    runbookURLPattern: 'file:///usr/share/doc/tickprobe/docs/monitoring.md#%s',

    dashboardUID: 'tickprobe',
    dashboardTags: ['tickprobe'],
    dashboardRefresh: '1m',
    dashboardPeriod: 'now-24h',
    // How many hosts the "worst hosts" panels name.
    worstHosts: 10,
  },
}
