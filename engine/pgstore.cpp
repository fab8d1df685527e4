/*
** The repository's rows on the server, by table and key.
**
** Statements are built from the catalog's names, quoted, with $n for every
** value; each distinct text is prepared once per connection. A key is
** written in the order of the table's key columns, which is the order of
** its primary key on the server, so ordering by the key, and comparing
** rows with a key as (k1, k2, ...) < ($1, $2, ...), walk the index.
**
** Every read also says what lies beside the rows it returns: how many
** rows come before them (counted up to 2) and whether any follow. That is
** all the engine needs to number rows as the manager expects (the first
** and second row by their place, the last as the last), without ever
** counting a table whole.
*/
#include "engine/pgstore.h"

#include <algorithm>
#include <cstdlib>

#include "engine/pgschema.h"

namespace {

/* How long a statement may wait for a row another user is changing
** before it is refused as a conflict. */
constexpr char LOCK_WAIT[] = "500ms";

// The pointers lead into row's own strings, so row must outlive the list and stay unchanged while
// it is in use. A NULL field becomes a null pointer, and count cuts the list to the leading
// fields, which is how a full row serves as its key.
PgParams params_of(const PgRow &row, size_t count = SIZE_MAX) {
  PgParams p;
  for (size_t i = 0; i < row.size() && p.size() < count; i++)
    p.push_back(row[i] ? row[i]->c_str() : nullptr);
  return p;
}

/* alias."a", alias."b", ... for the first count columns. */
std::string names(const TableDef &t, const std::string &alias, size_t count = SIZE_MAX) {
  // A key is the leading columns of its table, so passing the number of key columns as count gives
  // the key's column list, in index order.
  std::string out;
  for (size_t c = 0; c < t.columns.size() && c < count; c++)
    out += (c ? ", " : "") + (alias.empty() ? "" : alias + ".") + pg_quote_ident(t.columns[c].name);
  return out;
}

/* ($from, $from+1, ...) for count values. */
std::string placeholders(size_t count, int from = 1) {
  // With from = 2 and count = 2 this gives "$2, $3", so a key can follow parameters that are
  // already numbered.
  std::string out;
  for (size_t i = 0; i < count; i++) out += (i ? ", $" : "$") + std::to_string(from + static_cast<int>(i));
  return out;
}

// A count of 0 marks a table that has no key yet; a negative count is read the same way, so that
// it cannot turn into a huge size_t.
size_t keys_of(const TableDef &t) { return static_cast<size_t>(std::max(t.keys, 0)); }

}  // namespace

// The connection text and application name are kept because take_number opens a second connection
// with them, at the first call that needs one.
bool PgStore::connect(const std::string &conninfo, const char *application) {
  conninfo_ = conninfo;
  application_ = application;
  return conn_.connect(conninfo, application);
}

// Replaces every known layout, including those that create added, so a table made in the run is
// known afterwards only if the new catalog lists it.
void PgStore::use(const std::string &schema, const TableSetDef &tables) {
  schema_ = schema;
  tables_.clear();
  for (const TableDef &t : tables.tables) tables_[t.name] = t;
  relations_ = tables.relations;
}

void PgStore::close() {
  conn_.close();
  side_.close();
  forget_run();
}

// Drops what belongs to one transaction: rows waiting for COPY, keys inserted, tables written and
// the savepoint depth. Commit, rollback and close all end here. Layouts in tables_ stay.
void PgStore::forget_run() {
  copies_.clear();
  keys_.clear();
  written_.clear();
  savepoints_ = 0;
}

const TableDef *PgStore::table(const std::string &name) const {
  auto at = tables_.find(name);
  return at == tables_.end() ? nullptr : &at->second;
}

// Returns false in every case, so a caller can set the fault and give up in one return statement.
bool PgStore::missing(const std::string &name) {
  conn_.fail(PgFaultKind::REFUSED, "no table " + pg_quote_ident(name) + " in the catalog");
  return false;
}

// Decides how insert sends a row: a child's rows wait in copies_, while those of other tables go
// to the server at once.
bool PgStore::is_child(const std::string &table) const {
  for (const RelationDef &r : relations_)
    if (r.child == table) return true;
  return false;
}

