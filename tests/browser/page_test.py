#!/usr/bin/env python3
"""tickstat's HTML pages, opened in headless Chromium as a user would open them.

    page_test.py TICKSTAT SHOTS_DIR CASE

CASE is one of the test classes below, so that CTest can run them side by
side. Each page is made by the real tickstat from generated runs; a
screenshot of each kind of page is left in SHOTS_DIR to look at.

Exit 77 (skipped) where Chromium, its driver or Selenium is missing, unless
CI=true, where that is a failure.
"""
import base64
import csv
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

TICKSTAT = os.path.realpath(sys.argv[1]) if len(sys.argv) > 1 else ""
SHOTS = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else ".").resolve()
PICTURES = pathlib.Path(__file__).resolve().parents[2] / "docs" / "pictures"
HOSTILE = "<img src=x onerror=alert(1)>"
LOOK_ALIKE = ("xen\x7f", "xen\\x7f")

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    # Debian's python3-selenium is its system Python's: a python3 earlier on
    # PATH (pyenv, a virtualenv) may lack it.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    webdriver = None


# contrast(a, b): WCAG's contrast ratio of two computed colours, "rgb(...)".
CONTRAST = """
    const luminance = (c) => {
        const [r, g, b] = c.match(/[\\d.]+/g).slice(0, 3).map((x) => {
            const v = Number(x) / 255;
            return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const contrast = (a, b) => {
        const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
        return (x + 0.05) / (y + 0.05);
    };
"""


def browser():
    options = webdriver.ChromeOptions()
    # As root, Chromium runs only without its sandbox; anyone else keeps it.
    sandbox = ("--no-sandbox",) if os.geteuid() == 0 else ()
    for arg in ("--headless=new", *sandbox, "--disable-gpu", "--window-size=1400,1000", "--disable-dev-shm-usage",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"):
        options.add_argument(arg)
    options.binary_location = shutil.which("chromium") or ""
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    service = Service(executable_path=shutil.which("chromedriver"))
    return webdriver.Chrome(options=options, service=service)


def tickstat(*args, cwd, ok=(0,), columns=None):
    env = dict(os.environ, COLUMNS=str(columns)) if columns else None
    r = subprocess.run([TICKSTAT, *args], cwd=cwd, capture_output=True, text=True, timeout=900, env=env)
    assert r.returncode in ok, (args, r.returncode, r.stderr)
    return r


class PageCase(unittest.TestCase):
    """One browser per class; each test opens a page afresh."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="tickstat-page-"))
        cls.driver = browser()
        cls.make_pages()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def open(self, page, fragment=""):
        self.driver.get(page.as_uri() + fragment)
        WebDriverWait(self.driver, 300).until(
            lambda d: d.execute_script("return document.documentElement.dataset.ready === 'true'"))

    def tearDown(self):
        # Whatever a test did, the page said nothing wrong and asked the
        # network for nothing: the page itself is the one request, besides
        # a picture it carries within itself (a data: address).
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        requests = set()
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.add(message["params"]["request"]["url"].split("#")[0])
        requests = {url for url in requests if not url.startswith("data:image/svg+xml;")}
        self.assertTrue(all(url.startswith("file://") and url.endswith(".html") for url in requests), requests)

    def rows(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#rows tbody tr:not(.spacer)')]"
            ".map(tr => [...tr.cells].map(c => c.textContent))")

    def heads(self):
        return [t.rstrip(" \u25b2\u25bc") for t in self.driver.execute_script(
            "return [...document.querySelectorAll('#rows th')].filter(th => !th.hidden).map(th => th.innerText)")]

    def facts_out_of_view(self):
        """The heads of the fact columns that lie beyond the table's right edge."""
        return self.driver.execute_script("""
            const box = document.querySelector('#rows').closest('.scroll').getBoundingClientRect();
            const facts = new Set(JSON.parse(document.getElementById('page').textContent).facts.names);
            return [...document.querySelectorAll('#rows th')]
                .filter(th => facts.has(th.innerText.replace(/ [\u25b2\u25bc]$/, '')))
                .filter(th => th.getBoundingClientRect().right > box.right + 1).map(th => th.innerText)""")

    def low_contrast(self):
        """Every text outside the pictures that reads under WCAG AA (4.5 to 1)
        on the background it is drawn on, once for each look: its element,
        colours and ratio."""
        return self.driver.execute_script(CONTRAST + """
            const under = (e) => {
                for (; e; e = e.parentElement) {
                    const c = getComputedStyle(e).backgroundColor;
                    if (!/^rgba\\(.*, 0\\)$/.test(c)) {
                        return c;
                    }
                }
                return getComputedStyle(document.documentElement).backgroundColor;
            };
            const low = new Set();
            for (const e of document.querySelectorAll('body *')) {
                const text = [...e.childNodes].some(n => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
                if (text && !e.closest('svg') && e.getClientRects().length) {
                    const ratio = contrast(getComputedStyle(e).color, under(e));
                    if (ratio < 4.5) {
                        low.add(e.tagName + ' ' + getComputedStyle(e).color + ' on ' + under(e) + ': ' +
                                ratio.toFixed(2));
                    }
                }
            }
            return [...low];""")

    def each_scheme_reads_at_aa(self, page, fragment):
        self.addCleanup(self.driver.execute_cdp_cmd, "Emulation.setEmulatedMedia", {"media": "", "features": []})
        for scheme in ("light", "dark"):
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                        {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            self.open(page, fragment)
            self.assertEqual(self.low_contrast(), [], scheme)

    def texts_over_each_other(self):
        """Each pair of texts of one picture whose boxes, as drawn, overlap."""
        return self.driver.execute_script("""
            const over = [];
            for (const svg of document.querySelectorAll('svg')) {
                const boxes = [...svg.querySelectorAll('text')].filter(t => t.textContent)
                    .map(t => [t.textContent, t.getBoundingClientRect()]);
                boxes.forEach(([a, p], i) => boxes.slice(i + 1).forEach(([b, q]) => {
                    if (p.left < q.right - 1 && q.left < p.right - 1 && p.top < q.bottom - 1 && q.top < p.bottom - 1) {
                        over.push(a + ' / ' + b);
                    }
                }));
            }
            return over;""")

    def narrowed_to(self, width):
        """The window made `width` px wide, once the page has drawn its
        pictures again at the width they have: each as wide as drawn, its
        border aside, not scaled to fit."""
        self.driver.set_window_size(width, 900)
        WebDriverWait(self.driver, 30).until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('svg[width]')].every(s => s.getBoundingClientRect().right"
            " <= innerWidth && Math.abs(s.getBoundingClientRect().width - s.getAttribute('width')) < 4)"))

    def count(self):
        return self.driver.find_element(By.ID, "count").text

    def click(self, css):
        self.driver.find_element(By.CSS_SELECTOR, css).click()

    def shot(self, name):
        SHOTS.mkdir(parents=True, exist_ok=True)
        self.driver.save_screenshot(str(SHOTS / name))


