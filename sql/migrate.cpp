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

std::string typeStep(const ModelTable &t, const ModelColumn &ca, const ModelColumn &cb) {
  return "~ column " + t.name + "." + cb.name + " type " + ca.type + " -> " + cb.type;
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
    if (sql_foreign_key(m, r, why).empty() || !used.insert(r.to + "\n" + r.name).second) continue;
    keys.push_back({&r, sql_relationship_ddl(m, r)});
  }
  return keys;
}

std::vector<std::string> keyNames(const ModelTable &t) {
  std::vector<std::string> names;
  for (const ModelColumn *c : model_key_columns(t)) names.push_back(c->name);
  return names;
}

std::string nameList(const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : ", ") + sql_name(n);
  return out;
}

/* Where a and b differ in what a PostgreSQL foreign key depends on. */
struct Changes {
  const SqlModel &a, &b;
  std::unordered_map<std::string, const ForeignKey *> inB; /* by child and name */

  static std::string keyOf(const ModelRelationship &r) { return r.to + "\n" + r.name; }

  bool keyChanged(const std::string &table) const {
    const ModelTable *ta = a.table(table), *tb = b.table(table);
    return !ta || !tb || keyNames(*ta) != keyNames(*tb);
  }

  bool typeChanged(const std::string &table, const std::string &column) const {
    const ModelTable *ta = a.table(table), *tb = b.table(table);
    const ModelColumn *ca = ta ? model_column_named(*ta, column) : nullptr;
    const ModelColumn *cb = tb ? model_column_named(*tb, column) : nullptr;
    return !ca || !cb || sql_type(ca->type, SQL_POSTGRESQL) != sql_type(cb->type, SQL_POSTGRESQL);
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
** ('p' its primary key, 'u' a UNIQUE on exactly the given columns). The
** body is one string literal, names inside it literals too, so no name
** can escape into the statement. */
std::string dropConstraint(const std::string &table, char kind,
                           const std::vector<std::string> &columns = {}) {
  std::string rel = sql_literal(sql_name(table)) + "::regclass";
  std::string body = "DECLARE c name; BEGIN SELECT conname INTO c FROM pg_constraint WHERE conrelid = " +
                     rel + " AND contype = '" + kind + "'";
  if (!columns.empty()) {
    std::string names;
    for (const std::string &n : columns) names += (names.empty() ? "" : ", ") + sql_literal(n);
    body += " AND conkey = (SELECT array_agg(a.attnum ORDER BY k.o) FROM unnest(ARRAY[" + names +
            "]::name[]) WITH ORDINALITY k(n, o) JOIN pg_attribute a ON a.attrelid = " + rel +
            " AND a.attname = k.n)";
  }
  body += " LIMIT 1; IF c IS NOT NULL THEN EXECUTE format('ALTER TABLE %I DROP CONSTRAINT %I', " +
          sql_literal(table) + ", c); END IF; END";
  return "DO " + sql_literal(body) + ";\n";
}

/* A column's new type: into VARCHAR as text, so that a value too long is
** refused rather than cut; into the others through text, the one cast
** every kind has. Within a kind, PostgreSQL's own conversion. */
std::string alterType(const ModelTable &t, const ModelColumn &ca, const ModelColumn &cb) {
  std::string type = sql_type(cb.type, SQL_POSTGRESQL);
  std::string out = "ALTER TABLE " + sql_name(t.name) + " ALTER COLUMN " + sql_name(cb.name) +
                    " TYPE " + type;
  if (toupper(static_cast<unsigned char>(ca.type[0])) != toupper(static_cast<unsigned char>(cb.type[0])))
    out += " USING " + sql_name(cb.name) + "::text" + (type.rfind("VARCHAR", 0) == 0 ? "" : "::" + type);
  return out + ";\n";
}

void dropTable(const ModelTable &t, Loss &loss, std::string &out) {
  loss.note("- table " + t.name, "the rows of " + t.name, out);
  out += "DROP TABLE " + sql_name(t.name) + ";\n";
}

void alterPostgresTable(const ModelTable &ta, const ModelTable &tb, bool keyChanged, Loss &loss,
                        std::string &out) {
  std::string table = "ALTER TABLE " + sql_name(tb.name);
  if (keyChanged && !keyNames(ta).empty()) out += dropConstraint(tb.name, 'p');
  for (const ModelColumn &ca : ta.columns)
    if (!model_column_named(tb, ca.name)) {
      loss.note("- column " + ta.name + "." + ca.name, "the values of " + ta.name + "." + ca.name, out);
      out += table + " DROP COLUMN " + sql_name(ca.name) + ";\n";
    }
  for (const ModelColumn &cb : tb.columns) {
    const ModelColumn *ca = model_column_named(ta, cb.name);
    if (ca == nullptr) {
      out += table + " ADD COLUMN " + sql_name(cb.name) + " " + sql_type(cb.type, SQL_POSTGRESQL) +
             (cb.key ? " NOT NULL" : "") + ";\n";
      if (!sql_column_remarks(cb).empty())
        out += "COMMENT ON COLUMN " + sql_name(tb.name) + "." + sql_name(cb.name) + " IS " +
               sql_comment_value(sql_column_remarks(cb)) + ";\n";
      continue;
    }
    if (sql_type(ca->type, SQL_POSTGRESQL) != sql_type(cb.type, SQL_POSTGRESQL)) {
      if (lossyType(ca->type, cb.type))
        loss.note(typeStep(tb, *ca, cb), "values of " + tb.name + "." + cb.name + " may be cut or rounded (" +
                                             ca->type + " -> " + cb.type + ")", out);
      out += alterType(tb, *ca, cb);
    }
    if ((ca->key != 0) != (cb.key != 0))
      out += table + " ALTER COLUMN " + sql_name(cb.name) + (cb.key ? " SET" : " DROP") + " NOT NULL;\n";
    if (sql_column_remarks(*ca) != sql_column_remarks(cb))
      out += "COMMENT ON COLUMN " + sql_name(tb.name) + "." + sql_name(cb.name) + " IS " +
             sql_comment_value(sql_column_remarks(cb)) + ";\n";
  }
  if (keyChanged && !keyNames(tb).empty()) out += table + " ADD PRIMARY KEY (" + nameList(keyNames(tb)) + ");\n";
  if (sql_table_remarks(ta) != sql_table_remarks(tb))
    out += "COMMENT ON TABLE " + sql_name(tb.name) + " IS " + sql_comment_value(sql_table_remarks(tb)) + ";\n";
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
      keptKeys.insert(r.to + "\n" + r.name);
      continue;
    }
    out += "ALTER TABLE " + sql_name(r.to) + " DROP CONSTRAINT " + sql_name(r.name) + ";\n";
    if (r.type == "oo" && b.table(r.to)) out += dropConstraint(r.to, 'u', sql_child_columns(a, r));
  }
  for (const ModelTable &ta : a.tables)
    if (!b.table(ta.name)) dropTable(ta, loss, out);
  for (const ModelTable &ta : a.tables)
    if (const ModelTable *tb = b.table(ta.name))
      alterPostgresTable(ta, *tb, changes.keyChanged(ta.name), loss, out);
  for (const ModelTable &tb : b.tables)
    if (!a.table(tb.name)) out += sql_create_table(b, tb, SQL_POSTGRESQL);
  for (const ForeignKey &fb : keysB)
    if (!keptKeys.count(fb.r->to + "\n" + fb.r->name)) out += fb.statements;
}