// Each operation calls this first, and an open transaction is simply joined. A lost connection is
// refused rather than reopened, since the server has dropped whatever the transaction had done.
bool PgStore::begin() {
  if (!conn_.connected()) {
    conn_.fail(PgFaultKind::LOST, "the connection to the repository server was lost: not connected");
    return false;
  }
  if (conn_.in_transaction()) return true;
  // SET LOCAL ends with the transaction, so these settings must be made again with every BEGIN.
  // Date style and float digits fix the text form of values: rows are read, compared and written
  // back as text, so a float must survive the round trip.
  return conn_.exec("the start of a transaction",
                    std::string("BEGIN ISOLATION LEVEL REPEATABLE READ; SET LOCAL lock_timeout = '") +
                        LOCK_WAIT + "'; SET LOCAL DateStyle = 'ISO, YMD'; SET LOCAL extra_float_digits = 3");
}

bool PgStore::flush_copies() {
  while (!copies_.empty()) {
    // Tables go in the order of their names, not parents first; this works because the foreign
    // keys are checked at commit.
    auto at = copies_.begin();
    const TableDef *t = table(at->first);
    // Name and data are taken out before the erase, which ends the iterator. Erasing before
    // sending means that a refused COPY is not sent a second time.
    std::string data = std::move(at->second), name = at->first;
    copies_.erase(at);
    if (!conn_.copy_in("the rows for " + pg_quote_ident(name),
                       "COPY " + pg_table_name(schema_, name) + " (" + names(*t, "") + ") FROM STDIN",
                       data))
      return false;
  }
  return true;
}

// Batched statements go before the waiting COPY rows. A row may be deleted and then inserted again
// under the same key, and the COPY would collide with the old row if the delete came later.
bool PgStore::sync() {
  if (!conn_.flush_batch()) return false;
  return copies_.empty() || flush_copies();
}

bool PgStore::exists(const std::string &name, bool &present) {
  // Ordinary and partitioned tables count; a view or an index of that name does not.
  static const PgStatement EXISTS{
      "the question whether a table exists",
      "SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p')"};
  PgRows rows;
  if (!begin() || !sync() || !conn_.run(EXISTS, {schema_.c_str(), name.c_str()}, &rows)) return false;
  present = rows.count() > 0;
  return true;
}

bool PgStore::create(const TableDef &def) {
  std::string sql, error;
  TableDef unkeyed = def;
  // Made and remembered without a key, even if def has one. Until add_key runs, insert does not
  // look for duplicates in this table; they come to light when the primary key is built.
  unkeyed.keys = 0;
  if (!pg_create_table_sql(schema_, unkeyed, sql, error)) {
    conn_.fail(PgFaultKind::REFUSED, error);
    return false;
  }
  if (!begin() || !sync() ||
      !conn_.exec("making the schema " + pg_quote_ident(schema_), pg_create_schema_sql(schema_)) ||
      !conn_.exec("making table " + pg_quote_ident(def.name), sql))
    return false;
  tables_[def.name] = unkeyed;
  written_.insert(def.name);
  return true;
}

// Makes the first keys columns the primary key, then adds each foreign key whose two ends are now
// ready. Of two tables created in a run, the one keyed second makes the constraint: if the parent
// is keyed first, the child still has 0 keys and is skipped, and the child's own call adds it.
bool PgStore::add_key(const std::string &name, int keys) {
  auto at = tables_.find(name);
  if (at == tables_.end()) return missing(name);
  TableDef &t = at->second;
  if (keys < 1 || keys > static_cast<int>(t.columns.size())) {
    conn_.fail(PgFaultKind::REFUSED, "a key of " + std::to_string(keys) + " fields for " + pg_quote_ident(name));
    return false;
  }
  if (!begin() || !sync() ||
      !conn_.exec("the primary key of " + pg_quote_ident(name),
                  "ALTER TABLE " + pg_table_name(schema_, name) + " ADD PRIMARY KEY (" +
                      names(t, "", static_cast<size_t>(keys)) + ")"))
    return false;
  // Must be set before the layouts are gathered below, because pg_foreign_key_sql compares the
  // relationship's parent columns with the parent's key.
  t.keys = keys;
  std::vector<TableDef> known;
  for (const auto &[n, def] : tables_) known.push_back(def);
  for (const RelationDef &r : relations_) {
    if (r.parent != name && r.child != name) continue;
    const TableDef *other = table(r.parent == name ? r.child : r.parent);
    bool there = false;
    // A layout from the catalog can have a key while its table is not on the server, so the server
    // is asked too. An unknown or unkeyed table is passed over; a failed question ends the call.
    if (!other || other->keys == 0 || !exists(other->name, there)) {
      if (!other || other->keys == 0) continue;
      return false;
    }
    std::string sql = there ? pg_foreign_key_sql(schema_, known, r) : "";
    if (!sql.empty() && !conn_.exec("the foreign key " + pg_quote_ident(r.name), sql)) return false;
  }
  return true;
}

