"""The Grafana dashboard the mixin makes, checked two ways.

  dashboard_test.py structure DASHBOARD DOCS
      its shape: the current schema, a datasource variable that every panel
      and query asks (no fixed datasource), unique ids, panels that do not
      overlap, and every panel named in DOCS (docs/monitoring.md) with its
      queries;
  dashboard_test.py layout DASHBOARD
      its layout as an SVG picture (docs/dashboard.svg), the panels where
      Grafana puts them on its grid of 24 columns, since no Grafana runs
      here;
  dashboard_test.py queries DASHBOARD PORT STAGE FINE SETBACK
      every query of every panel, variable and annotation run through the
      Prometheus on 127.0.0.1:PORT, the variables standing for every value:
      each must answer without error, and with the series EXPECTED says for
      STAGE ("fine": one host, FINE, fine and fresh; "both": SETBACK added,
      its clock set back, stale, a Windows host).
"""

import json
import re
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

VARIABLES = {"$job": ".+", "$instance": ".+", "$verdict": ".+", "$release": ".+", "$__rate_interval": "1m"}


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def panels(board):
    return [p for p in board["panels"] if p["type"] != "row"]


def queries(board):
    """(where, expr) for every query the dashboard runs."""
    out = [(f"panel {p['title']!r}", t["expr"]) for p in panels(board) for t in p["targets"]]
    for v in board["templating"]["list"]:
        if v["type"] == "query":
            out.append((f"variable {v['name']}", v["query"]["query"]))
    for a in board["annotations"]["list"]:
        out.append((f"annotation {a['name']!r}", a["expr"]))
    return out


def structure(board, docs_path):
    with open(docs_path, encoding="utf-8") as f:
        docs = f.read()
    assert board["schemaVersion"] >= 39, board["schemaVersion"]
    assert board["uid"] and board["title"]
    names = [v["name"] for v in board["templating"]["list"]]
    assert len(names) == len(set(names)), names
    source = [v for v in board["templating"]["list"] if v["type"] == "datasource"]
    assert [v["name"] for v in source] == ["datasource"] and source[0]["query"] == "prometheus", source
    asked = {"type": "prometheus", "uid": "${datasource}"}
    users = [v for v in board["templating"]["list"] if v["type"] == "query"]
    users += panels(board) + [t for p in panels(board) for t in p["targets"]] + board["annotations"]["list"]
    for thing in users:
        assert thing["datasource"] == asked, f"a fixed datasource: {thing}"
    ids = [p["id"] for p in board["panels"]]
    assert len(ids) == len(set(ids)), ids
    cells = {}
    for p in board["panels"]:
        g = p["gridPos"]
        assert 0 <= g["x"] and g["x"] + g["w"] <= 24, p["title"]
        for x in range(g["x"], g["x"] + g["w"]):
            for y in range(g["y"], g["y"] + g["h"]):
                assert (x, y) not in cells, f"{p['title']!r} overlaps {cells[(x, y)]!r}"
                cells[(x, y)] = p["title"]
    for p in panels(board):
        assert p["title"] in docs, f"docs/monitoring.md does not name the panel {p['title']!r}"
        refs = [t["refId"] for t in p["targets"]]
        assert len(refs) == len(set(refs)), p["title"]
    for where, expr in queries(board):
        assert expr.strip() in docs, f"docs/monitoring.md lacks the query of {where}: {expr}"
    print(len(panels(board)), "panels,", len(queries(board)), "queries, each in the docs")


# What each query must answer at each stage: the instances of its series
# (a set; "fine" and "setback" stand for the hosts), or "some" for at least
# one series, or "none" for no series at all. Every query has its entry.
EXPECTED = {
    "panel 'Hosts by verdict over time'": {"fine": "some", "both": "some"},
    "panel 'Hosts by verdict now'": {"fine": {"fine"}, "both": {"fine", "setback"}},
    "panel 'Worst hosts by long-gap share'": {"fine": {"fine"}, "both": {"fine", "setback"}},
    "panel 'Worst hosts by mean gap'": {"fine": {"fine"}, "both": {"fine", "setback"}},
    "panel 'Stale hosts'": {"fine": "none", "both": {"setback"}},
    "panel 'Clock set back'": {"fine": "none", "both": {"setback"}},
    "panel 'Share of runs by verdict'": {"fine": "some", "both": "some"},
    "panel 'Gaps of the host over time'": {"fine": {"fine"}, "both": {"fine", "setback"}},
    "panel 'Verdict of the host over time'": {"fine": {"fine"}, "both": {"fine", "setback"}},
    "panel 'Gaps of the host by length'": {"fine": "some", "both": "some"},
    "panel \"Age of the host's metrics\"": {"fine": {"fine"}, "both": {"fine", "setback"}},
    "panel 'By kernel'": {"fine": "some", "both": "some"},
    "panel 'By machine'": {"fine": "some", "both": "some"},
    "panel 'By system'": {"fine": "some", "both": "some"},
    "panel 'By hardware'": {"fine": "dmi", "both": "dmi"},
    "panel 'By Windows version'": {"fine": "none", "both": "some"},
    "variable job": {"fine": "some", "both": "some"},
    "variable instance": {"fine": {"fine"}, "both": {"fine", "setback"}},
    "variable verdict": {"fine": "some", "both": "some"},
    "variable release": {"fine": "some", "both": "some"},
    "annotation 'Clock set back'": {"fine": "none", "both": {"setback"}},
}


