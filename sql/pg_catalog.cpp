/*
** A PostgreSQL schema's catalog through libpq: its ordinary and partitioned
** tables in the order they were created, each with its columns (types as
** format_type spells them, NOT NULL, defaults as pg_get_expr gives them),
** primary key, unique constraints and indexes, checks, foreign keys with
** their actions, and the comments on all of them. What a CREATE TABLE of
** ours could not make again (an expression index, a deferrable key, a
** type of the schema's own) is marked for the summary of losses.
**
** A handful of catalog queries, each for the whole schema, with the schema's name
** passed as a parameter, never pasted into the statement; the rows are
** then sorted into their tables by name.
*/
#include <libpq-fe.h>

#include <map>

#include "sql/sql.h"

namespace {

/* The result of one query, cleared on every path: run on the spot, or
** collected from a connection it was sent on (see sent). */
class Result {
 public:
  Result(PGconn *conn, const char *sql, const std::string &schema) {
    const char *params[] = {schema.c_str()};
    res_ = PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0);
  }
  explicit Result(PGconn *conn) {
    for (PGresult *r; (r = PQgetResult(conn)) != nullptr;) {
      PQclear(res_);
      res_ = r;
    }
  }
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;
  ~Result() { PQclear(res_); }
  bool ok() const { return PQresultStatus(res_) == PGRES_TUPLES_OK; }
  int rows() const { return PQntuples(res_); }
  std::string at(int row, int col) const { return PQgetvalue(res_, row, col); }

 private:
  PGresult *res_ = nullptr;
};

/* Starts sql on conn without waiting for it, for Result(conn) to collect. */
bool sent(PGconn *conn, const char *sql, const std::string &schema) {
  const char *params[] = {schema.c_str()};
  return PQsendQueryParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0) == 1;
}

/* Comments are joined, not read through obj_description, which runs a
** query of its own for every row. */
const char TABLES[] =
    "SELECT c.relname, coalesce(d.description, '') "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "LEFT JOIN pg_description d ON d.objoid = c.oid AND d.classoid = 'pg_class'::regclass "
    "AND d.objsubid = 0 "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND NOT c.relispartition "
    "ORDER BY c.oid";

/* Comments joined in whole rather than looked up a column at a time. A
** column's default as pg_get_expr gives it; whether it is the nextval of
** the sequence a serial column makes for itself (owned by the column,
** named as serial names it); whether its type is one every database has
** (not a type of the schema's own) and its collation the type's. */
const char COLUMNS[] =
    "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), "
    "coalesce(d.description, ''), a.attnotnull, "
    "coalesce(pg_get_expr(ad.adbin, ad.adrelid), ''), a.attidentity, a.attgenerated, "
    "EXISTS (SELECT 1 FROM pg_depend p JOIN pg_class s ON s.oid = p.objid AND s.relkind = 'S' "
    "WHERE p.classid = 'pg_class'::regclass AND p.refobjid = c.oid AND p.refobjsubid = a.attnum "
    "AND p.deptype = 'a' AND s.relname = c.relname || '_' || a.attname || '_seq' "
    "AND pg_get_expr(ad.adbin, ad.adrelid) = format('nextval(%L::regclass)', s.oid::regclass::text)), "
    "t.typnamespace = 'pg_catalog'::regnamespace, a.attcollation = t.typcollation "
    "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_type t ON t.oid = a.atttypid "
    "LEFT JOIN pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum "
    "LEFT JOIN pg_description d ON d.objoid = c.oid AND d.classoid = 'pg_class'::regclass "
    "AND d.objsubid = a.attnum "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped "
    "ORDER BY c.oid, a.attnum";

/* Primary keys ('p') and unique indexes without predicate or expression,
** one row per key column in key order (an index's INCLUDE columns, after
** its first indnkeyatts, are carried along, not keys); unique sets by
** index. A column's name is looked up by table and number in a
** subquery: as a join, a catalog not yet analyzed (a database just
** loaded) has the planner read every column of the table for each key
** column. */
const char KEYS[] =
    "SELECT c.relname, i.indisprimary, i.indexrelid, "
    "(SELECT a.attname FROM pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum = k.att) "
    "FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace "
    "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(att, ord) "
    "WHERE n.nspname = $1 AND i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL "
    "AND k.ord <= i.indnkeyatts "
    "ORDER BY c.oid, i.indexrelid, k.ord";

