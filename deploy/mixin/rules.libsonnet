// The hosts counted per verdict by what their exporters already say of
// them, so that a dashboard or a query shows which kernels, machines,
// systems or hardware products hold the hosts with each verdict, without a
// facts file. A host whose exporter lacks a collector is left out of that
// rule alone (node_dmi_info: not in most containers, nor on Arm boards).
local q = import 'queries.libsonnet';

{
  prometheusRules+:: {
    local cfg = $._config,
    local record(what, info, labels) = {
      record: 'verdict_%s:tickprobe_hosts:count' % what,
      expr: q.byFacts(cfg, info, labels),
    },
    groups+: [{
      name: 'tickprobe-facts',
      rules: [
        record('release', 'node_uname_info', ['release']),
        record('machine', 'node_uname_info', ['machine']),
        record('os', 'node_os_info', ['name', 'version_id']),
        record('product', 'node_dmi_info', ['system_vendor', 'product_name']),
        // windows_exporter's own names for its system.
        record('windows', 'windows_os_info', ['product', 'version']),
      ],
    }],
  },
}
