/*
** The static site of qvl doc, read from the file system in headless
** Chromium: the index, the schema pages with every table and column, the
** links of relationships and of the diagram, the offline search, hostile
** names shown as text, the layout at a phone's width and a wide screen,
** and the command's usage errors.
*/
#include "tests/web/web_fixture.h"

namespace {

class StaticSite : public WebRepositoryTest {
 protected:
  void SetUp() override {
    WebRepositoryTest::SetUp();
    qvlOk(repo.path(), {"doc", "--all", "-o", "site"});
    ASSERT_TRUE(browser.ok()) << "headless chromium did not start";
  }
  std::string page(const std::string &file) { return "file://" + repo.file("site/" + file); }

  Browser browser;
};

TEST_F(StaticSite, IndexListsEverySchemaAndEachPageEveryTableAndColumn) {
  ASSERT_TRUE(browser.open(page("index.html")));
  Json listed = browser.eval(
      "[...document.querySelectorAll('ul.schemas a')].map(a => [a.textContent, a.getAttribute('href')])");
  ASSERT_EQ(listed.size(), models.size());
  for (size_t i = 0; i < models.size(); i++) {
    EXPECT_EQ(listed[i][0].s, models[i].name);
    EXPECT_EQ(listed[i][1].s, "schema-" + std::to_string(i + 1) + ".html");
  }
  for (size_t i = 0; i < models.size(); i++) {
    SCOPED_TRACE("schema " + std::to_string(i + 1));
    /* Followed as a reader follows it, from the index. */
    ASSERT_TRUE(browser.open(page("index.html")));
    browser.eval("document.querySelectorAll('ul.schemas a')[" + std::to_string(i) + "].click()");
    ASSERT_TRUE(browser.until("location.href.endsWith('schema-" + std::to_string(i + 1) +
                              ".html') && document.readyState === 'complete'"));
    EXPECT_EQ(browser.eval("document.querySelector('h1').textContent").s, models[i].name);
    Json tables = browser.eval(PAGE_TABLES);
    ASSERT_EQ(tables.size(), models[i].tables.size());
    /* The repository keeps its tables in name order. */
    std::vector<ModelTable> expected = models[i].tables;
    std::sort(expected.begin(), expected.end(),
              [](const ModelTable &a, const ModelTable &b) { return a.name < b.name; });
    for (size_t t = 0; t < expected.size(); t++) {
      EXPECT_EQ(tables[t]["name"].s, expected[t].name);
      std::vector<std::string> columns;
      for (const ModelColumn &c : expected[t].columns) columns.push_back(c.name);
      EXPECT_EQ(strings(tables[t]["columns"]), columns) << expected[t].name;
    }
    EXPECT_EQ(strings(browser.eval(broken_links("section.table ul.relationships a"))),
              std::vector<std::string>{});
    EXPECT_EQ(strings(browser.eval(broken_links("table.migrations a"))), std::vector<std::string>{});
    /* Everything the page loaded came from the site's directory. */
    EXPECT_EQ(strings(browser.eval("performance.getEntriesByType('resource').map(e => e.name)"
                                   ".filter(n => !n.startsWith('file://'))")),
              std::vector<std::string>{});
  }
}

TEST_F(StaticSite, RelationshipLinkLeadsToTheOtherTable) {
  ASSERT_TRUE(browser.open(page("schema-1.html")));
  /* REGION's first relationship out goes to one of its children. */
  Json link = browser.eval(
      "(() => { const a = document.querySelector('#t-REGION li.out a[href^=\"#t-\"]');"
      " a.scrollIntoView({block: 'center'}); const r = a.getBoundingClientRect();"
      " return {text: a.textContent, x: r.x + r.width / 2, y: r.y + r.height / 2}; })()");
  ASSERT_FALSE(link["text"].s.empty());
  browser.click(link["x"].n, link["y"].n);
  ASSERT_TRUE(browser.until("location.hash === '#t-" + link["text"].s + "'"));
  EXPECT_EQ(browser.eval("document.querySelector(':target h2').firstChild.textContent.trim()").s,
            link["text"].s);
  /* And back: the child names REGION among the relationships in. */
  EXPECT_TRUE(browser.eval("[...document.querySelectorAll(':target li.in a')].some(a => "
                           "a.getAttribute('href') === '#t-REGION')").b);
}

TEST_F(StaticSite, DiagramTablesLinkToTheirSections) {
  ASSERT_TRUE(browser.open(page("schema-1.html")));
  EXPECT_EQ(browser.eval("document.querySelectorAll('.picture svg g.node > a').length").n,
            static_cast<double>(models[0].tables.size()));
  EXPECT_EQ(strings(browser.eval(broken_links(".picture svg g.node > a"))), std::vector<std::string>{});
  /* A real click on the ORDERS box. */
  Json at = browser.eval(
      "(() => { const g = [...document.querySelectorAll('.picture svg g.node')].find(g => "
      "g.querySelector('title').textContent === 'ORDERS'); g.scrollIntoView({block: 'center'});"
      " const r = g.querySelector('text').getBoundingClientRect();"
      " return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()");
  browser.click(at["x"].n, at["y"].n);
  EXPECT_TRUE(browser.until("location.hash === '#t-ORDERS'"));
}

TEST_F(StaticSite, SearchFindsAColumnByPartOfItsNameAndATableByAWordOfItsText) {
  struct Case {
    const char *query;
    const char *result; /* the link text of a result */
    const char *href;   /* where it leads */
  };
  const Case CASES[] = {
      {"cust_i", "CUSTOMER.CUST_ID", "schema-1.html#t-CUSTOMER"},
      {"CATALOGUE", "PRODUCT", "schema-1.html#t-PRODUCT"},
      {"company+name", "CUSTOMER.CUST_NAME", "schema-1.html#t-CUSTOMER"},
  };
  for (const Case &c : CASES) {
    SCOPED_TRACE(c.query);
    ASSERT_TRUE(browser.open(page(std::string("search.html?q=") + c.query)));
    ASSERT_TRUE(browser.until("document.querySelectorAll('#results li').length > 0"));
    Json results = browser.eval(
        "[...document.querySelectorAll('#results a')].map(a => [a.textContent, a.getAttribute('href')])");
    bool found = false;
    for (const Json &r : results.items) found = found || (r[0].s == c.result && r[1].s == c.href);
    EXPECT_TRUE(found) << "no result " << c.result;
  }
  /* Typed into the box on the index: the form leads to the results, and a
  ** result to its table. */
  ASSERT_TRUE(browser.open(page("index.html")));
  browser.eval("document.querySelector('form.search input').value = 'rep_na';"
               "document.querySelector('form.search').submit()");
  ASSERT_TRUE(browser.until("[...document.querySelectorAll('#results a')].some(a => "
                            "a.textContent === 'SALESREP.REP_NAME')"));
  browser.eval("[...document.querySelectorAll('#results a')].find(a => a.textContent === "
               "'SALESREP.REP_NAME').click()");
  EXPECT_TRUE(browser.until("location.hash === '#t-SALESREP' && document.querySelector(':target')"));
  /* Nothing found says so. */
  ASSERT_TRUE(browser.open(page("search.html?q=zzzznothing")));
  EXPECT_EQ(browser.eval("document.getElementById('summary').textContent").s, "0 results");
}

TEST_F(StaticSite, HostileNamesAndTextsAreTextInThePageTheSvgAndTheJson) {
  ASSERT_TRUE(browser.open(page("schema-3.html")));
  EXPECT_EQ(browser.eval("document.querySelector('h1').textContent").s, HOSTILE_SCHEMA);
  EXPECT_EQ(browser.eval("document.title").s, std::string(HOSTILE_SCHEMA) + " · Quarvel");
  /* No element came out of a name: one script (ours), one picture, no
  ** markup of the texts. */
  EXPECT_EQ(browser.eval("document.scripts.length").n, 1);
  EXPECT_EQ(browser.eval("document.querySelectorAll('svg').length").n, 1);
  EXPECT_EQ(browser.eval("document.querySelectorAll('b, i, s').length").n, 0);
  Json tables = browser.eval(PAGE_TABLES);
  ASSERT_EQ(tables.size(), 2u);
  /* '<' sorts before the letters. */
  EXPECT_EQ(tables[0]["name"].s, HOSTILE_TABLE);
  EXPECT_EQ(strings(tables[0]["columns"]), std::vector<std::string>{HOSTILE_COLUMN});
  std::string section = "document.getElementById(" + json_quote(tables[0]["id"].s) + ")";
  EXPECT_EQ(browser.eval(section + ".querySelector('p.text').textContent").s, HOSTILE_TEXT);
  EXPECT_EQ(browser.eval(section + ".querySelector('tbody tr').lastChild.textContent").s,
            HOSTILE_COLUMN_TEXT);
  /* In the SVG: the boxes' titles, the texts drawn, the link to the section. */
  EXPECT_EQ(strings(browser.eval("[...document.querySelectorAll('svg g.node > title')].map(t => t.textContent)")),
            (std::vector<std::string>{HOSTILE_TABLE, "PLAIN"}));
  EXPECT_TRUE(browser.eval("[...document.querySelectorAll('svg text')].some(t => t.textContent === " +
                           json_quote(HOSTILE_COLUMN) + ")").b);
  EXPECT_TRUE(browser.eval("[...document.querySelectorAll('svg text')].some(t => t.textContent === " +
                           json_quote(HOSTILE_RELATIONSHIP) + ")").b);
  EXPECT_EQ(strings(browser.eval(broken_links("svg g.node > a, section.table a"))), std::vector<std::string>{});
  /* The search index, as the browser read it, and its results. */
  ASSERT_TRUE(browser.open(page("search.html?q=markup")));
  EXPECT_TRUE(browser.eval("window.qvlSearchIndex.entries.some(e => e[2] === " + json_quote(HOSTILE_TABLE) +
                           " && e[3] === " + json_quote(HOSTILE_TEXT) + ")").b);
  ASSERT_TRUE(browser.until("document.querySelectorAll('#results li').length === 1"));
  EXPECT_EQ(browser.eval("document.querySelector('#results a').textContent").s, HOSTILE_TABLE);
  EXPECT_EQ(browser.eval("document.querySelector('#results .text').textContent").s, HOSTILE_TEXT);
  EXPECT_EQ(browser.eval("document.querySelectorAll('#results b, #results i, #results script').length").n, 0);
  /* search.json beside the pages is the same JSON. */
  bool ok = false;
  Json index = json_parse(read_file(repo.file("site/search.json")), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(index["schemas"][2]["name"].s, HOSTILE_SCHEMA);
}

/* Wide and narrow: nothing wider than the window but what scrolls in its
** own box, and the print layout without the search bar. The pictures go
** to QUARVEL_SCREENSHOTS when it names a directory, for people to look at. */
TEST_F(StaticSite, ReadsAtAPhonesWidthAndOnAWideScreen) {
  const char *keep = std::getenv("QUARVEL_SCREENSHOTS");
  const struct {
    const char *name;
    int width, height;
    bool mobile;
  } SIZES[] = {{"wide", 1280, 900, false}, {"narrow", 390, 844, true}};
  for (const auto &s : SIZES) {
    SCOPED_TRACE(s.name);
    browser.size(s.width, s.height, s.mobile);
    ASSERT_TRUE(browser.open(page("schema-1.html")));
    EXPECT_LE(browser.eval("document.documentElement.scrollWidth").n, s.width);
    EXPECT_LE(browser.eval("document.querySelector('.picture svg').getBoundingClientRect().width").n,
              s.width);
    std::string shot = keep ? std::string(keep) + "/schema-" + s.name + ".png" : repo.file("shot.png");
    ASSERT_TRUE(browser.screenshot(shot));
    std::string png = read_file(shot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    /* The width in the PNG header, big-endian at byte 16. */
    unsigned width = (static_cast<unsigned char>(png[16]) << 24) | (static_cast<unsigned char>(png[17]) << 16) |
                     (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]);
    EXPECT_EQ(width, static_cast<unsigned>(s.width));
    /* A table's section, where the columns table scrolls in its box. */
    ASSERT_TRUE(browser.open(page("schema-1.html#t-CUSTOMER")));
    EXPECT_LE(browser.eval("document.documentElement.scrollWidth").n, s.width);
    /* Each column's type stands in one line down the list, whether the
    ** row has a key number or none. */
    EXPECT_TRUE(browser.eval("(() => { const x = [...document.querySelectorAll('#t-CUSTOMER table.columns tbody tr')]"
                             ".map(r => r.cells[1].getBoundingClientRect().left);"
                             " return x.length > 2 && x.every(v => v === x[0]); })()")
                    .b);
    if (keep) {
      ASSERT_TRUE(browser.screenshot(std::string(keep) + "/table-" + s.name + ".png"));
    }
    /* The search's results. */
    ASSERT_TRUE(browser.open(page("search.html?q=cust")));
    ASSERT_TRUE(browser.until("document.querySelectorAll('#results li').length > 0"));
    EXPECT_LE(browser.eval("document.documentElement.scrollWidth").n, s.width);
    if (keep) {
      ASSERT_TRUE(browser.screenshot(std::string(keep) + "/search-" + s.name + ".png"));
    }
  }
  browser.call("Emulation.setEmulatedMedia", "{\"media\":\"print\"}");
  EXPECT_EQ(browser.eval("getComputedStyle(document.querySelector('header.bar')).display").s, "none");
}

TEST(DocCommand, RefusesWhatItCannotDo) {
  TempDir dir;
  qvlOk(dir.path(), {"generate"});
  const struct {
    std::vector<std::string> args;
    int status;
    const char *message;
  } CASES[] = {
      {{"doc", "--all"}, 2, "qvl: doc needs the directory to write: -o DIR\n"},
      {{"doc", "-o", "site"}, 2, "qvl: doc needs schemas (numbers, .sch or .scd files) or --all\n"},
      {{"doc", "--all", "1", "-o", "site"}, 2, "qvl: doc takes schemas or --all, not both\n"},
      {{"doc", "--every", "-o", "site"}, 2, "qvl: unknown option '--every'\n"},
      {{"doc", "7", "-o", "site"}, 1, "qvl: no schema 7\n"},
  };
  for (const auto &c : CASES) {
    RunResult r = qvl(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message) << c.args[1];
  }
  EXPECT_FALSE(fs::exists(dir.file("site/index.html")));
  /* Files named on the command line, each page named by its place. */
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  write_file(dir.file("HOSTILE.scd"), hostile_scd());
  qvlOk(dir.path(), {"doc", "sales.sch", "HOSTILE.scd", "-o", "files"});
  std::string index = read_file(dir.file("files/index.html"));
  EXPECT_NE(index.find("<a href=\"schema-file1.html\">SALES</a>"), std::string::npos);
  EXPECT_NE(index.find("<a href=\"schema-file2.html\">H&lt;b&gt;&amp;&quot;DB&lt;/svg&gt;&lt;script&gt;</a>"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir.file("files/schema-file2.html")));
  /* An empty repository makes a site that says so. */
  qvlOk(dir.path(), {"doc", "--all", "-o", "site"});
  EXPECT_NE(read_file(dir.file("site/index.html")).find("No schemas stored yet."), std::string::npos);
}

/* Written again for fewer schemas, a site loses the pages it no longer
** links, and keeps every file doc did not write, whatever its name. */
TEST(DocCommand, RewritesASiteWithoutThePagesItNoLongerLinks) {
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  write_file(dir.file("HOSTILE.scd"), hostile_scd());
  qvlOk(dir.path(), {"doc", "sales.sch", "HOSTILE.scd", "-o", "site"});
  ASSERT_TRUE(fs::exists(dir.file("site/schema-file2.html")));
  write_file(dir.file("site/schema-notes.html"), "<p>my own notes</p>\n");
  write_file(dir.file("site/notes.txt"), "mine\n");
  qvlOk(dir.path(), {"doc", "sales.sch", "-o", "site"});
  EXPECT_TRUE(fs::exists(dir.file("site/schema-file1.html")));
  EXPECT_FALSE(fs::exists(dir.file("site/schema-file2.html")));
  EXPECT_EQ(read_file(dir.file("site/schema-notes.html")), "<p>my own notes</p>\n");
  EXPECT_TRUE(fs::exists(dir.file("site/notes.txt")));
}

}  // namespace

/* A schema with a physical layer, from source through the repository: the
** page shows each full name after its name and the exact types after the
** type, and nothing more where there are none. */
TEST(DocCommand, ShowsFullNamesAndSqlTypes) {
  TempDir dir;
  qvlOk(dir.path(), {"generate"});
  write_file(dir.file("shop.sch"),
             "QVL_SCHEMA\n_DATABASE_NAME = SHOP\n_SCHEMA_FILE = SHOP\n"
             "_TABLE = CUSTOMER [NAME \"customer_accounts\"] _QVL_ID = CUST _COLUMNS:\n"
             "  ID (N) _K _T1 [PG \"bigint\" SQLITE \"INTEGER\"], EMAIL (A80) _T2,\n"
             "  CREDIT (N) _T3 [NAME \"credit_limit\" SQL \"numeric(10,2)\"],\nENDSCHEMA\n");
  qvlOk(dir.path(), {"import", "shop.sch"});
  qvlOk(dir.path(), {"doc", "1", "-o", "site"});
  Browser browser;
  ASSERT_TRUE(browser.ok()) << "headless chromium did not start";
  ASSERT_TRUE(browser.open("file://" + dir.file("site/schema-1.html")));
  EXPECT_EQ(browser.eval("document.querySelector('section.table h2 .full-name').textContent").s, "customer_accounts");
  Json rows = browser.eval(
      "[...document.querySelectorAll('table.columns tbody tr')].map(tr => [...tr.querySelectorAll('td')].slice(0, 2)"
      ".map(td => [...td.childNodes].map(n => n.textContent.trim()).filter(t => t).join('|')).join(' / '))");
  EXPECT_EQ(strings(rows), (std::vector<std::string>{"ID / N|PG \"bigint\" SQLITE \"INTEGER\"", "EMAIL / A80",
                                                     "CREDIT|credit_limit / N|SQL \"numeric(10,2)\""}));
}