/* Every index but the primary keys', one row per key column (none for an
** expression), with its kind (a unique constraint's 'u', an exclusion
** constraint's 'x'), its method and predicate, and whether its
** definition is exactly what a CREATE INDEX of those plain columns,
** method and predicate gives back (no expression, ordering, operator
** class, collation, INCLUDE, deferral). */
const char INDEXES[] =
    "SELECT c.relname, x.relname, i.indisunique, coalesce(k.contype, ''), m.amname, "
    "coalesce(pg_get_expr(i.indpred, i.indrelid), ''), i.indexrelid, coalesce(a.attname, ''), "
    "pg_get_indexdef(i.indexrelid) = format('CREATE %sINDEX %s ON %s.%s USING %s (%s)%s', "
    "CASE WHEN i.indisunique THEN 'UNIQUE ' END, quote_ident(x.relname), quote_ident(n.nspname), "
    "quote_ident(c.relname), m.amname, (SELECT string_agg(quote_ident(pa.attname), ', ' ORDER BY u.o) "
    "FROM unnest(i.indkey::int2[]) WITH ORDINALITY u(att, o) "
    "JOIN pg_attribute pa ON pa.attrelid = c.oid AND pa.attnum = u.att), "
    "' WHERE ' || pg_get_expr(i.indpred, i.indrelid)) "
    "AND i.indnatts = i.indnkeyatts AND NOT coalesce(k.condeferrable, false) "
    "FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN pg_class x ON x.oid = i.indexrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_am m ON m.oid = x.relam "
    "LEFT JOIN pg_constraint k ON k.conindid = i.indexrelid AND k.conrelid = c.oid "
    "AND k.contype IN ('u', 'x', 'p') "
    "LEFT JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS u(att, ord) ON u.ord <= i.indnkeyatts "
    "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = u.att "
    "WHERE n.nspname = $1 AND NOT i.indisprimary "
    "ORDER BY c.oid, x.relname, u.ord";

const char CHECKS[] =
    "SELECT c.relname, k.conname, pg_get_constraintdef(k.oid) "
    "FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND k.contype = 'c' ORDER BY c.oid, k.conname";

/* Actions by their codes in pg_constraint. */
std::string actionOf(const std::string &code) {
  static const char *const ACTIONS[][2] = {
      {"r", "RESTRICT"}, {"c", "CASCADE"}, {"n", "SET NULL"}, {"d", "SET DEFAULT"}};
  for (const auto &a : ACTIONS)
    if (code == a[0]) return a[1];
  return "";
}

/* Column names and comments looked up as in KEYS and TABLES. */
const char FOREIGN_KEYS[] =
    "SELECT c.relname, f.conname, p.relname, pn.nspname, "
    "(SELECT a.attname FROM pg_attribute a WHERE a.attrelid = f.conrelid AND a.attnum = k.ck), "
    "(SELECT a.attname FROM pg_attribute a WHERE a.attrelid = f.confrelid AND a.attnum = k.pk), "
    "coalesce(d.description, ''), f.oid, "
    "f.confdeltype, f.confupdtype, "
    "f.condeferrable OR f.confmatchtype <> 's' OR f.confdelsetcols IS NOT NULL "
    "FROM pg_constraint f JOIN pg_class c ON c.oid = f.conrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_class p ON p.oid = f.confrelid JOIN pg_namespace pn ON pn.oid = p.relnamespace "
    "LEFT JOIN pg_description d ON d.objoid = f.oid AND d.classoid = 'pg_constraint'::regclass "
    "AND d.objsubid = 0 "
    "CROSS JOIN LATERAL unnest(f.conkey, f.confkey) WITH ORDINALITY AS k(ck, pk, ord) "
    "WHERE n.nspname = $1 AND f.contype = 'f' "
    "ORDER BY c.oid, f.oid, k.ord";

