/*
** The DDL of a model: CREATE TABLE for each table, the texts as comments,
** and a foreign key for each relationship that a database takes.
**
** PostgreSQL gets its foreign keys as ALTER TABLE after all tables, so a
** table may refer to one defined later; SQLite cannot add constraints to a
** table, so there they stand inside CREATE TABLE (SQLite resolves them
** only when rows change, so the order of the tables does not matter). A
** relationship a database would refuse becomes a comment saying why, so
** the script always loads: a half-loaded schema is worse than a missing
** constraint that the script owns up to.
*/

#include <algorithm>
#include <set>
#include <unordered_set>

#include "model/compare.h"
#include "sql/dialect.h"
#include "sql/remarks.h"

static std::string doubled(const std::string &s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    if (c == quote) out += c;
  }
  return out + quote;
}

std::string sql_name(const std::string &name) { return doubled(name, '"'); }
std::string sql_literal(const std::string &text) { return doubled(text, '\''); }

std::string sql_text(const std::string &text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
}

/* A text for a "--" comment, which ends at the line's end. */
static std::string commentText(const std::string &text) {
  std::string out = sql_text(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

std::string sql_type(const std::string &type, SqlDialect dialect) {
  if (type.empty()) return "";
  char kind = static_cast<char>(toupper(static_cast<unsigned char>(type[0])));
  std::string rest = type.substr(1);
  if (kind == 'A' && !rest.empty() && rest.size() <= 5 &&
      std::all_of(rest.begin(), rest.end(), ::isdigit) && std::stoi(rest) > 0)
    return "VARCHAR(" + std::to_string(std::stoi(rest)) + ")";
  if (!rest.empty()) return "";
  if (kind == 'N') return sql_rules(dialect).numberType;
  if (kind == 'D') return "DATE";
  return "";
}

std::string sql_table_name(const ModelTable &t) { return t.fullName.empty() ? t.name : t.fullName; }
std::string sql_column_name(const ModelColumn &c) { return c.fullName.empty() ? c.name : c.fullName; }
std::string sql_relationship_name(const ModelRelationship &r) {
  return r.fullName.empty() ? r.name : r.fullName;
}

std::string sql_column_type(const ModelColumn &c, SqlDialect dialect) {
  for (const char *word : {sql_rules(dialect).typeWord, "SQL"})
    for (const ModelSqlType &exact : c.sqlTypes)
      if (exact.dialect == word) return exact.type;
  return sql_type(c.type, dialect);
}

std::string sql_default_name(const std::string &table, const std::vector<std::string> &columns,
                             const std::string &suffix) {
  std::string name = table;
  for (const std::string &c : columns) name += "_" + c;
  return name + "_" + suffix;
}

std::string sql_column_list(const ModelTable &t, const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &n : names) {
    const ModelColumn *c = model_column_named(t, n);
    out += (out.empty() ? "" : ", ") + sql_name(c ? sql_column_name(*c) : n);
  }
  return out;
}

static char kindOf(const ModelColumn &c) {
  return c.type.empty() ? '\0' : static_cast<char>(toupper(static_cast<unsigned char>(c.type[0])));
}

std::vector<std::string> sql_child_columns(const SqlModel &m, const ModelRelationship &r) {
  std::vector<std::string> names;
  const ModelTable *child = m.table(r.to);
  for (const ModelKeyPair &k : r.keys) {
    const ModelColumn *c = child ? model_column(*child, k.to) : nullptr;
    if (c) names.push_back(c->name);
  }
  return names;
}

std::string sql_foreign_key(const SqlModel &m, const ModelRelationship &r, std::string &why) {
  const ModelTable *parent = m.table(r.from), *child = m.table(r.to);
  if (!parent || !child) {
    why = "table " + (parent ? r.to : r.from) + " is not in the schema";
    return "";
  }
  if (r.keys.empty()) {
    why = "it migrates no key";
    return "";
  }
  std::vector<std::string> from, to;
  std::set<int> fromSeqs, toSeqs;
  for (const ModelKeyPair &k : r.keys) {
    const ModelColumn *p = model_column(*parent, k.from), *c = model_column(*child, k.to);
    if (!p || !c) {
      why = "a key column is not in table " + (p ? child->name : parent->name);
      return "";
    }
    if (kindOf(*p) != kindOf(*c)) {
      why = "columns " + parent->name + "." + p->name + " and " + child->name + "." + c->name +
            " are of different kinds";
      return "";
    }
    from.push_back(p->name);
    to.push_back(c->name);
    fromSeqs.insert(k.from);
    toSeqs.insert(k.to);
  }
  std::set<int> primary;
  for (const ModelColumn *c : model_key_columns(*parent)) primary.insert(c->seq);
  if (fromSeqs != primary || from.size() != primary.size() || toSeqs.size() != to.size()) {
    why = "the parent columns are not the whole primary key of " + parent->name;
    return "";
  }
  std::string actions;
  if (!r.onDelete.empty()) actions += " ON DELETE " + r.onDelete;
  if (!r.onUpdate.empty()) actions += " ON UPDATE " + r.onUpdate;
  return "CONSTRAINT " + sql_name(sql_relationship_name(r)) + " FOREIGN KEY (" + sql_column_list(*child, to) +
         ") REFERENCES " + sql_name(sql_table_name(*parent)) + " (" + sql_column_list(*parent, from) + ")" +
         actions;
}

/* A name as the dialect compares names. */
static std::string comparedName(const std::string &name, SqlDialect dialect) {
  return sql_rules(dialect).foldsNameCase ? model_lowered(name) : name;
}

bool sql_check_model(const Model &m, SqlDialect dialect, std::string &error) {
  std::unordered_set<std::string> tables;
  for (const ModelTable &t : m.tables) {
    if (!tables.insert(comparedName(sql_table_name(t), dialect)).second) {
      error = "table " + t.name + " is defined twice";
      return false;
    }
    std::unordered_set<std::string> columns;
    for (const ModelColumn &col : t.columns) {
      if (sql_type(col.type, dialect).empty()) {
        error = "column " + t.name + "." + col.name + " has the type '" + col.type +
                "', which is none of A, N and D";
        return false;
      }
      if (!columns.insert(comparedName(sql_column_name(col), dialect)).second) {
        error = "column " + t.name + "." + col.name + " is defined twice";
        return false;
      }
    }
  }
  return true;
}

/* Whether t's own unique constraints or unique indexes (without a
** predicate) make exactly these columns unique. */
static bool uniqueByIndex(const ModelTable &t, const std::vector<std::string> &columns) {
  std::set<std::string> wanted(columns.begin(), columns.end());
  for (const ModelIndex &ix : t.indexes)
    if (ix.kind != ModelIndex::INDEX && ix.where.empty() &&
        std::set<std::string>(ix.columns.begin(), ix.columns.end()) == wanted)
      return true;
  return false;
}

/* A one_to_one's UNIQUE, unless the child's own unique keys already
** make its columns unique. A schema with a physical layer is written as
** its database has it, where a one_to_one on the child's primary key has
** no UNIQUE of its own; one without keeps the UNIQUE it always had. */
bool sql_one_to_one_unique(const SqlModel &m, const ModelRelationship &r) {
  const ModelTable *child = m.table(r.to);
  if (r.type != "oo" || !child) return r.type == "oo";
  std::vector<std::string> columns = sql_child_columns(m, r), key;
  for (const ModelColumn *c : model_key_columns(*child)) key.push_back(c->name);
  if (m.physical && std::set<std::string>(columns.begin(), columns.end()) == std::set<std::string>(key.begin(), key.end()))
    return false;
  return !uniqueByIndex(*child, columns);
}

/* A one_to_many whose child columns the child's table makes unique (its
** key, a unique key of its own, or the UNIQUE of a one_to_one on the same
** columns): a database read back would take it for a one_to_one, so its
** type is written into its comment. */
static bool readAsOneToOne(const SqlModel &m, const ModelRelationship &r) {
  if (r.type != "om") return false;
  std::set<std::string> columns;
  for (const std::string &n : sql_child_columns(m, r)) columns.insert(n);
  std::set<std::string> key;
  const ModelTable *child = m.table(r.to);
  if (child)
    for (const ModelColumn *c : model_key_columns(*child)) key.insert(c->name);
  if (columns == key) return true;
  if (child && uniqueByIndex(*child, sql_child_columns(m, r))) return true;
  for (const ModelRelationship *into : m.into(r.to)) {
    const ModelRelationship &o = *into;
    std::string why;
    if (o.type != "oo" || sql_foreign_key(m, o, why).empty()) continue;
    std::vector<std::string> other = sql_child_columns(m, o);
    if (columns == std::set<std::string>(other.begin(), other.end())) return true;
  }
  return false;
}

/* What a foreign key's comment says for reverse: the relationship's type
** where the database would take it for another, its short name where SQL
** calls it by its full name. */
static std::vector<std::string> relationshipRemarks(const SqlModel &m, const ModelRelationship &r) {
  std::vector<std::string> lines;
  if (r.type == "mm" || readAsOneToOne(m, r)) lines.push_back(model_rel_type_name(r.type));
  if (!r.fullName.empty()) lines.push_back(sql_name_remark(r.name));
  return lines;
}

/* The statements of one relationship for PostgreSQL; a comment when the
** database would refuse it. */
static void postgresRelationship(const SqlModel &m, const ModelRelationship &r,
                                 std::set<std::string> &used, std::string &out) {
  std::string why, fk = sql_foreign_key(m, r, why);
  if (fk.empty()) {
    out += "-- " + commentText(r.name) + ": no foreign key, because " + why + "\n";
    return;
  }
  if (!used.insert(r.to + "\n" + sql_relationship_name(r)).second) {
    out += "-- " + commentText(r.name) + ": no foreign key, because " + r.to +
           " has a constraint of that name already\n";
    return;
  }
  const ModelTable &child = *m.table(r.to);
  std::string table = sql_name(sql_table_name(child));
  if (sql_one_to_one_unique(m, r))
    out += "ALTER TABLE " + table + " ADD UNIQUE (" + sql_column_list(child, sql_child_columns(m, r)) + ");\n";
  if (r.type == "mm")
    out += "-- " + commentText(r.name) + ": many_to_many, kept as a plain foreign key\n";
  out += "ALTER TABLE " + table + " ADD " + fk + ";\n";
  std::vector<std::string> remarks = relationshipRemarks(m, r);
  if (!remarks.empty())
    out += "COMMENT ON CONSTRAINT " + sql_name(sql_relationship_name(r)) + " ON " + table + " IS " +
           sql_comment_value(remarks) + ";\n";
}

/* SQLite's AUTOINCREMENT stands only in its key column's own definition,
** which then holds the primary key; PostgreSQL has no such word. */
static bool keyInColumn(const ModelColumn &c, SqlDialect dialect) { return c.autoincrement && dialect == SQL_SQLITE; }

/* A column's definition: its name, type, NOT NULL for a key column (but
** one declared NULL) or one that asks for it, its default. A default goes in parentheses, which
** every expression takes and which SQLite keeps out of what it reports. */
std::string sql_column_definition(const ModelColumn &c, SqlDialect dialect) {
  std::string out = sql_name(sql_column_name(c)) + " " + sql_column_type(c, dialect);
  if ((c.key && !c.nullable) || c.notNull) out += " NOT NULL";
  if (!c.defaultExpr.empty()) out += " DEFAULT (" + c.defaultExpr + ")";
  if (keyInColumn(c, dialect)) out += " PRIMARY KEY AUTOINCREMENT";
  return out;
}

/* A constraint's name clause; none for a constraint the database names. */
static std::string named(const std::string &name) { return name.empty() ? "" : "CONSTRAINT " + sql_name(name) + " "; }

std::vector<std::string> sql_unique_items(const ModelTable &t) {
  std::vector<std::string> items;
  for (const ModelIndex &ix : t.indexes)
    if (ix.kind == ModelIndex::UNIQUE_CONSTRAINT)
      items.push_back(named(ix.name) + "UNIQUE (" + sql_column_list(t, ix.columns) + ")");
  return items;
}

std::vector<std::string> sql_check_items(const ModelTable &t) {
  std::vector<std::string> items;
  for (const ModelCheck &ck : t.checks) items.push_back(named(ck.name) + "CHECK (" + ck.expr + ")");
  return items;
}

/* The primary key, the unique constraints and the checks of a table, as
** items of its CREATE TABLE. */
static std::vector<std::string> tableConstraints(const ModelTable &t, SqlDialect dialect) {
  std::vector<std::string> items, keys;
  bool inColumn = false;
  for (const ModelColumn *c : model_key_columns(t)) {
    keys.push_back(c->name);
    inColumn = inColumn || keyInColumn(*c, dialect);
  }
  if (!keys.empty() && !inColumn) items.push_back("PRIMARY KEY (" + sql_column_list(t, keys) + ")");
  for (const std::vector<std::string> &more : {sql_unique_items(t), sql_check_items(t)})
    items.insert(items.end(), more.begin(), more.end());
  return items;
}

std::string sql_index_name(const ModelTable &t, const ModelIndex &ix) {
  if (!ix.name.empty()) return ix.name;
  std::vector<std::string> columns;
  for (const std::string &n : ix.columns) {
    const ModelColumn *c = model_column_named(t, n);
    columns.push_back(c ? sql_column_name(*c) : n);
  }
  return sql_default_name(sql_table_name(t), columns, "idx");
}

std::string sql_index_ddl(const ModelTable &t, const ModelIndex &ix, SqlDialect dialect) {
  std::string out = std::string("CREATE ") + (ix.kind == ModelIndex::UNIQUE_INDEX ? "UNIQUE " : "") + "INDEX " +
                    sql_name(sql_index_name(t, ix)) + " ON " + sql_name(sql_table_name(t));
  if (!ix.method.empty() && sql_rules(dialect).indexMethods) out += " USING " + ix.method;
  out += " (" + sql_column_list(t, ix.columns) + ")";
  if (!ix.where.empty()) out += " WHERE " + ix.where;
  return out + ";\n";
}

std::vector<std::string> sql_table_indexes(const ModelTable &t, SqlDialect dialect) {
  std::vector<std::string> statements;
  for (const ModelIndex &ix : t.indexes)
    if (ix.kind != ModelIndex::UNIQUE_CONSTRAINT) statements.push_back(sql_index_ddl(t, ix, dialect));
  return statements;
}

/* The indexes of a table, after its CREATE TABLE. */
static void tableIndexes(const ModelTable &t, SqlDialect dialect, std::string &out) {
  for (const std::string &statement : sql_table_indexes(t, dialect)) out += statement;
}

std::string sql_sequences(const ModelColumn &c) {
  static const std::string call = "nextval(";
  size_t at = c.defaultExpr.find(call);
  if (at == std::string::npos) return "";
  at = c.defaultExpr.find_first_not_of('(', at + call.size());
  if (at == std::string::npos || c.defaultExpr[at] != '\'') return "";
  size_t end = c.defaultExpr.find('\'', at + 1);
  std::string name = c.defaultExpr.substr(at + 1, end == std::string::npos ? 0 : end - at - 1);
  /* A plain name, schema-qualified at most, goes into the statement; any
  ** other text is no name of ours to write. */
  bool plain = !name.empty() && !isdigit(static_cast<unsigned char>(name[0])) &&
               std::count(name.begin(), name.end(), '.') <= 1 && name.front() != '.' && name.back() != '.' &&
               std::all_of(name.begin(), name.end(), [](char ch) {
                 return isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.';
               });
  return plain ? "CREATE SEQUENCE IF NOT EXISTS " + name + ";\n" : "";
}

void sql_postgresql_table(const SqlModel &, const ModelTable &t, std::string &out) {
  std::string name = sql_name(sql_table_name(t));
  out += "\n";
  for (const ModelColumn &c : t.columns) out += sql_sequences(c);
  out += "CREATE TABLE " + name + " (\n";
  std::vector<std::string> items;
  for (const ModelColumn &c : t.columns) items.push_back(sql_column_definition(c, SQL_POSTGRESQL));
  for (const std::string &item : tableConstraints(t, SQL_POSTGRESQL)) items.push_back(item);
  for (size_t i = 0; i < items.size(); i++)
    out += "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  out += ");\n";
  out += "COMMENT ON TABLE " + name + " IS " + sql_comment_value(sql_table_remarks(t)) + ";\n";
  for (const ModelColumn &c : t.columns) {
    std::vector<std::string> remarks = sql_column_remarks(c);
    if (!remarks.empty())
      out += "COMMENT ON COLUMN " + name + "." + sql_name(sql_column_name(c)) + " IS " +
             sql_comment_value(remarks) + ";\n";
  }
}

