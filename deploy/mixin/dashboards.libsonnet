// One dashboard: the fleet by verdict over time and now, its worst hosts,
// set-backs as annotations, stale hosts, one host's gaps, and the hosts by
// the facts their exporters give (node_exporter's and windows_exporter's).
// No fixed datasource: every panel asks the `datasource` variable.
local q = import 'queries.libsonnet';

{
  grafanaDashboards+:: {
    local cfg = $._config,
    local ds = { type: 'prometheus', uid: '${datasource}' },
    local fleet = 'job=~"$job"',
    local host = 'job=~"$job", instance=~"$instance"',
    local s(name, extra=fleet) = q.selector(cfg, name, extra),
    local hostLink = {
      title: 'Open this host',
      url: '/d/%s/tickprobe?var-job=${__data.fields.job}&var-instance=${__data.fields.instance}&${__url_time_range}' % cfg.dashboardUID,
    },

    local target(expr, legend='', instant=false, format='time_series') = {
      datasource: ds,
      expr: expr,
      legendFormat: legend,
      instant: instant,
      range: !instant,
      format: format,
    },
    local panel(type, title, description, grid, targets, unit='short', extra={}) = {
      type: type,
      title: title,
      description: description,
      datasource: ds,
      gridPos: grid,
      targets: [t { refId: std.char(std.codepoint('A') + i) } for i in std.range(0, std.length(targets) - 1) for t in [targets[i]]],
      fieldConfig: { defaults: { unit: unit }, overrides: [] },
      options: {},
    } + extra,
    // A table of instant series, one row a host, each row opening the host.
    local hostTable(title, description, grid, expr, unit='short') =
      panel('table', title, description, grid, [target(expr, instant=true, format='table')], unit, {
        fieldConfig: { defaults: { unit: unit, links: [hostLink] }, overrides: [] },
        transformations: [{ id: 'organize', options: { excludeByName: { Time: true, __name__: true } } }],
      }),
    // A table of counts: no host to open.
    local countTable(title, description, grid, expr) =
      panel('table', title, description, grid, [target(expr, instant=true, format='table')], 'short', {
        transformations: [{ id: 'organize', options: { excludeByName: { Time: true } } }],
      }),
    local row(title, y) = { type: 'row', title: title, collapsed: false, gridPos: { x: 0, y: y, w: 24, h: 1 }, panels: [] },
    local grid(x, y, w, h) = { x: x, y: y, w: w, h: h },

    local variable(name, label, query, all=true) = {
      type: 'query',
      name: name,
      label: label,
      datasource: ds,
      query: { query: query, refId: 'tickprobe-' + name },
      definition: query,
      refresh: 2,
      sort: 7,  // natural order: node-2 before node-10
      multi: all,
      includeAll: all,
      allValue: '.+',
      current: {},
    },

    'tickprobe.json': {
      uid: cfg.dashboardUID,
      title: 'tickprobe',
      description: "What a 1 ms sleep and the wall clock do on each host: tickprobe's runs, judged by tickstat, through node_exporter's or windows_exporter's textfile collector.",
      tags: cfg.dashboardTags,
      editable: true,
      graphTooltip: 1,
      refresh: cfg.dashboardRefresh,
      schemaVersion: 39,
      time: { from: cfg.dashboardPeriod, to: 'now' },
      timepicker: {},
      timezone: 'utc',
      version: 1,
      links: [],
      templating: {
        list: [
          { type: 'datasource', name: 'datasource', label: 'Data source', query: 'prometheus', current: {}, hide: 0 },
          variable('job', 'Job', 'label_values(%s, job)' % q.selector(cfg, 'tickprobe_runs_total')),
          variable('instance', 'Host', 'label_values(%s, instance)' % s('tickprobe_runs_total')),
          variable('verdict', 'Verdict', 'label_values(%s, verdict)' % s('tickprobe_verdict')),
          variable('release', 'Kernel', 'label_values(verdict_release:tickprobe_hosts:count, release)'),
        ],
      },
      annotations: {
        list: [
          {
            name: 'Clock set back',
            datasource: ds,
            enable: true,
            iconColor: 'red',
            expr: q.setBack(cfg, fleet),
            step: '1m',
            titleFormat: 'Clock set back',
            textFormat: '{{instance}}: set back by up to {{value}} s',
            useValueForTime: false,
          },
        ],
      },
      local panels = [
        row('Fleet', 0),
        panel('timeseries', 'Hosts by verdict over time', 'How many hosts the last run of each found with each verdict.',
              grid(0, 1, 16, 8), [target('count by (verdict) (%s == 1)' % s('tickprobe_verdict', fleet + ', verdict=~"$verdict"'), '{{verdict}}')],
              extra={ fieldConfig: { defaults: { unit: 'short', custom: { stacking: { mode: 'normal' }, fillOpacity: 40 } }, overrides: [] } }),
        hostTable('Hosts by verdict now', "Each host with its last run's verdict; a row opens the host.",
                  grid(16, 1, 8, 8), '%s == 1' % s('tickprobe_verdict', fleet + ', verdict=~"$verdict"')),
        hostTable('Worst hosts by long-gap share', "The share of the last run's gaps that were long (held up), the highest first.",
                  grid(0, 9, 8, 8),
                  'topk(%d, %s / (%s - 1 > 0))' % [cfg.worstHosts, s('tickprobe_last_run_long_gaps'), s('tickprobe_last_run_samples')],
                  'percentunit'),
        hostTable('Worst hosts by mean gap', "The last run's mean gap, the longest first: 1 ms asked.",
                  grid(8, 9, 8, 8), 'topk(%d, %s)' % [cfg.worstHosts, s('tickprobe_last_run_gap_mean_seconds')], 's'),
        hostTable('Stale hosts', "Hosts with no run for %d of their usual intervals, by their own clock and Prometheus's (TickprobeStale)." % cfg.staleIntervals,
                  grid(16, 9, 8, 8), q.stale(cfg, fleet)),
        panel('timeseries', 'Clock set back', 'The largest backward step of a run, on each host whose clock was set back (TickprobeClockSetBack).',
              grid(0, 17, 12, 8), [target(q.setBack(cfg, fleet), '{{instance}}')], 's',
              { fieldConfig: { defaults: { unit: 's', custom: { drawStyle: 'points', pointSize: 8 } }, overrides: [] } }),
        panel('timeseries', 'Share of runs by verdict', 'Of all runs in the window, the share that found each verdict: how often each fault comes, whether or not it recurs.',
              grid(12, 17, 12, 8),
              [target('sum by (verdict) (increase(%s[$__rate_interval])) / ignoring (verdict) group_left sum(increase(%s[$__rate_interval]))'
                      % [s('tickprobe_verdict_runs_total'), s('tickprobe_runs_total')], '{{verdict}}')],
              'percentunit'),

        row('Host: $instance', 25),
        panel('timeseries', 'Gaps of the host over time', "Each run's mean, median, 99th percentile and longest gap.",
              grid(0, 26, 16, 9),
              [
                target(s('tickprobe_last_run_gap_mean_seconds', host), '{{instance}} mean'),
                target(s('tickprobe_last_run_gap_median_seconds', host), '{{instance}} median'),
                target(s('tickprobe_last_run_gap_p99_seconds', host), '{{instance}} p99'),
                target(s('tickprobe_last_run_gap_max_seconds', host), '{{instance}} max'),
              ], 's', { fieldConfig: { defaults: { unit: 's', custom: { scaleDistribution: { type: 'log', log: 10 } } }, overrides: [] } }),
        panel('state-timeline', 'Verdict of the host over time', "Each run's verdict.",
              grid(16, 26, 8, 9), [target('max by (instance, verdict) (%s == 1)' % s('tickprobe_verdict', host), '{{instance}} {{verdict}}')]),
        panel('timeseries', 'Gaps of the host by length', 'Every gap that went forward, counted into buckets: the share at or under each length.',
              grid(0, 35, 12, 8),
              [target('sum by (le) (increase(%s[$__rate_interval])) / ignoring (le) group_left sum(increase(%s[$__rate_interval]))'
                      % [s('tickprobe_gap_seconds_bucket', host), s('tickprobe_gap_seconds_count', host)], 'under {{le}} s')],
              'percentunit'),
        panel('timeseries', 'Age of the host\'s metrics', "Seconds since tickstat last wrote %s, by the exporter's clock." % cfg.textfileName,
              grid(12, 35, 12, 8),
              [target('time() - %s' % q.selector(cfg, 'node_textfile_mtime_seconds', host + ', file=~"(.*/)?%s"' % std.strReplace(cfg.textfileName, '.', '\\\\.')), '{{instance}}')], 's'),

        row('Hosts by what their exporters say of them', 43),
        countTable('By kernel', "node_exporter's node_uname_info: the hosts with each verdict on each kernel.",
                  grid(0, 44, 12, 8), 'sort_desc(sum by (release, verdict) (verdict_release:tickprobe_hosts:count{release=~"$release", verdict=~"$verdict"}))'),
        countTable('By machine', "node_uname_info's machine: the hosts with each verdict on each architecture.",
                  grid(12, 44, 12, 8), 'sort_desc(sum by (machine, verdict) (verdict_machine:tickprobe_hosts:count{verdict=~"$verdict"}))'),
        countTable('By system', "node_exporter's node_os_info: the hosts with each verdict on each system and version.",
                  grid(0, 52, 8, 8), 'sort_desc(sum by (name, version_id, verdict) (verdict_os:tickprobe_hosts:count{verdict=~"$verdict"}))'),
        countTable('By hardware', "node_exporter's node_dmi_info: the hosts with each verdict on each vendor's product (where DMI is there).",
                  grid(8, 52, 8, 8), 'sort_desc(sum by (system_vendor, product_name, verdict) (verdict_product:tickprobe_hosts:count{verdict=~"$verdict"}))'),
        countTable('By Windows version', "windows_exporter's windows_os_info: the hosts with each verdict on each Windows product and version.",
                  grid(16, 52, 8, 8), 'sort_desc(sum by (product, version, verdict) (verdict_windows:tickprobe_hosts:count{verdict=~"$verdict"}))'),
      ],
      panels: [panels[i] { id: i + 1 } for i in std.range(0, std.length(panels) - 1)],
    },
  },
}
