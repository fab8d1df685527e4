/*
** The physical layer through real databases: each clause alone (an exact
** type, NOT NULL, a default, a check, a unique constraint, an index, a
** foreign key's actions and names, full names) written as extended
** source, turned into SQL by qvl sql, loaded into SQLite and into a
** PostgreSQL server of the test's own, read back by qvl reverse: diff
** finds nothing between the two sources, and the model fitted from the
** live catalog is the one that went in. The values are written as each database gives
** them back ("(qty > 0)" in PostgreSQL, as written in SQLite), since that
** is what a catalog holds.
*/
#include <functional>

#include "catalog.h"
#include "model/compare.h"

namespace {

Model base() {
  Model m;
  std::string error;
  EXPECT_TRUE(model_read_records("SCHR;SHOP;SHOP;;\n"
                                 "TBLR;CUST;2;1;CUST;\"Customers\";\n"
                                 "COLR;1;1;1;ID;N;;\nCOLR;2;0;2;NAME;A40;;\n"
                                 "TBLR;ITEM;4;1;ITEM;;\n"
                                 "COLR;1;1;1;ID;N;;\nCOLR;2;0;2;CUST;N;\"Who\";\n"
                                 "COLR;3;0;3;LABEL;A20;;\nCOLR;4;0;4;QTY;N;;\n"
                                 "RELR;CUSTITEM;CUST;ITEM;0;om;;\nKEYR;1;2;\n",
                                 m, error))
      << error;
  return m;
}

ModelTable &item(Model &m) { return m.tables[1]; }
ModelColumn &column(Model &m, int seq) { return item(m).columns[static_cast<size_t>(seq - 1)]; }

/* A clause, as PostgreSQL and as SQLite give it back. */
struct Clause {
  const char *name;
  std::function<void(Model &, SqlDialect)> make;
};

bool pg(SqlDialect d) { return d == SQL_POSTGRESQL; }

const std::vector<Clause> &clauses() {
  static const std::vector<Clause> all = {
      {"exact type",
       [](Model &m, SqlDialect d) {
         column(m, 4).sqlTypes = {{pg(d) ? "PG" : "SQLITE", pg(d) ? "integer" : "INTEGER"}};
         column(m, 3).sqlTypes = {{pg(d) ? "PG" : "SQLITE", pg(d) ? "text" : "TEXT"}};
         column(m, 3).type = "A255";
         column(m, 1).sqlTypes = {{pg(d) ? "PG" : "SQLITE", pg(d) ? "bigint" : "BIGINT"}};
       }},
      {"exact type with arguments",
       [](Model &m, SqlDialect d) {
         column(m, 4).sqlTypes = {{pg(d) ? "PG" : "SQLITE", pg(d) ? "numeric(10,2)" : "NUMERIC(10,2)"}};
         column(m, 3).sqlTypes = {{pg(d) ? "PG" : "SQLITE", pg(d) ? "timestamp with time zone" : "TIMESTAMP"}};
         column(m, 3).type = "D";
       }},
      {"serial", [](Model &m, SqlDialect d) {
         if (pg(d)) column(m, 1).sqlTypes = {{"PG", "serial"}};
       }},
      {"not null", [](Model &m, SqlDialect) { column(m, 3).notNull = true; }},
      /* Only SQLite lets a key column go without NOT NULL. */
      {"key declared null", [](Model &m, SqlDialect d) { column(m, 1).nullable = !pg(d); }},
      /* SQLite's alone; it writes the key in the column's definition. */
      {"autoincrement",
       [](Model &m, SqlDialect d) {
         column(m, 1).sqlTypes = {{pg(d) ? "PG" : "SQLITE", pg(d) ? "integer" : "INTEGER"}};
         column(m, 1).autoincrement = !pg(d);
       }},
      {"autoincrement of a key declared null",
       [](Model &m, SqlDialect d) {
         column(m, 1).sqlTypes = {{pg(d) ? "PG" : "SQLITE", pg(d) ? "integer" : "INTEGER"}};
         column(m, 1).autoincrement = column(m, 1).nullable = !pg(d);
       }},
      {"default",
       [](Model &m, SqlDialect d) {
         column(m, 4).defaultExpr = "0";
         column(m, 3).defaultExpr = pg(d) ? "'it''s'::character varying" : "'it''s'";
       }},
      {"full names",
       [](Model &m, SqlDialect) {
         item(m).fullName = "item_lines";
         column(m, 3).fullName = "label_text";
         m.relationships[0].fullName = "fk_item_customer";
       }},
      /* Longer than a field holds: the rest on continuation lines. */
      {"long check",
       [](Model &m, SqlDialect d) {
         column(m, 4).fullName = "qty";
         std::string expr;
         for (int n = 1; n <= 20; n++)
           expr += std::string(n > 1 ? " AND " : "") +
                   (pg(d) ? "(qty <> (" + std::to_string(n * 1000) + ")::double precision)"
                          : "qty <> " + std::to_string(n * 1000));
         item(m).checks = {{"ck_long", pg(d) ? "(" + expr + ")" : expr}};
         EXPECT_GT(item(m).checks[0].expr.size(), pg(d) ? 600u : 300u);
       }},
      {"check",
       [](Model &m, SqlDialect d) {
         column(m, 4).fullName = "qty";
         item(m).checks = {{"", pg(d) ? "(qty > (0)::double precision)" : "qty > 0"}, {"ck_small", pg(d) ? "(qty < (1000)::double precision)" : "qty < 1000"}};
       }},
      {"unique constraints",
       [](Model &m, SqlDialect) {
         item(m).indexes = {{ModelIndex::UNIQUE_CONSTRAINT, "", {"LABEL"}, "", ""},
                            {ModelIndex::UNIQUE_CONSTRAINT, "uq_item_cust_qty", {"CUST", "QTY"}, "", ""}};
       }},
      {"indexes",
       [](Model &m, SqlDialect d) {
         column(m, 4).fullName = "qty";
         item(m).indexes = {{ModelIndex::INDEX, "", {"CUST", "LABEL"}, "", ""},
                            {ModelIndex::UNIQUE_INDEX, "ix_label", {"LABEL"}, "", pg(d) ? "(qty > (0)::double precision)" : "qty > 0"},
                            {ModelIndex::INDEX, "ix_qty", {"QTY"}, pg(d) ? "hash" : "", ""}};
       }},
      {"foreign-key actions",
       [](Model &m, SqlDialect) {
         m.relationships[0].onDelete = "CASCADE";
         m.relationships[0].onUpdate = "SET NULL";
       }},
      {"other actions",
       [](Model &m, SqlDialect) {
         m.relationships[0].onDelete = "RESTRICT";
         m.relationships[0].onUpdate = "SET DEFAULT";
       }},
      {"a one_to_one beside a unique constraint of its own",
       [](Model &m, SqlDialect) {
         m.relationships[0].type = "oo";
         item(m).indexes = {{ModelIndex::UNIQUE_CONSTRAINT, "uq_label", {"LABEL"}, "", ""}};
       }},
  };
  return all;
}

std::string lines(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &l : v) out += l + "\n";
  return out;
}