/* Comment lines as "--" comments: the first after what stands before it
** on its line, the others on lines of their own. */
static std::string commentLines(const std::vector<std::string> &lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) out += (i ? "\n  -- " : " -- ") + commentText(lines[i]);
  return out;
}

/* One SQLite CREATE TABLE with the foreign keys of the relationships whose
** child it is; the relationships left out are comments before it. The
** texts and remarks are comments inside the statement, which SQLite keeps
** as written: the table's after its opening parenthesis, each column's
** after the column. */
void sql_sqlite_table(const SqlModel &m, const ModelTable &t, std::string &out) {
  struct Item {
    std::string text;
    std::vector<std::string> comments;
  };
  std::vector<Item> items;
  std::string before;
  for (const ModelColumn &c : t.columns) items.push_back({sql_column_definition(c, SQL_SQLITE), sql_column_remarks(c)});
  for (const std::string &item : tableConstraints(t, SQL_SQLITE)) items.push_back({item, {}});
  std::set<std::string> used;
  for (const ModelRelationship *into : m.into(t.name)) {
    const ModelRelationship &r = *into;
    if (m.table(r.to) != &t) continue;
    std::string why, fk = sql_foreign_key(m, r, why);
    if (!fk.empty() && !used.insert(sql_relationship_name(r)).second) {
      fk.clear();
      why = t.name + " has a constraint of that name already";
    }
    if (fk.empty()) {
      before += "-- " + commentText(r.name) + ": no foreign key, because " + why + "\n";
      continue;
    }
    if (sql_one_to_one_unique(m, r)) items.push_back({"UNIQUE (" + sql_column_list(t, sql_child_columns(m, r)) + ")", {}});
    std::vector<std::string> note = relationshipRemarks(m, r);
    if (r.type == "mm") note[0] = "many_to_many, kept as a plain foreign key";
    items.push_back({fk, note});
  }
  out += "\n" + before;
  out += "CREATE TABLE " + sql_name(sql_table_name(t)) + " (" + commentLines(sql_table_remarks(t)) + "\n";
  for (size_t i = 0; i < items.size(); i++)
    out += "  " + items[i].text + (i + 1 < items.size() ? "," : "") + commentLines(items[i].comments) + "\n";
  out += ");\n";
}

