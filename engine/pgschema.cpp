/*
** Statements that make the repository's tables on the server.
**
** Types: an alpha field of width n is varchar(n) (LATIN1 on the wire, so
** n characters are n bytes as in the table files); a short is smallint;
** number and currency are double precision, as the engine keeps them; a
** date is a date. A blank field is NULL.
*/
#include "engine/pgschema.h"

#include <cctype>
#include <cstdlib>

#include "engine/pgconn.h"

namespace {

struct TypeRule {
  char letter;
  const char *server_type;
};
constexpr TypeRule TYPE_RULES[] = {
    {'S', "smallint"}, {'N', "double precision"}, {'$', "double precision"}, {'D', "date"},
};

const TableDef *table_named(const std::vector<TableDef> &tables, const std::string &name) {
  for (const TableDef &t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace

std::string pg_column_type(const std::string &type) {
  if (type.empty()) return "";
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  if (letter == 'A') {
    std::string digits = type.substr(1);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
      return "";
    int width = std::atoi(digits.c_str());
    return width >= 1 && width <= 255 ? "varchar(" + std::to_string(width) + ")" : "";
  }
  for (const TypeRule &r : TYPE_RULES)
    if (r.letter == letter && type.size() == 1) return r.server_type;
  return "";
}

std::string pg_table_name(const std::string &schema, const std::string &table) {
  return pg_quote_ident(schema) + "." + pg_quote_ident(table);
}

std::string pg_create_schema_sql(const std::string &schema) {
  return "CREATE SCHEMA IF NOT EXISTS " + pg_quote_ident(schema);
}

bool pg_create_table_sql(const std::string &schema, const TableDef &table, std::string &sql,
                         std::string &error) {
  sql = "CREATE TABLE " + pg_table_name(schema, table.name) + " (";
  for (const ColumnDef &c : table.columns) {
    std::string type = pg_column_type(c.type);
    if (type.empty()) {
      error = "column " + c.name + " of " + table.name + " has the type '" + c.type +
              "', which the server engine does not hold";
      return false;
    }
    /* Text keys sort and compare byte by byte, as in the table files. */
    sql += pg_quote_ident(c.name) + " " + type + (type.rfind("varchar", 0) == 0 ? " COLLATE \"C\"" : "") + ", ";
  }
  std::string key;
  for (int k = 0; k < table.keys && k < static_cast<int>(table.columns.size()); k++)
    key += (k ? ", " : "") + pg_quote_ident(table.columns[static_cast<size_t>(k)].name);
  if (key.empty()) {
    sql.resize(sql.size() - 2);
    sql += ")";
  } else {
    sql += "PRIMARY KEY (" + key + "))";
  }
  return true;
}

std::string pg_foreign_key_sql(const std::string &schema, const std::vector<TableDef> &tables,
                               const RelationDef &relation) {
  const TableDef *parent = table_named(tables, relation.parent);
  const TableDef *child = table_named(tables, relation.child);
  if (!parent || !child || relation.pairs.empty() ||
      static_cast<int>(relation.pairs.size()) != parent->keys)
    return "";
  /* The parent's columns in key order, each taken once: then they are
  ** its primary key, which a foreign key must reference. */
  std::vector<std::string> parent_cols(relation.pairs.size()), child_cols(relation.pairs.size());
  for (const auto &[p, c] : relation.pairs) {
    if (p < 1 || p > parent->keys || c < 1 || c > static_cast<int>(child->columns.size()))
      return "";
    std::string &slot = parent_cols[static_cast<size_t>(p - 1)];
    if (!slot.empty()) return "";
    slot = pg_quote_ident(parent->columns[static_cast<size_t>(p - 1)].name);
    child_cols[static_cast<size_t>(p - 1)] = pg_quote_ident(child->columns[static_cast<size_t>(c - 1)].name);
  }
  std::string from, to;
  for (size_t i = 0; i < parent_cols.size(); i++) {
    from += (i ? ", " : "") + child_cols[i];
    to += (i ? ", " : "") + parent_cols[i];
  }
  return "ALTER TABLE " + pg_table_name(schema, child->name) + " ADD CONSTRAINT " +
         pg_quote_ident(relation.name) + " FOREIGN KEY (" + from + ") REFERENCES " +
         pg_table_name(schema, parent->name) + " (" + to + ") DEFERRABLE INITIALLY DEFERRED";
}
