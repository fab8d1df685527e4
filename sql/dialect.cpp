/*
** The table of SQL dialects and the lookups over it: by the enum, by the
** name the command line gives, and the list of names a usage message
** offers.
*/
#include "sql/dialect.h"

namespace {

/* Texts are literals with their quotes doubled, and nothing else:
** PostgreSQL is told so. SQLite can switch foreign key enforcement only
** outside a transaction, and its migrations need it off while tables are
** rebuilt. */
const SqlDialectRules RULES[] = {
    {SQL_POSTGRESQL, "postgresql", "PostgreSQL", "DOUBLE PRECISION", "PG", false, true, false, false,
     "BEGIN;\nSET standard_conforming_strings = on;\n",
     "BEGIN;\nSET standard_conforming_strings = on;\n", "COMMIT;\n", sql_postgresql_table,
     sql_postgresql_after_tables, sql_postgresql_migration},
    {SQL_SQLITE, "sqlite", "SQLite", "REAL", "SQLITE", true, false, true, true, "BEGIN;\n", "PRAGMA foreign_keys = OFF;\nBEGIN;\n",
     "PRAGMA foreign_key_check;\nCOMMIT;\nPRAGMA foreign_keys = ON;\n", sql_sqlite_table,
     sql_sqlite_after_tables, sql_sqlite_migration},
};

}  // namespace

const SqlDialectRules &sql_rules(SqlDialect dialect) {
  for (const SqlDialectRules &r : RULES)
    if (r.dialect == dialect) return r;
  return RULES[0];
}

bool sql_dialect_named(const std::string &name, SqlDialect &dialect) {
  for (const SqlDialectRules &r : RULES)
    if (name == r.name) {
      dialect = r.dialect;
      return true;
    }
  return false;
}

std::string sql_dialect_names() {
  std::string out;
  size_t n = sizeof RULES / sizeof RULES[0];
  for (size_t i = 0; i < n; i++)
    out += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + RULES[i].name;
  return out;
}