class FleetPage(PageCase):
    @classmethod
    def make_pages(cls):
        subprocess.run([sys.executable, PICTURES / "fleet.py", "40", "3", "runs"], cwd=cls.work, check=True)
        runs = sorted((cls.work / "runs").iterdir())
        shutil.copy(runs[0], cls.work / "runs" / (HOSTILE + ".txt"))
        # The hosts with Windows' coarse timer run Windows: what they share.
        verdicts = {pathlib.Path(i["name"]).stem: i["verdict"]
                    for i in json.loads(tickstat("runs", "--json", cwd=cls.work).stdout)["inputs"]}
        with open(cls.work / "facts.csv", "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["host", "kernel", "rack", "os", "hypervisor"])
            for k, run in enumerate(runs):
                windows = verdicts[run.stem] == "coarse-timer"
                # Two values that print alike: a DEL byte, and its escape as text.
                hypervisor = {1: LOOK_ALIKE[0], 2: LOOK_ALIKE[1]}.get(k, "kvm")
                w.writerow([run.stem, "6.1" if k % 3 == 0 else "5.10", "rack-%d" % (k % 4 * 5),
                            "windows" if windows else "linux", hypervisor])
            w.writerow([HOSTILE, "<b>bold</b>", "rack-0", "linux", "kvm"])
        cls.look_alike_hosts = ["runs/" + runs[1].name, "runs/" + runs[2].name]
        cls.page = cls.work / "fleet.html"
        tickstat("runs", "--facts", "facts.csv", "--by", "os", "--html", str(cls.page), cwd=cls.work)
        cls.report = json.loads(tickstat("runs", "--facts", "facts.csv", "--by", "os", "--json", cwd=cls.work).stdout)

    def test_sorting_and_filtering_give_the_rows_and_counts_the_report_has(self):
        self.open(self.page)
        inputs = self.report["inputs"]
        self.assertEqual(self.count(), "%d of %d inputs shown" % (len(inputs), len(inputs)))
        # The most serious first, as the fleet table orders them.
        self.assertEqual(self.rows()[0][0], self.report["fleet"]["worst"][0])
        self.click("#rows th button[data-key='mean']")
        means = [float(r[self.heads().index("mean")]) for r in self.rows()]
        self.assertEqual(len(means), len(inputs))
        self.assertEqual(means, sorted(means, reverse=True))
        self.click("#rows th button[data-key='mean']")
        means = [float(r[self.heads().index("mean")]) for r in self.rows()]
        self.assertEqual(means, sorted(means))

        fine = self.report["fleet"]["verdicts"]["fine"]
        self.click(".bar button[data-verdict='fine']")
        self.assertEqual(self.count(), "%d of %d inputs shown" % (fine, len(inputs)))
        self.assertEqual({r[1] for r in self.rows()}, {"fine"})
        # A fact's value narrows further, and the verdicts' counts follow.
        select = self.driver.find_element(By.CSS_SELECTOR, "select[data-fact='0']")
        option = [o for o in select.find_elements(By.TAG_NAME, "option") if o.text.startswith("6.1 ")][0]
        option.click()
        shown = self.rows()
        kernel = self.heads().index("kernel")
        self.assertTrue(shown and all(r[kernel] == "6.1" and r[1] == "fine" for r in shown), shown)
        self.assertEqual(self.count(), "%d of %d inputs shown" % (len(shown), len(inputs)))
        self.assertIn("fine " + str(len(shown)), self.driver.find_element(By.CSS_SELECTOR, ".bar").text)

        # The view is in the address: a link opens it as it was.
        link = self.driver.current_url
        self.assertIn("sort=mean", link)
        self.assertIn("dir=asc", link)
        self.assertIn("verdict=fine", link)
        self.driver.get("about:blank")
        self.driver.get(link)
        WebDriverWait(self.driver, 300).until(
            lambda d: d.execute_script("return document.documentElement.dataset.ready === 'true'"))
        self.assertEqual(self.rows(), shown)
        self.click("#clear")
        self.assertEqual(self.count(), "%d of %d inputs shown" % (len(inputs), len(inputs)))

    def test_every_figure_reads_as_the_fleet_table_shows_it(self):
        # The page showed a mean as the JSON carries it, to seven digits
        # (1.089109), where every table shows three decimals (1.089).
        lines = tickstat("runs", "--fleet", cwd=self.work, columns=300).stdout.splitlines()
        at = next(k for k, line in enumerate(lines) if line.startswith("input (ms)"))
        # A head of two words is one column; so is a size in units ("5 s"),
        # its words joined.
        heads = lines[at].replace("back by", "back_by").split()[2:]
        table = {}
        for line in lines[at + 1:]:
            words = []
            for word in line.split():
                if words and word in ("ms", "s", "min", "h", "d"):
                    words[-1] += " " + word
                else:
                    words.append(word)
            if len(words) == len(heads) + 1:
                table["runs/" + words[0]] = dict(zip(heads, words[1:]))
        self.open(self.page)
        page_heads = self.heads()
        checked = 0
        for row in self.rows():
            if row[0] in table:
                for head in ("mean", "p99", "max", "span"):
                    self.assertEqual(row[page_heads.index(head)], table[row[0]][head], (row[0], head))
                checked += 1
        self.assertGreaterEqual(checked, 40)
        # An opened input's figures, and the mean gap across the inputs.
        self.click("button.host")
        name = self.driver.find_element(By.CSS_SELECTOR, "#host h2").text
        figures = dict(zip((e.text for e in self.driver.find_elements(By.CSS_SELECTOR, "#host dt")),
                           (e.text for e in self.driver.find_elements(By.CSS_SELECTOR, "#host dd"))))
        self.assertEqual(figures["gap mean (ms)"], table[name]["mean"])
        across = next(line for line in lines if line.startswith("  min "))
        self.assertIn("min " + across.split()[1] + ",", self.driver.find_element(By.ID, "app").text)
        # --by's share of each value's hosts not fine, as its table rounds it
        # (the page rounded to whole percents: 0.4% read 0%).
        text = tickstat("runs", "--facts", "facts.csv", "--by", "os", cwd=self.work, columns=300).stdout
        by = text[text.index("Verdicts by os"):].split("\n\n")[0].splitlines()[2:]
        shares = {line.split()[0]: line.split()[-1] for line in by}
        page = self.driver.execute_script(
            "return [...document.querySelectorAll('#by tbody tr')].map(tr => [...tr.cells].map(c => c.textContent))")
        self.assertEqual({row[0]: row[-1] for row in page}, shares)

    def test_what_the_hosts_of_a_verdict_share_is_a_filter(self):
        self.open(self.page)
        shared = self.report["shared"]
        self.assertEqual([(x["verdict"], x["fact"], x["value"]) for x in shared],
                         [("coarse-timer", "os", "windows")])
        chip = self.driver.find_element(By.CSS_SELECTOR, "button.chip")
        self.assertIn("coarse-timer: os = windows, %d of %d hosts" % (shared[0]["hosts"], shared[0]["verdict_hosts"]),
                      chip.text)
        self.assertIn("q ", chip.text)
        chip.click()
        names = [i["name"] for i in self.report["inputs"] if i["verdict"] == "coarse-timer"]
        self.assertEqual(sorted(r[0] for r in self.rows()), sorted(names))
        os_column = self.heads().index("os")
        self.assertEqual({r[os_column] for r in self.rows()}, {"windows"})
        self.assertIn("fact.os=windows", self.driver.current_url)
        # --by's table: a row per value, the worst share first.
        by = [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
              for tr in self.driver.find_elements(By.CSS_SELECTOR, "#by tbody tr")]
        self.assertEqual([(row[0], int(row[1])) for row in by],
                         [(v["value"], v["hosts"]) for v in self.report["by"]["values"]])
        self.assertEqual(by[0][0], "windows")
        self.shot("page-fleet-facts.png")

    def test_the_search_finds_a_host_and_a_click_opens_its_gaps(self):
        self.open(self.page)
        # The most serious input's gaps are kept, as of every input that is
        # not fine; a fine one in a fleet this large shows its histogram.
        worst = self.report["fleet"]["worst"][0]
        fine = next(i["name"] for i in self.report["inputs"] if i["verdict"] == "fine" and "node-" in i["name"])
        for name, series in ((worst, 1), (fine, 0)):
            with self.subTest(name=name):
                # "/" goes to the search box, as on many sites.
                self.driver.find_element(By.TAG_NAME, "body").send_keys("/")
                search = self.driver.switch_to.active_element
                search.clear()
                search.send_keys(name[len("runs/"):])
                self.assertEqual([r[0] for r in self.rows()], [name])
                self.assertEqual(self.count(), "1 of %d inputs shown" % len(self.report["inputs"]))
                self.click("button.host")
                host = self.driver.find_element(By.ID, "host")
                self.assertTrue(host.is_displayed())
                self.assertEqual(host.find_element(By.TAG_NAME, "h2").text, name)
                self.assertEqual(len(host.find_elements(By.CSS_SELECTOR, "svg polyline.series")), series)
                self.assertGreater(len(host.find_elements(By.CSS_SELECTOR, "svg rect")), 0)
                self.assertIn("host=", self.driver.current_url)
                if series:
                    self.shot("page-fleet-host.png")
                self.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
                self.assertFalse(host.is_displayed())

    def test_a_hostile_name_shows_as_text_and_runs_nothing(self):
        self.open(self.page, "#q=onerror")
        self.assertEqual([r[0] for r in self.rows()], ["runs/" + HOSTILE + ".txt"])
        self.click("button.host")
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "img"), [])
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "b"), [])
        facts = self.driver.find_element(By.ID, "host").text
        self.assertIn("<b>bold</b>", facts)

    def test_values_that_print_alike_are_told_apart_and_filter_to_their_own_host(self):
        self.open(self.page)
        select = self.driver.find_element(By.CSS_SELECTOR, "select[data-fact='3']")
        options = {o.text: o.get_attribute("value") for o in select.find_elements(By.TAG_NAME, "option")}
        self.assertEqual(len(options), 4, options)  # any, kvm and the two alike
        for text, host in ((r"xen\x7f (1)", self.look_alike_hosts[0]), (r"xen\\x7f (1)", self.look_alike_hosts[1])):
            with self.subTest(value=text):
                self.driver.execute_script(
                    "const s = arguments[0]; s.value = arguments[1]; s.dispatchEvent(new Event('change'))",
                    select, options[text])
                self.assertEqual([r[0] for r in self.rows()], [host])

    def test_an_address_that_names_nothing_the_page_has_restores_nothing_and_says_so(self):
        # The last, an old link by places in the page, which a page made
        # again may not keep.
        for fragment in ("#fact.constructor=1", "#fact.length=0", "#fact.os=999", "#fact.rack=-1&show=__proto__",
                         "#sort=__proto__&verdict=constructor", "#fact.2=1"):
            with self.subTest(fragment=fragment):
                self.open(self.page, fragment)
                self.assertEqual(self.count(), "%d of %d inputs shown" % ((len(self.report["inputs"]),) * 2))
                note = self.driver.find_element(By.ID, "unrestored")
                self.assertTrue(note.is_displayed())
                self.assertTrue(note.text.startswith("Not in this page, so not restored from the address: "),
                                note.text)
                self.assertIn(fragment[1:].split("&")[0].replace("__proto__", ""), note.text.replace("__proto__", ""))

    def test_a_link_names_facts_and_values_and_back_undoes_each_step(self):
        windows = sorted(i["name"] for i in self.report["inputs"] if i["verdict"] == "coarse-timer")
        self.assertTrue(windows)
        # A link by names, made by hand or by an earlier page, shows the same.
        self.open(self.page, "#fact.os=windows&fact.rack=rack-0")
        linked = sorted(r[0] for r in self.rows())
        self.assertTrue(set(linked) <= set(windows) and linked, linked)
        self.assertFalse(self.driver.find_element(By.ID, "unrestored").is_displayed())
        # Step by step: a verdict, a sort, a host opened; Back undoes each,
        # the page staying.
        self.open(self.page)
        counts = [self.count()]
        self.click(".bar button[data-verdict='fine']")
        counts.append(self.count())
        self.click("#rows th button[data-key='name']")
        counts.append(self.count())
        self.click("button.host")
        self.assertTrue(self.driver.find_element(By.ID, "host").is_displayed())
        self.driver.back()
        WebDriverWait(self.driver, 10).until(lambda d: not d.find_element(By.ID, "host").is_displayed())
        self.assertNotIn("host=", self.driver.current_url)
        self.driver.back()
        self.assertNotIn("sort=", self.driver.current_url)
        self.assertEqual(self.count(), counts[1])
        self.driver.back()
        WebDriverWait(self.driver, 10).until(lambda d: self.count() == counts[0])
        self.assertTrue(self.driver.current_url.startswith(self.page.as_uri()))
        self.driver.forward()
        WebDriverWait(self.driver, 10).until(lambda d: self.count() == counts[1])

    def test_what_is_shown_is_taken_away_as_names_and_as_csv(self):
        self.open(self.page)
        # Kept, not sent anywhere: the clipboard and the download caught.
        self.driver.execute_script("""
            window.taken = {};
            Object.defineProperty(navigator, 'clipboard', {value: {writeText: async (t) => { taken.names = t; }}});
            URL.createObjectURL = (blob) => { taken.blob = blob; return 'about:blank'; };
            HTMLAnchorElement.prototype.click = function () { taken.file = this.download; };""")
        self.click(".bar button[data-verdict='coarse-timer']")
        names = sorted(i["name"] for i in self.report["inputs"] if i["verdict"] == "coarse-timer")
        shown = [r[0] for r in self.rows()]
        # Each row's host, as an inventory names it (its run's file, less
        # .txt): what a playbook's --limit takes, not the path of its run.
        hosts = [pathlib.PurePosixPath(name).stem for name in shown]
        self.click("#copy-names")
        WebDriverWait(self.driver, 10).until(lambda d: d.execute_script("return taken.names !== undefined"))
        self.assertEqual(self.driver.execute_script("return taken.names"), "\n".join(hosts) + "\n")
        self.assertEqual(sorted(shown), names)
        self.assertEqual(self.driver.find_element(By.ID, "taken").text, "Copied %d names." % len(names))
        self.click("#save-csv")
        self.assertEqual(self.driver.execute_script("return taken.file"), "tickstat-shown.csv")
        text = self.driver.execute_async_script("taken.blob.text().then(arguments[0])")
        rows = list(csv.reader(text.splitlines()))
        self.assertTrue(text.endswith("\r\n"))
        self.assertEqual(rows[0], self.heads())
        self.assertEqual(rows[1:], self.rows())
        # Each the other way too: the names as a file, the rows copied.
        self.click("#save-names")
        self.assertEqual(self.driver.execute_script("return taken.file"), "tickstat-shown.txt")
        self.assertEqual(self.driver.execute_async_script("taken.blob.text().then(arguments[0])"),
                         "\n".join(hosts) + "\n")
        self.assertEqual(self.driver.find_element(By.ID, "taken").text, "Saved %d names." % len(names))
        self.click("#copy-csv")
        WebDriverWait(self.driver, 10).until(lambda d: d.execute_script("return taken.names === arguments[0]", text))
        self.assertEqual(self.driver.find_element(By.ID, "taken").text, "Copied %d rows." % len(names))

    def test_what_the_hosts_shown_share_is_tested_as_facts_tests_a_verdict(self):
        # The hosts of a verdict, shown: what they share against the rest is
        # what --facts found for that verdict, to the same p.
        self.open(self.page)
        self.click(".bar button[data-verdict='coarse-timer']")
        self.click("#explain")
        found = self.driver.find_elements(By.CSS_SELECTOR, "#explained p.finding")
        finding = next(x for x in self.report["shared"] if x["verdict"] == "coarse-timer")
        self.assertEqual(len(found), 1, [f.text for f in found])
        self.assertTrue(found[0].text.startswith("os = windows: %d of %d shown (100%%), against " % (
            finding["hosts"], finding["verdict_hosts"])), found[0].text)
        self.assertAlmostEqual(float(found[0].get_attribute("data-p")) / finding["p"], 1, places=9)
        explained = self.driver.find_element(By.ID, "explained").text
        self.assertIn("A selection made by looking is not a test: these q are for exploring.", explained)
        # A search for part of a name: a selection by looking, nothing shared.
        search = self.driver.find_element(By.ID, "search")
        search.send_keys("node-001")
        self.assertFalse(self.driver.find_element(By.ID, "explained").is_displayed())
        self.click(".bar button[data-verdict='coarse-timer']")
        self.click("#explain")
        self.assertIn("No value stands out.", self.driver.find_element(By.ID, "explained").text)
        # Too few to ask.
        search.clear()
        search.send_keys("node-0013")
        self.click("#explain")
        self.assertIn("Too few hosts shown to tell", self.driver.find_element(By.ID, "explained").text)

    def test_the_keeper_chooses_the_columns_and_the_address_keeps_them(self):
        self.open(self.page)
        heads = self.heads()
        width = len(self.rows()[0])
        self.click("details.columns summary")
        keys = []
        for head in ("span", "rack"):
            box = self.driver.find_element(By.XPATH, "//details[@class='columns']//label[normalize-space(.)='%s']/input"
                                           % head)
            keys.append(box.get_attribute("data-key"))
            box.click()
        self.assertEqual(self.heads(), [h for h in heads if h not in ("span", "rack")])
        self.assertEqual({len(r) for r in self.rows()}, {width - 2})
        self.assertIn("hide=" + "%2C".join(keys), self.driver.current_url)
        # A link with the choice shows it; a column the page lacks is said.
        self.open(self.page, "#hide=%s,nothing" % ",".join(keys))
        self.assertEqual(self.heads(), [h for h in heads if h not in ("span", "rack")])
        self.assertIn("hide=nothing", self.driver.find_element(By.ID, "unrestored").text)

    def test_at_400_pixels_nothing_is_clipped_or_runs_off_the_screen(self):
        self.driver.set_window_size(400, 900)
        self.addCleanup(self.driver.set_window_size, 1400, 1000)
        self.open(self.page, "#host=" + urllib.parse.quote(self.report["fleet"]["worst"][0], safe=""))
        # Only the table scrolls sideways, within itself; every verdict's
        # button shows its name and count whole.
        off, clipped = self.driver.execute_script("""
            return [[...document.querySelectorAll('body *')]
                        .filter(e => !e.closest('.scroll') && e.getBoundingClientRect().right > innerWidth + 1)
                        .map(e => e.tagName + ' ' + e.textContent.slice(0, 30)),
                    [...document.querySelectorAll('.bar button')]
                        .filter(b => b.scrollWidth > b.clientWidth).map(b => b.textContent)]""")
        self.assertEqual(off, [])
        self.assertEqual(clipped, [])
        # The host's plots are drawn at the width they have: their text as
        # drawn stays legible rather than shrinking with the screen.
        small = self.driver.execute_script("""
            return [...document.querySelectorAll('#host svg text')]
                .filter(t => t.textContent && t.getBoundingClientRect().height < 9).map(t => t.textContent)""")
        self.assertEqual(small, [])

    def test_a_window_made_narrow_draws_its_pictures_again_to_fit(self):
        # Drawn once at 1,400 px, at 400 they were scaled down to text of
        # 4 px, the host's plots in a box that scrolled.
        self.addCleanup(self.driver.set_window_size, 1400, 1000)
        self.open(self.page, "#host=" + urllib.parse.quote(self.report["fleet"]["worst"][0], safe=""))
        self.narrowed_to(400)
        small = self.driver.execute_script("""
            return [...document.querySelectorAll('svg text')]
                .filter(t => t.textContent && t.getBoundingClientRect().height < 9).map(t => t.textContent)""")
        self.assertEqual(small, [])
        self.assertEqual(self.texts_over_each_other(), [])

    def test_the_picture_shows_the_hosts_shown_and_a_mark_opens_its_host(self):
        self.open(self.page)
        marks = self.driver.find_elements(By.CSS_SELECTOR, "#shown-picture circle.mark")
        self.assertEqual(len(marks), len(self.report["inputs"]))
        self.click(".bar button[data-verdict='coarse-timer']")
        marks = self.driver.find_elements(By.CSS_SELECTOR, "#shown-picture circle.mark")
        self.assertEqual(sorted(m.get_attribute("data-name") for m in marks), sorted(r[0] for r in self.rows()))
        self.assertEqual({m.get_attribute("fill") for m in marks},
                         {v["colour"] for v in json.loads(self.driver.execute_script(
                             "return JSON.stringify(JSON.parse(document.getElementById('page').textContent)"
                             ".verdicts)")) if v["name"] == "coarse-timer"})
        name = marks[0].get_attribute("data-name")
        self.driver.execute_script("arguments[0].dispatchEvent(new MouseEvent('click'))", marks[0])
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#host h2").text, name)
        self.shot("page-fleet-picture.png")

    def test_the_heat_map_has_a_column_per_host_shown_and_a_column_opens_its_host(self):
        self.open(self.page)
        heat = """
            const svg = document.querySelector('#shown-heat svg');
            const labels = [...svg.querySelectorAll(':scope > text')].map(t => [t.textContent, +t.getAttribute('y')]);
            return [...svg.querySelectorAll('g.column')].map(g => {
                const cells = [...g.querySelectorAll('rect:not(.hit)')];
                const strip = cells.pop();
                // The row most of the host's gaps are in: its darkest cell.
                const dark = cells.find(c => c.getAttribute('fill') === arguments[0]);
                const row = dark && labels.find(([, y]) =>
                    y >= +dark.getAttribute('y') && y <= +dark.getAttribute('y') + +dark.getAttribute('height') + 4);
                return [g.dataset.name, strip.getAttribute('fill'), row ? row[0] : null];
            });"""
        darkest = json.loads(self.driver.execute_script(
            "return JSON.stringify(JSON.parse(document.getElementById('page').textContent).heat.colours)"))[-1]
        colour = {v["name"]: v["colour"] for v in json.loads(self.driver.execute_script(
            "return JSON.stringify(JSON.parse(document.getElementById('page').textContent).verdicts)"))}
        columns = self.driver.execute_script(heat, darkest)
        self.assertEqual([c[0] for c in columns], [r[0] for r in self.rows()])
        verdicts = {r[0]: r[1] for r in self.rows()}
        self.assertEqual([c[1] for c in columns], [colour[verdicts[c[0]]] for c in columns])
        # A coarse timer's gaps are mostly 15 or 16 ms; a fine host's 1 ms.
        self.click(".bar button[data-verdict='coarse-timer']")
        columns = self.driver.execute_script(heat, darkest)
        self.assertEqual([c[0] for c in columns], [r[0] for r in self.rows()])
        self.assertEqual({c[2] for c in columns}, {"9-16"})
        self.click(".bar button[data-verdict='coarse-timer']")
        self.click(".bar button[data-verdict='fine']")
        self.assertEqual({c[2] for c in self.driver.execute_script(heat, darkest)}, {"1"})
        column = self.driver.find_element(By.CSS_SELECTOR, "#shown-heat g.column")
        name = column.get_attribute("data-name")
        self.driver.execute_script("arguments[0].dispatchEvent(new MouseEvent('click'))", column)
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#host h2").text, name)

    def test_the_by_bars_count_the_hosts_shown_and_a_value_filters_to_its_hosts(self):
        self.open(self.page)
        bars = """return [...document.querySelectorAll('#shown-by g.value')].map(g =>
            [g.dataset.value, [...g.querySelectorAll('rect')].map(r =>
                [r.dataset.verdict, +r.getAttribute('width')]), +g.querySelector('text:last-of-type').textContent])"""
        shown = self.driver.execute_script(bars)
        self.assertEqual([(b[0], b[2]) for b in shown], [(v["value"], v["hosts"]) for v in self.report["by"]["values"]])
        # Each bar's parts in proportion to its verdicts' hosts.
        for (value, parts, total), row in zip(shown, self.report["by"]["values"]):
            self.assertEqual([p[0] for p in parts], [v for v, n in row["verdicts"].items() if n], value)
            width = sum(p[1] for p in parts)
            for verdict, w in parts:
                self.assertAlmostEqual(w / width, row["verdicts"][verdict] / total, places=2)
        # The Windows hosts are the coarse timers: shown alone, Linux has none.
        self.click(".bar button[data-verdict='coarse-timer']")
        shown = {b[0]: b[2] for b in self.driver.execute_script(bars)}
        coarse = int(self.count().split()[0])
        self.assertEqual(shown, {"windows": coarse, "linux": 0})
        self.click(".bar button[data-verdict='coarse-timer']")
        linux = self.driver.find_element(By.CSS_SELECTOR, "#shown-by g.value[data-value='linux']")
        self.driver.execute_script("arguments[0].dispatchEvent(new MouseEvent('click'))", linux)
        self.assertIn("#fact.os=linux", self.driver.current_url)
        self.assertEqual({b[0]: b[2] for b in self.driver.execute_script(bars)}["windows"], 0)

    def test_each_pictures_marks_are_reached_from_the_keyboard(self):
        # A picture is one stop of Tab; the arrows go from mark to mark and
        # Enter does what a click does.
        for picture, mark, opens in (("#shown-picture svg", "circle.mark", "host"),
                                     ("#shown-heat svg", "g.column", "host"),
                                     ("#shown-by svg", "g.filters", "fact")):
            with self.subTest(picture=picture):
                self.open(self.page)
                svg = self.driver.find_element(By.CSS_SELECTOR, picture)
                self.assertEqual(svg.get_attribute("tabindex"), "0")
                self.driver.execute_script("arguments[0].focus()", svg)
                ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT).perform()
                marks = svg.find_elements(By.CSS_SELECTOR, mark)
                current = [m for m in marks if "current" in m.get_attribute("class")]
                self.assertEqual(current, [marks[1]])
                title = marks[1].find_element(By.TAG_NAME, "title").get_attribute("textContent")
                self.assertTrue(svg.get_attribute("aria-label").endswith(": " + title))
                name = marks[1].get_attribute("data-name") or marks[1].get_attribute("data-value")
                ActionChains(self.driver).send_keys(Keys.ENTER).perform()
                if opens == "host":
                    self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#host h2").text, name)
                else:
                    self.assertIn("#fact.os=" + name, self.driver.current_url)

    def test_the_fact_dropdowns_are_in_natural_order(self):
        self.open(self.page)
        select = self.driver.find_element(By.CSS_SELECTOR, "select[data-fact='1']")
        racks = [o.text.split(" (")[0] for o in select.find_elements(By.TAG_NAME, "option")][1:]
        self.assertEqual(racks, ["rack-0", "rack-5", "rack-10", "rack-15"])
        kernels = [o.text.split(" (")[0] for o in
                   self.driver.find_elements(By.CSS_SELECTOR, "select[data-fact='0'] option")][1:]
        self.assertEqual(kernels, ["<b>bold</b>", "5.10", "6.1"])

    def test_it_reads_in_both_colour_schemes_and_prints(self):
        self.open(self.page)
        self.shot("page-fleet.png")
        for scheme in ("dark", "light"):
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                        {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            ink, paper = self.driver.execute_script(
                "const s = getComputedStyle(document.body); return [s.color, s.backgroundColor]")
            self.assertNotEqual(ink, paper)
            # Every verdict's button reads at WCAG AA: 4.5 to 1 at least.
            for name, ratio in self.driver.execute_script(CONTRAST + """
                    return [...document.querySelectorAll('.bar button')].map(b => {
                        const s = getComputedStyle(b);
                        return [b.dataset.verdict, contrast(s.color, s.backgroundColor)];
                    })"""):
                self.assertGreaterEqual(ratio, 4.5, (scheme, name))
            if scheme == "dark":
                self.shot("page-fleet-dark.png")
        # Printed: the filter said where the filters are not, no column cut
        # off at the right, the head row on every page.
        self.click(".bar button[data-verdict='fine']")
        count = self.count()
        said = self.driver.find_element(By.ID, "shown-what")
        self.assertFalse(said.is_displayed())
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print", "features": []})
        try:
            self.assertFalse(self.driver.find_element(By.CSS_SELECTOR, ".filters").is_displayed())
            self.assertTrue(self.driver.find_element(By.ID, "rows").is_displayed())
            self.assertTrue(said.is_displayed())
            self.assertEqual(said.text, "%s: verdict fine" % count)
            overflow, head = self.driver.execute_script(
                "return [getComputedStyle(document.querySelector('#rows').closest('.scroll')).overflowX,"
                " getComputedStyle(document.querySelector('#rows thead')).display]")
            self.assertEqual((overflow, head), ("visible", "table-header-group"))
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "", "features": []})

    def test_the_tables_head_stays_in_view_as_its_rows_scroll(self):
        # A window lower than its 41 rows.
        self.driver.set_window_size(1400, 500)
        self.addCleanup(self.driver.set_window_size, 1400, 1000)
        self.open(self.page)
        top = self.driver.execute_script(
            "const box = document.querySelector('#rows').closest('.scroll'); box.scrollTop = box.scrollHeight;"
            " return document.querySelector('#rows th').getBoundingClientRect().top"
            " - box.getBoundingClientRect().top")
        self.assertGreater(
            self.driver.execute_script("return document.querySelector('#rows').closest('.scroll').scrollTop"), 0)
        self.assertLess(abs(top), 2)

    def test_every_text_reads_at_wcag_aa_in_both_schemes(self):
        # Dark, the page's own buttons were the browser's, its light ink on
        # a grey of its own: 4.3 to 1.
        self.each_scheme_reads_at_aa(self.page, "#host=" + urllib.parse.quote(self.report["fleet"]["worst"][0], safe=""))

    def test_the_facts_columns_are_in_view_at_1400_pixels(self):
        # They came after every figure, off to the right of a 1,400 px
        # screen, where a keeper who brought --facts had to scroll for them.
        self.open(self.page)
        self.assertEqual(self.facts_out_of_view(), [])


