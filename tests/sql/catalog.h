/*
** What the sql tests need around the module: schemas compiled by the real
** qvll or generated, scripts loaded into SQLite, and the catalogs of both
** databases read with the databases' own queries (not with the module's
** reader, which is under test itself) as lines to compare.
*/
#ifndef QUARVEL_TESTS_SQL_CATALOG_H
#define QUARVEL_TESTS_SQL_CATALOG_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "dbm/schemafile.h"
#include "sql/sql.h"
#include "tests/support/pg_server.h"
#include "tests/support/run_in.h"

/* A source file compiled by qvll in dir and read back as a model. */
inline Model compiled(const TempDir &dir, const std::string &sourcePath) {
  fs::copy_file(sourcePath, dir.file("in.sch"), fs::copy_options::overwrite_existing);
  RunResult r = run_in(dir.path(), bin_program("qvll"), {"in.sch"});
  EXPECT_EQ(r.status, 0) << r.out;
  Model m;
  std::string error;
  for (const auto &e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".scd") {
      EXPECT_TRUE(model_read_file(e.path().string(), m, error)) << error;
      fs::remove(e.path());
    }
  return m;
}

/* A schema of n tables in the shapes that matter: one and two key columns,
** all three types, names that are reserved words in SQL, and each table
** after the first the child of an earlier one, by its whole key. */
inline Model generated(int n) {
  static const char *reserved[] = {"ORDER", "USER", "TABLE", "SELECT", "GROUP", "WHERE"};
  Model m{"GEN", "GEN", "", {}, {}};
  for (int i = 0; i < n; i++) {
    ModelTable t;
    t.name = i < 6 ? reserved[i] : "T" + std::to_string(i);
    t.id = "G" + std::to_string(i % 1000);
    bool twoKeys = i % 3 == 1;
    t.columns.push_back({1, 1, 1, "ID", "N", ""});
    t.columns.push_back({2, twoKeys ? 2 : 0, 2, twoKeys ? "FROM" : "NAME", "A" + std::to_string(5 + i % 40), ""});
    t.columns.push_back({3, 0, 3, "WHEN", "D", "\"a date\""});
    if (i > 0) {
      const ModelTable &parent = m.tables[static_cast<size_t>((i - 1) / 2)];
      bool parentTwo = model_key_columns(parent).size() == 2;
      t.columns.push_back({4, 0, 4, "P_ID", "N", ""});
      ModelRelationship r{"R" + std::to_string(i), i % 5 == 0 ? "oo" : i % 7 == 0 ? "mm" : "om",
                          parent.name, t.name, 0, "", {{1, 4}}};
      if (parentTwo) {
        t.columns.push_back({5, 0, 5, "P_FROM", parent.columns[1].type, ""});
        r.keys.push_back({2, 5});
      }
      m.relationships.push_back(r);
    }
    m.tables.push_back(t);
  }
  return m;
}

/* ---- SQLite ---------------------------------------------------------- */

/* Runs script in the SQLite file path; "" or SQLite's message. */
inline std::string sqliteExec(const std::string &path, const std::string &script) {
  sqlite3 *db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char *message = nullptr;
  std::string error;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
    error = message ? message : "failed";
  sqlite3_free(message);
  sqlite3_close(db);
  return error;
}