bool PgStore::drop(const std::string &name) {
  // Rows still waiting for this table are discarded first, or sync would send them just before the
  // table goes.
  keys_.erase(name);
  copies_.erase(name);
  written_.insert(name);
  return begin() && sync() &&
         conn_.exec("dropping table " + pg_quote_ident(name),
                    "DROP TABLE " + pg_table_name(schema_, name) + " CASCADE");
}

bool PgStore::empty(const std::string &name) {
  // The waiting rows would be deleted anyway, so they are not sent. Forgetting the keys lets the
  // same keys be inserted again.
  keys_.erase(name);
  copies_.erase(name);
  written_.insert(name);
  /* DELETE, not TRUNCATE: readers of the table go on undisturbed. */
  return begin() && sync() &&
         conn_.exec("emptying table " + pg_quote_ident(name), "DELETE FROM " + pg_table_name(schema_, name));
}

bool PgStore::copy(const std::string &source, const std::string &target) {
  written_.insert(target);
  // The sync inside empty also sends rows waiting for source, so the INSERT sees them. SELECT *
  // pairs columns by position, so both tables need the same columns in the same order.
  return empty(target) &&
         conn_.exec("copying " + pg_quote_ident(source) + " to " + pg_quote_ident(target),
                    "INSERT INTO " + pg_table_name(schema_, target) + " SELECT * FROM " +
                        pg_table_name(schema_, source));
}

bool PgStore::count(const std::string &name, const PgRow &prefix, long limit, long &n) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  // Fields beyond the key are ignored, and an empty prefix leaves no WHERE, so the whole table is
  // counted. The limit sits in the inner SELECT: with limit 2, a table of 5000 rows stops after
  // two and gives 2.
  size_t keys = std::min(prefix.size(), keys_of(*t));
  std::string where;
  for (size_t i = 0; i < keys; i++)
    where += std::string(i ? " AND " : " WHERE ") + pg_quote_ident(t->columns[i].name) + " = $" +
             std::to_string(i + 1);
  /* Through the primary key: only the rows asked about are counted. */
  PgStatement st{"counting the rows of " + pg_quote_ident(name),
                 "SELECT count(*) FROM (SELECT 1 FROM " + pg_table_name(schema_, name) + where +
                     (limit > 0 ? " LIMIT " + std::to_string(limit) : "") + ") c"};
  PgRows rows;
  if (!begin() || !sync() || !conn_.run(st, params_of(prefix, keys), &rows)) return false;
  n = rows.count() ? std::atol(rows.at(0, 0)) : 0;
  return true;
}

bool PgStore::count_groups(const std::string &name, std::vector<std::pair<PgField, long>> &groups) {
  groups.clear();
  const TableDef *t = table(name);
  if (!t) return missing(name);
  std::string first = pg_quote_ident(t->columns[0].name);
  /* One statement for every group, however many there are. */
  PgStatement st{"counting the rows of " + pg_quote_ident(name),
                 "SELECT " + first + ", count(*) FROM " + pg_table_name(schema_, name) + " GROUP BY " +
                     first};
  PgRows rows;
  if (!begin() || !sync() || !conn_.run(st, {}, &rows)) return false;
  // A NULL first field forms a group of its own and is returned as an empty PgField, distinct from
  // an empty text.
  for (int r = 0; r < rows.count(); r++)
    groups.emplace_back(rows.null(r, 0) ? PgField() : PgField(rows.at(r, 0)), std::atol(rows.at(r, 1)));
  return true;
}

