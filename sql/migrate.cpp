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
*/
#include "sql/migrate.h"

#include <strings.h>

#include <set>
#include <vector>

#include "model/compare.h"
#include "sql/dialect.h"

namespace {

/* A foreign key the DDL creates: the first valid relationship of its name
** on its child table, with the statements that create it. */
struct ForeignKey {
  const ModelRelationship *r;
  std::string statements;
};

std::vector<ForeignKey> foreignKeys(const Model &m) {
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
  const Model &a, &b;

  bool keyChanged(const std::string &table) const {
    const ModelTable *ta = model_table(a, table), *tb = model_table(b, table);
    return !ta || !tb || keyNames(*ta) != keyNames(*tb);
  }

  bool typeChanged(const std::string &table, const std::string &column) const {
    const ModelTable *ta = model_table(a, table), *tb = model_table(b, table);
    const ModelColumn *ca = ta ? model_column_named(*ta, column) : nullptr;
    const ModelColumn *cb = tb ? model_column_named(*tb, column) : nullptr;
    return !ca || !cb || sql_type(ca->type, SQL_POSTGRESQL) != sql_type(cb->type, SQL_POSTGRESQL);
  }

  /* A foreign key of a that b has too, written the same, on columns and a
  ** parent key that stay as they are. */
  bool kept(const ForeignKey &fa, const std::vector<ForeignKey> &inB) const {
    const ModelRelationship &r = *fa.r;
    bool same = false;
    for (const ForeignKey &fb : inB)
      same = same || (fb.r->to == r.to && fb.r->name == r.name && fb.statements == fa.statements);
    if (!same || keyChanged(r.from)) return false;
    const ModelTable *parent = model_table(a, r.from), *child = model_table(a, r.to);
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

std::string commentValue(const std::string &text) {
  return text.empty() ? "NULL" : sql_literal(sql_text(text));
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

void alterPostgresTable(const ModelTable &ta, const ModelTable &tb, bool keyChanged, std::string &out) {
  std::string table = "ALTER TABLE " + sql_name(tb.name);
  if (keyChanged && !keyNames(ta).empty()) out += dropConstraint(tb.name, 'p');
  for (const ModelColumn &ca : ta.columns)
    if (!model_column_named(tb, ca.name)) out += table + " DROP COLUMN " + sql_name(ca.name) + ";\n";
  for (const ModelColumn &cb : tb.columns) {
    const ModelColumn *ca = model_column_named(ta, cb.name);
    if (ca == nullptr) {
      out += table + " ADD COLUMN " + sql_name(cb.name) + " " + sql_type(cb.type, SQL_POSTGRESQL) +
             (cb.key ? " NOT NULL" : "") + ";\n";
      if (!cb.text.empty())
        out += "COMMENT ON COLUMN " + sql_name(tb.name) + "." + sql_name(cb.name) + " IS " +
               commentValue(cb.text) + ";\n";
      continue;
    }
    if (sql_type(ca->type, SQL_POSTGRESQL) != sql_type(cb.type, SQL_POSTGRESQL))
      out += alterType(tb, *ca, cb);
    if ((ca->key != 0) != (cb.key != 0))
      out += table + " ALTER COLUMN " + sql_name(cb.name) + (cb.key ? " SET" : " DROP") + " NOT NULL;\n";
    if (ca->text != cb.text)
      out += "COMMENT ON COLUMN " + sql_name(tb.name) + "." + sql_name(cb.name) + " IS " +
             commentValue(cb.text) + ";\n";
  }
  if (keyChanged && !keyNames(tb).empty()) out += table + " ADD PRIMARY KEY (" + nameList(keyNames(tb)) + ");\n";
  if (ta.text != tb.text)
    out += "COMMENT ON TABLE " + sql_name(tb.name) + " IS " + commentValue(tb.text) + ";\n";
}

}  // namespace

void sql_postgresql_migration(const Model &a, const Model &b, std::string &out) {
  Changes changes{a, b};
  std::vector<ForeignKey> keysA = foreignKeys(a), keysB = foreignKeys(b);
  std::set<std::string> keptKeys;
  for (const ForeignKey &fa : keysA) {
    const ModelRelationship &r = *fa.r;
    if (changes.kept(fa, keysB)) {
      keptKeys.insert(r.to + "\n" + r.name);
      continue;
    }
    out += "ALTER TABLE " + sql_name(r.to) + " DROP CONSTRAINT " + sql_name(r.name) + ";\n";
    if (r.type == "oo" && model_table(b, r.to)) out += dropConstraint(r.to, 'u', sql_child_columns(a, r));
  }
  for (const ModelTable &ta : a.tables)
    if (!model_table(b, ta.name)) out += "DROP TABLE " + sql_name(ta.name) + ";\n";
  for (const ModelTable &ta : a.tables)
    if (const ModelTable *tb = model_table(b, ta.name))
      alterPostgresTable(ta, *tb, changes.keyChanged(ta.name), out);
  for (const ModelTable &tb : b.tables)
    if (!model_table(a, tb.name)) out += sql_create_table(b, tb, SQL_POSTGRESQL);
  for (const ForeignKey &fb : keysB)
    if (!keptKeys.count(fb.r->to + "\n" + fb.r->name)) out += fb.statements;
}

namespace {

/* A table name neither model uses, letter case aside (SQLite folds it). */
std::string freeName(const Model &a, const Model &b, const std::string &base) {
  auto taken = [&](const std::string &n) {
    for (const Model *m : {&a, &b})
      for (const ModelTable &t : m->tables)
        if (strcasecmp(t.name.c_str(), n.c_str()) == 0) return true;
    return false;
  };
  std::string name = base + "_new";
  for (int i = 2; taken(name); i++) name = base + "_new" + std::to_string(i);
  return name;
}

/* b's table t created under the name temp, with its foreign keys. The
** table stays in the model under its own name too, so that a foreign key
** of t onto itself refers to t by its name, which is t's again once the
** rebuilt table has been renamed. */
std::string createUnder(const Model &b, const ModelTable &t, const std::string &temp) {
  Model withTemp = b;
  withTemp.tables.push_back(t);
  withTemp.tables.back().name = temp;
  for (ModelRelationship &r : withTemp.relationships)
    if (r.to == t.name) r.to = temp;
  return sql_create_table(withTemp, withTemp.tables.back(), SQL_SQLITE);
}

void rebuildSqliteTable(const Model &a, const Model &b, const ModelTable &ta, const ModelTable &tb,
                        std::string &out) {
  std::string temp = freeName(a, b, tb.name);
  out += createUnder(b, tb, temp);
  std::vector<std::string> common;
  for (const ModelColumn &cb : tb.columns)
    if (model_column_named(ta, cb.name)) common.push_back(cb.name);
  if (!common.empty())
    out += "INSERT INTO " + sql_name(temp) + " (" + nameList(common) + ") SELECT " + nameList(common) +
           " FROM " + sql_name(tb.name) + ";\n";
  out += "DROP TABLE " + sql_name(tb.name) + ";\n";
  out += "ALTER TABLE " + sql_name(temp) + " RENAME TO " + sql_name(tb.name) + ";\n";
}

}  // namespace

void sql_sqlite_migration(const Model &a, const Model &b, std::string &out) {
  for (const ModelTable &ta : a.tables)
    if (!model_table(b, ta.name)) out += "DROP TABLE " + sql_name(ta.name) + ";\n";
  for (const ModelTable &tb : b.tables) {
    const ModelTable *ta = model_table(a, tb.name);
    if (ta == nullptr) out += sql_create_table(b, tb, SQL_SQLITE);
    else if (sql_create_table(a, *ta, SQL_SQLITE) != sql_create_table(b, tb, SQL_SQLITE))
      rebuildSqliteTable(a, b, *ta, tb, out);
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
                   std::string &error) {
  std::string unused;
  for (const Model *m : {&a, &b})
    if (!sql_ddl(*m, dialect, unused, error)) {
      error = m->name + ": " + error;
      return false;
    }
  const SqlDialectRules &rules = sql_rules(dialect);
  script = "-- " + oneLine(a.name + " (" + a.file + ") to " + b.name + " (" + b.file + ")") + ", for " +
           rules.title + "\n" + rules.migrationBegin;
  rules.migrate(a, b, script);
  script += rules.migrationEnd;
  return true;
}
