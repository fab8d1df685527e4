/*
** Migrations between two models' tables, as `sql_ddl` creates them.
**
** PostgreSQL changes tables in place, in the order it accepts: first the
** foreign keys that will not survive unchanged are dropped (a key cannot
** be dropped while another table refers to it, nor a table), then the
** tables that go, then each remaining table's primary key, columns, types
** and NOT NULLs, then the new tables, and last the foreign keys that are
** new or were dropped on the way. Constraints PostgreSQL named itself
** (primary keys, the UNIQUE of a one_to_one) are looked up by what they
** constrain, not by a guessed name.
**
** SQLite's ALTER TABLE can add and rename but not change a column or a
** constraint, so a table whose definition changes is rebuilt: created anew
** under a free name, its rows copied, the old one dropped and the new one
** renamed. Foreign key enforcement is off meanwhile, so the other tables'
** foreign keys, which refer to the table by name, point at the rebuilt
** table once it has its name back.
**
** Either way the definitions written are the DDL's own (sql_create_table,
** sql_relationship_ddl), so a migrated database and a freshly created one
** have the same catalog.
**
** What a migration throws away is never silent: each step that drops a
** table or a column, or changes a type into one that can cut or round its
** values, is noted in the script before its statement and listed for the
** caller, who decides whether it may run.
*/
#include "sql/migrate.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include "model/compare.h"
#include "sql/dialect.h"
#include "sql/remarks.h"