/* The statement's rows into run; its last two columns are what lies
** beside them. */
bool PgStore::read(const TableDef &t, const PgStatement &st, const PgParams &params, PgRun &run) {
  // Cleared first, so a failed read leaves an empty run and not the rows of an earlier one.
  run = PgRun();
  PgRows rows;
  if (!begin() || !sync() || !conn_.run(st, params, &rows)) return false;
  // The statement must select every column of t in catalog order, then the count before and the
  // flag after; those two are found at positions fields and fields + 1.
  int fields = static_cast<int>(t.columns.size());
  run.rows.reserve(static_cast<size_t>(rows.count()));
  for (int r = 0; r < rows.count(); r++) {
    PgRow row(t.columns.size());
    for (int c = 0; c < fields; c++)
      if (!rows.null(r, c)) row[static_cast<size_t>(c)] = std::string(rows.at(r, c));
    run.rows.push_back(std::move(row));
  }
  // The count is taken from the first row and the flag from the last. With no rows both keep their
  // defaults, so an empty run says nothing about its neighbours.
  if (rows.count() > 0) {
    run.before = std::atoi(rows.at(0, fields));
    run.after = rows.at(rows.count() - 1, fields + 1)[0] == 't';
  }
  return true;
}

bool PgStore::run_of(const std::string &name, const PgRow &prefix, PgRun &run) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  // With no prefix the run is the whole table, so the constants 0 and false are already right and
  // no neighbour is looked for.
  size_t n = std::min(prefix.size(), keys_of(*t));
  std::string from = pg_table_name(schema_, name);
  std::string where, before = "0", after = "false";
  if (n > 0) {
    // Only the prefix columns are compared, so rows that share the prefix are neither before nor
    // after. For prefix 5, with three rows under 4 and none above 5, before is 2 and after is
    // false. The same $n serve the WHERE and both subqueries, so the prefix is passed once.
    std::string k = "(" + names(*t, "", n) + ")", p = "(" + placeholders(n) + ")";
    for (size_t i = 0; i < n; i++)
      where += std::string(i ? " AND " : " WHERE ") + pg_quote_ident(t->columns[i].name) + " = $" +
               std::to_string(i + 1);
    before = "(SELECT count(*) FROM (SELECT 1 FROM " + from + " WHERE " + k + " < " + p + " LIMIT 2) b)";
    after = "EXISTS (SELECT 1 FROM " + from + " WHERE " + k + " > " + p + ")";
  }
  PgStatement st{"reading " + pg_quote_ident(name),
                 "SELECT " + names(*t, "") + ", " + before + ", " + after + " FROM " + from + where +
                     (t->keys ? " ORDER BY " + names(*t, "", keys_of(*t)) : "")};
  return read(*t, st, params_of(prefix, n), run);
}

/* One row r of the table, with what lies beside it. */
static std::string one_row_sql(const std::string &from, const TableDef &t, const std::string &where,
                               bool descending) {
  // r is the row returned and x its neighbours. The table must have a key: the comparisons and the
  // ORDER BY are built from it.
  std::string k = names(t, "x", keys_of(t)), rk = names(t, "r", keys_of(t));
  std::string order;
  for (size_t i = 0; i < keys_of(t); i++)
    order += (i ? ", r." : "r.") + pg_quote_ident(t.columns[i].name) + (descending ? " DESC" : "");
  // Descending order changes which row is picked, not the meaning of before and after. With keys 1
  // to 4, descending picks 4, with before 2 (the cap) and after false.
  return "SELECT " + names(t, "r") + ", (SELECT count(*) FROM (SELECT 1 FROM " + from + " x WHERE (" + k +
         ") < (" + rk + ") LIMIT 2) b), EXISTS (SELECT 1 FROM " + from + " x WHERE (" + k + ") > (" + rk +
         ")) FROM " + from + " r" + where + " ORDER BY " + order + " LIMIT 1";
}

bool PgStore::beside(const std::string &name, const PgRow &key, bool forward, PgRun &run) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  size_t n = keys_of(*t);
  // The sort runs away from the key, so LIMIT 1 gives the nearest row: from key 5 among 3, 5 and
  // 8, forward finds 8 and backward finds 3. The key itself need not exist, but it must have all
  // its fields, one for each placeholder.
  std::string where = " WHERE (" + names(*t, "r", n) + ") " + (forward ? ">" : "<") + " (" + placeholders(n) + ")";
  PgStatement st{"reading " + pg_quote_ident(name),
                 one_row_sql(pg_table_name(schema_, name), *t, where, !forward)};
  return read(*t, st, params_of(key, n), run);
}