class ComparePage(PageCase):
    @classmethod
    def make_pages(cls):
        cls.page = cls.work / "compare.html"
        for side in ("runs-idle", "runs-starved"):
            shutil.copytree(PICTURES / side, cls.work / side)
        tickstat("compare", "runs-idle", "runs-starved", "--html", str(cls.page), cwd=cls.work)
        cls.report = json.loads(tickstat("compare", "runs-idle", "runs-starved", "--json", cwd=cls.work).stdout)

    def test_the_scatter_shows_the_hosts_shown_before_against_after(self):
        self.open(self.page)
        scatter = """return [...document.querySelectorAll('#shown-picture circle.mark')].map(m =>
            [m.dataset.name, +m.getAttribute('cx'), +m.getAttribute('cy'), m.getAttribute('fill')])"""
        line = self.driver.execute_script(
            "const l = document.querySelector('#shown-picture line.grid');"
            "return ['x1', 'y1', 'x2', 'y2'].map(a => +l.getAttribute(a))")
        colour = {c["name"]: c["colour"] for c in json.loads(self.driver.execute_script(
            "return JSON.stringify(JSON.parse(document.getElementById('page').textContent).changes)"))}
        hosts = {h["name"]: h for h in self.report["hosts"]}
        marks = self.driver.execute_script(scatter)
        self.assertEqual(sorted(m[0] for m in marks), sorted(hosts))
        (x1, y1, x2, y2) = line
        for name, cx, cy, fill in marks:
            host = hosts[name]
            with self.subTest(host=name):
                self.assertEqual(fill, colour[host["change"]])
                # Above the line of no change (smaller y) where it got slower.
                on_line = y1 + (cx - x1) * (y2 - y1) / (x2 - x1)
                before, after = host["before"]["mean_ms"], host["after"]["mean_ms"]
                if abs(after - before) > 0.05 * before:
                    self.assertEqual(cy < on_line, after > before)
        self.click("button[data-show='worse']")
        self.assertEqual(sorted(m[0] for m in self.driver.execute_script(scatter)),
                         sorted(r[0] for r in self.rows()))

    def test_the_fleets_answer_comes_first_and_each_filter_shows_its_hosts(self):
        self.open(self.page)
        fleet = self.report["fleet"]
        self.assertIn("The fleet: %s" % fleet["change"], self.driver.find_element(By.ID, "answer").text)
        hosts = self.report["hosts"]
        order = fleet["verdicts"]
        expected = {
            "worse": [h["name"] for h in hosts if h["change"] == "worse"],
            "better": [h["name"] for h in hosts if h["change"] == "better"],
            "serious": [h["name"] for h in hosts
                        if order.index(h["after"]["verdict"]) < order.index(h["before"]["verdict"])],
            "moved": [h["name"] for h in hosts if h["contributing"]],
        }
        self.assertTrue(expected["worse"] and expected["serious"])
        for show, names in expected.items():
            with self.subTest(show=show):
                self.click("button[data-show='%s']" % show)
                self.assertEqual([r[0] for r in self.rows()], names)
                self.assertEqual(self.count(), "%d of %d hosts shown" % (len(names), len(hosts)))
                self.click("button[data-show='%s']" % show)
        self.assertEqual([r[0] for r in self.rows()], [h["name"] for h in hosts])
        self.shot("page-compare.png")

    def test_each_q_reads_as_the_text_report_rounds_it(self):
        # A q of 0.0495 read 0.05 on the page, which is not below alpha: at
        # an alpha of 0.00012, node-5's q of 0.000118 is such a q.
        table = {}
        edge = ("--alpha", "0.00012")
        for line in tickstat("compare", "runs-idle", "runs-starved", *edge, cwd=self.work,
                             columns=200).stdout.splitlines():
            words = line.split()
            if words and words[0].startswith("node-"):
                change = next(k for k, w in enumerate(words) if w in ("worse", "better", "~"))
                table[words[0]] = words[change - 1]
        self.assertEqual(table["node-5"], "0.000118")
        page = self.work / "compare-edge.html"
        tickstat("compare", "runs-idle", "runs-starved", *edge, "--html", str(page), cwd=self.work)
        self.open(page)
        q = self.heads().index("q")
        self.assertEqual({r[0]: r[q] for r in self.rows()}, table)
        self.open(self.page)
        # And the fleet's p and its tests' (the page showed 1.623401e-10).
        text = tickstat("compare", "runs-idle", "runs-starved", cwd=self.work, columns=2000).stdout
        answer = next(line for line in text.splitlines() if line.startswith("The fleet: "))
        ps = re.findall(r"\bp ([0-9.e+-]+[0-9])", answer)
        self.assertEqual(len(ps), 3, answer)
        page = self.driver.find_element(By.ID, "app").text
        self.assertIn("(p %s)" % ps[0], page)
        for p in ps[1:]:
            self.assertIn(": p %s\n" % p, page + "\n")

    def test_each_mean_reads_as_the_text_report_shows_it(self):
        # The page showed the means as the JSON carries them (6.593333),
        # where the table shows three decimals (6.593).
        table = {}
        for line in tickstat("compare", "runs-idle", "runs-starved", cwd=self.work, columns=200).stdout.splitlines():
            words = line.split()
            if words and words[0].startswith("node-"):
                table[words[0]] = [words[1], words[3]]
        self.open(self.page)
        heads = self.heads()
        shown = {r[0]: [r[heads.index("mean gap, before")], r[heads.index("mean gap, after")]] for r in self.rows()}
        self.assertEqual(shown, table)
        self.assertTrue(any(len(v.split(".")[1]) == 3 for pair in table.values() for v in pair))

    def test_every_text_reads_at_wcag_aa_in_both_schemes(self):
        # The words of a change in their colours, a host opened.
        self.each_scheme_reads_at_aa(self.page, "#host=" + urllib.parse.quote(self.report["hosts"][0]["name"], safe=""))

    def test_an_address_that_names_no_filter_shows_every_host(self):
        # The filter's name came from the address into a plain object, whose
        # "constructor" is no filter: the page threw and drew no row.
        for show in ("constructor", "__proto__", "toString", "hasOwnProperty"):
            with self.subTest(show=show):
                self.open(self.page, "#show=" + show)
                self.assertEqual([r[0] for r in self.rows()], [h["name"] for h in self.report["hosts"]])

    def test_a_host_opens_before_and_after_side_by_side(self):
        self.open(self.page)
        first = self.report["hosts"][0]
        self.click("button.host")
        host = self.driver.find_element(By.ID, "host")
        self.assertEqual(host.find_element(By.TAG_NAME, "h2").text, first["name"])
        cells = [td.text for td in host.find_elements(By.CSS_SELECTOR, "tbody tr:first-child td")]
        self.assertEqual(cells, ["verdict", first["before"]["verdict"], first["after"]["verdict"]])
        figures = dict(zip((e.text for e in host.find_elements(By.TAG_NAME, "dt")),
                           (e.text for e in host.find_elements(By.TAG_NAME, "dd"))))
        self.assertEqual(figures["q, adjusted across the hosts"], first["q_shown"])
        # Every p as the text report rounds one, never to ten digits.
        self.assertTrue(all(len(v) <= 7 for k, v in figures.items() if k.endswith("p")), figures)
        # The gaps of each side, drawn side by side.
        sides = host.find_elements(By.CSS_SELECTOR, ".sides figure")
        self.assertEqual([f.find_element(By.TAG_NAME, "figcaption").text for f in sides], ["before", "after"])
        for f in sides:
            self.assertTrue(f.find_elements(By.CSS_SELECTOR, "svg rect"))

    def test_a_roll_out_leads_with_its_set_back_and_says_what_the_worse_share(self):
        # A generated roll-out: a tenth of the hosts, on Xen, held up after
        # it; one host's clock set back by an hour.
        subprocess.run([sys.executable, PICTURES / "rollout.py", "200", "1", "ro"], cwd=self.work, check=True)
        page = self.work / "rollout.html"
        args = ("compare", "ro/before", "ro/after", "--facts", "ro/facts.csv", "--by", "hypervisor")
        tickstat(*args, "--html", str(page), cwd=self.work, ok=(0, 1))
        report = json.loads(tickstat(*args, "--json", cwd=self.work, ok=(0, 1)).stdout)
        # The set-back host opened: a figure in units says so in its value,
        # not "(ms)" beside "1 h"; every figure labelled in ms is a number.
        self.open(page, "#host=" + urllib.parse.quote(report["hosts"][0]["name"], safe=""))
        sides = {r[0]: r[1:] for r in self.driver.execute_script(
            "return [...document.querySelectorAll('#host .sides-table tbody tr')]"
            ".map(tr => [...tr.cells].map(c => c.textContent))")}
        self.assertEqual(sides["set back by"], ["-", "1 h"])
        for label, values in sides.items():
            if label.endswith(" (ms)"):
                self.assertTrue(all(re.fullmatch(r"-|-?[0-9.]+", v) for v in values), (label, values))
        self.open(page)
        self.assertEqual(self.facts_out_of_view(), [])
        rows = self.rows()
        self.assertEqual(rows[0][0], report["hosts"][0]["name"])
        heads = self.heads()
        self.assertEqual(rows[0][heads.index("verdict, after")].strip(), "set-back")
        self.assertIn("mean gap, before", heads)
        self.assertFalse([h for h in heads if "_" in h], heads)
        app = self.driver.find_element(By.ID, "app").text
        self.assertIn("What the hosts that got worse share", app)
        self.assertIn("hypervisor = xen: ", app)
        # --by's table, the value that moved most first.
        by = self.driver.find_elements(By.CSS_SELECTOR, "#by tbody tr")
        self.assertEqual(len(by), len(report["by"]["values"]))
        self.assertEqual(by[0].find_element(By.TAG_NAME, "td").text, "xen")
        # The picture, as --svg draws it.
        picture = self.driver.find_element(By.CSS_SELECTOR, "details.picture img")
        self.assertTrue(self.driver.execute_script("return arguments[0].naturalWidth > 0", picture))
        # A finding's chip shows the hosts it speaks of: the worse on Xen.
        with open(self.work / "ro" / "facts.csv") as f:
            xen = {row["host"] for row in csv.DictReader(f) if row["hypervisor"] == "xen"}
        self.driver.find_element(By.XPATH, "//button[contains(., 'hypervisor = xen')]").click()
        worse = [h["name"] for h in report["hosts"] if h["change"] == "worse" and h["name"] in xen]
        self.assertTrue(worse)
        self.assertEqual([r[0] for r in self.rows()], worse)
        self.click("button.host")
        host = self.driver.find_element(By.ID, "host")
        self.assertIn("hypervisor", host.text)
        # The worse hosts, shown: what they share against the rest is what
        # --facts found for them, to the same p.
        self.open(page, "#show=worse")
        self.click("#explain")
        finding = next(x for x in report["shared"] if x["group"] == "worse")
        first = self.driver.find_element(By.CSS_SELECTOR, "#explained p.finding")
        self.assertTrue(first.text.startswith("hypervisor = xen: %d of %d shown" % (
            finding["hosts"], finding["group_hosts"])), first.text)
        self.assertAlmostEqual(float(first.get_attribute("data-p")) / finding["p"], 1, places=9)
        self.shot("page-compare-rollout.png")
        # Printed, the picture is whole on one page: it was cut below its
        # plot, its axis' label on the next.
        pdf = SHOTS / "page-compare-rollout.pdf"
        pdf.write_bytes(base64.b64decode(self.driver.execute_cdp_cmd(
            "Page.printToPDF", {"printBackground": True, "preferCSSPageSize": True})["data"]))
        pages = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                               check=True).stdout.split("\f")
        axes = [n for n, text in enumerate(pages) for axis in ("mean gap before (ms, log scale)",
                                                              "mean gap after (ms, log scale)") if axis in text]
        self.assertEqual(len(axes), 2, axes)
        self.assertEqual(axes[0], axes[1], "the picture is cut across pages %s" % axes)
        self.driver.set_window_size(400, 900)
        self.shot("page-compare-rollout-400.png")


