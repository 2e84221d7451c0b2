// tickstat's page: the report embedded beside this script (the same JSON
// that --json prints; a fleet's inputs by column, in the page's data)
// drawn as a summary, a table to sort and filter, and a
// host's own figures and gaps. Every name and value from the hosts is put
// into the page as text, never as markup: a host may be called anything.
"use strict";

(() => {
    const report = JSON.parse(document.getElementById("report").textContent);
    const page = JSON.parse(document.getElementById("page").textContent);
    const app = document.getElementById("app");
    const svgNS = "http://www.w3.org/2000/svg";
    // The table's rows drawn around those in view move in steps of this many
    // (see drawRows); printed, at most this many from the first.
    const rowStep = 40;
    const printedRows = 500;
    let rowHeight = 0;
    let drawPending = false;

    // An element with attributes, listeners and children; strings become
    // text nodes.
    function h(tag, props, ...kids) {
        const e = document.createElement(tag);
        for (const [k, v] of Object.entries(props || {})) {
            if (v === undefined || v === null || v === false) {
                continue;
            }
            if (k === "class") {
                e.className = v;
            } else if (k === "text") {
                e.textContent = v;
            } else if (k.startsWith("on")) {
                e.addEventListener(k.slice(2), v);
            } else {
                e.setAttribute(k, v === true ? "" : String(v));
            }
        }
        put(e, kids);
        return e;
    }

    // Appends what is there of `kids`, nested arrays flattened.
    function put(parent, ...kids) {
        parent.append(...kids.flat(Infinity).filter((k) => k !== null && k !== undefined && k !== false));
    }

    function s(tag, attrs, text) {
        const e = document.createElementNS(svgNS, tag);
        for (const [k, v] of Object.entries(attrs)) {
            e.setAttribute(k, String(v));
        }
        if (text !== undefined) {
            e.textContent = text;
        }
        return e;
    }

    function shown(v) {
        if (v === null || v === undefined) {
            return "-";
        }
        return typeof v === "number" ? String(+v.toPrecision(7)) : String(v);
    }

    // A figure of input k as the text report shows it: the page carries
    // that text where it is not the number (a mean to three decimals).
    // A column of the page's data, a value per input: an array, or a few
    // values and each input's index into them.
    function column(c) {
        return Array.isArray(c) ? c : c.at.map((k) => c.words[k]);
    }
    if (page.kind === "fleet") {
        for (const part of [page.inputs.figures, page.shown]) {
            for (const key of Object.keys(part)) {
                part[key] = column(part[key]);
            }
        }
    }
    // A comparison's hosts, held by column, as the objects of the JSON's
    // "hosts", their members in its order.
    if (page.kind === "compare") {
        const c = page.hosts;
        const columns = (part, skip) =>
            Object.keys(part)
                .filter((key) => !skip.includes(key))
                .map((key) => [key, column(part[key])]);
        const path = (p, k) => p.directory + (p.names[k] ?? c.name[k]);
        const before = columns(c.before, []);
        const after = columns(c.after, []);
        const rest = columns(c, ["name", "before_path", "after_path", "before", "after"]);
        const at = (cols, k) => Object.fromEntries(cols.map(([key, v]) => [key, v[k]]));
        report.hosts = c.name.map((name, k) => ({
            name,
            before_path: path(c.before_path, k),
            after_path: path(c.after_path, k),
            before: at(before, k),
            after: at(after, k),
            ...at(rest, k),
        }));
        delete page.hosts;
    }
    function fleetShown(key, k, value) {
        return page.shown[key] ? page.shown[key][k] : (value ?? "-");
    }
    // And a side of host k of a comparison.
    function sideShown(member, k, side, value) {
        return page.shown[member] ? page.shown[member][k][side === "before" ? 0 : 1] : value;
    }

    const verdictIndex = new Map(page.verdicts.map((v, k) => [v.name, k]));
    function swatch(verdict) {
        const e = h("span", { class: "swatch", "aria-hidden": "true" });
        e.style.background = page.verdicts[verdictIndex.get(verdict)]?.colour ?? "gray";
        return e;
    }

    // The page's state, kept in the URL's fragment so that a link shows the
    // same view: facts and values by their text, not their place in the
    // page, so that a link still means the same on a page made again. Each
    // step is a step of the browser's history, so that Back undoes it; the
    // search box's typing replaces its own step.
    const state = {
        sort: "",
        asc: false,
        verdicts: new Set(),
        facts: new Map(),
        q: "",
        show: "",
        host: "",
        hidden: new Set(),
    };
    let lastHash = null;
    let typing = false;
    // What the address asked for that this page does not have, said.
    let unrestored = [];

    function readHash() {
        const p = new URLSearchParams(location.hash.slice(1));
        unrestored = [];
        const known = (key, ok) => {
            const v = p.get(key);
            if (v !== null && !ok(v)) {
                unrestored.push(key + "=" + v);
            }
            return v !== null && ok(v) ? v : "";
        };
        state.sort = known("sort", (v) => model.columns.some((c) => c.key === v));
        state.asc = p.get("dir") === "asc";
        const verdicts = (p.get("verdict") || "").split(",").filter((v) => v);
        state.verdicts = new Set(verdicts.filter((v) => verdictIndex.has(v)));
        if (state.verdicts.size < verdicts.length) {
            unrestored.push("verdict=" + verdicts.filter((v) => !verdictIndex.has(v)).join(","));
        }
        // Only what the page has is taken from the address: a fact and a
        // value that exist, by their text.
        state.facts = new Map();
        for (const [k, v] of p) {
            if (!k.startsWith("fact.")) {
                continue;
            }
            const f = page.facts ? page.facts.names.indexOf(k.slice(5)) : -1;
            const id = f < 0 ? -1 : page.facts.values[f].indexOf(v);
            if (id < 0) {
                unrestored.push(k + "=" + v);
            } else {
                state.facts.set(String(f), String(id));
            }
        }
        state.q = p.get("q") || "";
        // Columns left out by the keeper, by their keys; never the names.
        const hidden = (p.get("hide") || "").split(",").filter((v) => v);
        const keys = new Set(model.columns.slice(1).map((c) => c.key));
        state.hidden = new Set(hidden.filter((k) => keys.has(k)));
        if (state.hidden.size < hidden.length) {
            unrestored.push("hide=" + hidden.filter((k) => !keys.has(k)).join(","));
        }
        state.show = known("show", (v) => shows.has(v));
        state.host = known("host", (v) => model.rows.some((r) => r.name === v));
    }

    function writeHash() {
        const p = new URLSearchParams();
        if (state.sort) {
            p.set("sort", state.sort);
            p.set("dir", state.asc ? "asc" : "desc");
        }
        if (state.verdicts.size) {
            p.set("verdict", [...state.verdicts].join(","));
        }
        for (const [f, id] of state.facts) {
            p.set("fact." + page.facts.names[f], page.facts.values[f][id]);
        }
        if (state.q) {
            p.set("q", state.q);
        }
        if (state.show) {
            p.set("show", state.show);
        }
        if (state.hidden.size) {
            p.set("hide", [...state.hidden].join(","));
        }
        if (state.host) {
            p.set("host", state.host);
        }
        const next = "#" + p.toString();
        const url = next === "#" ? location.pathname + location.search : next;
        if (next !== (location.hash || "#")) {
            if (lastHash === null || typing) {
                history.replaceState(null, "", url);
            } else {
                history.pushState(null, "", url);
            }
        }
        lastHash = location.hash || "#";
        typing = false;
    }

    // The table's rows and columns, as the kind of report gives them: each
    // column has a key for the fragment, a head, and a value to sort by.
    const model = page.kind === "compare" ? compareModel() : page.kind === "history" ? historyModel() : fleetModel();
    // What the chips of a comparison or a history show; none for a fleet.
    // A Map, not an object: the key comes from the address, and an object
    // would answer "constructor" or "__proto__" with what it inherits.
    const shows = model.shows || new Map();

    // A column a fact, where the page has facts: each row's value.
    function factColumns(facts) {
        return (facts?.names ?? []).map((name, f) => ({
            key: "fact." + f,
            head: name,
            word: true,
            value: (r) => (r.facts ? facts.values[f][r.facts[f]] : null),
        }));
    }

    function fleetModel() {
        const facts = page.facts;
        const inputs = page.inputs;
        const rows = inputs.names.map((name, k) => ({
            name: inputs.directory + name,
            hostName: inputs.hosts[k],
            verdict: inputs.figures.verdict[k],
            rank: page.rank[k],
            index: k,
            facts: facts ? facts.of_input[k] : null,
            gaps: null,
        }));
        for (const [k, gaps] of page.series) {
            rows[k].gaps = gaps;
        }
        for (const [k, parts] of page.run_parts || []) {
            rows[k].parts = parts;
        }
        const figure = (c) => (r) => inputs.figures[c.key][r.index];
        const columns = [
            { key: "name", head: "input (ms)", word: true, value: (r) => r.name },
            { key: "verdict", head: "verdict", word: true, value: (r) => -r.rank, cell: verdictCell },
            // The facts next, where a screen shows them: after every figure
            // they were off to the right of a 1,400 px screen.
            ...factColumns(facts),
        ];
        for (const c of page.columns) {
            if (c.key !== "verdict") {
                columns.push({
                    key: c.key,
                    head: c.head,
                    word: c.word,
                    value: figure(c),
                    shown: (r) => fleetShown(c.key, r.index, figure(c)(r)),
                });
            }
        }
        return {
            rows,
            columns,
            noun: ["input", "inputs"],
            summary: fleetSummary,
            detail: fleetDetail,
            mean: (r) => inputs.figures.mean[r.index],
        };
    }

    function compareModel() {
        const order = report.fleet.verdicts;
        const facts = page.facts;
        const rows = report.hosts.map((host, k) => ({
            name: host.name,
            hostName: host.name,
            verdict: host.after.verdict,
            rank: k,
            host,
            serious: host.more_serious,
            facts: facts ? facts.of_input[k] : null,
        }));
        const columns = [
            { key: "name", head: "host (ms)", word: true, value: (r) => r.name },
            { key: "change", head: "change", word: true, value: (r) => -r.rank, cell: changeCell },
            // As the text report rounds it (the JSON carries both): two
            // digits, or as many as keep it on its side of alpha.
            { key: "q", head: "q", value: (r) => r.host.q, shown: (r) => r.host.q_shown },
            ...factColumns(facts),
        ];
        for (const f of page.sides.filter((x) => x.column)) {
            for (const side of ["before", "after"]) {
                const member = f.name + f.unit;
                columns.push({
                    key: f.name + "_" + side,
                    head: f.words + ", " + side,
                    word: f.word,
                    value:
                        f.name === "verdict"
                            ? (r) => -order.indexOf(r.host[side].verdict)
                            : (r) => r.host[side][member],
                    cell: f.name === "verdict" ? (r) => verdictCell({ verdict: r.host[side].verdict }) : null,
                    shown: (r) => sideShown(member, r.rank, side, r.host[side][member]),
                });
            }
        }
        const shows = new Map([
            ["worse", { label: "worse", test: (r) => r.host.change === "worse" }],
            ["better", { label: "better", test: (r) => r.host.change === "better" }],
            ["serious", { label: "moved to a more serious verdict", test: (r) => r.serious }],
            ["moved", { label: "moved the fleet most", test: (r) => r.host.contributing }],
        ]);
        return {
            rows,
            columns,
            shows,
            noun: ["host", "hosts"],
            summary: compareSummary,
            detail: compareDetail,
            mean: (r) => r.host.after.mean_ms,
        };
    }

    // Times as the reports write them: ISO 8601 from the year 0 to 9999,
    // else "N ms" since the epoch, which a host's clock can reach and a
    // Date cannot always hold.
    const [earliest, latest] = [-62167219200000, 253402300799999];
    const msOf = (text) => (text.endsWith(" ms") ? Number(text.slice(0, -3)) : Date.parse(text));
    const isoOf = (ms) => (ms >= earliest && ms <= latest ? new Date(ms).toISOString() : Math.round(ms) + " ms");
    // A time to the second (or the minute, `n` 16), as the text report shows it.
    const timeShown = (text, n = 19) => (text.endsWith(" ms") ? text : text.slice(0, n) + "Z");

    // A host's runs from the page's columns: when each began (ms since the
    // epoch), its verdict, typical gap and share of long gaps.
    function runsOf(k) {
        const c = page.runs[k];
        const runs = [];
        let t = c.first;
        for (let n = 0; n < c.verdict.length; n++) {
            t += n > 0 ? c.after[n - 1] : 0;
            runs.push({
                began: t,
                verdict: page.verdicts[c.verdict[n]].name,
                typical: c.typical_gap_ms[n],
                long: c.long_gap_share[n],
            });
        }
        return runs;
    }

    function historyModel() {
        const facts = page.facts;
        const n = report.hosts.length;
        const rows = report.hosts.map((host, k) => {
            const now = host.spans[host.spans.length - 1];
            return {
                name: host.name,
                hostName: page.host_names[k],
                verdict: now.verdict,
                // The hosts that changed first, as the text report lists them.
                rank: host.changed ? k : n + k,
                index: k,
                host,
                since: now.first,
                changes: host.typical_gap_changes.length + host.long_gap_share_changes.length,
                facts: facts ? facts.of_input[k] : null,
            };
        });
        const columns = [
            { key: "name", head: "host", word: true, value: (r) => r.name },
            { key: "verdict", head: "verdict now", word: true, value: (r) => -r.rank, cell: verdictCell },
            {
                key: "since",
                head: "since",
                word: true,
                value: (r) => r.since,
                shown: (r) => timeShown(r.since),
            },
            { key: "runs", head: "runs", value: (r) => r.host.runs },
            { key: "spans", head: "spans", value: (r) => r.host.spans.length },
            { key: "changes", head: "change points", value: (r) => r.changes },
        ];
        columns.push(...factColumns(facts));
        // A moment's chip shows its hosts; its key is its time and verdict,
        // which a page made again from the same runs keeps.
        const shows = new Map(
            report.fleet.moments.map((m, g) => {
                const names = new Set(m.hosts);
                return [
                    m.first + " " + m.verdict,
                    {
                        label: page.moment_times[g] + ": " + m.hosts.length + " hosts moved to " + m.verdict,
                        test: (r) => names.has(r.name),
                        moment: m,
                    },
                ];
            }),
        );
        return { rows, columns, shows, noun: ["host", "hosts"], summary: historySummary, detail: historyDetail };
    }

    function verdictCell(r) {
        return h("td", { class: "word" }, swatch(r.verdict), r.verdict);
    }

    function changeCell(r) {
        const c = r.host.change;
        return h("td", { class: "word " + (c === "worse" ? "worse" : c === "better" ? "better" : "") }, c);
    }

    // Every filter but the verdicts', so that the verdicts' counts say what
    // each would add.
    function passesOthers(r) {
        if (state.q && !r.name.toLowerCase().includes(state.q.toLowerCase())) {
            return false;
        }
        for (const [f, v] of state.facts) {
            if (!r.facts || String(r.facts[f]) !== v) {
                return false;
            }
        }
        return !state.show || !shows.has(state.show) || shows.get(state.show).test(r);
    }

    // Names and facts sort as people count: node-2 before node-10.
    const collator = new Intl.Collator(undefined, { numeric: true });

    function sorted(rows) {
        const column = model.columns.find((c) => c.key === state.sort);
        if (!column) {
            return rows.slice().sort((a, b) => a.rank - b.rank);
        }
        const sign = state.asc ? 1 : -1;
        const keyed = rows.map((r) => [column.value(r), r]);
        keyed.sort((a, b) => {
            const [x, y] = [a[0], b[0]];
            // Rows without the figure last, either way.
            if (x === null || x === undefined || y === null || y === undefined) {
                return (x === null || x === undefined) - (y === null || y === undefined) || a[1].rank - b[1].rank;
            }
            const by = typeof x === "number" && typeof y === "number" ? x - y : collator.compare(String(x), String(y));
            return sign * by || a[1].rank - b[1].rank;
        });
        return keyed.map((k) => k[1]);
    }

    // Drawn once; update() fills in what the state changes.
    const parts = {};

    function build() {
        app.replaceChildren();
        model.summary();
        const search = h("input", {
            type: "search",
            id: "search",
            placeholder: "part of a name",
            oninput: (e) => {
                state.q = e.target.value;
                typing = true;
                update();
            },
        });
        parts.search = search;
        const filters = h(
            "div",
            { class: "filters", role: "search" },
            h("label", {}, "Search " + model.noun[1] + " (/)", search),
            factFilters(),
            columnChooser(),
            h("button", { type: "button", id: "clear", onclick: clear }, "Clear filters"),
            // Each to the clipboard or as a file.
            [
                ["names", "names", "names", shownNames, "text/plain", "txt"],
                ["csv", "CSV", "rows", shownCsv, "text/csv", "csv"],
            ].flatMap(([id, label, what, text, type, extension]) => [
                h("button", { type: "button", id: "copy-" + id, onclick: () => copy(text(), what) }, "Copy " + label),
                h(
                    "button",
                    {
                        type: "button",
                        id: "save-" + id,
                        onclick: () => save(text(), type, "tickstat-shown." + extension, what),
                    },
                    "Save " + label,
                ),
            ]),
            page.facts
                ? h("button", { type: "button", id: "explain", onclick: explainShown }, "What do these share?")
                : null,
            h("span", { id: "count", "aria-live": "polite" }),
            h("span", { id: "taken", "aria-live": "polite" }),
            h("p", { id: "unrestored", class: "faint", hidden: true }),
        );
        parts.shownWhat = h("p", { id: "shown-what" });
        put(app, parts.shownWhat);
        parts.count = filters.querySelector("#count");
        parts.taken = filters.querySelector("#taken");
        parts.unrestored = filters.querySelector("#unrestored");
        put(app, filters);
        // Side by side where the page is wide enough for both.
        const pictures = h("div", { class: "pictures" });
        if (model.mean) {
            parts.picture = h("figure", { id: "shown-picture" });
            pictures.append(parts.picture);
        }
        if (page.heat) {
            parts.heat = h("figure", { id: "shown-heat" });
            pictures.append(parts.heat);
        }
        if (page.facts?.by && report.by) {
            parts.by = h("figure", { id: "shown-by" });
            pictures.append(parts.by);
        }
        put(app, pictures);
        parts.explained = h("section", { id: "explained", hidden: true, "aria-live": "polite" });
        put(app, parts.explained);
        parts.host = h("section", { id: "host", hidden: true, "aria-label": "the host opened" });
        put(app, parts.host);
        const head = h("tr");
        parts.heads = model.columns.map((c) => {
            const th = h(
                "th",
                { scope: "col", class: c.word ? "word" : null },
                h("button", { type: "button", "data-key": c.key, onclick: () => sortBy(c) }, c.head),
            );
            head.append(th);
            return th;
        });
        parts.body = h("tbody");
        parts.scroll = h("div", { class: "scroll" }, h("table", { id: "rows" }, h("thead", {}, head), parts.body));
        parts.scroll.addEventListener("scroll", () => {
            if (!drawPending) {
                drawPending = true;
                requestAnimationFrame(() => {
                    drawPending = false;
                    drawRows();
                });
            }
        });
        put(app, parts.scroll);
        // Printed, the rows are drawn from the first rather than around
        // where the table was scrolled to, as many as a printout holds.
        window.addEventListener("beforeprint", () => drawRows(true));
        window.addEventListener("afterprint", () => drawRows());
        // The pictures are drawn at the width they have, so that their text
        // stays legible: a window made wider or narrower draws them again
        // once its width has settled, rather than scaling them with it.
        let drawnAt = innerWidth;
        let settling = 0;
        window.addEventListener("resize", () => {
            clearTimeout(settling);
            settling = setTimeout(() => {
                if (innerWidth !== drawnAt) {
                    drawnAt = innerWidth;
                    redraw();
                }
            }, 150);
        });
    }

    function redraw() {
        if (parts.overTime) {
            const drawn = fleetOverTime();
            parts.overTime.replaceWith(drawn);
            parts.overTime = drawn;
        }
        delete parts.host.dataset.name;
        update();
    }

    // The filters in words: "; verdict fine; os = windows; search "db"".
    function shownWhat() {
        const said = [];
        if (state.verdicts.size) {
            said.push("verdict " + [...state.verdicts].join(" or "));
        }
        if (state.show) {
            said.push(state.show);
        }
        for (const [f, id] of state.facts) {
            said.push(page.facts.names[f] + " = " + page.facts.values[f][id]);
        }
        if (state.q) {
            said.push('search "' + state.q + '"');
        }
        return said.length ? ": " + said.join("; ") : "";
    }

    // What is shown, to take away: its names a line each (to paste into a
    // playbook's --limit, say) and its rows as CSV, every row that passes
    // the filters, not only those drawn yet.
    function cellText(c, r) {
        return c.cell ? c.cell(r).textContent : String(shown(c.shown ? c.shown(r) : c.value(r)));
    }

    // One CSV field (RFC 4180), as tickstat's own CSV writes it: quoted
    // where it holds a comma, a quote or a line break, and where a
    // spreadsheet would take it for a formula, quoted with a ' before it.
    // A lone "-", the table's "none", is no formula.
    function csvField(text) {
        const formula = /^[=+\-@\t\r]/.test(text) && text !== "-" && !/^-?\d+(\.\d+)?$/.test(text);
        const t = formula ? "'" + text : text;
        return formula || /[",\r\n]/.test(t) ? '"' + t.replaceAll('"', '""') + '"' : t;
    }

    // What is shown, to take away: its hosts' names, a line each (for a
    // playbook's --limit), or its rows as CSV; each to the clipboard or as
    // a file.
    function shownNames() {
        return parts.matching.map((r) => r.hostName).join("\n") + "\n";
    }

    function shownCsv() {
        const columns = shownColumns();
        const lines = [columns.map((c) => csvField(c.head)).join(",")];
        for (const r of parts.matching) {
            lines.push(columns.map((c) => csvField(cellText(c, r))).join(","));
        }
        return lines.join("\r\n") + "\r\n";
    }

    function copy(text, what) {
        navigator.clipboard.writeText(text).then(
            () => (parts.taken.textContent = "Copied " + parts.matching.length + " " + what + "."),
            () => (parts.taken.textContent = "The browser did not let the " + what + " be copied."),
        );
    }

    function save(text, type, file, what) {
        const a = h("a", { href: URL.createObjectURL(new Blob([text], { type })), download: file });
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 0);
        parts.taken.textContent = "Saved " + parts.matching.length + " " + what + ".";
    }

    // What the hosts shown share against the rest, by the tests --facts
    // uses: each value of each fact, held by some hosts but not all, more
    // common among those shown (Fisher's exact test, one-sided), the false
    // discovery rate controlled across the values tested (Benjamini and
    // Hochberg); facts with a value per host or nearly, and selections of
    // fewer than 3 hosts, are not asked. Hosts are the page's rows.
    const minShown = 3;
    const logFactorials = [0];
    function logChoose(n, k) {
        for (let m = logFactorials.length; m <= n; m++) {
            logFactorials.push(logFactorials[m - 1] + Math.log(m));
        }
        return logFactorials[n] - logFactorials[k] - logFactorials[n - k];
    }
    function fisherOver(both, inGroup, withValue, n) {
        const low = Math.max(0, inGroup + withValue - n);
        const high = Math.min(inGroup, withValue);
        if (both <= low) {
            return 1;
        }
        let term = 1;
        let sum = 1;
        for (let x = both; x < high; x++) {
            term *= ((inGroup - x) * (withValue - x)) / ((x + 1) * (n - inGroup - withValue + x + 1));
            sum += term;
            if (term < sum * 1e-17) {
                break;
            }
        }
        const logSeen = logChoose(inGroup, both) + logChoose(n - inGroup, withValue - both) - logChoose(n, withValue);
        return Math.min(1, Math.max(Number.MIN_VALUE, Math.exp(logSeen + Math.log(sum))));
    }
    function benjaminiHochberg(p) {
        const order = p.map((_, k) => k).sort((a, b) => p[b] - p[a]);
        const q = new Array(p.length);
        let least = 1;
        order.forEach((k, rank) => {
            least = Math.min(least, (p[k] * p.length) / (p.length - rank));
            q[k] = least;
        });
        return q;
    }
    function sharedBy(members) {
        const facts = page.facts;
        const all = model.rows.filter((r) => r.facts);
        const inGroup = new Set(members.filter((r) => r.facts));
        const tested = [];
        facts.names.forEach((name, f) => {
            const perValue = new Array(facts.values[f].length).fill(0);
            const both = new Array(facts.values[f].length).fill(0);
            let withValue = 0;
            let groupHosts = 0;
            for (const r of all) {
                const v = r.facts[f];
                if (v !== 0) {
                    withValue++;
                    perValue[v]++;
                    if (inGroup.has(r)) {
                        groupHosts++;
                        both[v]++;
                    }
                }
            }
            const distinct = perValue.filter((n) => n > 0).length;
            if (distinct * 2 > withValue || groupHosts < minShown) {
                return;
            }
            for (let v = 1; v < perValue.length; v++) {
                if (perValue[v] >= 2 && perValue[v] !== withValue) {
                    tested.push({
                        f,
                        v,
                        hosts: both[v],
                        groupHosts,
                        valueHosts: perValue[v],
                        withValue,
                        p: fisherOver(both[v], groupHosts, perValue[v], withValue),
                    });
                }
            }
        });
        const q = benjaminiHochberg(tested.map((x) => x.p));
        tested.forEach((x, k) => (x.q = q[k]));
        return {
            tests: tested.length,
            found: tested
                .filter((x) => x.q < report.facts.alpha)
                .sort((a, b) => a.q - b.q || b.hosts / b.groupHosts - a.hosts / a.groupHosts),
        };
    }
    // As the text report writes them: C's %.Ng; a p to two significant
    // digits, or as many more as keep it on its side of alpha; a share in
    // whole percents, one decimal below 10%, never 0% or 100% for one that
    // is not.
    function gText(x, digits) {
        if (x === 0) {
            return "0";
        }
        const strip = (t) => (t.includes(".") ? t.replace(/\.?0+$/, "") : t);
        const [mantissa, e] = x.toExponential(digits - 1).split("e");
        const exp = Number(e);
        if (exp < -4 || exp >= digits) {
            return strip(mantissa) + "e" + (exp < 0 ? "-" : "+") + String(Math.abs(exp)).padStart(2, "0");
        }
        return strip(x.toFixed(digits - 1 - exp));
    }
    function pShown(p, alpha) {
        for (let digits = 2; digits < 17; digits++) {
            const text = gText(p, digits);
            if (Number(text) < alpha === p < alpha) {
                return text;
            }
        }
        return String(p);
    }
    function percent(share) {
        const pct = 100 * share;
        if (share > 0 && share < 1) {
            if (pct < 0.1) {
                return "<0.1%";
            }
            if (pct >= 99.95) {
                return ">99.9%";
            }
            if (pct < 9.95 || pct >= 99.5) {
                return pct.toFixed(1) + "%";
            }
        }
        return pct.toFixed(0) + "%";
    }
    function explainShown() {
        const members = parts.matching;
        const withFacts = members.filter((r) => r.facts).length;
        const { tests, found } = sharedBy(members);
        const head = h("h2", {}, "What the " + withFacts + " shown with facts share against the rest");
        const caveat = h(
            "p",
            { class: "faint" },
            "By the tests --facts uses, q below " +
                report.facts.alpha +
                " across the " +
                tests +
                " values tested. A selection made by looking is not a test: these q are for exploring.",
        );
        const lines = found.map((x) =>
            h(
                "p",
                { class: "finding", "data-p": String(x.p) },
                page.facts.names[x.f] +
                    " = " +
                    page.facts.values[x.f][x.v] +
                    ": " +
                    x.hosts +
                    " of " +
                    x.groupHosts +
                    " shown (" +
                    percent(x.hosts / x.groupHosts) +
                    "), against " +
                    percent(x.valueHosts / x.withValue) +
                    " of all, q " +
                    pShown(x.q, report.facts.alpha),
            ),
        );
        parts.explained.replaceChildren(
            head,
            ...(withFacts < minShown
                ? [h("p", {}, "Too few hosts shown to tell (" + minShown + " at least).")]
                : lines.length
                  ? lines
                  : [h("p", {}, "No value stands out.")]),
            caveat,
        );
        parts.explained.hidden = false;
    }

    // The columns to show, a box each (not the names'), kept in the address.
    function columnChooser() {
        parts.columnBoxes = model.columns.slice(1).map((c) =>
            h(
                "label",
                {},
                h("input", {
                    type: "checkbox",
                    "data-key": c.key,
                    onchange: (e) => {
                        if (e.target.checked) {
                            state.hidden.delete(c.key);
                        } else {
                            state.hidden.add(c.key);
                        }
                        update();
                    },
                }),
                c.head,
            ),
        );
        return h("details", { class: "columns" }, h("summary", {}, "Columns"), h("div", {}, parts.columnBoxes));
    }

    function shownColumns() {
        return model.columns.filter((c, k) => k === 0 || !state.hidden.has(c.key));
    }

    const natural = new Intl.Collator(undefined, { numeric: true });

    function factFilters() {
        const facts = page.facts;
        if (!facts) {
            return null;
        }
        parts.factSelects = facts.names.map((name, f) => {
            const counts = new Array(facts.values[f].length).fill(0);
            for (const r of model.rows) {
                if (r.facts) {
                    counts[r.facts[f]]++;
                }
            }
            const select = h(
                "select",
                {
                    "data-fact": f,
                    onchange: (e) => {
                        if (e.target.value === "") {
                            state.facts.delete(String(f));
                        } else {
                            state.facts.set(String(f), e.target.value);
                        }
                        update();
                    },
                },
                h("option", { value: "" }, "any"),
                // In natural order: r2 before r10.
                [...facts.values[f].keys()]
                    .filter((id) => counts[id])
                    .sort((a, b) => natural.compare(facts.values[f][a], facts.values[f][b]))
                    .map((id) =>
                        h(
                            "option",
                            { value: id },
                            (facts.values[f][id] === "" ? "(empty)" : facts.values[f][id]) + " (" + counts[id] + ")",
                        ),
                    ),
            );
            return h("label", {}, name, select);
        });
        return parts.factSelects;
    }

    function sortBy(column) {
        if (state.sort === column.key) {
            state.asc = !state.asc;
        } else {
            state.sort = column.key;
            state.asc = !!column.word && column.key !== "verdict" && column.key !== "change" && column.key !== "since";
        }
        update();
    }

    function clear() {
        state.verdicts.clear();
        state.facts.clear();
        state.q = "";
        state.show = "";
        unrestored = [];
        update();
    }

    function verdictBar(counts) {
        const total = counts.reduce((a, b) => a + b, 0) || 1;
        parts.bar.replaceChildren();
        page.verdicts.forEach((v, k) => {
            if (!counts[k] && !state.verdicts.has(v.name)) {
                return;
            }
            const on = state.verdicts.has(v.name);
            const b = h(
                "button",
                {
                    type: "button",
                    "data-verdict": v.name,
                    "aria-pressed": on ? "true" : "false",
                    title: "show only " + v.name + " (again to show all)",
                    onclick: () => {
                        if (on) {
                            state.verdicts.delete(v.name);
                        } else {
                            state.verdicts.add(v.name);
                        }
                        update();
                    },
                },
                v.name + " " + counts[k],
            );
            b.style.background = v.colour;
            b.style.color = v.ink;
            b.style.flexGrow = String(counts[k] / total);
            parts.bar.append(b);
        });
    }

    function update() {
        const others = model.rows.filter(passesOthers);
        const counts = page.verdicts.map(() => 0);
        for (const r of others) {
            counts[verdictIndex.get(r.verdict)]++;
        }
        if (parts.bar) {
            verdictBar(counts);
        }
        for (const [key, b] of Object.entries(parts.shows || {})) {
            b.setAttribute("aria-pressed", state.show === key ? "true" : "false");
        }
        const rows = sorted(state.verdicts.size ? others.filter((r) => state.verdicts.has(r.verdict)) : others);
        if (parts.matching && (rows.length !== parts.matching.length || rows.some((r, k) => r !== parts.matching[k]))) {
            parts.explained.hidden = true;
            parts.scroll.scrollTop = 0;
        }
        parts.matching = rows;
        if (parts.picture) {
            parts.picture.replaceChildren(...shownPicture(rows));
        }
        if (parts.heat) {
            parts.heat.replaceChildren(...heatMap(rows));
        }
        if (parts.by) {
            parts.by.replaceChildren(...byPicture(rows));
        }
        drawRows();
        const [one, many] = model.noun;
        parts.count.textContent =
            rows.length + " of " + model.rows.length + " " + (model.rows.length === 1 ? one : many) + " shown";
        for (const box of parts.columnBoxes) {
            box.querySelector("input").checked = !state.hidden.has(box.querySelector("input").dataset.key);
        }
        for (const [k, th] of parts.heads.entries()) {
            const key = model.columns[k].key;
            th.hidden = k > 0 && state.hidden.has(key);
            th.setAttribute(
                "aria-sort",
                key === (state.sort || "") ? (state.asc ? "ascending" : "descending") : "none",
            );
        }
        if (parts.search.value !== state.q) {
            parts.search.value = state.q;
        }
        for (const select of parts.factSelects || []) {
            select.querySelector("select").value = state.facts.get(select.querySelector("select").dataset.fact) ?? "";
        }
        parts.shownWhat.textContent =
            parts.count.textContent +
            shownWhat() +
            (rows.length > printedRows ? "; the first " + printedRows + " printed" : "");
        openHost(state.host);
        parts.unrestored.hidden = !unrestored.length;
        parts.unrestored.textContent = unrestored.length
            ? "Not in this page, so not restored from the address: " + unrestored.join(", ")
            : "";
        writeHash();
    }

    // The rows drawn are those in view in the table's box and a few
    // screens' worth around them, between two spacers as tall as the rows
    // left out, so that 100,000 rows scroll as one table and lay out as a
    // couple of hundred. A row is one line (its cells do not wrap), so rows
    // are as tall as each other, near enough. The window moves in steps of
    // `rowStep` rows: scrolling a few rows draws nothing.
    function drawRows(printing, remeasured) {
        const rows = parts.matching;
        const height = rowHeight || 24;
        const inView = Math.ceil((parts.scroll.clientHeight || innerHeight) / height);
        const top = Math.floor(parts.scroll.scrollTop / height);
        const first = printing ? 0 : Math.max(0, top - rowStep - (top % rowStep));
        const last = Math.min(rows.length, printing ? printedRows : first + inView + 3 * rowStep);
        const drawn = parts.drawn;
        if (drawn && drawn.rows === rows && drawn.first === first && drawn.last === last) {
            return;
        }
        parts.drawn = { rows, first, last };
        // A row's button that has the keyboard's focus keeps it when the
        // window moves under it.
        const focused = remeasured ?? document.activeElement?.closest("#rows tbody tr")?.dataset.at;
        const spacer = (n) => {
            const tr = h("tr", { class: "spacer", "aria-hidden": "true" });
            tr.style.height = n * height + "px";
            return tr;
        };
        const fragment = document.createDocumentFragment();
        if (first > 0) {
            fragment.append(spacer(first));
        }
        for (let k = first; k < last; ++k) {
            const tr = rowOf(rows[k]);
            tr.dataset.at = k;
            tr.classList.toggle("band", k % 2 === 1);
            fragment.append(tr);
        }
        if (last < rows.length) {
            fragment.append(spacer(rows.length - last));
        }
        parts.body.replaceChildren(fragment);
        // Rows differ by a fraction of a pixel: their mean height keeps the
        // spacers true to the rows they stand for. Measured once a drawing.
        const drawnRows = parts.body.querySelectorAll("tr:not(.spacer)");
        if (drawnRows.length && !printing && remeasured === undefined) {
            const span =
                drawnRows[drawnRows.length - 1].getBoundingClientRect().bottom -
                drawnRows[0].getBoundingClientRect().top;
            if (span > 0 && Math.abs(span / drawnRows.length - height) > 0.01) {
                rowHeight = span / drawnRows.length;
                parts.drawn = null;
                drawRows(false, focused ?? null);
                return;
            }
        }
        if (focused !== undefined && focused !== null) {
            parts.body.querySelector('tr[data-at="' + focused + '"] button')?.focus({ preventScroll: true });
        }
    }

    function rowOf(r) {
        const tr = h("tr", { class: r.name === state.host ? "open" : null });
        tr.append(
            h(
                "td",
                {},
                h(
                    "button",
                    { type: "button", class: "host", title: r.name, onclick: () => toggleHost(r.name) },
                    r.name,
                ),
            ),
        );
        for (const c of shownColumns().slice(1)) {
            tr.append(
                c.cell
                    ? c.cell(r)
                    : h("td", { class: c.word ? "word" : null }, shown(c.shown ? c.shown(r) : c.value(r))),
            );
        }
        return tr;
    }

    function toggleHost(name) {
        state.host = state.host === name ? "" : name;
        update();
        if (state.host) {
            parts.host.querySelector("h2")?.focus();
        }
    }

    function openHost(name) {
        const r = name ? model.rows.find((x) => x.name === name) : null;
        parts.host.hidden = !r;
        if (!r) {
            parts.host.replaceChildren();
            return;
        }
        if (parts.host.dataset.name === name) {
            return;
        }
        parts.host.dataset.name = name;
        parts.host.replaceChildren(
            h("h2", { tabindex: "-1" }, name),
            h("button", { type: "button", onclick: () => toggleHost(name) }, "Close (Esc)"),
            model.detail(r),
        );
    }

    function figures(pairs) {
        return h(
            "dl",
            { class: "figures" },
            pairs.map(([k, v]) => [h("dt", {}, k), h("dd", {}, shown(v))]),
        );
    }

    // The inputs left out, each with its reason; none where none was.
    function leftOutList(left) {
        return left.length
            ? h(
                  "ul",
                  {},
                  left.map((l) => h("li", {}, l.name + ": " + l.reason)),
              )
            : null;
    }

    function fleetSummary() {
        const f = report.fleet;
        put(
            app,
            h("h1", {}, "tickstat: " + f.inputs + (f.inputs === 1 ? " input" : " inputs")),
            f.partial ? h("p", { class: "worse" }, f.failed + " left out, so this is part of the fleet only:") : null,
            leftOutList(f.left_out),
            h("h2", {}, "Verdicts"),
            (parts.bar = h("div", { class: "bar", role: "group", "aria-label": "filter by verdict" })),
            f.mean_gap_ms
                ? h(
                      "p",
                      { class: "faint" },
                      "Mean gap across the inputs (ms): " +
                          Object.entries(page.mean_gap_shown)
                              .map(([k, v]) => k + " " + v)
                              .join(", "),
                  )
                : null,
            f.began.first
                ? h(
                      "p",
                      { class: "faint" },
                      "Runs began " + page.when.first + " to " + page.when.newest + " (hosts' clocks).",
                  )
                : null,
            f.stale.length
                ? h(
                      "p",
                      { class: "worse" },
                      f.stale.length +
                          " stale, the latest run over " +
                          page.when.stale_after +
                          " behind the newest, oldest first: " +
                          f.stale.slice(0, 5).join(", ") +
                          (f.stale.length > 5 ? ", and " + (f.stale.length - 5) + " more" : ""),
                  )
                : null,
        );
        if (report.shared) {
            put(app, h("h2", {}, "What the hosts of a verdict share"));
            if (!report.shared.length) {
                put(app, h("p", { class: "faint" }, "Nothing stands out at q below " + report.facts.alpha + "."));
            }
            report.shared.forEach((x, n) => {
                // By the ids the page carries, not the text: two values may
                // print alike.
                const [f, id] = page.facts.shared[n];
                put(
                    app,
                    h(
                        "button",
                        {
                            type: "button",
                            class: "chip",
                            onclick: () => {
                                state.verdicts = new Set([x.verdict]);
                                state.facts = new Map([[String(f), String(id)]]);
                                update();
                            },
                        },
                        x.verdict +
                            ": " +
                            x.fact +
                            " = " +
                            page.facts.values[f][id] +
                            ", " +
                            x.hosts +
                            " of " +
                            x.verdict_hosts +
                            " hosts (" +
                            x.value_hosts +
                            " of " +
                            x.fleet_hosts +
                            " in the fleet), q " +
                            x.q_shown,
                    ),
                );
            });
        }
        if (report.by) {
            put(app, h("h2", {}, "Verdicts by " + report.by.fact), byTable(report.by));
        }
    }

    // --by's table: the verdicts per value of one fact, the worst share of
    // hosts not fine first, as the text report has it.
    function byTable(by) {
        return factValueTable(by, ["hosts", ...page.verdicts.map((v) => v.name), "not fine"], (v) => [
            v.hosts,
            ...page.verdicts.map((x) => v.verdicts[x.name]),
            v.not_fine_shown,
        ]);
    }

    // A row of --by's table: its value, the values folded into it, or none.
    function byRowLabel(v) {
        return v.row === "value" ? v.value : v.row === "other" ? "(" + v.values + " other values)" : "(no value)";
    }

    // A table of a fact's values (--by's, of a snapshot or a comparison):
    // the value, then `cells` of each row under `heads`.
    function factValueTable(by, heads, cells) {
        return h(
            "div",
            { class: "scroll" },
            h(
                "table",
                { id: "by" },
                h(
                    "thead",
                    {},
                    h(
                        "tr",
                        {},
                        [by.fact, ...heads].map((t, k) => h("th", { scope: "col", class: k === 0 ? "word" : null }, t)),
                    ),
                ),
                h(
                    "tbody",
                    {},
                    by.values.map((v) =>
                        h(
                            "tr",
                            {},
                            h("td", {}, byRowLabel(v)),
                            cells(v).map((n) => h("td", {}, String(n))),
                        ),
                    ),
                ),
            ),
        );
    }

    function fleetDetail(r) {
        const inputs = page.inputs;
        const out = h("div");
        out.append(
            h("p", {}, swatch(r.verdict), r.verdict + ": " + inputs.verdict_texts[inputs.verdict_text[r.index]]),
        );
        if (inputs.figures.note[r.index]) {
            out.append(h("p", { class: "faint" }, inputs.figures.note[r.index]));
        }
        const plots = h("div", { class: "plots" });
        plots.append(
            r.gaps ? gapPlot(r.gaps, r.parts) : h("p", { class: "faint" }, page.series_note),
            histogram(inputs.histograms[r.index].map(([from, to, count]) => ({ from_ms: from, to_ms: to, count }))),
        );
        out.append(plots);
        if (r.parts) {
            out.append(
                h("h3", {}, "Runs, in order"),
                h(
                    "ol",
                    { class: "runs" },
                    r.parts.map(([began, gaps, verdict]) =>
                        h("li", {}, swatch(verdict), "began " + began + ": " + verdict + ", " + gaps + " gaps"),
                    ),
                ),
            );
        }
        out.append(
            figures(page.columns.map((c) => [c.label, fleetShown(c.key, r.index, inputs.figures[c.key][r.index])])),
        );
        if (r.facts) {
            out.append(
                h("h3", {}, "Facts"),
                figures(page.facts.names.map((n, f) => [n, page.facts.values[f][r.facts[f]]])),
            );
        }
        return out;
    }

    // The hosts shown, a mark each on their verdict's line at their mean gap
    // (after, for a comparison), on a log scale either side of 0; a mark
    // opens its host. At most `pictureMost`, the first in the table's order.
    const pictureMost = 2000;

    // The ticks of a log scale either side of 0 from lo to hi, at `at(v)`
    // along its axis: the ends, 0, ±1 and powers of ten, leaving out a tick
    // within `room` of the one before.
    function symlogTicks(lo, hi, at, room) {
        const ticks = [];
        let last = -Infinity;
        for (const v of [...new Set([lo, -1000, -1, 0, 1, 10, 100, 1000, hi])].sort((p, q) => p - q)) {
            if (v >= lo && v <= hi && Math.abs(at(v) - last) >= room) {
                ticks.push(v);
                last = at(v);
            }
        }
        return ticks;
    }

    // A comparison's hosts shown as its --svg draws them: each host's mean
    // gap before against after, on one log scale either side of 0, with the
    // line of no change (above it, slower), coloured by its change. A mark
    // opens its host; at most `pictureMost`, the first in the table's order.
    function scatterPicture(rows) {
        const mean = (r, side) => r.host[side].mean_ms;
        const marks = rows
            .filter((r) => typeof mean(r, "before") === "number" && typeof mean(r, "after") === "number")
            .slice(0, pictureMost);
        const w = Math.max(300, Math.min(520, parts.picture.clientWidth || 520));
        const [left, bottom, pad] = [52, 40, 10];
        const side = w - left - pad;
        const ht = pad + side + bottom;
        const t = (v) => Math.sign(v) * Math.log10(1 + Math.abs(v));
        let [lo, hi] = [0, 1];
        for (const r of marks) {
            for (const v of [mean(r, "before"), mean(r, "after")]) {
                lo = Math.min(lo, v);
                hi = Math.max(hi, v);
            }
        }
        const at = (v) => (side * (t(v) - t(lo))) / (t(hi) - t(lo));
        const [x, y] = [(v) => left + at(v), (v) => pad + side - at(v)];
        const svg = picture(w, ht, "the mean gap of each host shown, before against after");
        svg.setAttribute("class", "shown");
        svg.append(s("rect", { class: "frame", x: left, y: pad, width: side, height: side }));
        svg.append(s("line", { class: "grid", x1: x(lo), y1: y(lo), x2: x(hi), y2: y(hi) }));
        // Three digits are enough to read an axis by.
        const tick = (v) => String(+v.toPrecision(3));
        for (const v of symlogTicks(lo, hi, at, 40)) {
            const anchor = v === hi && hi !== 1 ? "end" : "middle";
            svg.append(s("text", { x: x(v), y: pad + side + 14, "text-anchor": anchor }, tick(v)));
        }
        for (const v of symlogTicks(lo, hi, at, 14)) {
            svg.append(s("text", { x: left - 4, y: y(v) + 4, "text-anchor": "end" }, tick(v)));
        }
        svg.append(s("text", { x: left + side / 2, y: ht - 6, "text-anchor": "middle" }, "mean gap before (ms, log)"));
        svg.append(s("text", { x: left + 4, y: pad + 12 }, "after"));
        const colour = new Map(page.changes.map((c) => [c.name, c.colour]));
        for (const r of marks) {
            const mark = s("circle", {
                class: "mark",
                cx: x(mean(r, "before")).toFixed(1),
                cy: y(mean(r, "after")).toFixed(1),
                r: 4,
                fill: colour.get(r.host.change) ?? "gray",
                "data-name": r.name,
            });
            mark.append(
                s("title", {}, r.name + ": " + shown(mean(r, "before")) + " \u2192 " + shown(mean(r, "after")) + " ms"),
            );
            mark.addEventListener("click", () => toggleHost(r.name));
            svg.append(mark);
        }
        const legend = legendOf(
            "",
            page.changes.map((c) => [c.colour, c.label]),
        );
        const caption =
            "The mean gap of each host shown, before against after (ms, log scale either side of 0); above the " +
            "line, slower" +
            (marks.length < rows.length
                ? ": the first " + marks.length + " of " + rows.length + ", in the table's order"
                : "") +
            ". A mark opens its host.";
        return [keyed(svg, "circle.mark"), h("figcaption", { class: "faint" }, caption, " ", legend)];
    }

    function shownPicture(rows) {
        if (page.kind === "compare") {
            return scatterPicture(rows);
        }
        const marks = rows.filter((r) => typeof model.mean(r) === "number").slice(0, pictureMost);
        const lines = page.verdicts.filter((v) => marks.some((r) => r.verdict === v.name));
        // Drawn at the width it has, up to 760 px, so that its text stays
        // legible on a narrow screen rather than shrinking with it.
        const w = Math.max(300, Math.min(760, parts.picture.clientWidth || 760));
        const [left, right, lineH, top, bottom] = [104, 40, 24, 6, 34];
        const ht = top + lineH * Math.max(1, lines.length) + bottom;
        const t = (v) => Math.sign(v) * Math.log10(1 + Math.abs(v));
        let [lo, hi] = [0, 1];
        for (const r of marks) {
            lo = Math.min(lo, model.mean(r));
            hi = Math.max(hi, model.mean(r));
        }
        const x = (v) => left + ((w - left - right) * (t(v) - t(lo))) / (t(hi) - t(lo));
        const svg = picture(w, ht, "the mean gap of each host shown, by verdict");
        svg.setAttribute("class", "shown");
        lines.forEach((v, k) => {
            const y = top + lineH * (k + 0.5);
            svg.append(s("text", { x: left - 8, y: y + 4, "text-anchor": "end" }, v.name));
            svg.append(s("line", { class: "grid", x1: left, x2: w - right, y1: y, y2: y }));
        });
        for (const v of symlogTicks(lo, hi, x, 44)) {
            svg.append(s("text", { x: x(v), y: ht - bottom + 14, "text-anchor": "middle" }, shown(v)));
        }
        const base = ht - bottom;
        svg.append(s("line", { class: "axis", x1: left, x2: w - right, y1: base, y2: base }));
        marks.forEach((r, k) => {
            const line = lines.findIndex((v) => v.name === r.verdict);
            // Spread across its line, the same way every time.
            const jitter = ((k * 0.618034) % 1) - 0.5;
            const mark = s("circle", {
                class: "mark",
                cx: x(model.mean(r)).toFixed(1),
                cy: (top + lineH * (line + 0.5 + 0.6 * jitter)).toFixed(1),
                r: 3,
                fill: lines[line].colour,
                "data-name": r.name,
            });
            mark.append(s("title", {}, r.name + ": " + shown(model.mean(r)) + " ms"));
            mark.addEventListener("click", () => toggleHost(r.name));
            svg.append(mark);
        });
        const caption =
            "The mean gap of each input shown (ms, log scale either side of 0)" +
            (marks.length < rows.length
                ? ": the first " + marks.length + " of " + rows.length + ", in the table's order"
                : "") +
            ". A mark opens its host.";
        return [keyed(svg, "circle.mark"), h("figcaption", { class: "faint" }, caption)];
    }

    // The gaps of the hosts shown as --svg draws a fleet's: a column per host
    // in the table's order, a row per gap size (doubling: 0, 1, 2, 3-4, ...),
    // a cell as dark as the share of the host's gaps of that size; a strip
    // under each column in the most serious verdict among its hosts. Beyond
    // `heatColumns` hosts a column stands for several, its cells the largest
    // share among them. A column opens its first host.
    const heatColumns = 400;
    function heatMap(rows) {
        const heat = page.heat;
        const counts = page.inputs.scale_rows;
        const n = rows.length;
        const cols = Math.min(n, heatColumns);
        const rowCount = rows.reduce((m, r) => Math.max(m, counts[r.index].length), 1);
        const w = Math.max(300, Math.min(760, parts.heat.clientWidth || 760));
        const [left, right, top, bottom] = [56, 8, 8, 26];
        const cellH = Math.max(8, Math.min(16, 240 / rowCount));
        const ht = top + cellH * rowCount + bottom;
        const cellW = (w - left - right) / Math.max(1, cols);
        const svg = picture(w, ht, "the gaps of each host shown, by size");
        svg.setAttribute("class", "heat");
        // White under the cells in either scheme: the scale's darkest step
        // is lost on a dark page.
        svg.append(s("rect", { class: "plot", x: left, y: top, width: w - left - right, height: rowCount * cellH }));
        const step = (share) => heat.from.filter((f) => share >= f).length;
        for (let c = 0; c < cols; ++c) {
            const [from, to] = [Math.floor((c * n) / cols), Math.floor(((c + 1) * n) / cols)];
            const most = [];
            let worst = page.verdicts.length - 1;
            for (let k = from; k < to; ++k) {
                const row = counts[rows[k].index];
                const total = row.reduce((a, b) => a + b, 0) || 1;
                row.forEach((count, g) => {
                    most[g] = Math.max(most[g] ?? 0, count / total);
                });
                worst = Math.min(worst, verdictIndex.get(rows[k].verdict));
            }
            const x = left + c * cellW;
            const column = s("g", { class: "column", "data-name": rows[from].name });
            most.forEach((share, g) => {
                if (share > 0) {
                    column.append(
                        s("rect", {
                            x: x.toFixed(1),
                            y: (top + (rowCount - g - 1) * cellH).toFixed(1),
                            width: (cellW + 0.05).toFixed(2),
                            height: cellH.toFixed(1),
                            fill: heat.colours[step(share)],
                        }),
                    );
                }
            });
            column.append(
                s("rect", {
                    x: x.toFixed(1),
                    y: top + rowCount * cellH + 3,
                    width: (cellW + 0.05).toFixed(2),
                    height: 6,
                    fill: page.verdicts[worst].colour,
                }),
            );
            // The whole column takes the click, the empty cells too.
            column.prepend(
                s("rect", { class: "hit", x: x.toFixed(1), y: top, width: cellW.toFixed(2), height: rowCount * cellH }),
            );
            column.append(
                s("title", {}, to - from > 1 ? rows[from].name + " and " + (to - from - 1) + " more" : rows[from].name),
            );
            column.addEventListener("click", () => toggleHost(rows[from].name));
            svg.append(column);
        }
        // Row labels, as many as stay legible.
        const every = Math.ceil(12 / cellH);
        for (let g = 0; g < rowCount; g += every) {
            svg.append(
                s(
                    "text",
                    { x: left - 6, y: (top + (rowCount - g - 0.5) * cellH + 4).toFixed(1), "text-anchor": "end" },
                    heat.rows[g],
                ),
            );
        }
        svg.append(s("rect", { class: "frame", x: left, y: top, width: w - left - right, height: rowCount * cellH }));
        const legend = legendOf(
            "share of a host's gaps: ",
            heat.labels.map((label, k) => [heat.colours[k], label]),
        );
        const caption =
            "The gaps of each " +
            model.noun[0] +
            " shown by size (ms, rows doubling), in the table's order" +
            (cols < n ? ", " + n + " in " + cols + " columns, each the largest share among its own" : "") +
            ". A column opens its " +
            (cols < n ? "first " : "") +
            model.noun[0] +
            ".";
        return [keyed(svg, "g.column"), h("figcaption", { class: "faint" }, caption, " ", legend)];
    }

    // --by's table as bars, of the hosts shown: a bar per row of the table
    // (a value, the values folded into one, no value), as long as its hosts
    // shown, in its verdicts' colours. A value's bar filters to it.
    function byPicture(rows) {
        const by = page.facts.by;
        const rowOf = new Map(by.rows.map((id, k) => [id, k]));
        const counts = by.rows.map(() => page.verdicts.map(() => 0));
        for (const r of rows) {
            const id = r.facts ? r.facts[by.fact] : null;
            const k = rowOf.get(id === 0 ? null : id) ?? rowOf.get("other");
            if (k !== undefined) {
                counts[k][verdictIndex.get(r.verdict)]++;
            }
        }
        const totals = counts.map((c) => c.reduce((a, b) => a + b, 0));
        const most = Math.max(1, ...totals);
        const w = Math.max(300, Math.min(760, parts.by.clientWidth || 760));
        const [left, right, barH, top] = [120, 48, 18, 4];
        const ht = top + by.rows.length * (barH + 4) + 4;
        const svg = picture(w, ht, "the verdicts of the hosts shown by " + report.by.fact);
        svg.setAttribute("class", "by");
        by.rows.forEach((id, k) => {
            const y = top + k * (barH + 4);
            const text = byRowLabel(report.by.values[k]);
            const bar = s("g", { class: "value", "data-value": text });
            bar.append(
                s(
                    "text",
                    { x: left - 6, y: y + barH - 5, "text-anchor": "end" },
                    text.length > 18 ? text.slice(0, 17) + "\u2026" : text,
                ),
            );
            let x = left;
            counts[k].forEach((n, v) => {
                if (n) {
                    const width = ((w - left - right) * n) / most;
                    bar.append(
                        s("rect", {
                            x: x.toFixed(1),
                            y,
                            width: width.toFixed(1),
                            height: barH,
                            fill: page.verdicts[v].colour,
                            "data-verdict": page.verdicts[v].name,
                        }),
                    );
                    x += width;
                }
            });
            bar.append(s("text", { x: x + 4, y: y + barH - 5 }, String(totals[k])));
            bar.append(s("title", {}, text + ": " + totals[k] + " shown"));
            if (typeof id === "number") {
                bar.classList.add("filters");
                bar.addEventListener("click", () => {
                    state.facts.set(String(by.fact), String(id));
                    update();
                });
            }
            svg.append(bar);
        });
        const caption =
            "The verdicts of the " +
            model.noun[1] +
            " shown by " +
            report.by.fact +
            ", in --by's rows. A value's bar shows only its " +
            model.noun[1] +
            ".";
        return [keyed(svg, "g.filters"), h("figcaption", { class: "faint" }, caption)];
    }

    // A picture's key: each colour's swatch and what it means.
    function legendOf(title, keys) {
        return h(
            "span",
            { class: "legend" },
            title,
            ...keys.map(([colour, label]) => {
                const key = h("span", { class: "swatch", "aria-hidden": "true" });
                key.style.background = colour;
                return h("span", {}, key, label + " ");
            }),
        );
    }

    // A picture's marks reached from the keyboard: the picture is one stop
    // of Tab, the arrow keys (Home, End) go from mark to mark in the order
    // drawn, Enter or Space does what a click does; 2,000 marks are not
    // 2,000 stops. The mark reached is outlined and named in the picture's
    // label.
    function keyed(svg, selector) {
        const label = svg.getAttribute("aria-label");
        svg.setAttribute("tabindex", "0");
        let at = -1;
        svg.addEventListener("keydown", (e) => {
            const marks = svg.querySelectorAll(selector);
            const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
            if (marks.length && (step || e.key === "Home" || e.key === "End")) {
                marks[at]?.classList.remove("current");
                at = e.key === "Home" ? 0 : e.key === "End" ? marks.length - 1 : at + step;
                at = Math.min(marks.length - 1, Math.max(0, at));
                marks[at].classList.add("current");
                svg.setAttribute("aria-label", label + ": " + marks[at].querySelector("title")?.textContent);
                e.preventDefault();
            } else if ((e.key === "Enter" || e.key === " ") && marks[at]) {
                marks[at].dispatchEvent(new MouseEvent("click"));
                e.preventDefault();
            }
        });
        return svg;
    }

    // A plot's width: `most`, or less where its place (the host opened, by
    // default) has less room, so that its text stays legible on a narrow
    // screen rather than shrinking with the plot.
    function fitted(most, place = parts.host) {
        if (!place?.clientWidth) {
            return most;
        }
        const style = getComputedStyle(place);
        const room = place.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 4;
        return Math.round(Math.max(280, Math.min(most, room)));
    }

    // An empty picture `w` by `ht`, named for readers that cannot see it.
    function picture(w, ht, label) {
        return s("svg", { width: w, height: ht, viewBox: `0 0 ${w} ${ht}`, role: "img", "aria-label": label });
    }

    // The gaps against their index. Past ±100 ms the axis is logarithmic on
    // either side of 0, so that 1 ms and an hour's set-back both show.
    function gapPlot(gaps, parts) {
        const [w, ht, left, top, bottom] = [fitted(520), 220, 56, 14, 30];
        // A loop, not Math.min(...gaps): a spread of a few hundred thousand
        // arguments overflows the stack.
        let [lo, hi] = [0, 1];
        for (const g of gaps) {
            lo = g < lo ? g : lo;
            hi = g > hi ? g : hi;
        }
        const log = hi > 100 || lo < -100;
        const t = (v) => (log ? Math.sign(v) * Math.log10(1 + Math.abs(v)) : v);
        const [a, b] = [t(lo), t(hi) * 1.05];
        const height = ht - top - bottom;
        // Below 0 on a log axis is a set-back, however far: three fifths of
        // the height stay above 0 for the gaps that are not.
        const above = log && lo < 0 ? Math.max(0.6, b / (b - a)) : b / (b - a || 1);
        const y = (v) =>
            v >= 0 ? top + height * above * (1 - t(v) / b) : top + height * (above + (1 - above) * (t(v) / a));
        const x = (k) => left + ((w - left - 8) * k) / Math.max(1, gaps.length - 1);
        const svg = picture(w, ht, "gaps by index");
        svg.append(s("line", { class: "axis", x1: left, x2: w - 8, y1: y(0), y2: y(0) }));
        svg.append(s("line", { class: "axis", x1: left, x2: left, y1: top, y2: ht - bottom }));
        // The 1 ms asked among them, whatever the scale.
        const ticks = [lo, 0, 1, 10, 100, hi].filter((v) => v >= lo && v <= hi);
        let last = -Infinity;
        for (const v of [...new Set(ticks)].sort((p, q) => q - p)) {
            // A label within a line of the one above is left out.
            if (y(v) - last >= 12) {
                svg.append(s("text", { x: left - 4, y: y(v) + 4, "text-anchor": "end" }, shown(v)));
                last = y(v);
            }
        }
        svg.append(s("text", { x: 4, y: 10 }, log ? "gap (ms, log)" : "gap (ms)"));
        svg.append(s("text", { x: w - 8, y: ht - 8, "text-anchor": "end" }, "gap index, 0 to " + (gaps.length - 1)));
        svg.append(
            s("polyline", {
                class: "series",
                points: gaps.map((g, k) => x(k).toFixed(1) + "," + y(g).toFixed(1)).join(" "),
            }),
        );
        // Where each run after the first begins, where the series is whole.
        if (parts && parts.reduce((n, p) => n + p[1], 0) === gaps.length) {
            let at = 0;
            for (const [began, n] of parts.slice(0, -1)) {
                at += n;
                const line = s("line", {
                    class: "boundary",
                    x1: x(at - 0.5),
                    x2: x(at - 0.5),
                    y1: top,
                    y2: ht - bottom,
                });
                line.append(s("title", {}, "the next run, after the run that began " + began));
                svg.append(line);
            }
        }
        return svg;
    }

    // One bar per value present (or bucket), not to scale, as the SVG
    // report draws it.
    function histogram(rows) {
        const [w, ht, left, top, bottom] = [fitted(360), 220, 40, 14, 44];
        const most = rows.reduce((m, r) => Math.max(m, r.count), 1);
        const slot = (w - left - 8) / Math.max(1, rows.length);
        const label = (r) => (r.from_ms === r.to_ms ? shown(r.from_ms) : shown(r.from_ms) + " to " + shown(r.to_ms));
        const widest = rows.reduce((m, r) => Math.max(m, label(r).length), 1);
        const step = Math.max(1, Math.ceil(((widest + 1) * 7) / slot));
        const svg = picture(w, ht, "histogram of the gaps");
        svg.append(s("text", { x: 4, y: 10 }, "gaps per value (slots not to scale)"));
        rows.forEach((r, k) => {
            const barH = Math.max(r.count ? 2 : 0, ((ht - top - bottom) * r.count) / most);
            const bar = s("rect", {
                x: left + k * slot + 1,
                y: ht - bottom - barH,
                width: Math.max(1, slot - 2),
                height: barH,
                fill: "#1f77b4",
            });
            bar.append(s("title", {}, label(r) + " ms: " + r.count));
            svg.append(bar);
            // Every `step`-th value labelled, so that no two labels meet.
            if (k % step === 0) {
                svg.append(
                    s(
                        "text",
                        { class: "tick", x: left + (k + 0.5) * slot, y: ht - bottom + 14, "text-anchor": "middle" },
                        label(r),
                    ),
                );
            }
        });
        svg.append(s("text", { x: left - 4, y: top + 8, "text-anchor": "end" }, String(most)));
        svg.append(s("text", { x: w - 8, y: ht - 6, "text-anchor": "end" }, "gap (ms)"));
        return svg;
    }

    function compareSummary() {
        const f = report.fleet;
        put(
            app,
            h("h1", {}, "tickstat compare: " + report.before + " \u2192 " + report.after),
            h(
                "p",
                { class: f.change === "worse" ? "worse" : f.change === "better" ? "better" : null, id: "answer" },
                "The fleet: " +
                    f.change +
                    " (p " +
                    f.p_shown +
                    "); " +
                    f.compared +
                    " hosts compared: " +
                    f.worse +
                    " worse, " +
                    f.better +
                    " better, " +
                    f.same +
                    " within noise. " +
                    (f.fails_the_gate ? "--fail-on worse fails on it." : "--fail-on worse lets it pass."),
            ),
            f.more_serious
                ? h(
                      "p",
                      { class: "worse" },
                      f.more_serious +
                          (f.more_serious === 1 ? " host" : " hosts") +
                          " moved to a more serious verdict, listed first.",
                  )
                : null,
            h(
                "ul",
                { class: "faint" },
                f.tests.map((t) => h("li", {}, t.test + ": p " + t.p_shown)),
            ),
            f.partial ? h("p", { class: "worse" }, "Partial: " + f.left_out.length + " left out.") : null,
            [
                ["Added", f.added],
                ["Gone", f.gone],
                ["Left out", f.left_out.map((l) => (typeof l === "string" ? l : l.name + ": " + l.reason))],
            ].map(([what, list]) => (list.length ? h("p", {}, what + ": " + list.join(", ")) : null)),
        );
        compareShared();
        put(
            app,
            h(
                "details",
                { class: "picture", open: true },
                h("summary", {}, "Each host's mean gap, before and after"),
                // As --svg draws it: an image, so that nothing in it runs.
                h("img", {
                    src: "data:image/svg+xml;charset=utf-8," + encodeURIComponent(page.picture),
                    alt: "each host's mean gap before against after, coloured by its change",
                }),
            ),
        );
        put(app, h("h2", {}, "Hosts"), showChips("show only"));
    }

    // What the hosts of each group (worse; moved to a more serious verdict)
    // share against the rest, with --facts: a chip filters to its hosts;
    // and --by's table.
    function compareShared() {
        if (!report.shared) {
            return;
        }
        if (report.by) {
            put(
                app,
                h("h2", {}, "Hosts by " + report.by.fact + ", the largest share moved first"),
                factValueTable(report.by, page.by_heads, (v) => [
                    v.hosts,
                    v.worse,
                    v.more_serious,
                    v.better,
                    v.moved_shown,
                    v.q_worse_shown ?? "-",
                ]),
            );
        }
        for (const { key: group, title } of page.groups) {
            const found = report.shared.filter((x) => x.group === group);
            const n = report.group_hosts[group];
            put(app, h("h2", {}, title + " (" + n + (n === 1 ? " host)" : " hosts)")));
            if (!found.length) {
                put(app, h("p", { class: "faint" }, "Nothing stands out at q below " + report.facts.alpha + "."));
            }
            for (const x of found) {
                const f = page.facts.names.indexOf(x.fact);
                const id = f < 0 ? -1 : page.facts.values[f].indexOf(x.value);
                const text =
                    x.fact +
                    " = " +
                    x.value +
                    ": " +
                    x.hosts +
                    " of " +
                    x.group_hosts +
                    ", against " +
                    (100 * x.fleet_share).toPrecision(2) +
                    "% of the fleet, q " +
                    x.q_shown;
                put(
                    app,
                    id < 0
                        ? h("p", {}, text)
                        : h(
                              "button",
                              {
                                  type: "button",
                                  class: "chip",
                                  onclick: () => {
                                      state.show = group === "worse" ? "worse" : "serious";
                                      state.facts = new Map([[String(f), String(id)]]);
                                      update();
                                  },
                              },
                              text,
                          ),
                );
            }
        }
    }

    function compareDetail(r) {
        const host = r.host;
        const table = h(
            "table",
            { class: "sides-table" },
            h("thead", {}, h("tr", {}, h("th", {}, ""), h("th", {}, "before"), h("th", {}, "after"))),
            h(
                "tbody",
                {},
                page.sides.map((f) =>
                    h(
                        "tr",
                        {},
                        h("td", {}, f.label),
                        ["before", "after"].map((side) =>
                            h("td", {}, shown(sideShown(f.name + f.unit, r.rank, side, host[side][f.name + f.unit]))),
                        ),
                    ),
                ),
            ),
        );
        const out = h("div");
        out.append(
            h(
                "p",
                { class: changeCell(r).className },
                "change: " + host.change + (host.contributing ? "; it moved the fleet most" : ""),
            ),
            h("p", { class: "faint" }, "before: " + host.before_path + ", after: " + host.after_path),
            h("div", { class: "scroll" }, table),
            // Every p as the text report rounds one.
            figures([
                [host.between_runs ? "sleeps, between runs: p" : "gaps, rank test: p", page.p_shown[r.rank][0]],
                [
                    host.between_runs ? "hold-ups as counts, between runs: p" : "long gaps, Fisher's test: p",
                    page.p_shown[r.rank][1],
                ],
                ["the host's p", page.p_shown[r.rank][2]],
                ["q, adjusted across the hosts", host.q_shown],
            ]),
            h("h3", {}, "Gaps, before and after"),
            h(
                "div",
                { class: "sides" },
                ["before", "after"].map((side, n) =>
                    h(
                        "figure",
                        {},
                        h("figcaption", {}, side),
                        histogram(
                            page.histograms[r.rank][n].map(([from, to, count]) => ({
                                from_ms: from,
                                to_ms: to,
                                count,
                            })),
                        ),
                    ),
                ),
            ),
        );
        if (r.facts) {
            out.append(
                h("h3", {}, "Facts"),
                figures(page.facts.names.map((n, f) => [n, page.facts.values[f][r.facts[f]]])),
            );
        }
        return out;
    }

    // Ticks at whole steps of UTC time across the span, as many as `room`
    // (px) holds up to eight, each labelled with what tells it apart: a
    // date, or an hour.
    function timeTicks(lo, hi, room) {
        const hour = 3600e3;
        const day = 24 * hour;
        const steps = [
            60e3,
            300e3,
            900e3,
            hour,
            3 * hour,
            6 * hour,
            12 * hour,
            day,
            2 * day,
            7 * day,
            14 * day,
            28 * day,
        ];
        // A label ("12-13 00:00") takes about 70 px: one each 80 px at
        // most, so that at 400 px the hours of two days are not drawn over
        // each other; a time no date holds ("-9223372036854775808 ms")
        // about 160.
        const dated = lo >= earliest && hi <= latest;
        const most = Math.max(2, Math.min(8, Math.floor(room / (dated ? 80 : 180))));
        let step = steps.find((x) => (hi - lo) / x <= most) ?? 365 * day;
        while ((hi - lo) / step > most) {
            step *= 10;
        }
        const ticks = [];
        for (let t = Math.ceil(lo / step) * step; t <= hi; t += step) {
            const iso = isoOf(t);
            const label = iso.endsWith(" ms")
                ? iso
                : step >= day
                  ? iso.slice(0, 10)
                  : iso.slice(5, 10) + " " + iso.slice(11, 16);
            ticks.push({ t, label });
        }
        return ticks;
    }

    // A label near the right edge ends there rather than being cut, or is
    // left out where it would then meet the one before.
    function timeGrid(svg, x, ticks, top, bottom, width) {
        let last = -Infinity;
        for (const tick of ticks) {
            const at = x(tick.t);
            svg.append(s("line", { class: "grid", x1: at, x2: at, y1: top, y2: bottom }));
            const end = at > width - 40;
            if (!end || at - last >= (tick.label.length > 12 ? 190 : 110)) {
                svg.append(s("text", { x: at, y: bottom + 14, "text-anchor": end ? "end" : "middle" }, tick.label));
            }
            last = at;
        }
    }

    // The fleet's runs by verdict over time, a column of stacked bars per
    // few hours, the most serious at the bottom; a moment is a triangle
    // above it, which shows its hosts.
    function fleetOverTime() {
        const [w, ht, left, top, bottom] = [fitted(900, app), 200, 56, 16, 30];
        const byHour = report.fleet.runs_by_hour;
        const svg = picture(w, ht, "the fleet's runs by verdict over time");
        if (!byHour.length) {
            return svg;
        }
        const hour = 3600e3;
        let lo = msOf(byHour[0].hour);
        let hi = msOf(byHour[byHour.length - 1].hour) + hour;
        const pad = (hi - lo) * 0.02;
        [lo, hi] = [lo - pad, hi + pad];
        const x = (t) => left + ((w - left - 8) * (t - lo)) / (hi - lo);
        const hours = Math.max(1, Math.ceil(3 / ((hour / (hi - lo)) * (w - left - 8))));
        const columns = new Map();
        for (const row of byHour) {
            const t = msOf(row.hour);
            const start = t - (((t % (hours * hour)) + hours * hour) % (hours * hour));
            const c = columns.get(start) ?? page.verdicts.map(() => 0);
            page.verdicts.forEach((v, k) => (c[k] += row[v.name]));
            columns.set(start, c);
        }
        let tallest = 1;
        for (const c of columns.values()) {
            tallest = Math.max(
                tallest,
                c.reduce((a, b) => a + b, 0),
            );
        }
        const height = ht - top - bottom;
        timeGrid(svg, x, timeTicks(lo, hi, w - left - 8), top, ht - bottom, w);
        svg.append(s("line", { class: "axis", x1: left, x2: w - 8, y1: ht - bottom, y2: ht - bottom }));
        svg.append(s("text", { x: left - 4, y: top + 8, "text-anchor": "end" }, String(tallest)));
        svg.append(s("text", { x: 4, y: 10 }, "runs (" + (hours === 1 ? "an hour" : hours + " hours") + " a column)"));
        const columnW = Math.max(1, x(hours * hour) - x(0) - (x(hours * hour) - x(0) >= 4 ? 1 : 0));
        for (const [start, c] of columns) {
            let y = ht - bottom;
            c.forEach((n, k) => {
                if (!n) {
                    return;
                }
                const barH = Math.max(1, (height * n) / tallest);
                y -= barH;
                const bar = s("rect", { x: x(start), y, width: columnW, height: barH, fill: page.verdicts[k].colour });
                bar.append(s("title", {}, timeShown(isoOf(start), 16) + ": " + n + " " + page.verdicts[k].name));
                svg.append(bar);
            });
        }
        for (const [key, sh] of shows) {
            const m = sh.moment;
            const mx = x((msOf(m.first) + msOf(m.last)) / 2);
            const mark = s("path", {
                d: `M${mx - 6} ${top - 12} L${mx + 6} ${top - 12} L${mx} ${top - 2} Z`,
                fill: page.verdicts[verdictIndex.get(m.verdict)].colour,
                class: "moment",
                "data-show": key,
            });
            mark.append(s("title", {}, sh.label));
            mark.addEventListener("click", () => showOnly(key));
            svg.append(mark);
        }
        return keyed(svg, "path.moment");
    }

    function showOnly(key) {
        state.show = state.show === key ? "" : key;
        update();
    }

    // The chips of `shows`, each with its count of hosts.
    function showChips(label) {
        parts.shows = {};
        const chips = h("div", { role: "group", "aria-label": label });
        for (const [key, sh] of shows) {
            const n = model.rows.filter(sh.test).length;
            parts.shows[key] = h(
                "button",
                { type: "button", class: "chip", "data-show": key, onclick: () => showOnly(key) },
                sh.label + (sh.moment ? "" : " (" + n + ")"),
            );
            chips.append(parts.shows[key]);
        }
        return chips;
    }

    function historySummary() {
        const f = report.fleet;
        put(
            app,
            h(
                "h1",
                {},
                "tickstat history: " + f.hosts + (f.hosts === 1 ? " host" : " hosts") + ", " + f.runs + " runs",
            ),
            f.first
                ? h(
                      "p",
                      { class: "faint" },
                      "Runs from " + timeShown(f.first) + " to " + timeShown(f.latest) + " (hosts' clocks).",
                  )
                : null,
            f.partial
                ? h("p", { class: "worse" }, f.left_out.length + " left out, so this is part of the fleet only:")
                : null,
            leftOutList(f.left_out),
            h("h2", {}, "The fleet over time"),
            (parts.overTime = fleetOverTime()),
            h("h2", {}, "Hosts by their latest verdict"),
            (parts.bar = h("div", { class: "bar", role: "group", "aria-label": "filter by verdict" })),
            h("h2", {}, "When many hosts changed at once"),
            shows.size
                ? null
                : h(
                      "p",
                      { class: "faint" },
                      "No moment: never " + f.moment_hosts + " or more hosts moving to one verdict within an hour.",
                  ),
            showChips("show only the hosts of a moment"),
        );
        // What each moment's hosts share, with --facts.
        if (report.facts) {
            report.fleet.moments.forEach((m, g) => {
                if (m.shared.length) {
                    put(
                        app,
                        h(
                            "p",
                            { class: "faint" },
                            page.moment_times[g] +
                                ", its hosts share: " +
                                m.shared
                                    .map(
                                        (x) =>
                                            x.fact +
                                            " = " +
                                            x.value +
                                            " (" +
                                            x.hosts +
                                            " of " +
                                            x.moment_hosts +
                                            ", q " +
                                            x.q_shown +
                                            ")",
                                    )
                                    .join("; "),
                        ),
                    );
                }
            });
        }
        put(app, h("h2", {}, "Hosts, those that changed first"));
    }

    // A host's timeline: its typical gap run by run on a scale of its own,
    // a band of its verdicts below, and its change points across both.
    function timeline(runs, host) {
        const [w, ht, left, top] = [fitted(900), 150, 56, 16];
        const [lineH, bandTop] = [80, top + 86];
        const svg = picture(w, ht, "the host's runs over time");
        let lo = runs[0].began;
        let hi = runs[runs.length - 1].began;
        if (hi - lo < 3600e3) {
            [lo, hi] = [(lo + hi) / 2 - 1800e3, (lo + hi) / 2 + 1800e3];
        }
        const pad = (hi - lo) * 0.02;
        [lo, hi] = [lo - pad, hi + pad];
        const x = (t) => left + ((w - left - 8) * (t - lo)) / (hi - lo);
        let [gLo, gHi] = [Infinity, -Infinity];
        for (const r of runs) {
            gLo = Math.min(gLo, r.typical);
            gHi = Math.max(gHi, r.typical);
        }
        if (gHi - gLo < 0.002) {
            [gLo, gHi] = [gLo - 0.001, gHi + 0.001];
        }
        const y = (g) => top + lineH - ((g - gLo) / (gHi - gLo)) * lineH;
        timeGrid(svg, x, timeTicks(lo, hi, w - left - 8), top, bandTop + 10, w);
        svg.append(s("text", { x: left - 4, y: top + 8, "text-anchor": "end" }, shown(+gHi.toFixed(3))));
        svg.append(s("text", { x: left - 4, y: top + lineH, "text-anchor": "end" }, shown(+gLo.toFixed(3))));
        svg.append(s("text", { x: 4, y: 10 }, "typical gap (ms)"));
        svg.append(
            s("polyline", {
                class: "series",
                points: runs.map((r) => x(r.began).toFixed(1) + "," + y(r.typical).toFixed(1)).join(" "),
            }),
        );
        // A run's colour reaches half-way to its neighbours.
        runs.forEach((r, k) => {
            const from = k > 0 ? (x(runs[k - 1].began) + x(r.began)) / 2 : x(r.began) - 1;
            const to = k + 1 < runs.length ? (x(r.began) + x(runs[k + 1].began)) / 2 : x(r.began) + 1;
            const band = s("rect", {
                x: from,
                y: bandTop,
                width: Math.max(0.5, to - from),
                height: 10,
                fill: page.verdicts[verdictIndex.get(r.verdict)].colour,
            });
            band.append(
                s(
                    "title",
                    {},
                    timeShown(isoOf(r.began)) +
                        ": " +
                        r.verdict +
                        ", typical gap " +
                        r.typical +
                        " ms, long gaps " +
                        (r.long * 100).toFixed(1) +
                        "%",
                ),
            );
            svg.append(band);
        });
        for (const [list, what, share] of [
            [host.typical_gap_changes, "typical gap", false],
            [host.long_gap_share_changes, "long-gap share", true],
        ]) {
            for (const c of list) {
                const at = msOf(c.at);
                const k = runs.findIndex((r) => r.began === at);
                const cx = k > 0 ? (x(runs[k - 1].began) + x(at)) / 2 : x(at);
                const text = (v) => (share ? (v * 100).toFixed(1) + "%" : v + " ms");
                const mark = s("line", {
                    x1: cx,
                    x2: cx,
                    y1: top - 4,
                    y2: bandTop + 14,
                    class: share ? "change share" : "change",
                });
                mark.append(
                    s(
                        "title",
                        {},
                        what +
                            " " +
                            text(c.before) +
                            " to " +
                            text(c.after) +
                            " at " +
                            timeShown(c.at) +
                            " (p " +
                            c.p +
                            ")",
                    ),
                );
                svg.append(mark);
            }
        }
        return svg;
    }

    function historyDetail(r) {
        const host = r.host;
        const runs = runsOf(r.index);
        const out = h("div");
        out.append(
            h(
                "p",
                {},
                swatch(r.verdict),
                r.verdict +
                    " since " +
                    timeShown(r.since) +
                    "; " +
                    host.runs +
                    " runs from " +
                    timeShown(host.first) +
                    " to " +
                    timeShown(host.latest),
            ),
            h("div", { class: "scroll" }, timeline(runs, host)),
            h(
                "p",
                { class: "faint" },
                "Change points: a solid line where the typical gap changed, a dashed one where the share of long gaps did.",
            ),
            h("h3", {}, "Spans of one verdict, the newest first"),
            h(
                "ul",
                {},
                host.spans
                    .slice()
                    .reverse()
                    .map((sp) =>
                        h(
                            "li",
                            {},
                            swatch(sp.verdict),
                            sp.verdict +
                                " " +
                                timeShown(sp.first) +
                                " to " +
                                timeShown(sp.last) +
                                ", " +
                                sp.runs +
                                (sp.runs === 1 ? " run" : " runs"),
                        ),
                    ),
            ),
        );
        if (r.facts) {
            out.append(
                h("h3", {}, "Facts"),
                figures(page.facts.names.map((n, f) => [n, page.facts.values[f][r.facts[f]]])),
            );
        }
        return out;
    }

    // Back and Forward, and an address edited by hand.
    const restore = () => {
        if ((location.hash || "#") !== lastHash) {
            readHash();
            update();
        }
    };
    window.addEventListener("hashchange", restore);
    window.addEventListener("popstate", restore);
    document.addEventListener("keydown", (e) => {
        if (e.key === "Escape" && state.host) {
            const name = state.host;
            toggleHost(name);
            [...document.querySelectorAll("button.host")].find((b) => b.textContent === name)?.focus();
        } else if (e.key === "/" && document.activeElement !== parts.search) {
            e.preventDefault();
            parts.search.focus();
        }
    });

    readHash();
    build();
    update();
    // When the page became usable, for tests and bench/pagebench.py.
    performance.mark("tickstat-ready");
    document.documentElement.dataset.ready = "true";
})();