bool PgStore::field_match(const std::string &name, int fld, const PgField &value, const PgRow *after,
                          PgRun &run) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  if (fld < 1 || fld > static_cast<int>(t->columns.size())) return missing(name);
  size_t n = keys_of(*t);
  std::string col = "r." + pg_quote_ident(t->columns[static_cast<size_t>(fld - 1)].name);
  // In SQL "= NULL" is true for no row, so a NULL value needs IS NULL, which takes no parameter.
  std::string where = value ? " WHERE " + col + " = $1" : " WHERE " + col + " IS NULL";
  PgParams params;
  if (value) params.push_back(value->c_str());
  if (after) {
    // The key's numbers start after the value's, if there is one: with a value and a key of two
    // columns the key is ($2, $3), with NULL it is ($1, $2).
    int from = static_cast<int>(params.size()) + 1;
    where += " AND (" + names(*t, "r", n) + ") > (" + placeholders(n, from) + ")";
    PgParams k = params_of(*after, n);
    params.insert(params.end(), k.begin(), k.end());
  }
  PgStatement st{"searching " + pg_quote_ident(name), one_row_sql(pg_table_name(schema_, name), *t, where, false)};
  return read(*t, st, params, run);
}

bool PgStore::at_position(const std::string &name, int position, PgRun &run) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  // Position 0 is the first row as it stands, 1 skips one row, and a negative position reads from
  // the end. A position past the last row gives an empty run and still returns true.
  std::string sql = one_row_sql(pg_table_name(schema_, name), *t, "", position < 0);
  if (position > 0) sql += " OFFSET " + std::to_string(position);
  return read(*t, {"reading " + pg_quote_ident(name), sql}, {}, run);
}

bool PgStore::nearest(const std::string &name, const PgRow &key, PgRun &run) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  size_t n = keys_of(*t);
  std::string where = " WHERE (" + names(*t, "r", n) + ") >= (" + placeholders(n) + ")";
  PgStatement st{"reading " + pg_quote_ident(name), one_row_sql(pg_table_name(schema_, name), *t, where, false)};
  if (!read(*t, st, params_of(key, n), run)) return false;
  // An empty result means that every key is below the one asked for, so the last row is taken. In
  // an empty table the run stays empty and the call still succeeds.
  return !run.rows.empty() || at_position(name, -1, run);
}

/* The key of a row as one text, for the set of keys inserted. */
static std::string key_text(const TableDef &t, const PgRow &row) {
  // The mark and the closing zero byte keep different keys apart: ("ab", "c") and ("a", "bc") do
  // not run together, and NULL differs from an empty text and from the text "n".
  std::string key;
  for (size_t k = 0; k < keys_of(t) && k < row.size(); k++) {
    key += row[k] ? "v" + *row[k] : "n";
    key += '\0';
  }
  return key;
}

/* "SchID=5, TblName=T1": a row's key for messages, so that a conflict
** names the schema the row belongs to. */
static std::string key_shown(const TableDef &t, const PgRow &row) {
  std::string out;
  for (size_t k = 0; k < keys_of(t) && k < row.size(); k++)
    out += (k ? ", " : "") + t.columns[k].name + "=" + (row[k] ? *row[k] : std::string("NULL"));
  return out;
}

