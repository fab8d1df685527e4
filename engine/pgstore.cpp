/*
** The repository's rows on the server, by table and key.
**
** Statements are built from the catalog's names, quoted, with $n for every
** value; each distinct text is prepared once per connection. A key is
** written in the order of the table's key columns, which is the order of
** its primary key on the server, so "ORDER BY" the key walks the index.
*/
#include "engine/pgstore.h"

#include "engine/pgschema.h"

namespace {

/* How long a statement may wait for a row another user is changing
** before it is refused as a conflict. */
constexpr char LOCK_WAIT[] = "500ms";

PgParams params_of(const PgRow &row, size_t from = 0, size_t count = SIZE_MAX) {
  PgParams p;
  for (size_t i = from; i < row.size() && p.size() < count; i++)
    p.push_back(row[i] ? row[i]->c_str() : nullptr);
  return p;
}

std::string column_list(const TableDef &t) {
  std::string cols;
  for (const ColumnDef &c : t.columns) cols += (cols.empty() ? "" : ", ") + pg_quote_ident(c.name);
  return cols;
}

std::string key_order(const TableDef &t) {
  std::string cols;
  for (int k = 0; k < t.keys; k++)
    cols += (k ? ", " : "") + pg_quote_ident(t.columns[static_cast<size_t>(k)].name);
  return cols;
}

}  // namespace

bool PgStore::open(const std::string &conninfo, const std::string &schema,
                   const TableSetDef &tables, const char *application) {
  conninfo_ = conninfo;
  schema_ = schema;
  tables_ = tables;
  application_ = application;
  return conn_.connect(conninfo, application);
}

void PgStore::close() {
  conn_.close();
  side_.close();
  copies_.clear();
  keys_.clear();
  savepoints_ = 0;
}

const TableDef *PgStore::table(const std::string &name) {
  for (const TableDef &t : tables_.tables)
    if (t.name == name) return &t;
  return nullptr;
}

bool PgStore::missing(const std::string &name) {
  conn_.fail(PgFaultKind::REFUSED, "no table " + pg_quote_ident(name) + " in the catalog");
  return false;
}

bool PgStore::is_child(const std::string &table) const {
  for (const RelationDef &r : tables_.relations)
    if (r.child == table) return true;
  return false;
}

bool PgStore::begin() {
  if (conn_.in_transaction()) return true;
  return conn_.exec("the start of a transaction",
                    std::string("BEGIN ISOLATION LEVEL REPEATABLE READ; SET LOCAL lock_timeout = '") +
                        LOCK_WAIT + "'; SET LOCAL DateStyle = 'ISO, YMD'");
}

std::string PgStore::key_text(const TableDef &t, const PgRow &row) const {
  std::string key;
  for (int k = 0; k < t.keys && k < static_cast<int>(row.size()); k++) {
    const PgField &f = row[static_cast<size_t>(k)];
    key += (f ? "v" + *f : "n");
    key += '\0';
  }
  return key;
}

std::string PgStore::where_key(const TableDef &t, int fields, int first_param) const {
  std::string where;
  for (int k = 0; k < fields; k++)
    where += std::string(k ? " AND " : " WHERE ") + pg_quote_ident(t.columns[static_cast<size_t>(k)].name) +
             " = $" + std::to_string(first_param + k);
  return where;
}

bool PgStore::flush_copies() {
  for (const TableDef &t : tables_.tables) {
    auto at = copies_.find(t.name);
    if (at == copies_.end()) continue;
    std::string data = std::move(at->second);
    copies_.erase(at);
    if (!conn_.copy_in("the rows for " + pg_quote_ident(t.name),
                       "COPY " + pg_table_name(schema_, t.name) + " (" + column_list(t) + ") FROM STDIN",
                       data))
      return false;
  }
  return true;
}

bool PgStore::sync() {
  if (!conn_.flush_batch()) return false;
  if (copies_.empty()) return true;
  return flush_copies();
}

bool PgStore::exists(const std::string &table, bool &present) {
  static const PgStatement EXISTS{
      "the question whether a table exists",
      "SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p')"};
  PgRows rows;
  if (!begin() || !sync() || !conn_.run(EXISTS, {schema_.c_str(), table.c_str()}, &rows)) return false;
  present = rows.count() > 0;
  return true;
}