inline std::vector<std::string> sqliteRows(const std::string &path, const std::string &sql) {
  sqlite3 *db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt *st = nullptr;
  std::vector<std::string> out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    out.push_back(std::string("ERROR: ") + sqlite3_errmsg(db));
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int j = 0; j < sqlite3_column_count(st); j++) {
      const unsigned char *v = sqlite3_column_text(st, j);
      row += (j ? "|" : "") + std::string(v ? reinterpret_cast<const char *>(v) : "");
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

/* Tables with their columns: table|column|type|not null|key position. */
inline std::vector<std::string> sqliteColumns(const std::string &path) {
  return sqliteRows(path,
                    "SELECT m.name, p.name, p.type, p.\"notnull\", p.pk FROM sqlite_schema m "
                    "JOIN pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.rowid, p.cid");
}

/* Foreign keys: child|columns|parent|parent columns, sorted. */
inline std::vector<std::string> sqliteForeignKeys(const std::string &path) {
  std::vector<std::string> rows = sqliteRows(
      path,
      "SELECT m.name, group_concat(f.\"from\"), f.\"table\", group_concat(f.\"to\") FROM "
      "(SELECT name FROM sqlite_schema WHERE type = 'table') m JOIN pragma_foreign_key_list(m.name) f "
      "GROUP BY m.name, f.id");
  std::sort(rows.begin(), rows.end());
  return rows;
}

/* ---- PostgreSQL ------------------------------------------------------ */

inline std::vector<std::string> pgColumns(const PgServer &pg, const std::string &db) {
  return pg.rows(db,
                 "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
                 "coalesce(array_position(k.conkey, a.attnum), 0) FROM pg_class c "
                 "JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = 'public' "
                 "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                 "LEFT JOIN pg_constraint k ON k.conrelid = c.oid AND k.contype = 'p' "
                 "WHERE c.relkind = 'r' ORDER BY c.oid, a.attnum");
}

inline std::string pgKeyColumns(const char *keys, const char *rel) {
  return std::string("(SELECT string_agg(a.attname, ',' ORDER BY k.o) FROM unnest(f.") + keys +
         ") WITH ORDINALITY k(n, o) JOIN pg_attribute a ON a.attrelid = f." + rel +
         " AND a.attnum = k.n)";
}

/* Foreign keys: child|name|columns|parent|parent columns, sorted. */
inline std::vector<std::string> pgForeignKeys(const PgServer &pg, const std::string &db) {
  std::vector<std::string> rows =
      pg.rows(db, "SELECT c.relname, f.conname, " + pgKeyColumns("conkey", "conrelid") +
                      ", p.relname, " + pgKeyColumns("confkey", "confrelid") +
                      " FROM pg_constraint f JOIN pg_class c ON c.oid = f.conrelid "
                      "JOIN pg_class p ON p.oid = f.confrelid WHERE f.contype = 'f'");
  std::sort(rows.begin(), rows.end());
  return rows;
}

/* ---- the physical catalogs, as lines --------------------------------- */

inline std::vector<std::string> sortedRows(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

/* Columns in order with format_type, NOT NULL and pg_get_expr default;
** primary keys; every constraint by pg_get_constraintdef; every index
** but the primary keys' by pg_get_indexdef. */
inline std::vector<std::string> pgPhysicalCatalog(const PgServer &pg, const std::string &db) {
  std::vector<std::string> rows = pg.rows(
      db,
      "SELECT 'column', c.relname, a.attnum, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
      "coalesce(pg_get_expr(d.adbin, d.adrelid), ''), a.attidentity, a.attgenerated FROM pg_class c "
      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
      "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
      "WHERE c.relkind = 'r' AND c.relnamespace = 'public'::regnamespace");
  for (const std::string &r :
       pg.rows(db, "SELECT 'constraint', c.relname, k.contype, "
                   "CASE WHEN k.contype = 'p' THEN '' ELSE k.conname END, pg_get_constraintdef(k.oid) "
                   "FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid "
                   "WHERE c.relnamespace = 'public'::regnamespace"))
    rows.push_back(r);
  for (const std::string &r :
       pg.rows(db, "SELECT 'index', pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN pg_class c "
                   "ON c.oid = i.indrelid WHERE c.relnamespace = 'public'::regnamespace AND NOT i.indisprimary"))
    rows.push_back(r);
  return sortedRows(rows);
}

/* The texts of a CREATE TABLE's checks: what stands in the parentheses
** after each CHECK outside quotes. */
inline std::vector<std::string> sqliteChecks(const std::string &sql) {
  std::vector<std::string> checks;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); i++) {
    char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      continue;
    }
    if (strncasecmp(sql.c_str() + i, "CHECK", 5) != 0 || (i > 0 && (isalnum(sql[i - 1]) || sql[i - 1] == '_')))
      continue;
    size_t open = sql.find_first_not_of(" \t\n", i + 5);
    if (open == std::string::npos || sql[open] != '(') continue;
    int depth = 0;
    size_t j = open;
    for (char q = 0; j < sql.size(); j++) {
      if (q) {
        if (sql[j] == q) q = 0;
      } else if (sql[j] == '\'' || sql[j] == '"') {
        q = sql[j];
      } else if (sql[j] == '(') {
        depth++;
      } else if (sql[j] == ')' && --depth == 0) {
        break;
      }
    }
    std::string text = sql.substr(open + 1, j - open - 1);
    text.erase(0, text.find_first_not_of(" \t\n"));
    text.erase(text.find_last_not_of(" \t\n") + 1);
    checks.push_back(text);
    i = j;
  }
  return checks;
}