/* What the schema holds besides tables: one row. */
const char OTHERS[] =
    "SELECT (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('v', 'm')), "
    "(SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND NOT t.tgisinternal)";

/* A column as a CREATE TABLE makes it again: a serial for the nextval
** of its own sequence, an identity or a generated column in the words
** that make it, the default otherwise (the DDL makes a sequence another
** nextval names). */
void physicalColumn(const Result &q, int r, SqlCatalogColumn &c) {
  std::string expr = q.at(r, 5), identity = q.at(r, 6), generated = q.at(r, 7);
  bool serial = q.at(r, 8) == "t", builtIn = q.at(r, 9) == "t";
  if (q.at(r, 10) != "t") c.lost = "collation";
  if (!builtIn) {
    c.lost = "type";
    return;
  }
  static const char *const SERIALS[][2] = {{"integer", "serial"}, {"bigint", "bigserial"}, {"smallint", "smallserial"}};
  c.exactType = c.type;
  if (serial)
    for (const auto &s : SERIALS)
      if (c.type == s[0]) {
        c.exactType = s[1];
        expr.clear();
      }
  if (identity == "a") c.exactType += " GENERATED ALWAYS AS IDENTITY";
  if (identity == "d") c.exactType += " GENERATED BY DEFAULT AS IDENTITY";
  if (generated == "s") {
    c.exactType += " GENERATED ALWAYS AS (" + expr + ") STORED";
    expr.clear();
  }
  c.defaultExpr = expr;
}

/* A check's expression: what stands inside "CHECK (...)"; empty for
** anything else ("NOT VALID", "NO INHERIT" after it). */
std::string checkExpression(const std::string &definition) {
  static const std::string open = "CHECK (";
  if (definition.rfind(open, 0) != 0 || definition.back() != ')') return "";
  int depth = 0;
  for (size_t i = open.size() - 1; i < definition.size(); i++) {
    if (definition[i] == '(') depth++;
    if (definition[i] == ')' && --depth == 0 && i + 1 != definition.size()) return "";
  }
  return definition.substr(open.size(), definition.size() - open.size() - 1);
}

/* The two connections of one reading, closed on every path. */
struct Connections {
  PGconn *main, *side;
  explicit Connections(const std::string &conninfo)
      : main(PQconnectdb(conninfo.c_str())),
        side(PQstatus(main) == CONNECTION_OK ? PQconnectdb(conninfo.c_str()) : nullptr) {}
  Connections(const Connections &) = delete;
  Connections &operator=(const Connections &) = delete;
  ~Connections() {
    PQfinish(side);
    PQfinish(main);
  }
};

}  // namespace

