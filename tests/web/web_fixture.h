/*
** The repository the web tests look at: the example schemas compiled by
** qvll and imported, and one schema of hostile names and texts (quotes,
** markup, '&', "</svg>") stored from a runtime schema file written here,
** as a live database read back could give them.
*/
#ifndef QUARVEL_TESTS_WEB_WEB_FIXTURE_H
#define QUARVEL_TESTS_WEB_WEB_FIXTURE_H

#include <gtest/gtest.h>

#include "dbm/schemafile.h"
#include "tests/cli/qvl_run.h"
#include "tests/web/browser.h"

/* The hostile names, each at most as long as its column. */
const char HOSTILE_SCHEMA[] = "H<b>&\"DB</svg><script>";
const char HOSTILE_TABLE[] = "</svg><i>";
const char HOSTILE_TEXT[] = "Text <i>markup</i> & </svg> <script>alert(1)</script> 'q'";
const char HOSTILE_COLUMN[] = "C\"&<b>'</svg>";
const char HOSTILE_COLUMN_TEXT[] = "</script><b>bold</b>";
const char HOSTILE_RELATIONSHIP[] = "R<i>&\"</svg>";

inline std::string hostile_scd() {
  return std::string("SCHR;") + HOSTILE_SCHEMA + ";HOSTILE;;\r\n" + "TBLR;" + HOSTILE_TABLE +
         ";1;1;HOS;\"" + HOSTILE_TEXT + "\";\r\n" + "COLR;1;1;1;" + HOSTILE_COLUMN + ";A10;\"" +
         HOSTILE_COLUMN_TEXT + "\";\r\n" +
         "TBLR;PLAIN;1;1;PLN;\"a plain table\";\r\nCOLR;1;1;1;ID;N;\"id\";\r\n" + "RELR;" +
         HOSTILE_RELATIONSHIP + ";" + HOSTILE_TABLE + ";PLAIN;0;om;;\r\nKEYR;1;1;\r\n";
}

/* A repository with schema 1 from sales.sch, 2 from SALESDB.sch and 3
** the hostile one; models holds what each schema's .scd says. */
class WebRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvlOk(repo.path(), {"generate"});
    for (const char *source : {"sales.sch", "SALESDB.sch"}) {
      fs::copy_file(source_file(std::string("examples/") + source), repo.file(source));
      compileIn(repo, source);
    }
    write_file(repo.file("HOSTILE.scd"), hostile_scd());
    for (const char *scd : {"SALES.scd", "SALESDB.scd", "HOSTILE.scd"}) {
      qvlOk(repo.path(), {"import", scd});
      Model m;
      std::string error;
      ASSERT_TRUE(model_read_file(repo.file(scd), m, error)) << error;
      models.push_back(m);
    }
  }

  TempDir repo;
  std::vector<Model> models;
};

/* The names of a JSON array of strings, as the browser gave them. */
inline std::vector<std::string> strings(const Json &j) {
  std::vector<std::string> out;
  for (const Json &item : j.items) out.push_back(item.s);
  return out;
}

/* Script that lists each table section of a schema page: its anchor, its
** name (the heading's own text) and its column names. */
const char PAGE_TABLES[] =
    "JSON.parse(JSON.stringify([...document.querySelectorAll('section.table')].map(s => "
    "({id: s.id, name: s.querySelector('h2').firstChild.textContent.trim(), "
    "columns: [...s.querySelectorAll('table.columns tbody td.name')].map(td => td.textContent)}))))";

/* Script that checks every in-page link of the selector: each must lead to
** an element whose heading (or first cell) reads as the link does. The
** links that do not, as a list. */
inline std::string broken_links(const std::string &selector) {
  return "[...document.querySelectorAll(" + json_quote(selector) +
         ")].filter(a => { const id = decodeURIComponent((a.getAttribute('href') || '').split('#')[1] || '');"
         " const t = document.getElementById(id); if (!t) return true;"
         " const head = t.querySelector('h2') ? t.querySelector('h2').firstChild.textContent.trim()"
         " : t.querySelector('td').textContent;"
         " const label = a.querySelector('title') ? a.querySelector('title').textContent"
         " : (a.closest('g.node') ? a.closest('g.node').querySelector('title').textContent : a.textContent);"
         " return head !== label; }).map(a => a.getAttribute('href'))";
}

#endif
