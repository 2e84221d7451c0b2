// tickprobe's monitoring mixin: the alert rules, the recording rules and
// the Grafana dashboard, from one configuration. Import it and override
// _config, as with any mixin:
//   (import 'tickprobe/mixin.libsonnet') + { _config+:: { tickprobeSelector: 'job="node"' } }
(import 'config.libsonnet') +
(import 'alerts.libsonnet') +
(import 'rules.libsonnet') +
(import 'dashboards.libsonnet')