bool sql_read_postgresql(const std::string &conninfo, const std::string &schema,
                         SqlCatalog &catalog, std::string &error) {
  catalog = SqlCatalog();
  auto failed = [&error](const char *what, PGconn *conn) {
    error = what + std::string(PQerrorMessage(conn));
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  };
  /* The columns, the longest query by far, are read on a second
  ** connection while the first reads the rest, so the server works on
  ** both at once. */
  Connections conns(conninfo);
  if (PQstatus(conns.main) != CONNECTION_OK) return failed("cannot connect: ", conns.main);
  if (PQstatus(conns.side) != CONNECTION_OK) return failed("cannot connect: ", conns.side);
  catalog.database = PQdb(conns.main);
  catalog.schema = schema;
  if (!sent(conns.side, COLUMNS, schema)) return failed("reading the catalog: ", conns.side);
  PGconn *conn = conns.main;
  Result tables(conn, TABLES, schema), keys(conn, KEYS, schema), indexes(conn, INDEXES, schema),
      checks(conn, CHECKS, schema), foreign(conn, FOREIGN_KEYS, schema), others(conn, OTHERS, schema);
  Result columns(conns.side);
  if (!columns.ok()) return failed("reading the catalog: ", conns.side);
  if (!tables.ok() || !keys.ok() || !indexes.ok() || !checks.ok() || !foreign.ok() || !others.ok())
    return failed("reading the catalog: ", conn);

  std::map<std::string, size_t> index;
  for (int r = 0; r < tables.rows(); r++) {
    index[tables.at(r, 0)] = catalog.tables.size();
    SqlCatalogTable t;
    t.name = tables.at(r, 0);
    t.comment = tables.at(r, 1);
    catalog.tables.push_back(std::move(t));
  }
  catalog.views = std::stoi(others.at(0, 0));
  catalog.triggers = std::stoi(others.at(0, 1));
  auto table = [&](const std::string &name) -> SqlCatalogTable * {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &catalog.tables[it->second];
  };
  for (int r = 0; r < columns.rows(); r++)
    if (SqlCatalogTable *t = table(columns.at(r, 0))) {
      SqlCatalogColumn c;
      c.name = columns.at(r, 1);
      c.type = columns.at(r, 2);
      c.comment = columns.at(r, 3);
      c.notNull = columns.at(r, 4) == "t";
      physicalColumn(columns, r, c);
      t->columns.push_back(std::move(c));
    }
  std::string lastIndex;
  for (int r = 0; r < keys.rows(); r++) {
    SqlCatalogTable *t = table(keys.at(r, 0));
    if (!t) continue;
    bool first = keys.at(r, 2) != lastIndex;
    lastIndex = keys.at(r, 2);
    if (keys.at(r, 1) == "t") t->primaryKey.push_back(keys.at(r, 3));
    if (first) t->uniques.push_back({});
    t->uniques.back().push_back(keys.at(r, 3));
  }
  lastIndex.clear();
  for (int r = 0; r < indexes.rows(); r++) {
    SqlCatalogTable *t = table(indexes.at(r, 0));
    if (!t) continue;
    std::string constraint = indexes.at(r, 3);
    if (constraint == "x" || constraint == "p") {
      t->otherConstraints += constraint == "x" && indexes.at(r, 6) != lastIndex;
      lastIndex = indexes.at(r, 6);
      continue;
    }
    if (indexes.at(r, 6) != lastIndex) {
      SqlCatalogIndex ix;
      ix.kind = constraint == "u"              ? ModelIndex::UNIQUE_CONSTRAINT
                : indexes.at(r, 2) == "t"      ? ModelIndex::UNIQUE_INDEX
                                               : ModelIndex::INDEX;
      ix.name = indexes.at(r, 1);
      ix.method = indexes.at(r, 4) == "btree" ? "" : indexes.at(r, 4);
      ix.where = indexes.at(r, 5);
      ix.plain = indexes.at(r, 8) == "t";
      t->indexes.push_back(std::move(ix));
    }
    lastIndex = indexes.at(r, 6);
    if (!indexes.at(r, 7).empty()) t->indexes.back().columns.push_back(indexes.at(r, 7));
  }
  for (int r = 0; r < checks.rows(); r++)
    if (SqlCatalogTable *t = table(checks.at(r, 0))) {
      std::string expr = checkExpression(checks.at(r, 2));
      if (expr.empty()) t->otherConstraints++;
      else t->checks.push_back({checks.at(r, 1), expr});
    }
  std::string lastKey;
  for (int r = 0; r < foreign.rows(); r++) {
    SqlCatalogTable *t = table(foreign.at(r, 0));
    if (!t) continue;
    if (foreign.at(r, 7) != lastKey) {
      SqlCatalogForeignKey fk;
      fk.name = foreign.at(r, 1);
      fk.parent = foreign.at(r, 2);
      fk.parentSchema = foreign.at(r, 3);
      fk.comment = foreign.at(r, 6);
      fk.onDelete = actionOf(foreign.at(r, 8));
      fk.onUpdate = actionOf(foreign.at(r, 9));
      fk.otherOptions = foreign.at(r, 10) == "t";
      t->foreignKeys.push_back(std::move(fk));
    }
    lastKey = foreign.at(r, 7);
    t->foreignKeys.back().columns.push_back(foreign.at(r, 4));
    t->foreignKeys.back().parentColumns.push_back(foreign.at(r, 5));
  }
  return true;
}
