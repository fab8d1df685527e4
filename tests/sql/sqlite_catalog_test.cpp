/*
** The SQLite catalog reader on hand-written tables: every index and
** foreign key a table has is read, however its script spells the words
** that declare them (the reader asks SQLite for a table's indexes and
** foreign keys only where its text can declare some), a table that
** declares none has none, and names in every quoting come out as SQLite
** takes them.
*/
#include "catalog.h"

namespace {

/* A table's indexes and foreign keys as one line: "U(a) I:ix(b) | fk:p(b->)". */
std::string shapeOf(const SqlCatalogTable &t) {
  static const char *const KINDS[] = {"U", "UI", "I"}; /* by ModelIndex::Kind */
  std::string out;
  for (const SqlCatalogIndex &ix : t.indexes) {
    out += std::string(KINDS[ix.kind]) + (ix.name.empty() ? "" : ":" + ix.name) + "(";
    for (const std::string &c : ix.columns) out += c + (&c == &ix.columns.back() ? "" : ",");
    out += ") ";
  }
  out += "|";
  for (const SqlCatalogForeignKey &fk : t.foreignKeys) {
    out += " " + (fk.name.empty() ? "" : fk.name + ":") + fk.parent + "(";
    for (const std::string &c : fk.columns) out += c + (&c == &fk.columns.back() ? "" : ",");
    out += "->";
    for (const std::string &c : fk.parentColumns) out += c + (&c == &fk.parentColumns.back() ? "" : ",");
    out += ")";
  }
  return out;
}

}  // namespace

TEST(SqliteCatalog, ReadsEveryIndexAndForeignKeyHoweverSpelled) {
  TempDir dir;
  struct Case {
    const char *script; /* after CREATE TABLE p (id INTEGER PRIMARY KEY, k INT UNIQUE); the last table is read */
    const char *shape;
  } cases[] = {
      {"CREATE TABLE t (a INT unique, b INT rEfErEnCeS p)", "U(a) | p(b->)"},
      {"CREATE TABLE t (a INT, b INT, Unique (a, b), Foreign Key (b) References p (k))", "U(a,b) | p(b->k)"},
      {"CREATE TABLE \"Odd Name\" (a INT, b INT); CREATE INDEX ix ON \"odd name\" (b)", "I:ix(b) |"},
      {"CREATE TABLE t (a INT, b INT); CREATE UNIQUE INDEX ux ON T (a, b)", "UI:ux(a,b) |"},
      {"CREATE TABLE t (a INT); ALTER TABLE t ADD COLUMN b INT REFERENCES p", "| p(b->)"},
      /* Keys in the order declared, each key's pairs in theirs; columns likewise. */
      {"CREATE TABLE t (c INT, b INT, a INT, FOREIGN KEY (c) REFERENCES p, FOREIGN KEY (b, a) REFERENCES p (k, id),"
       " UNIQUE (c, a, b))",
       "U(c,a,b) | p(c->) p(b,a->k,id)"},
      {"CREATE TABLE t (a TEXT PRIMARY KEY, b INT) WITHOUT ROWID", "|"},
      {"CREATE TABLE t (a INT PRIMARY KEY, b INT)", "|"},
      /* Names in each quoting, quotes doubled inside them: SQLite's names. */
      {"CREATE TABLE t (\"a\"\"b\" INT, [c d] INT, `e` INT, CONSTRAINT \"u\"\"q\" UNIQUE (\"a\"\"b\", [c d]),"
       " CONSTRAINT [f k] FOREIGN KEY (`e`) REFERENCES p)",
       "U:u\"q(a\"b,c d) | f k:p(e->)"},
      /* The words where they declare nothing. */
      {"CREATE TABLE t (a INT DEFAULT 'unique references', \"references\" INT) -- unique", "|"},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string db = dir.file("t" + std::to_string(++n) + ".db");
    ASSERT_EQ(sqliteExec(db, std::string("CREATE TABLE p (id INTEGER PRIMARY KEY, k INT UNIQUE);") + c.script), "")
        << c.script;
    SqlCatalog catalog;
    std::string error;
    ASSERT_TRUE(sql_read_sqlite(db, catalog, error)) << error;
    ASSERT_EQ(catalog.tables.size(), 2u) << c.script;
    EXPECT_EQ(shapeOf(catalog.tables[1]), c.shape) << c.script;
    EXPECT_EQ(shapeOf(catalog.tables[0]), "U(k) |") << c.script;
  }
}