def ask(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
            return json.load(r)
    except urllib.error.HTTPError as e:
        return json.load(e)


def answer(port, expr):
    """The series an expression answers: a variable's label_values() as
    Grafana asks it, anything else as an instant query."""
    for name, value in VARIABLES.items():
        expr = expr.replace(name, value)
    m = re.fullmatch(r"label_values\((.*), (\w+)\)", expr.strip())
    if m:
        reply = ask(port, "/api/v1/series?" + urllib.parse.urlencode({"match[]": m.group(1)}))
    else:
        reply = ask(port, "/api/v1/query?" + urllib.parse.urlencode({"query": expr}))
    if reply.get("status") != "success":
        raise AssertionError(f"Prometheus refused it: {reply.get('error')}: {expr}")
    data = reply["data"]
    return data if m else data["result"]


def holds(want, series, hosts, dmi):
    instances = {(s.get("metric", s)).get("instance") for s in series}
    if want == "some":
        return bool(series)
    if want == "none":
        return not series
    if want == "dmi":
        return bool(series) == dmi
    return instances == {hosts[w] for w in want}


def live(board, port, stage, hosts):
    found = queries(board)
    assert {w for w, _ in found} == set(EXPECTED), (
        "queries without an expectation, or expectations without a query: "
        f"{sorted(set(w for w, _ in found) ^ set(EXPECTED))}"
    )
    pending = found
    failing = []
    for _ in range(120):
        try:
            dmi = bool(answer(port, "node_dmi_info"))
            failing = []
            for where, expr in pending:
                series = answer(port, expr)
                if not holds(EXPECTED[where][stage], series, hosts, dmi):
                    failing.append((where, expr, series))
        except OSError as e:  # Prometheus not up yet
            failing = [(w, x, str(e)) for w, x in pending]
        if not failing:
            print(f"{stage}: all {len(found)} queries answer as they should")
            return
        pending = [(w, e) for w, e, _ in failing]
        time.sleep(0.5)
    for where, expr, series in failing:
        print(f"{stage}: {where} answered {json.dumps(series)[:400]}, not {EXPECTED[where][stage]}: {expr}")
    sys.exit(1)


def layout(board):
    from xml.sax.saxutils import escape

    column, line, pad = 40, 22, 3
    height = max(p["gridPos"]["y"] + p["gridPos"]["h"] for p in board["panels"]) * line
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{24 * column}" height="{height + 30}" '
        'font-family="sans-serif" font-size="12">',
        f'<rect width="{24 * column}" height="{height + 30}" fill="#f4f5f5"/>',
        f'<text x="{pad}" y="18" font-size="14" font-weight="bold">{escape(board["title"])}: '
        f'{len(panels(board))} panels, the variables {escape(", ".join("$" + v["name"] for v in board["templating"]["list"]))}</text>',
    ]
    for p in board["panels"]:
        g = p["gridPos"]
        x, y, w, h = g["x"] * column, g["y"] * line + 30, g["w"] * column, g["h"] * line
        if p["type"] == "row":
            out.append(f'<text x="{x + pad}" y="{y + 16}" font-weight="bold">{escape(p["title"])}</text>')
            continue
        out.append(f'<rect x="{x + pad}" y="{y + pad}" width="{w - 2 * pad}" height="{h - 2 * pad}" '
                   'fill="#ffffff" stroke="#8e8e8e"/>')
        out.append(f'<text x="{x + 3 * pad}" y="{y + 20}" font-weight="bold">{escape(p["title"])}</text>')
        out.append(f'<text x="{x + 3 * pad}" y="{y + 38}" fill="#555555">{escape(p["type"])}</text>')
    out.append("</svg>")
    print("\n".join(out))


def main():
    kind, board = sys.argv[1], load(sys.argv[2])
    if kind == "structure":
        structure(board, sys.argv[3])
    elif kind == "layout":
        layout(board)
    else:
        port, stage, fine, setback = sys.argv[3:7]
        live(board, port, stage, {"fine": fine, "setback": setback})


if __name__ == "__main__":
    main()
