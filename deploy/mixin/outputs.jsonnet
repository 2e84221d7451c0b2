// Every file the mixin makes, by its path under the repository's deploy/,
// as deploy/mixin/build.sh writes them.
local mixin = import 'mixin.libsonnet';
local yaml(header, value) =
  header + std.manifestYamlDoc(value, indent_array_in_object=true, quote_keys=false) + '\n';
local generated = '# Generated from deploy/mixin by deploy/mixin/build.sh: change it there.\n';

{
  'prometheus/tickprobe.rules.yml': yaml(generated + |||
    #
    # Alerts on what tickprobe finds, from the metrics `tickstat --metrics`
    # writes for node_exporter's (or windows_exporter's) textfile collector,
    # right whatever the interval between runs, from a minute to an hour, with
    # nothing to set per fleet.
    #
    # A host is judged in runs, not in minutes: a fault alerts when it recurs,
    # found in 3 of the host's last 5 runs, and stops once it is found in 1 of
    # them or none (tickprobe_verdict_recurring, which tickstat keeps from run
    # to run). Hold-ups in two runs of three alert and stay alerting; one
    # held-up run among fine ones never does; a share that stays near a half
    # never turns an alert on and off. A clock set back alerts at once.
    #
    # A host is stale when, by its own clock, four of its usual intervals have
    # passed since its last run: node_exporter's node_time_seconds against the
    # last run's time, both the host's clock, so a clock that is off does not
    # matter; and the usual interval is the one its recent runs kept
    # (tickprobe_run_interval_seconds), so no window is set here. Prometheus's
    # clock must agree, so that a clock stepped forward between two runs is
    # not stale by that step. A host that has run only once has no interval
    # yet and is not judged. While an exporter is down none of its series
    # exist, so no tickprobe alert can fire then or, the runs having gone on,
    # after: `up` tells of the outage.
    #   promtool check rules deploy/prometheus/tickprobe.rules.yml
  |||, mixin.prometheusAlerts),

  'prometheus/tickprobe.facts.rules.yml': yaml(generated + |||
    #
    # Why these hosts, over time: the hosts counted per verdict by what
    # node_exporter (or windows_exporter) already says of them, so that a
    # dashboard or a query shows which kernels, machines, systems or hardware
    # products hold the hosts with each verdict, without a facts file.
    #
    # Each host's verdict is tickprobe_verdict == 1 from its last run; the facts
    # are the exporter's own info metrics from the same scrape (same instance
    # and job): node_uname_info (release, machine), node_os_info (name,
    # version_id), node_dmi_info (system_vendor, product_name), the last
    # where the host has DMI (not in most containers, nor on Arm boards), and
    # windows_exporter's windows_os_info (product, version). A host whose
    # exporter lacks a collector is left out of that rule alone.
    #
    #   promtool check rules deploy/prometheus/tickprobe.facts.rules.yml
    #
    # Which kernels hold the long-gap hosts, and what share of each kernel's
    # hosts are not fine:
    #   sort_desc(verdict_release:tickprobe_hosts:count{verdict="long-gap"})
    #   sum by (release) (verdict_release:tickprobe_hosts:count{verdict!="fine"})
    #     / sum by (release) (verdict_release:tickprobe_hosts:count)
  |||, mixin.prometheusRules),

  'grafana/tickprobe.json': std.manifestJsonEx(mixin.grafanaDashboards['tickprobe.json'], '  ') + '\n',
}