// A false return has two meanings. With key_taken set, the key is in use, no fault is recorded and
// the transaction goes on; otherwise fault() says what failed.
bool PgStore::insert(const std::string &name, const PgRow &row, bool &key_taken) {
  const TableDef *t = table(name);
  key_taken = false;
  if (!t) return missing(name);
  if (!begin()) return false;
  std::set<std::string> &keys = keys_[name];
  std::string key = key_text(*t, row);
  // For a child table this is the only check made here, since its rows reach the server later;
  // catching the duplicate now saves the whole COPY from being refused.
  if (t->keys && keys.count(key)) {
    key_taken = true;
    return false;
  }
  written_.insert(name);
  if (is_child(name)) {
    std::string line;
    for (const PgField &f : row) pg_copy_field(line, f ? f->c_str() : nullptr);
    // Nothing is sent yet, so a refusal by the server shows up at the next sync and not in this
    // call.
    copies_[name] += line + "\n";
  } else {
    /* A key that is taken gives no row back rather than an error, which
    ** would end the transaction. */
    PgStatement st{"inserting into " + pg_quote_ident(name),
                   "INSERT INTO " + pg_table_name(schema_, name) + " (" + names(*t, "") + ") VALUES (" +
                       placeholders(t->columns.size()) + ")" + (t->keys ? " ON CONFLICT DO NOTHING" : "") +
                       " RETURNING 1"};
    PgRows rows;
    // Earlier changes go first, so that a queued delete of the same key has freed it before this
    // insert.
    if (!sync() || !conn_.run(st, params_of(row), &rows)) return false;
    if (rows.count() == 0) {
      key_taken = true;
      return false;
    }
  }
  if (t->keys) keys.insert(key);
  return true;
}

bool PgStore::update(const std::string &name, const PgRow &old, const PgRow &row) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  // The row to change may still be waiting in copies_, where the UPDATE would not find it.
  if (!begin() || !sync()) return false;
  std::string set, where;
  for (size_t c = 0; c < t->columns.size(); c++)
    set += (c ? ", " : "") + pg_quote_ident(t->columns[c].name) + " = $" + std::to_string(c + 1);
  for (size_t k = 0; k < keys_of(*t); k++)
    where += std::string(k ? " AND " : " WHERE ") + pg_quote_ident(t->columns[k].name) + " = $" +
             std::to_string(t->columns.size() + k + 1);
  PgStatement st{"updating the row " + key_shown(*t, old) + " of " + pg_quote_ident(name),
                 "UPDATE " + pg_table_name(schema_, name) + " SET " + set + where};
  // The new row fills the SET list and the old key follows it: with four columns and a key of two,
  // $1 to $4 are the new values and $5 and $6 find the row. This lets an update change the key
  // itself.
  PgParams p = params_of(row), k = params_of(old, keys_of(*t));
  p.insert(p.end(), k.begin(), k.end());
  written_.insert(name);
  if (!conn_.run(st, p)) return false;
  std::set<std::string> &keys = keys_[name];
  // The new key is recorded only if the old one was inserted in this run; the set holds the run's
  // own keys, not every key of the table.
  if (keys.erase(key_text(*t, old))) keys.insert(key_text(*t, row));
  return true;
}

bool PgStore::remove(const std::string &name, const PgRow &row) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  if (!begin()) return false;
  std::string where;
  for (size_t k = 0; k < keys_of(*t); k++)
    where += std::string(k ? " AND " : " WHERE ") + pg_quote_ident(t->columns[k].name) + " = $" +
             std::to_string(k + 1);
  /* The statement's text is the same for every row (prepared once); what
  ** names it in a message says which row it was. */
  PgStatement st{"deleting the row " + key_shown(*t, row) + " of " + pg_quote_ident(name),
                 "DELETE FROM " + pg_table_name(schema_, name) + where};
  // The row to delete may be among those waiting for COPY, so they must reach the server before
  // the delete.
  if (!copies_.empty() && !flush_copies()) return false;
  written_.insert(name);
  // The delete is queued, so true does not yet mean that the server has accepted it; a refusal can
  // surface at a later sync.
  if (!conn_.batch(st, params_of(row, keys_of(*t)))) return false;
  keys_[name].erase(key_text(*t, row));
  return true;
}