namespace {

/* The steps that lose data, as the script notes them and as the caller
** lists them. */
struct Loss {
  std::vector<std::string> &lines;
  void note(const std::string &step, const std::string &what, std::string &out) {
    lines.push_back(step);
    out += "-- data loss: " + what + "\n";
  }
};

/* Whether values of type from can be cut or rounded in type to: a
** shorter A, a number or a date as a text too short for it, a text as a
** number or a date, a number as a date and back. */
bool lossyType(const std::string &from, const std::string &to) {
  auto kind = [](const std::string &t) { return static_cast<char>(toupper(static_cast<unsigned char>(t[0]))); };
  auto length = [](const std::string &t) { return t.size() > 1 ? std::stoi(t.substr(1)) : 0; };
  char f = kind(from), t = kind(to);
  if (f == t) return f == 'A' && length(to) < length(from);
  if (t == 'A') return f == 'N' || length(to) < 10;
  return true;
}

/* An exact type in one spelling: lower case, "varchar" as "character
** varying", no blanks after commas. */
std::string spelled(const std::string &type) {
  std::string out;
  for (char c : type)
    if (!(c == ' ' && !out.empty() && out.back() == ',')) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (out.rfind("varchar", 0) == 0) out = "character varying" + out.substr(7);
  return out;
}

/* The widening of exact types that keeps every value: a text type into
** text or a longer one, an integer into a wider integer or a numeric
** without limits, real into double precision. Anything else may cut,
** round or convert what a column holds. */
bool widens(const std::string &fromType, const std::string &toType) {
  std::string from = spelled(fromType), to = spelled(toType);
  if (from == to) return true;
  auto text = [](const std::string &t, long &length) {
    for (const char *word : {"character varying", "character", "text"}) {
      size_t n = strlen(word);
      if (t.compare(0, n, word) != 0) continue;
      if (t.size() == n) {
        length = std::string(word) == "character" ? 1 : -1;
        return true;
      }
      if (t[n] == '(' && t.back() == ')') {
        length = atol(t.c_str() + n + 1);
        return std::string(word) != "text";
      }
    }
    return false;
  };
  long fromLength = 0, toLength = 0;
  if (text(from, fromLength) && text(to, toLength))
    return toLength < 0 || (fromLength > 0 && fromLength <= toLength);
  static const char *const NUMBERS[] = {"smallint", "integer", "bigint", "numeric"};
  int f = -1, t = -1;
  for (int i = 0; i < 4; i++) {
    if (from == NUMBERS[i]) f = i;
    if (to == NUMBERS[i]) t = i;
  }
  if (f >= 0 && t >= 0) return f <= t;
  /* numeric(p,s): as many digits before the point and after it, or more. */
  int p1, s1 = 0, p2, s2 = 0;
  if (sscanf(from.c_str(), "numeric(%d,%d)", &p1, &s1) >= 1 && sscanf(to.c_str(), "numeric(%d,%d)", &p2, &s2) >= 1)
    return s2 >= s1 && p2 - s2 >= p1 - s1;
  if (from.rfind("numeric(", 0) == 0 && to == "numeric") return true;
  return from == "real" && to == "double precision";
}

/* SQLite's affinity of a declared type, by its own rules: 'I'nteger,
** 'T'ext, 'B'lob (none), 'R'eal, else 'N'umeric. */
char affinity(const std::string &declared) {
  std::string t = spelled(declared);
  if (t.find("int") != std::string::npos) return 'I';
  for (const char *word : {"char", "clob", "text"})
    if (t.find(word) != std::string::npos) return 'T';
  if (t.empty() || t.find("blob") != std::string::npos) return 'B';
  for (const char *word : {"real", "floa", "doub"})
    if (t.find(word) != std::string::npos) return 'R';
  return 'N';
}

/* Whether a column's values may be cut or rounded from ca to cb in the
** dialect: by the model's types where neither has an exact type for it,
** else by the exact types; where types are affinities, only a change of
** affinity converts values, and into text or none nothing is lost. */
bool lossyChange(const ModelColumn &ca, const ModelColumn &cb, SqlDialect dialect) {
  if (sql_column_type(ca, dialect) == sql_column_type(cb, dialect)) return false;
  const char *word = sql_rules(dialect).typeWord;
  auto exact = [&](const ModelColumn &c) {
    return std::any_of(c.sqlTypes.begin(), c.sqlTypes.end(),
                       [&](const ModelSqlType &t) { return t.dialect == word || t.dialect == "SQL"; });
  };
  if (!exact(ca) && !exact(cb)) return lossyType(ca.type, cb.type);
  std::string from = sql_column_type(ca, dialect), to = sql_column_type(cb, dialect);
  if (sql_rules(dialect).typeAffinity)
    return affinity(from) != affinity(to) && affinity(to) != 'T' && affinity(to) != 'B';
  return !widens(from, to);
}

std::string typeStep(const ModelTable &t, const ModelColumn &ca, const ModelColumn &cb, SqlDialect dialect) {
  if (model_same_type(ca.type, cb.type))
    return "~ column " + t.name + "." + cb.name + " sql type " + sql_column_type(ca, dialect) + " -> " +
           sql_column_type(cb, dialect);
  return "~ column " + t.name + "." + cb.name + " type " + ca.type + " -> " + cb.type;
}

void noteLossyType(const ModelTable &t, const ModelColumn &ca, const ModelColumn &cb, SqlDialect dialect, Loss &loss,
                   std::string &out) {
  if (!lossyChange(ca, cb, dialect)) return;
  std::string from = sql_column_type(ca, dialect), to = sql_column_type(cb, dialect);
  loss.note(typeStep(t, ca, cb, dialect),
            "values of " + t.name + "." + cb.name + " may be cut or rounded (" +
                (model_same_type(ca.type, cb.type) ? from + " -> " + to : ca.type + " -> " + cb.type) + ")",
            out);
}

/* A foreign key the DDL creates: the first valid relationship of its name
** on its child table, with the statements that create it. */
struct ForeignKey {
  const ModelRelationship *r;
  std::string statements;
};

std::vector<ForeignKey> foreignKeys(const SqlModel &m) {
  std::vector<ForeignKey> keys;
  std::set<std::string> used;
  for (const ModelRelationship &r : m.relationships) {
    std::string why;
    if (sql_foreign_key(m, r, why).empty() || !used.insert(r.to + "\n" + sql_relationship_name(r)).second) continue;
    keys.push_back({&r, sql_relationship_ddl(m, r)});
  }
  return keys;
}

std::vector<std::string> keyNames(const ModelTable &t) {
  std::vector<std::string> names;
  for (const ModelColumn *c : model_key_columns(t)) names.push_back(c->name);
  return names;
}

/* The SQL names of t's columns named (short names). */
std::vector<std::string> fullNames(const ModelTable &t, const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (const std::string &n : names) {
    const ModelColumn *c = model_column_named(t, n);
    out.push_back(c ? sql_column_name(*c) : n);
  }
  return out;
}

std::string table(const ModelTable &t) { return sql_name(sql_table_name(t)); }

bool contains(const std::vector<std::string> &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

/* Where a and b differ in what a PostgreSQL foreign key depends on. */
struct Changes {
  const SqlModel &a, &b;
  std::unordered_map<std::string, const ForeignKey *> inB; /* by child and name */

  static std::string keyOf(const ModelRelationship &r) { return r.to + "\n" + sql_relationship_name(r); }

  bool keyChanged(const std::string &name) const {
    const ModelTable *ta = a.table(name), *tb = b.table(name);
    return !ta || !tb || keyNames(*ta) != keyNames(*tb);
  }

  bool typeChanged(const std::string &name, const std::string &column) const {
    const ModelTable *ta = a.table(name), *tb = b.table(name);
    const ModelColumn *ca = ta ? model_column_named(*ta, column) : nullptr;
    const ModelColumn *cb = tb ? model_column_named(*tb, column) : nullptr;
    return !ca || !cb || sql_column_type(*ca, SQL_POSTGRESQL) != sql_column_type(*cb, SQL_POSTGRESQL);
  }

  /* A foreign key of a that b has too, written the same, on columns and a
  ** parent key that stay as they are. */
  bool kept(const ForeignKey &fa) const {
    const ModelRelationship &r = *fa.r;
    auto fb = inB.find(keyOf(r));
    if (fb == inB.end() || fb->second->statements != fa.statements || keyChanged(r.from)) return false;
    const ModelTable *parent = a.table(r.from), *child = a.table(r.to);
    for (const ModelKeyPair &k : r.keys)
      if (typeChanged(r.from, model_column(*parent, k.from)->name) ||
          typeChanged(r.to, model_column(*child, k.to)->name))
        return false;
    return true;
  }
};

/* A PostgreSQL block that drops the constraint of one kind on a table
** ('p' its primary key, 'u' a UNIQUE on exactly the given columns), or
** with 'c' every check of it. The body is one string literal, names
** inside it literals too, so no name can escape into the statement. */
std::string dropConstraint(const std::string &name, char kind, const std::vector<std::string> &columns = {}) {
  std::string rel = sql_literal(sql_name(name)) + "::regclass";
  std::string drop = "EXECUTE format('ALTER TABLE %I DROP CONSTRAINT %I', " + sql_literal(name) + ", c);";
  if (kind == 'c')
    return "DO " +
           sql_literal("DECLARE c name; BEGIN FOR c IN SELECT conname FROM pg_constraint WHERE conrelid = " + rel +
                       " AND contype = 'c' LOOP " + drop + " END LOOP; END") +
           ";\n";
  std::string body = "DECLARE c name; BEGIN SELECT conname INTO c FROM pg_constraint WHERE conrelid = " + rel +
                     " AND contype = '" + kind + "'";
  if (!columns.empty()) {
    std::string names;
    for (const std::string &n : columns) names += (names.empty() ? "" : ", ") + sql_literal(n);
    body += " AND conkey = (SELECT array_agg(a.attnum ORDER BY k.o) FROM unnest(ARRAY[" + names +
            "]::name[]) WITH ORDINALITY k(n, o) JOIN pg_attribute a ON a.attrelid = " + rel +
            " AND a.attname = k.n)";
  }
  body += " LIMIT 1; IF c IS NOT NULL THEN " + drop + " END IF; END";
  return "DO " + sql_literal(body) + ";\n";
}

/* A column's new type: into VARCHAR as text, so that a value too long is
** refused rather than cut; into the others through text, the one cast
** every kind has. Within a kind, PostgreSQL's own conversion. */
std::string alterType(const ModelTable &t, const ModelColumn &ca, const ModelColumn &cb) {
  std::string type = sql_column_type(cb, SQL_POSTGRESQL), column = sql_name(sql_column_name(cb));
  std::string out = "ALTER TABLE " + table(t) + " ALTER COLUMN " + column + " TYPE " + type;
  bool sameKind = toupper(static_cast<unsigned char>(ca.type[0])) == toupper(static_cast<unsigned char>(cb.type[0]));
  if (!sameKind || !cb.sqlTypes.empty() || !ca.sqlTypes.empty()) {
    std::string lower = spelled(type);
    bool text = lower.rfind("character", 0) == 0 || lower.rfind("text", 0) == 0;
    out += " USING " + column + "::text" + (text ? "" : "::" + type);
  }
  return out + ";\n";
}

void dropTable(const ModelTable &t, Loss &loss, std::string &out) {
  loss.note("- table " + t.name, "the rows of " + t.name, out);
  out += "DROP TABLE " + table(t) + ";\n";
}

/* What of a table's own constraints and indexes goes before its columns
** change: a's unique constraints, checks and indexes that b does not
** have as they are, by the names they have in a. */
void dropPostgresExtras(const ModelTable &ta, const ModelTable &tb, std::string &out) {
  std::vector<std::string> uniquesB = sql_unique_items(tb), indexesB = sql_table_indexes(tb, SQL_POSTGRESQL);
  std::vector<std::string> uniquesA = sql_unique_items(ta);
  for (size_t i = 0, u = 0; i < ta.indexes.size(); i++) {
    const ModelIndex &ix = ta.indexes[i];
    if (ix.kind == ModelIndex::UNIQUE_CONSTRAINT) {
      if (!contains(uniquesB, uniquesA[u++]))
        out += ix.name.empty() ? dropConstraint(sql_table_name(ta), 'u', fullNames(ta, ix.columns))
                               : "ALTER TABLE " + table(ta) + " DROP CONSTRAINT " + sql_name(ix.name) + ";\n";
    } else if (!contains(indexesB, sql_index_ddl(ta, ix, SQL_POSTGRESQL))) {
      out += "DROP INDEX " + sql_name(sql_index_name(ta, ix)) + ";\n";
    }
  }
  if (sql_check_items(ta) != sql_check_items(tb) && !ta.checks.empty()) out += dropConstraint(sql_table_name(ta), 'c');
}

/* A table's and its columns' new full names. */
void renamePostgres(const ModelTable &ta, const ModelTable &tb, std::string &out) {
  if (sql_table_name(ta) != sql_table_name(tb)) out += "ALTER TABLE " + table(ta) + " RENAME TO " + table(tb) + ";\n";
  for (const ModelColumn &cb : tb.columns)
    if (const ModelColumn *ca = model_column_named(ta, cb.name))
      if (sql_column_name(*ca) != sql_column_name(cb))
        out += "ALTER TABLE " + table(tb) + " RENAME COLUMN " + sql_name(sql_column_name(*ca)) + " TO " +
               sql_name(sql_column_name(cb)) + ";\n";
}

void alterPostgresTable(const ModelTable &ta, const ModelTable &tb, bool keyChanged, Loss &loss,
                        std::string &out) {
  std::string alter = "ALTER TABLE " + table(tb);
  if (keyChanged && !keyNames(ta).empty()) out += dropConstraint(sql_table_name(tb), 'p');
  for (const ModelColumn &ca : ta.columns)
    if (!model_column_named(tb, ca.name)) {
      loss.note("- column " + ta.name + "." + ca.name, "the values of " + ta.name + "." + ca.name, out);
      out += alter + " DROP COLUMN " + sql_name(sql_column_name(ca)) + ";\n";
    }
  for (const ModelColumn &cb : tb.columns) {
    const ModelColumn *ca = model_column_named(ta, cb.name);
    std::string column = alter + " ALTER COLUMN " + sql_name(sql_column_name(cb));
    if (ca == nullptr) {
      out += sql_sequences(cb);
      out += alter + " ADD COLUMN " + sql_column_definition(cb, SQL_POSTGRESQL) + ";\n";
      if (!sql_column_remarks(cb).empty())
        out += "COMMENT ON COLUMN " + table(tb) + "." + sql_name(sql_column_name(cb)) + " IS " +
               sql_comment_value(sql_column_remarks(cb)) + ";\n";
      continue;
    }
    bool typeChanges = sql_column_type(*ca, SQL_POSTGRESQL) != sql_column_type(cb, SQL_POSTGRESQL);
    bool defaultChanges = ca->defaultExpr != cb.defaultExpr || (typeChanges && !cb.defaultExpr.empty());
    /* A default of the old type may not cast to the new one. */
    if (defaultChanges && !ca->defaultExpr.empty()) out += column + " DROP DEFAULT;\n";
    if (typeChanges) {
      noteLossyType(tb, *ca, cb, SQL_POSTGRESQL, loss, out);
      out += alterType(tb, *ca, cb);
    }
    if ((ca->key || ca->notNull) != (cb.key || cb.notNull))
      out += column + (cb.key || cb.notNull ? " SET" : " DROP") + " NOT NULL;\n";
    if (defaultChanges && !cb.defaultExpr.empty())
      out += sql_sequences(cb) + column + " SET DEFAULT (" + cb.defaultExpr + ");\n";
    if (sql_column_remarks(*ca) != sql_column_remarks(cb))
      out += "COMMENT ON COLUMN " + table(tb) + "." + sql_name(sql_column_name(cb)) + " IS " +
             sql_comment_value(sql_column_remarks(cb)) + ";\n";
  }
  if (keyChanged && !keyNames(tb).empty())
    out += alter + " ADD PRIMARY KEY (" + sql_column_list(tb, keyNames(tb)) + ");\n";
  std::vector<std::string> uniquesA = sql_unique_items(ta);
  for (const std::string &u : sql_unique_items(tb))
    if (!contains(uniquesA, u)) out += alter + " ADD " + u + ";\n";
  if (sql_check_items(ta) != sql_check_items(tb))
    for (const std::string &c : sql_check_items(tb)) out += alter + " ADD " + c + ";\n";
  if (sql_table_remarks(ta) != sql_table_remarks(tb))
    out += "COMMENT ON TABLE " + table(tb) + " IS " + sql_comment_value(sql_table_remarks(tb)) + ";\n";
}

}  // namespace

void sql_postgresql_migration(const SqlModel &a, const SqlModel &b, std::vector<std::string> &lost,
                              std::string &out) {
  Loss loss{lost};
  std::vector<ForeignKey> keysA = foreignKeys(a), keysB = foreignKeys(b);
  Changes changes{a, b, {}};
  for (const ForeignKey &fb : keysB) changes.inB.emplace(Changes::keyOf(*fb.r), &fb);
  std::set<std::string> keptKeys;
  for (const ForeignKey &fa : keysA) {
    const ModelRelationship &r = *fa.r;
    if (changes.kept(fa)) {
      keptKeys.insert(Changes::keyOf(r));
      continue;
    }
    const ModelTable &child = *a.table(r.to);
    out += "ALTER TABLE " + table(child) + " DROP CONSTRAINT " + sql_name(sql_relationship_name(r)) + ";\n";
    if (sql_one_to_one_unique(a, r) && b.table(r.to))
      out += dropConstraint(sql_table_name(child), 'u', fullNames(child, sql_child_columns(a, r)));
  }
  for (const ModelTable &ta : a.tables)
    if (const ModelTable *tb = b.table(ta.name)) dropPostgresExtras(ta, *tb, out);
  for (const ModelTable &ta : a.tables)
    if (const ModelTable *tb = b.table(ta.name)) renamePostgres(ta, *tb, out);
  for (const ModelTable &ta : a.tables)
    if (!b.table(ta.name)) dropTable(ta, loss, out);
  for (const ModelTable &ta : a.tables)
    if (const ModelTable *tb = b.table(ta.name))
      alterPostgresTable(ta, *tb, changes.keyChanged(ta.name), loss, out);
  for (const ModelTable &tb : b.tables)
    if (!a.table(tb.name)) out += sql_create_table(b, tb, SQL_POSTGRESQL);
  for (const ModelTable &ta : a.tables)
    if (const ModelTable *tb = b.table(ta.name)) {
      std::vector<std::string> indexesA = sql_table_indexes(ta, SQL_POSTGRESQL);
      for (const std::string &ix : sql_table_indexes(*tb, SQL_POSTGRESQL))
        if (!contains(indexesA, ix)) out += ix;
    }
  for (const ForeignKey &fb : keysB)
    if (!keptKeys.count(Changes::keyOf(*fb.r))) out += fb.statements;
}

namespace {

/* A table name neither model uses, letter case aside (SQLite folds it). */
std::string freeName(const SqlModel &a, const SqlModel &b, const std::string &base) {
  auto taken = [&](const std::string &n) {
    for (const SqlModel *m : {&a, &b})
      for (const ModelTable &t : m->tables)
        if (strcasecmp(sql_table_name(t).c_str(), n.c_str()) == 0) return true;
    return false;
  };
  std::string name = base + "_new";
  for (int i = 2; taken(name); i++) name = base + "_new" + std::to_string(i);
  return name;
}

/* b's table t created under the name temp: its own CREATE TABLE with the
** name changed, so that a foreign key of t onto itself refers to t by its
** name, which is t's again once the rebuilt table has been renamed. */
std::string createUnder(const SqlModel &b, const ModelTable &t, const std::string &temp) {
  std::string out;
  sql_rules(SQL_SQLITE).createTable(b, t, out);
  std::string head = "CREATE TABLE " + table(t) + " (";
  size_t at = out.find(head);
  if (at != std::string::npos) out.replace(at, head.size(), "CREATE TABLE " + sql_name(temp) + " (");
  return out;
}

void rebuildSqliteTable(const SqlModel &a, const SqlModel &b, const ModelTable &ta, const ModelTable &tb,
                        Loss &loss, std::string &out) {
  std::string temp = freeName(a, b, sql_table_name(tb));
  out += createUnder(b, tb, temp);
  std::string into, from;
  for (const ModelColumn &cb : tb.columns)
    if (const ModelColumn *ca = model_column_named(ta, cb.name)) {
      into += (into.empty() ? "" : ", ") + sql_name(sql_column_name(cb));
      from += (from.empty() ? "" : ", ") + sql_name(sql_column_name(*ca));
    }
  if (!into.empty())
    out += "INSERT INTO " + sql_name(temp) + " (" + into + ") SELECT " + from + " FROM " + table(ta) + ";\n";
  /* The old table goes with whatever was not copied as it was. */
  for (const ModelColumn &ca : ta.columns) {
    const ModelColumn *cb = model_column_named(tb, ca.name);
    if (cb == nullptr)
      loss.note("- column " + ta.name + "." + ca.name, "the values of " + ta.name + "." + ca.name, out);
    else
      noteLossyType(tb, ca, *cb, SQL_SQLITE, loss, out);
  }
  out += "DROP TABLE " + table(ta) + ";\n";
  out += "ALTER TABLE " + sql_name(temp) + " RENAME TO " + table(tb) + ";\n";
  /* Its indexes went with the old table. */
  for (const std::string &ix : sql_table_indexes(tb, SQL_SQLITE)) out += ix;
}

/* A table's CREATE TABLE as SQLite keeps it: without the comment lines
** before it, its items in an order of their own, so that a table whose
** definition stays is not rebuilt because the relationships around it
** moved. */
std::vector<std::string> storedDefinition(const SqlModel &m, const ModelTable &t) {
  std::string text;
  sql_rules(SQL_SQLITE).createTable(m, t, text);
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.empty() || line.rfind("-- ", 0) == 0) continue;
    size_t comment = line.find(" -- ");
    std::string item = line.substr(0, comment);
    if (!item.empty() && item.back() == ',') item.pop_back();
    lines.push_back(item + (comment == std::string::npos ? "" : line.substr(comment)));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

/* The indexes of a table that stays: a's that b has not go, b's that a
** has not come. */
void changeSqliteIndexes(const ModelTable &ta, const ModelTable &tb, std::string &out) {
  std::vector<std::string> indexesA = sql_table_indexes(ta, SQL_SQLITE), indexesB = sql_table_indexes(tb, SQL_SQLITE);
  for (const ModelIndex &ix : ta.indexes)
    if (ix.kind != ModelIndex::UNIQUE_CONSTRAINT && !contains(indexesB, sql_index_ddl(ta, ix, SQL_SQLITE)))
      out += "DROP INDEX " + sql_name(sql_index_name(ta, ix)) + ";\n";
  for (const std::string &ix : indexesB)
    if (!contains(indexesA, ix)) out += ix;
}

}  // namespace

void sql_sqlite_migration(const SqlModel &a, const SqlModel &b, std::vector<std::string> &lost, std::string &out) {
  Loss loss{lost};
  for (const ModelTable &ta : a.tables)
    if (!b.table(ta.name)) dropTable(ta, loss, out);
  for (const ModelTable &tb : b.tables) {
    const ModelTable *ta = a.table(tb.name);
    if (ta == nullptr) out += sql_create_table(b, tb, SQL_SQLITE);
    else if (storedDefinition(a, *ta) != storedDefinition(b, tb))
      rebuildSqliteTable(a, b, *ta, tb, loss, out);
    else
      changeSqliteIndexes(*ta, tb, out);
  }
}

namespace {

/* A name for the "--" line that heads the script, which ends at a line break. */
std::string oneLine(std::string s) {
  for (char &c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

bool sql_migration(const Model &a, const Model &b, SqlDialect dialect, std::string &script,
                   std::string &error, std::vector<std::string> &lost) {
  for (const Model *m : {&a, &b})
    if (!sql_check_model(*m, dialect, error)) {
      error = m->name + ": " + error;
      return false;
    }
  const SqlDialectRules &rules = sql_rules(dialect);
  script = "-- " + oneLine(a.name + " (" + a.file + ") to " + b.name + " (" + b.file + ")") + ", for " +
           rules.title + "\n" + rules.migrationBegin;
  lost.clear();
  rules.migrate(SqlModel(a), SqlModel(b), lost, script);
  script += rules.migrationEnd;
  return true;
}