bool PgStore::create(const std::string &name) {
  const TableDef *t = table(name);
  std::string sql, error;
  if (!t) return missing(name);
  if (!pg_create_table_sql(schema_, *t, sql, error)) {
    conn_.fail(PgFaultKind::REFUSED, error);
    return false;
  }
  return begin() && sync() && conn_.exec("making the schema " + pg_quote_ident(schema_), pg_create_schema_sql(schema_)) &&
         conn_.exec("making table " + pg_quote_ident(name), sql);
}

bool PgStore::add_foreign_keys() {
  for (const RelationDef &r : tables_.relations) {
    std::string sql = pg_foreign_key_sql(schema_, tables_.tables, r);
    if (!sql.empty() && !conn_.exec("the foreign key " + pg_quote_ident(r.name), sql)) return false;
  }
  return true;
}

bool PgStore::drop(const std::string &name) {
  keys_.erase(name);
  copies_.erase(name);
  return begin() && sync() &&
         conn_.exec("dropping table " + pg_quote_ident(name),
                    "DROP TABLE " + pg_table_name(schema_, name) + " CASCADE");
}

bool PgStore::empty(const std::string &name) {
  keys_.erase(name);
  copies_.erase(name);
  /* DELETE, not TRUNCATE: readers of the table go on undisturbed. */
  return begin() && sync() &&
         conn_.exec("emptying table " + pg_quote_ident(name), "DELETE FROM " + pg_table_name(schema_, name));
}

bool PgStore::count(const std::string &name, long &n) {
  PgRows rows;
  if (!begin() || !sync() ||
      !conn_.exec("counting the rows of " + pg_quote_ident(name),
                  "SELECT count(*) FROM " + pg_table_name(schema_, name), &rows))
    return false;
  n = rows.count() ? std::atol(rows.at(0, 0)) : 0;
  return true;
}

bool PgStore::select(const std::string &name, const PgRow &key, std::vector<PgRow> &out) {
  const TableDef *t = table(name);
  out.clear();
  if (!t) return missing(name);
  if (!begin() || !sync()) return false;
  int fields = std::min(static_cast<int>(key.size()), t->keys);
  PgStatement st{"reading " + pg_quote_ident(name),
                 "SELECT " + column_list(*t) + " FROM " + pg_table_name(schema_, name) +
                     where_key(*t, fields, 1) + (t->keys ? " ORDER BY " + key_order(*t) : "")};
  PgRows rows;
  if (!conn_.run(st, params_of(key, 0, static_cast<size_t>(fields)), &rows)) return false;
  out.reserve(static_cast<size_t>(rows.count()));
  for (int r = 0; r < rows.count(); r++) {
    PgRow row(t->columns.size());
    for (size_t c = 0; c < row.size(); c++)
      if (!rows.null(r, static_cast<int>(c))) row[c] = std::string(rows.at(r, static_cast<int>(c)));
    out.push_back(std::move(row));
  }
  return true;
}

bool PgStore::insert(const std::string &name, const PgRow &row) {
  const TableDef *t = table(name);
  key_taken_ = false;
  if (!t) return missing(name);
  if (!begin()) return false;
  std::set<std::string> &keys = keys_[name];
  std::string key = key_text(*t, row);
  if (t->keys && keys.count(key)) {
    key_taken_ = true;
    return false;
  }
  if (is_child(name)) {
    std::string line;
    for (const PgField &f : row) pg_copy_field(line, f ? f->c_str() : nullptr);
    copies_[name] += line + "\n";
  } else {
    std::string cols, values;
    for (size_t c = 0; c < t->columns.size(); c++) {
      cols += (c ? ", " : "") + pg_quote_ident(t->columns[c].name);
      values += (c ? ", $" : "$") + std::to_string(c + 1);
    }
    /* A key that is taken gives no row back rather than an error, which
    ** would end the transaction. */
    PgStatement st{"inserting into " + pg_quote_ident(name),
                   "INSERT INTO " + pg_table_name(schema_, name) + " (" + cols + ") VALUES (" + values +
                       ")" + (t->keys ? " ON CONFLICT DO NOTHING" : "") + " RETURNING 1"};
    PgRows rows;
    if (!sync() || !conn_.run(st, params_of(row), &rows)) return false;
    if (rows.count() == 0) {
      key_taken_ = true;
      return false;
    }
  }
  if (t->keys) keys.insert(key);
  return true;
}