namespace {

/* A table name neither model uses, letter case aside (SQLite folds it). */
std::string freeName(const SqlModel &a, const SqlModel &b, const std::string &base) {
  auto taken = [&](const std::string &n) {
    for (const SqlModel *m : {&a, &b})
      for (const ModelTable &t : m->tables)
        if (strcasecmp(t.name.c_str(), n.c_str()) == 0) return true;
    return false;
  };
  std::string name = base + "_new";
  for (int i = 2; taken(name); i++) name = base + "_new" + std::to_string(i);
  return name;
}

/* b's table t created under the name temp, with its foreign keys, from a
** model of t and the tables it refers to. t stays in it under its own
** name too, so that a foreign key of t onto itself refers to t by its
** name, which is t's again once the rebuilt table has been renamed. */
std::string createUnder(const SqlModel &b, const ModelTable &t, const std::string &temp) {
  Model withTemp;
  withTemp.tables.push_back(t);
  for (const ModelRelationship *r : b.into(t.name)) {
    withTemp.relationships.push_back(*r);
    withTemp.relationships.back().to = temp;
    if (const ModelTable *parent = b.table(r->from)) withTemp.tables.push_back(*parent);
  }
  withTemp.tables.push_back(t);
  withTemp.tables.back().name = temp;
  return sql_create_table(withTemp, withTemp.tables.back(), SQL_SQLITE);
}

void rebuildSqliteTable(const SqlModel &a, const SqlModel &b, const ModelTable &ta, const ModelTable &tb,
                        Loss &loss, std::string &out) {
  std::string temp = freeName(a, b, tb.name);
  out += createUnder(b, tb, temp);
  std::vector<std::string> common;
  for (const ModelColumn &cb : tb.columns)
    if (model_column_named(ta, cb.name)) common.push_back(cb.name);
  if (!common.empty())
    out += "INSERT INTO " + sql_name(temp) + " (" + nameList(common) + ") SELECT " + nameList(common) +
           " FROM " + sql_name(tb.name) + ";\n";
  /* The old table goes with whatever was not copied as it was. */
  for (const ModelColumn &ca : ta.columns) {
    const ModelColumn *cb = model_column_named(tb, ca.name);
    if (cb == nullptr)
      loss.note("- column " + ta.name + "." + ca.name, "the values of " + ta.name + "." + ca.name, out);
    else if (!model_same_type(ca.type, cb->type) && lossyType(ca.type, cb->type))
      loss.note(typeStep(tb, ca, *cb), "values of " + tb.name + "." + cb->name + " may be cut or rounded (" +
                                           ca.type + " -> " + cb->type + ")", out);
  }
  out += "DROP TABLE " + sql_name(tb.name) + ";\n";
  out += "ALTER TABLE " + sql_name(temp) + " RENAME TO " + sql_name(tb.name) + ";\n";
}

/* A table's CREATE TABLE as SQLite keeps it: without the comment lines
** before it, its items in an order of their own, so that a table whose
** definition stays is not rebuilt because the relationships around it
** moved. */
std::vector<std::string> storedDefinition(const SqlModel &m, const ModelTable &t) {
  std::string text = sql_create_table(m, t, SQL_SQLITE);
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