bool PgStore::take_number(const std::string &name, const std::string &key, int fld, long floor,
                          long &number) {
  const TableDef *t = table(name);
  if (!t) return missing(name);
  if (fld < 1 || fld > static_cast<int>(t->columns.size()) || t->keys < 1) return missing(name);
  std::string col = pg_quote_ident(t->columns[static_cast<size_t>(fld - 1)].name);
  // GREATEST lifts the field to floor before adding 1: a field of 7 with floor 10 gives 11, a
  // field of 12 gives 13. A NULL field is ignored by GREATEST and gives floor + 1. Reading and
  // raising in one UPDATE keeps two users from getting the same number.
  PgStatement st{"taking the next number from " + pg_quote_ident(name),
                 "UPDATE " + pg_table_name(schema_, name) + " SET " + col + " = GREATEST(" + col +
                     ", $2::integer) + 1 WHERE " + pg_quote_ident(t->columns[0].name) + " = $1 RETURNING " + col};
  std::string least = std::to_string(floor);
  PgRows rows;
  if (written_.count(name)) {
    /* This run holds the row: another connection would wait for it. */
    if (!begin() || !sync() || !conn_.run(st, {key.c_str(), least.c_str()}, &rows)) return false;
  } else {
    // The second connection opens at the first need and is then kept. It runs without a
    // transaction block, so each number is committed at once and stays used even if the main
    // transaction is rolled back. The lock wait is set for the session, as no BEGIN sets it here.
    if (!side_.connected() &&
        !(side_.connect(conninfo_, application_.c_str()) &&
          side_.exec("the lock wait", std::string("SET lock_timeout = '") + LOCK_WAIT + "'"))) {
      // Callers read faults from conn_, so the fault is carried over before side_ is closed.
      // Closing makes the next call connect afresh.
      conn_.fail(side_.fault().kind, side_.fault().text);
      side_.close();
      return false;
    }
    if (!side_.run(st, {key.c_str(), least.c_str()}, &rows)) {
      conn_.fail(side_.fault().kind, side_.fault().text);
      side_.close();
      return false;
    }
  }
  if (rows.count() != 1) {
    conn_.fail(PgFaultKind::REFUSED, "no row of " + pg_quote_ident(name) + " to take a number from");
    return false;
  }
  number = std::atol(rows.at(0, 0));
  return true;
}

bool PgStore::savepoint() {
  // Everything waiting is sent before the savepoint is made, so copies_ afterwards holds only rows
  // added since. That is what lets undo throw it away whole.
  if (!begin() || !sync()) return false;
  savepoints_++;
  return conn_.exec("a savepoint", "SAVEPOINT s" + std::to_string(savepoints_));
}

bool PgStore::release() {
  if (savepoints_ == 0) return true;
  // Savepoints are named by depth: with two open, s2 is the inner one and is released first.
  bool ok = sync() && conn_.exec("releasing a savepoint", "RELEASE SAVEPOINT s" + std::to_string(savepoints_));
  savepoints_--;
  return ok;
}

bool PgStore::undo() {
  // Without a savepoint nothing is taken back and no fault is set; rollback is then the way to
  // drop the changes.
  if (savepoints_ == 0) return false;
  copies_.clear();
  /* The keys a rolled-back part inserted are free again; those from
  ** before it are the server's to check from now on. */
  keys_.clear();
  // Queued statements are finished first and their faults dropped, since whatever they did is
  // about to be taken back.
  conn_.flush_batch();
  conn_.clear_fault();
  std::string sp = "s" + std::to_string(savepoints_);
  // ROLLBACK TO leaves the savepoint in place, so it is released as well and its name can be used
  // again at this depth. The server accepts this even after an error has stopped the transaction.
  bool ok = conn_.exec("taking back a command", "ROLLBACK TO SAVEPOINT " + sp + "; RELEASE SAVEPOINT " + sp);
  savepoints_--;
  return ok;
}

bool PgStore::commit() {
  // With no transaction open there is nothing to commit, and that counts as success. COMMIT itself
  // can be refused, because the foreign keys are checked only then.
  bool ok = !conn_.in_transaction() || (sync() && conn_.exec("the commit", "COMMIT"));
  /* A commit that failed has ended the transaction all the same. */
  if (!ok && conn_.in_transaction()) {
    // The first fault is kept aside and put back, so that the caller learns why the commit failed
    // and not how the rollback went.
    PgFault f = conn_.fault();
    conn_.exec("the rollback", "ROLLBACK");
    conn_.clear_fault();
    conn_.fail(f.kind, f.text);
  }
  forget_run();
  return ok;
}

bool PgStore::rollback() {
  forget_run();
  // A lost connection needs no ROLLBACK: the server ends the transaction of a session that is
  // gone.
  if (!conn_.connected()) return true;
  conn_.flush_batch();
  conn_.clear_fault();
  if (!conn_.in_transaction()) return true;
  return conn_.exec("the rollback", "ROLLBACK");
}