bool PgStore::update(const std::string &name, const PgRow &old, const PgRow &row) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  if (!begin()) return false;
  std::string set;
  for (size_t c = 0; c < t->columns.size(); c++)
    set += (c ? ", " : "") + pg_quote_ident(t->columns[c].name) + " = $" + std::to_string(c + 1);
  PgStatement st{"updating " + pg_quote_ident(name),
                 "UPDATE " + pg_table_name(schema_, name) + " SET " + set +
                     where_key(*t, t->keys, static_cast<int>(t->columns.size()) + 1)};
  PgParams p = params_of(row);
  PgParams k = params_of(old, 0, static_cast<size_t>(t->keys));
  p.insert(p.end(), k.begin(), k.end());
  if (!sync() || !conn_.batch(st, p)) return false;
  std::set<std::string> &keys = keys_[name];
  if (keys.erase(key_text(*t, old))) keys.insert(key_text(*t, row));
  return true;
}

bool PgStore::remove(const std::string &name, const PgRow &row) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  if (!begin()) return false;
  PgStatement st{"deleting from " + pg_quote_ident(name),
                 "DELETE FROM " + pg_table_name(schema_, name) + where_key(*t, t->keys, 1)};
  if (!copies_.empty() && !flush_copies()) return false;
  if (!conn_.batch(st, params_of(row, 0, static_cast<size_t>(t->keys)))) return false;
  keys_[name].erase(key_text(*t, row));
  return true;
}

bool PgStore::take_number(const std::string &name, const PgRow &key, const std::string &column,
                          long &number) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  if (!side_.connected() &&
      !(side_.connect(conninfo_, application_.c_str()) &&
        side_.exec("the lock wait", std::string("SET lock_timeout = '") + LOCK_WAIT + "'"))) {
    conn_.fail(side_.fault().kind, side_.fault().text);
    side_.close();
    return false;
  }
  PgStatement st{"taking the next number from " + pg_quote_ident(name),
                 "UPDATE " + pg_table_name(schema_, name) + " SET " + pg_quote_ident(column) + " = " +
                     pg_quote_ident(column) + " + 1" + where_key(*t, static_cast<int>(key.size()), 1) +
                     " RETURNING " + pg_quote_ident(column)};
  PgRows rows;
  if (!side_.run(st, params_of(key), &rows)) {
    conn_.fail(side_.fault().kind, side_.fault().text);
    side_.close();
    return false;
  }
  if (rows.count() != 1) {
    conn_.fail(PgFaultKind::REFUSED, "no row of " + pg_quote_ident(name) + " to take a number from");
    return false;
  }
  number = std::atol(rows.at(0, 0));
  return true;
}

bool PgStore::savepoint() {
  if (!begin() || !sync()) return false;
  savepoints_++;
  return conn_.exec("a savepoint", "SAVEPOINT s" + std::to_string(savepoints_));
}

bool PgStore::release() {
  if (savepoints_ == 0) return true;
  bool ok = sync() && conn_.exec("releasing a savepoint", "RELEASE SAVEPOINT s" + std::to_string(savepoints_));
  savepoints_--;
  return ok;
}

bool PgStore::undo() {
  if (savepoints_ == 0) return false;
  copies_.clear();
  /* The keys a rolled-back part inserted are no longer taken; those from
  ** before it are checked by the server from now on. */
  keys_.clear();
  conn_.flush_batch();
  conn_.clear_fault();
  bool ok = conn_.exec("taking back a command",
                       "ROLLBACK TO SAVEPOINT s" + std::to_string(savepoints_) + "; RELEASE SAVEPOINT s" +
                           std::to_string(savepoints_));
  savepoints_--;
  return ok;
}

bool PgStore::commit() {
  bool ok = !conn_.in_transaction() || (sync() && conn_.exec("the commit", "COMMIT"));
  keys_.clear();
  savepoints_ = 0;
  return ok;
}

bool PgStore::rollback() {
  copies_.clear();
  keys_.clear();
  savepoints_ = 0;
  conn_.flush_batch();
  if (!conn_.in_transaction()) return true;
  return conn_.exec("the rollback", "ROLLBACK");
}