void sql_postgresql_after_tables(const SqlModel &m, std::string &out) {
  if (!m.relationships.empty()) out += "\n";
  std::set<std::string> used;
  for (const ModelRelationship &r : m.relationships) postgresRelationship(m, r, used, out);
}

/* SQLite's foreign keys stood in their child's CREATE TABLE; what is left
** are the relationships whose child is no table. */
void sql_sqlite_after_tables(const SqlModel &m, std::string &out) {
  std::string orphans;
  for (const ModelRelationship &r : m.relationships)
    if (!m.table(r.to))
      orphans += "-- " + commentText(r.name) + ": no foreign key, because table " + r.to +
                 " is not in the schema\n";
  if (!orphans.empty()) out += "\n" + orphans;
}

SqlModel::SqlModel(const Model &m)
    : model(m), tables(m.tables), relationships(m.relationships), physical(model_has_physical(m)) {
  for (const ModelTable &t : m.tables) byName_.emplace(t.name, &t);
  for (const ModelRelationship &r : m.relationships) into_[r.to].push_back(&r);
}

const ModelTable *SqlModel::table(const std::string &name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

const std::vector<const ModelRelationship *> &SqlModel::into(const std::string &child) const {
  static const std::vector<const ModelRelationship *> none;
  auto it = into_.find(child);
  return it == into_.end() ? none : it->second;
}

bool sql_ddl(const Model &model, SqlDialect dialect, std::string &script, std::string &error) {
  if (!sql_check_model(model, dialect, error)) return false;
  SqlModel m(model);
  const SqlDialectRules &rules = sql_rules(dialect);
  script = "-- " + commentText(model.name) + " (" + commentText(model.file) + "), for " + rules.title + "\n" +
           rules.scriptBegin;
  for (const ModelTable &t : m.tables) {
    rules.createTable(m, t, script);
    tableIndexes(t, dialect, script);
  }
  rules.afterTables(m, script);
  script += "COMMIT;\n";
  return true;
}

std::string sql_create_table(const SqlModel &m, const ModelTable &t, SqlDialect dialect) {
  std::string out;
  sql_rules(dialect).createTable(m, t, out);
  tableIndexes(t, dialect, out);
  return out;
}

std::string sql_relationship_ddl(const SqlModel &m, const ModelRelationship &r) {
  std::set<std::string> used;
  std::string out;
  postgresRelationship(m, r, used, out);
  return out;
}
