/*
** A PostgreSQL schema's catalog through libpq: its ordinary and partitioned
** tables in the order they were created, each with its columns (types as
** format_type spells them), primary key, unique column sets, foreign keys
** and the comments on all of them.
**
** Five catalog queries, each for the whole schema, with the schema's name
** passed as a parameter, never pasted into the statement; the rows are
** then sorted into their tables by name.
*/
#include <libpq-fe.h>

#include <map>

#include "sql/sql.h"

namespace {

/* The result of one query, cleared on every path. */
class Result {
 public:
  Result(PGconn *conn, const char *sql, const std::string &schema) {
    const char *params[] = {schema.c_str()};
    res_ = PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0);
  }
  ~Result() { PQclear(res_); }
  bool ok() const { return PQresultStatus(res_) == PGRES_TUPLES_OK; }
  int rows() const { return PQntuples(res_); }
  std::string at(int row, int col) const { return PQgetvalue(res_, row, col); }

 private:
  PGresult *res_;
};

const char TABLES[] =
    "SELECT c.relname, coalesce(obj_description(c.oid, 'pg_class'), ''), "
    "(SELECT count(*) FROM pg_constraint k WHERE k.conrelid = c.oid AND k.contype = 'c'), "
    "(SELECT count(*) FROM pg_index i WHERE i.indrelid = c.oid AND NOT i.indisprimary) "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND NOT c.relispartition "
    "ORDER BY c.oid";

/* Comments joined in whole rather than looked up a column at a time. */
const char COLUMNS[] =
    "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), "
    "coalesce(d.description, ''), a.attnotnull, a.atthasdef "
    "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace "
    "LEFT JOIN pg_description d ON d.objoid = c.oid AND d.classoid = 'pg_class'::regclass "
    "AND d.objsubid = a.attnum "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped "
    "ORDER BY c.oid, a.attnum";

/* Primary keys ('p') and unique indexes without predicate or expression,
** one row per key column in key order (an index's INCLUDE columns, after
** its first indnkeyatts, are carried along, not keys); unique sets by
** index. */
const char KEYS[] =
    "SELECT c.relname, i.indisprimary, i.indexrelid, a.attname "
    "FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace "
    "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(att, ord) "
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.att "
    "WHERE n.nspname = $1 AND i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL "
    "AND k.ord <= i.indnkeyatts "
    "ORDER BY c.oid, i.indexrelid, k.ord";

const char FOREIGN_KEYS[] =
    "SELECT c.relname, f.conname, p.relname, pn.nspname, a.attname, pa.attname, "
    "coalesce(obj_description(f.oid, 'pg_constraint'), ''), f.oid, "
    "f.confupdtype <> 'a' OR f.confdeltype <> 'a' "
    "FROM pg_constraint f JOIN pg_class c ON c.oid = f.conrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_class p ON p.oid = f.confrelid JOIN pg_namespace pn ON pn.oid = p.relnamespace "
    "CROSS JOIN LATERAL unnest(f.conkey, f.confkey) WITH ORDINALITY AS k(ck, pk, ord) "
    "JOIN pg_attribute a ON a.attrelid = f.conrelid AND a.attnum = k.ck "
    "JOIN pg_attribute pa ON pa.attrelid = f.confrelid AND pa.attnum = k.pk "
    "WHERE n.nspname = $1 AND f.contype = 'f' "
    "ORDER BY c.oid, f.oid, k.ord";

/* What the schema holds besides tables: one row. */
const char OTHERS[] =
    "SELECT (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('v', 'm')), "
    "(SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND NOT t.tgisinternal)";

}  // namespace

bool sql_read_postgresql(const std::string &conninfo, const std::string &schema,
                         SqlCatalog &catalog, std::string &error) {
  catalog = SqlCatalog();
  PGconn *conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    error = std::string("cannot connect: ") + PQerrorMessage(conn);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    PQfinish(conn);
    return false;
  }
  catalog.database = PQdb(conn);
  catalog.schema = schema;
  Result tables(conn, TABLES, schema), columns(conn, COLUMNS, schema), keys(conn, KEYS, schema),
      foreign(conn, FOREIGN_KEYS, schema), others(conn, OTHERS, schema);
  if (!tables.ok() || !columns.ok() || !keys.ok() || !foreign.ok() || !others.ok()) {
    error = std::string("reading the catalog: ") + PQerrorMessage(conn);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    PQfinish(conn);
    return false;
  }
  PQfinish(conn);

  std::map<std::string, size_t> index;
  for (int r = 0; r < tables.rows(); r++) {
    index[tables.at(r, 0)] = catalog.tables.size();
    catalog.tables.push_back({tables.at(r, 0), tables.at(r, 1), {}, {}, {}, {},
                              std::stoi(tables.at(r, 2)), std::stoi(tables.at(r, 3))});
  }
  catalog.views = std::stoi(others.at(0, 0));
  catalog.triggers = std::stoi(others.at(0, 1));
  auto table = [&](const std::string &name) -> SqlCatalogTable * {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &catalog.tables[it->second];
  };
  for (int r = 0; r < columns.rows(); r++)
    if (SqlCatalogTable *t = table(columns.at(r, 0)))
      t->columns.push_back({columns.at(r, 1), columns.at(r, 2), columns.at(r, 3), columns.at(r, 4) == "t",
                            columns.at(r, 5) == "t"});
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
  std::string lastKey;
  for (int r = 0; r < foreign.rows(); r++) {
    SqlCatalogTable *t = table(foreign.at(r, 0));
    if (!t) continue;
    if (foreign.at(r, 7) != lastKey)
      t->foreignKeys.push_back({foreign.at(r, 1), foreign.at(r, 2), foreign.at(r, 3), {}, {},
                                foreign.at(r, 6), foreign.at(r, 8) == "t"});
    lastKey = foreign.at(r, 7);
    t->foreignKeys.back().columns.push_back(foreign.at(r, 4));
    t->foreignKeys.back().parentColumns.push_back(foreign.at(r, 5));
  }
  return true;
}