/* Per table: its columns from pragma table_info, its indexes from
** index_list and index_xinfo (autoindex names aside) with a partial
** one's WHERE, its foreign keys from foreign_key_list, its checks. */
inline std::vector<std::string> sqlitePhysicalCatalog(const std::string &path) {
  std::vector<std::string> rows = sqliteRows(
      path,
      "SELECT 'column', m.name, p.cid, p.name, p.type, p.\"notnull\", coalesce(p.dflt_value, 'none'), p.pk "
      "FROM sqlite_schema m JOIN pragma_table_info(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%'");
  for (const std::string &r : sqliteRows(
           path,
           "SELECT 'index', m.name, CASE WHEN l.name LIKE 'sqlite_autoindex%' THEN '' ELSE l.name END, "
           "l.\"unique\", l.origin, l.partial, (SELECT group_concat(coalesce(x.name, '?') || ' ' || x.\"desc\" || "
           "' ' || x.coll, ', ') FROM pragma_index_xinfo(l.name) x WHERE x.key), "
           "CASE WHEN l.partial THEN substr(i.sql, instr(upper(i.sql), ' WHERE ') + 7) ELSE '' END "
           "FROM sqlite_schema m JOIN pragma_index_list(m.name) l LEFT JOIN sqlite_schema i "
           "ON i.type = 'index' AND i.name = l.name WHERE m.type = 'table'"))
    rows.push_back(r);
  for (const std::string &r : sqliteRows(
           path,
           "SELECT 'foreign key', m.name, f.\"table\", group_concat(f.\"from\"), group_concat(f.\"to\"), "
           "f.on_update, f.on_delete, f.\"match\" FROM sqlite_schema m JOIN pragma_foreign_key_list(m.name) f "
           "WHERE m.type = 'table' GROUP BY m.name, f.id"))
    rows.push_back(r);
  /* The word stands only in an INTEGER PRIMARY KEY, so its CREATE text shows it. */
  for (const std::string &r : sqliteRows(path, "SELECT 'autoincrement', name FROM sqlite_schema "
                                               "WHERE type = 'table' AND sql LIKE '%AUTOINCREMENT%'"))
    rows.push_back(r);
  for (const std::string &table : sqliteRows(path, "SELECT name || '|' || sql FROM sqlite_schema WHERE type = 'table'"))
    for (const std::string &check : sqliteChecks(table.substr(table.find('|') + 1)))
      rows.push_back("check|" + table.substr(0, table.find('|')) + "|" + check);
  return sortedRows(rows);
}

/* What one catalog has that the other has not, marked < and >. */
inline std::vector<std::string> catalogDifferences(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  for (std::string &l : out) l = "< " + l;
  std::vector<std::string> more;
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(more));
  for (const std::string &l : more) out.push_back("> " + l);
  return out;
}

/* ---- what the model says the catalogs must show ----------------------- */

inline std::vector<std::string> expectedColumns(const Model &m, SqlDialect d) {
  std::vector<std::string> out;
  for (const ModelTable &t : m.tables)
    for (const ModelColumn &c : t.columns) {
      std::string type = sql_type(c.type, d);
      if (d == SQL_POSTGRESQL) {
        if (type.rfind("VARCHAR", 0) == 0) type = "character varying" + type.substr(7);
        else if (type == "DATE") type = "date";
        else type = "double precision";
      }
      std::string notNull = d == SQL_POSTGRESQL ? (c.key ? "t" : "f") : (c.key ? "1" : "0");
      out.push_back(t.name + "|" + c.name + "|" + type + "|" + notNull + "|" + std::to_string(c.key));
    }
  return out;
}

inline std::vector<std::string> expectedForeignKeys(const Model &m, SqlDialect d) {
  std::vector<std::string> out;
  for (const ModelRelationship &r : m.relationships) {
    const ModelTable *p = model_table(m, r.from), *c = model_table(m, r.to);
    std::string from, to;
    for (const ModelKeyPair &k : r.keys) {
      from += (from.empty() ? "" : ",") + model_column(*p, k.from)->name;
      to += (to.empty() ? "" : ",") + model_column(*c, k.to)->name;
    }
    out.push_back(c->name + "|" + (d == SQL_POSTGRESQL ? r.name + "|" : "") + to + "|" + p->name + "|" + from);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string ddl(const Model &m, SqlDialect d) {
  std::string script, error;
  EXPECT_TRUE(sql_ddl(m, d, script, error)) << error;
  return script;
}

#endif