class HistoryPage(PageCase):
    """The generated history of docs/pictures: twelve hosts over two days,
    five held up for ten hours; one host named to run a script, and with
    their facts, the five on a kernel of their own."""

    @classmethod
    def make_pages(cls):
        subprocess.run([sys.executable, PICTURES / "history.py", "hist"], cwd=cls.work, check=True)
        (cls.work / "hist" / "node-11").rename(cls.work / "hist" / HOSTILE)
        with open(cls.work / "facts.csv", "w", newline="") as f:
            rows = csv.writer(f)
            rows.writerow(["host", "kernel"])
            for h in range(11):
                rows.writerow(["node-%02d" % h, "6.1.0-9" if h < 5 else "6.1.0-%d" % (h % 2)])
            rows.writerow([HOSTILE, "6.1.0-1"])
        cls.page = cls.work / "history.html"
        tickstat("history", "hist", "--facts", "facts.csv", "--html", str(cls.page), cwd=cls.work)
        cls.report = json.loads(tickstat("history", "hist", "--facts", "facts.csv", "--json", cwd=cls.work).stdout)

    def test_runs_dated_beyond_what_a_date_holds_still_make_a_page(self):
        # A host's clock can say any count of ms: the years past 9999 and
        # before 0, and the ends of 64 bits. The page draws them all.
        (self.work / "far" / "h").mkdir(parents=True)
        for name, first in [("1", -9223372036854775808), ("2", -124397510400000), ("3", 1797349980000),
                            ("4", 10000000000000000), ("5", 9223372036854775807 - 100)]:
            (self.work / "far" / "h" / (name + ".txt")).write_text("".join("%d\n" % (first + k) for k in range(101)))
        page = self.work / "far.html"
        tickstat("history", "far", "--html", str(page), cwd=self.work)
        self.open(page, "#host=far%2Fh")
        marks = self.driver.execute_script("""
            return [...document.querySelectorAll('svg [x], svg [x1], svg [points]')]
                .flatMap(e => ['x', 'x1', 'width', 'points'].map(a => e.getAttribute(a)))
                .filter(v => v !== null && /NaN|Infinity/.test(v));""")
        self.assertEqual(marks, [])
        self.assertIn("5 runs from -9223372036854775808 ms to 9223372036854775707 ms",
                      self.driver.find_element(By.ID, "host").text)

    def test_copy_names_gives_each_hosts_name_not_its_folder(self):
        self.open(self.page)
        self.driver.execute_script("""
            window.taken = {};
            Object.defineProperty(navigator, 'clipboard', {value: {writeText: async (t) => { taken.names = t; }}});""")
        shown = [r[0] for r in self.rows()]
        self.click("#copy-names")
        WebDriverWait(self.driver, 10).until(lambda d: d.execute_script("return taken.names !== undefined"))
        self.assertEqual(self.driver.execute_script("return taken.names"),
                         "".join(pathlib.PurePosixPath(name).name + "\n" for name in shown))
        self.assertTrue(all(name.startswith("hist/") for name in shown), shown)

    def test_a_moment_shows_its_hosts_and_what_they_share(self):
        self.open(self.page)
        moments = self.report["fleet"]["moments"]
        self.assertEqual(len(moments), 2)
        # The hosts that changed first, then the rest.
        changed = [h["name"] for h in self.report["hosts"] if h["changed"]]
        self.assertEqual([r[0] for r in self.rows()][:len(changed)], changed)
        # Each moment's chip, and its mark above the fleet's bars, shows its
        # hosts alone, and again all.
        for m in moments:
            with self.subTest(moment=m["first"]):
                key = m["first"] + " " + m["verdict"]
                chip = [b for b in self.driver.find_elements(By.CSS_SELECTOR, "button.chip")
                        if b.get_attribute("data-show") == key]
                self.assertEqual(len(chip), 1)
                chip[0].click()
                self.assertEqual(sorted(r[0] for r in self.rows()), sorted(m["hosts"]))
                chip[0].click()
                self.assertEqual(self.count(), "12 of 12 hosts shown")
                mark = [e for e in self.driver.find_elements(By.CSS_SELECTOR, "svg path.moment")
                        if e.get_attribute("data-show") == key]
                self.assertEqual(len(mark), 1)
                self.driver.execute_script(
                    "arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true}))", mark[0])
                self.assertEqual(sorted(r[0] for r in self.rows()), sorted(m["hosts"]))
                self.click("#clear")
        # And from the keyboard: the timeline is one stop, a moment an arrow.
        svg = self.driver.find_element(By.CSS_SELECTOR, "svg:has(path.moment)")
        self.driver.execute_script("arguments[0].focus()", svg)
        ActionChains(self.driver).send_keys(Keys.END, Keys.ENTER).perform()
        self.assertEqual(sorted(r[0] for r in self.rows()), sorted(moments[-1]["hosts"]))
        self.click("#clear")
        # A link to a moment, as the address kept it, shows it again.
        key = moments[0]["first"] + " " + moments[0]["verdict"]
        url = self.driver.current_url
        self.open(self.page, "#" + re.sub(r"^[^#]*#?", "", url) + "show=" + key.replace(" ", "+"))
        self.assertEqual(sorted(r[0] for r in self.rows()), sorted(moments[0]["hosts"]))
        # What the hosts that moved share: the kernel they alone run.
        text = self.driver.find_element(By.ID, "app").text
        self.assertIn("its hosts share: kernel = 6.1.0-9 (5 of 5, q ", text)
        self.shot("page-history.png")

    def test_a_host_opens_on_its_timeline_with_each_change_point(self):
        self.open(self.page)
        host = next(h for h in self.report["hosts"] if h["changed"])
        button = next(b for b in self.driver.find_elements(By.CSS_SELECTOR, "button.host") if b.text == host["name"])
        button.click()
        opened = self.driver.find_element(By.ID, "host")
        self.assertEqual(opened.find_element(By.TAG_NAME, "h2").text, host["name"])
        titles = [t.get_attribute("textContent") for t in opened.find_elements(By.CSS_SELECTOR, "line.change title")]
        expected = len(host["typical_gap_changes"]) + len(host["long_gap_share_changes"])
        self.assertEqual(len(titles), expected)
        self.assertTrue(all(" at 2026-12-" in t and "(p " in t for t in titles), titles)
        # A band of the verdicts, a rectangle a run.
        self.assertEqual(len(opened.find_elements(By.CSS_SELECTOR, "svg rect")), host["runs"])
        spans = [li.text for li in opened.find_elements(By.CSS_SELECTOR, "li")]
        self.assertEqual(len(spans), len(host["spans"]))
        self.assertTrue(spans[0].startswith(host["spans"][-1]["verdict"] + " "), spans)
        self.shot("page-history-host.png")

    def test_its_time_axes_keep_their_labels_apart_at_any_width(self):
        # At 400 px the hours of two days were drawn over each other.
        self.addCleanup(self.driver.set_window_size, 1400, 1000)
        host = next(h for h in self.report["hosts"] if h["changed"])
        for width in (400, 1400, 1920):
            self.driver.set_window_size(width, 1000)
            self.open(self.page, "#host=" + urllib.parse.quote(host["name"], safe=""))
            self.assertEqual(self.texts_over_each_other(), [], width)
        # And drawn again to fit a window made narrow.
        self.narrowed_to(400)
        self.assertEqual(self.texts_over_each_other(), [])

    def test_a_hostile_name_shows_as_text_and_runs_nothing(self):
        self.open(self.page, "#q=" + "img")
        self.assertEqual([r[0] for r in self.rows()], ["hist/" + HOSTILE])
        self.click("button.host")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#app img"), [])