RunResult qvl(const TempDir &dir, const std::vector<std::string> &args) {
  return run_in(dir.path(), bin_program("qvl"), args);
}

}  // namespace

/* Through the programs: the clause as extended source, qvl sql, loaded,
** qvl reverse, and qvl diff against the source says nothing; in process,
** the catalog read back and fitted is the model that went in. */
TEST(Physical, EachClauseComesBackFromBothDatabases) {
  TempDir dir;
  PgServer server;
  ASSERT_TRUE(server.running()) << server.log();
  int n = 0;
  for (const Clause &c : clauses())
    for (SqlDialect d : {SQL_POSTGRESQL, SQL_SQLITE}) {
      std::string label = std::string(c.name) + (pg(d) ? ", PostgreSQL" : ", SQLite");
      Model m = base();
      m.name = m.file = "shop" + std::to_string(++n);
      c.make(m, d);
      write_file(dir.file("clause.sch"), model_source(m));
      RunResult sql = qvl(dir, {"sql", "clause.sch", "--dialect", pg(d) ? "postgresql" : "sqlite"});
      ASSERT_EQ(sql.status, 0) << label << sql.err;
      EXPECT_EQ(sql.out, ddl(m, d)) << label;
      std::vector<std::string> from;
      SqlCatalog catalog;
      std::string error;
      if (pg(d)) {
        ASSERT_EQ(server.exec("postgres", "CREATE DATABASE " + m.name), "");
        ASSERT_EQ(server.exec(m.name, sql.out), "") << label << "\n" << sql.out;
        from = {"--postgresql", server.conninfo(m.name)};
        ASSERT_TRUE(sql_read_postgresql(server.conninfo(m.name), "public", catalog, error)) << error;
      } else {
        std::string db = dir.file(m.name + ".db");
        ASSERT_EQ(sqliteExec(db, sql.out), "") << label << "\n" << sql.out;
        from = {"--sqlite", db};
        ASSERT_TRUE(sql_read_sqlite(db, catalog, error)) << error;
      }
      from.insert(from.begin(), "reverse");
      from.insert(from.end(), {"--strict", "-o", "back.sch"});
      RunResult reversed = qvl(dir, from);
      EXPECT_EQ(reversed.status, 0) << label << reversed.err;
      RunResult diff = qvl(dir, {"diff", "clause.sch", "back.sch"});
      EXPECT_EQ(diff.status, 0) << label << diff.err;
      EXPECT_EQ(diff.out, "") << label << "\n" << sql.out;

      std::vector<std::string> notes, losses;
      Model back = sql_fit_catalog(catalog, notes, losses);
      EXPECT_EQ(lines(model_compare(m, back)), "") << label;
      EXPECT_EQ(lines(notes) + lines(losses), "") << label;
    }
}

/* The standard language's DDL stays as it was: nothing of the layer
** shows where a model has none of it. */
TEST(Physical, NothingNewWithoutTheLayer) {
  Model m = base();
  for (SqlDialect d : {SQL_POSTGRESQL, SQL_SQLITE}) {
    std::string script = ddl(m, d);
    for (const char *word : {"DEFAULT", "CHECK", "INDEX", "ON DELETE", "_QVL_NAME", "UNIQUE"})
      EXPECT_EQ(script.find(word), std::string::npos) << word << "\n" << script;
  }
}