class LargeFleetPage(PageCase):
    """10,000 hosts: usable within about a second here. Timed in bench/, only
    printed here: a slow machine is no failure."""

    @classmethod
    def make_pages(cls):
        subprocess.run([sys.executable, PICTURES / "fleet.py", "10000", "4", "runs"], cwd=cls.work, check=True)
        cls.page = cls.work / "large.html"
        tickstat("runs", "--html", str(cls.page), cwd=cls.work)
        # One run of 250,000 gaps, one of them an hour's set-back.
        (cls.work / "long").mkdir()
        t = 1797349980000
        with open(cls.work / "long" / "long.txt", "w") as f:
            for k in range(250001):
                t += -3600000 if k == 125000 else 1 + (k % 97 == 0)
                f.write("%d\n" % t)
        cls.long_page = cls.work / "long.html"
        tickstat("long/long.txt", "--html", str(cls.long_page), cwd=cls.work)
        # One run of 50 values of gap, each held a few times.
        with open(cls.work / "long" / "spread.txt", "w") as f:
            t = 1797349980000
            for k in range(201):
                t += 1 + k % 50
                f.write("%d\n" % t)
        cls.spread_page = cls.work / "spread.html"
        tickstat("long/spread.txt", "--html", str(cls.spread_page), cwd=cls.work)

    def test_a_host_of_several_runs_opens_with_each_run_apart_and_when_it_began(self):
        host = self.work / "several" / "db-1"
        host.mkdir(parents=True)
        for r, gap in enumerate((1, 2, 16)):
            with open(host / ("run%d.txt" % r), "w") as f:
                f.write("".join("%d\n" % (1797349980000 + r * 3600000 + k * gap) for k in range(101)))
        page = self.work / "several.html"
        tickstat("several", "--html", str(page), cwd=self.work)
        self.open(page, "#host=several/db-1")
        host = self.driver.find_element(By.ID, "host")
        self.assertEqual(len(host.find_elements(By.CSS_SELECTOR, "svg line.boundary")), 2)
        runs = [li.text for li in host.find_elements(By.CSS_SELECTOR, "ol.runs li")]
        self.assertEqual(runs, ["began 2026-12-15T15:53:00Z: fine, 100 gaps",
                                "began 2026-12-15T16:53:00Z: coarse-timer, 100 gaps",
                                "began 2026-12-15T17:53:00Z: coarse-timer, 100 gaps"])

    def test_a_histogram_of_many_values_keeps_labels_that_do_not_overlap(self):
        self.open(self.spread_page, "#host=long/spread.txt")
        boxes = self.driver.execute_script("""
            const svg = [...document.querySelectorAll('#host svg')].find(s =>
                s.getAttribute('aria-label') === 'histogram of the gaps');
            return [...svg.querySelectorAll('text.tick')].map(t => {
                const b = t.getBBox();
                return [t.textContent, b.x, b.x + b.width];
            });""")
        self.assertGreaterEqual(len(boxes), 4, boxes)
        self.assertTrue(boxes[0][0].startswith("1"), boxes)
        for (_, _, right), (_, left, _) in zip(boxes, boxes[1:]):
            self.assertLess(right, left, boxes)

    def test_a_run_of_a_quarter_million_gaps_opens_with_its_plot(self):
        # Math.min(...gaps) overflowed the stack past about 120,000 gaps: the
        # panel stayed empty and a link to the host never got ready.
        self.open(self.long_page, "#host=long/long.txt")
        host = self.driver.find_element(By.ID, "host")
        self.assertTrue(host.is_displayed())
        self.assertEqual(len(host.find_elements(By.CSS_SELECTOR, "svg polyline.series")), 1)
        labels = [t.text for t in host.find_elements(By.CSS_SELECTOR, "svg text")]
        self.assertIn("gap index, 0 to 249999", labels)

    def drawn(self):
        """The places in the table of the rows drawn, and the box's scroll."""
        return self.driver.execute_script("""
            const box = document.querySelector('#rows').closest('.scroll');
            const rows = [...document.querySelectorAll('#rows tbody tr:not(.spacer)')];
            const inView = rows.filter(tr => {
                const r = tr.getBoundingClientRect(), b = box.getBoundingClientRect();
                return r.top >= b.top + tr.closest('table').tHead.offsetHeight - 1 && r.bottom <= b.bottom + 1;
            });
            return {first: +rows[0].dataset.at, last: +rows[rows.length - 1].dataset.at, count: rows.length,
                    inView: inView.map(tr => +tr.dataset.at), height: box.scrollHeight,
                    names: inView.map(tr => tr.cells[0].textContent)};""")

    def test_rows_are_drawn_as_they_scroll_into_view_and_the_keyboard_follows(self):
        self.open(self.page)
        top = self.drawn()
        self.assertEqual(top["first"], 0)
        self.assertLess(top["count"], 400)
        # The box scrolls as one table of 10,000 rows, each drawn when it
        # comes into view: the middle, then the very last.
        row_height = self.driver.execute_script(
            "return document.querySelector('#rows tbody tr:not(.spacer)').getBoundingClientRect().height")
        self.assertGreater(top["height"], 9900 * row_height)
        for at in (5000, 9999):
            self.driver.execute_script(
                "document.querySelector('#rows').closest('.scroll').scrollTop = arguments[0]",
                at * top["height"] / 10000)
            # Within a row or two of where it was scrolled to: rows differ in
            # height by a fraction of a pixel.
            WebDriverWait(self.driver, 10).until(lambda d: any(abs(k - at) <= 2 for k in self.drawn()["inView"]))
            self.assertLess(self.drawn()["count"], 400)
        last = self.driver.execute_script("""
            const p = JSON.parse(document.getElementById('page').textContent);
            return p.inputs.directory + p.inputs.names[p.rank.indexOf(p.rank.length - 1)];""")
        self.assertEqual(self.drawn()["names"][-1], last)
        # Tab from row to row past the window drawn: each host's button takes
        # the focus in turn, and the box scrolls to it.
        self.driver.execute_script(
            "document.querySelector('#rows').closest('.scroll').scrollTop = 0")
        WebDriverWait(self.driver, 10).until(lambda d: 0 in self.drawn()["inView"])
        self.driver.execute_script("document.querySelector('#rows tbody tr[data-at=\"0\"] button.host').focus()")
        # As a keyboard does: to whatever has the focus when the key comes.
        for _ in range(150):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
        at = self.driver.execute_script("return +document.activeElement.closest('tr').dataset.at")
        self.assertEqual(at, 150)
        WebDriverWait(self.driver, 10).until(lambda d: 150 in self.drawn()["inView"])
        # Printed, the rows are drawn from the first.
        printed = self.driver.execute_script("""
            dispatchEvent(new Event('beforeprint'));
            const at = [...document.querySelectorAll('#rows tbody tr:not(.spacer)')].map(tr => +tr.dataset.at);
            dispatchEvent(new Event('afterprint'));
            return [at[0], at.length];""")
        self.assertEqual(printed, [0, 500])
        self.assertEqual(self.driver.find_element(By.ID, "shown-what").get_attribute("textContent"),
                         "10000 of 10000 inputs shown; the first 500 printed")

    def test_ten_thousand_hosts_open_sort_and_filter(self):
        started = time.monotonic()
        self.open(self.page)
        opened = time.monotonic() - started
        self.assertEqual(self.count(), "10000 of 10000 inputs shown")
        self.assertLess(len(self.rows()), 400)
        started = time.monotonic()
        self.click("#rows th button[data-key='max']")
        sorted_in = time.monotonic() - started
        maxes = [float(r[self.heads().index("max")]) for r in self.rows()]
        self.assertEqual(maxes, sorted(maxes, reverse=True))
        self.click(".bar button[data-verdict='set-back']")
        self.assertEqual({r[1] for r in self.rows()}, {"set-back"})
        print("10000 hosts: %.1f MB, opened in %.2f s, sorted in %.2f s (through WebDriver)"
              % (self.page.stat().st_size / 1e6, opened, sorted_in))
        self.shot("page-large.png")


class PageMatrix(PageCase):
    """The fleet's page at 20, 2,000 and 100,000 hosts, and a comparison's
    of a roll-out at 20 and 2,000 (bench/pagebench.py opens one of 100,000),
    at 400, 1,400 and 1,920 px, in both colour schemes and printed: each
    screenful in SHOTS/matrix-*.png to be looked at, each checked for what a
    reader would trip over."""

    SIZES = (20, 2000, 100000)
    COMPARED = (20, 2000)

    @classmethod
    def make_pages(cls):
        cls.pages = {}
        for hosts in cls.SIZES:
            runs = "runs-%d" % hosts
            subprocess.run([sys.executable, PICTURES / "fleet.py", str(hosts), "6", runs], cwd=cls.work, check=True)
            cls.pages[hosts] = cls.work / ("fleet-%d.html" % hosts)
            tickstat(runs, "--html", str(cls.pages[hosts]), cwd=cls.work)
        cls.compared = {}
        for hosts in cls.COMPARED:
            runs = "rollout-%d" % hosts
            subprocess.run([sys.executable, PICTURES / "rollout.py", str(hosts), "6", runs], cwd=cls.work, check=True)
            cls.compared[hosts] = cls.work / ("compare-%d.html" % hosts)
            tickstat("compare", runs + "/before", runs + "/after", "--facts", runs + "/facts.csv",
                     "--html", str(cls.compared[hosts]), cwd=cls.work, ok=(0, 1))

    def tearDown(self):
        self.driver.set_window_size(1400, 1000)
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "", "features": []})
        super().tearDown()

    def each_width_and_scheme_reads_whole(self, page, fragment, shown, shot):
        for width in (400, 1400, 1920):
            for scheme in ("light", "dark"):
                with self.subTest(page=page.name, width=width, scheme=scheme):
                    self.driver.set_window_size(width, 1000)
                    self.driver.execute_cdp_cmd(
                        "Emulation.setEmulatedMedia",
                        {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
                    self.open(page, fragment)
                    self.assertEqual(self.count(), shown)
                    off, small = self.driver.execute_script("""
                        const off = [...document.querySelectorAll('body *')]
                            .filter(e => !e.closest('.scroll') && e.getBoundingClientRect().right > innerWidth + 1)
                            .map(e => e.tagName + ' ' + e.textContent.slice(0, 30));
                        // A picture's text as drawn, after the picture is
                        // fitted to its place.
                        const small = [...document.querySelectorAll('.pictures svg text')]
                            .filter(t => t.textContent && t.getBoundingClientRect().height < 9)
                            .map(t => t.textContent);
                        return [off, small];""")
                    self.assertEqual(off, [])
                    self.assertEqual(small, [])
                    self.assertEqual(self.low_contrast(), [])
                    self.shot("%s-%d-%s.png" % (shot, width, scheme))

    def printed(self, page, fragment, name):
        """The pages of `page` printed, as text, and what it said it showed."""
        self.driver.set_window_size(1400, 1000)
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "", "features": []})
        self.open(page, fragment)
        self.driver.execute_script("""
            addEventListener('beforeprint', () => {
                window.printed = [document.getElementById('shown-what').textContent,
                    document.querySelectorAll('#rows tbody tr:not(.spacer)').length,
                    document.querySelector('#rows tbody tr:not(.spacer)').dataset.at];
            });""")
        pdf = SHOTS / name
        pdf.write_bytes(base64.b64decode(self.driver.execute_cdp_cmd(
            "Page.printToPDF", {"printBackground": True, "preferCSSPageSize": True})["data"]))
        pages = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                               check=True).stdout.split("\f")
        return pages, self.driver.execute_script("return window.printed")

    def test_a_comparisons_page_reads_whole_at_every_width_and_scheme_and_prints(self):
        for hosts, page in self.compared.items():
            # Opened on the worse hosts with the worst of them open.
            report = json.loads(tickstat("compare", "rollout-%d/before" % hosts, "rollout-%d/after" % hosts,
                                         "--json", cwd=self.work, ok=(0, 1)).stdout)
            worse = sum(h["change"] == "worse" for h in report["hosts"])
            fragment = "#show=worse&host=" + urllib.parse.quote(report["hosts"][0]["name"], safe="")
            self.each_width_and_scheme_reads_whole(page, fragment, "%d of %d hosts shown" % (worse, hosts),
                                                   "matrix-compare-%d" % hosts)
            pages, (said, rows, first) = self.printed(page, "#show=worse", "matrix-compare-%d.pdf" % hosts)
            self.assertEqual((rows, first), (min(worse, 500), "0"))
            self.assertEqual(said, "%d of %d hosts shown: worse" % (worse, hosts))
            # From the table's first page to the last, every page holds its
            # head row (its first head, "host (ms)", on one line or two) and
            # every column, the last one's head ("runs, after") too.
            head = re.compile(r"^ *host( \(ms\)| .*\n(.*\n){0,3}\(ms\))", re.M)
            first = next(n for n, text in enumerate(pages) if head.search(text))
            table = [text for text in pages[first:] if text.strip()]
            self.assertGreater(len(table), 1 if worse > 40 else 0, hosts)
            for n, text in enumerate(table):
                self.assertRegex(text, head, (hosts, n))
                self.assertIn("runs,", text, (hosts, n))
            # A name keeps room enough to be read: it was cut every five
            # letters, "node-" a line and "00004" the next.
            first_worse = next(h["name"] for h in report["hosts"] if h["change"] == "worse")
            self.assertIn(first_worse[:12], table[0])

    def test_a_wide_screen_shows_a_fleets_every_column(self):
        # At 1,920 px the page kept to 1,540 and cut the table's last three
        # columns, with a margin of 190 px either side.
        self.driver.set_window_size(1920, 1000)
        self.open(self.pages[20])
        self.assertLessEqual(self.driver.execute_script(
            "const box = document.querySelector('#rows').closest('.scroll');"
            " return box.scrollWidth - box.clientWidth"), 0)

    def test_every_size_width_and_scheme_reads_whole_and_prints(self):
        for hosts, page in self.pages.items():
            # The page of 100,000 hosts is within 20 MB.
            self.assertLess(page.stat().st_size, 20e6, hosts)
            self.each_width_and_scheme_reads_whole(page, "", "%d of %d inputs shown" % (hosts, hosts),
                                                   "matrix-%d" % hosts)
            # Printed: the filters said, the rows from the first, at most 500.
            pages, (said, rows, first) = self.printed(page, "", "matrix-%d.pdf" % hosts)
            self.assertEqual((rows, first), (min(hosts, 500), "0"))
            self.assertEqual(said, "%d of %d inputs shown" % (hosts, hosts) +
                             ("; the first 500 printed" if hosts > 500 else ""))
            # Every page of the table begins with its head row, and every
            # column is on the paper: the last one's head is there.
            table = [p for p in pages if "runs-%d/" % hosts in p]
            self.assertGreater(len(table), 1 if hosts > 20 else 0)
            for n, text in enumerate(table):
                head = next(line for line in text.splitlines() if "input (ms)" in line)
                self.assertRegex(head, r" stale$", (hosts, n))
                # Above the page's first row: a head may take two lines.
                self.assertLess(text.index("input (ms)"), text.index("runs-%d/" % hosts), (hosts, n))


if __name__ == "__main__":
    missing = [what for what, there in (("python3-selenium", webdriver is not None),
                                         ("chromium", shutil.which("chromium")),
                                         ("chromium-driver", shutil.which("chromedriver")),
                                         ("poppler-utils", shutil.which("pdftotext"))) if not there]
    if missing:
        print("skipped: no " + ", ".join(missing), file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    case = sys.argv[3] if len(sys.argv) > 3 else ""
    suite = unittest.defaultTestLoader.loadTestsFromName(case, sys.modules[__name__]) if case else \
        unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
