/*
** The rules of each SQL dialect, in one table: what its types are called,
** whether it folds the letter case of names, how a script starts and ends,
** where a table's foreign keys go and how a migration changes a table.
**
** Everything in this module that differs between dialects asks this
** table, so a dialect is added here (a row, and the writers its row names)
** and in the list of names the command line offers; nothing else switches
** on the dialect.
*/
#ifndef QUARVEL_SQL_DIALECT_H
#define QUARVEL_SQL_DIALECT_H

#include <string>
#include <vector>

#include "model/model.h"
#include "sql/sql.h"

struct SqlDialectRules {
  SqlDialect dialect;
  const char *name;        /* as the command line names it */
  const char *title;       /* as the script's heading names it */
  const char *numberType;  /* the type of an N column */
  const char *typeWord;    /* the dialect word of a model's exact types ("PG") */
  bool foldsNameCase;      /* "a" and "A" name the same table */
  bool indexMethods;       /* CREATE INDEX takes USING and a method */
  bool typesAsDeclared;    /* the catalog gives a column's type as written, not in a spelling of its own */
  bool typeAffinity;       /* a type only leans values towards a kind (SQLite): any value fits any column */
  const char *scriptBegin;                    /* after the heading of a DDL script */
  const char *migrationBegin, *migrationEnd;  /* around a migration's body */
  /* One table's CREATE TABLE with what belongs to it, and what the script
  ** writes after all tables. */
  void (*createTable)(const SqlModel &m, const ModelTable &t, std::string &out);
  void (*afterTables)(const SqlModel &m, std::string &out);
  /* The statements that turn a's tables into b's; lost as for
  ** sql_migration. */
  void (*migrate)(const SqlModel &a, const SqlModel &b, std::vector<std::string> &lost, std::string &out);
};

const SqlDialectRules &sql_rules(SqlDialect dialect);

/* Pieces the DDL writes and migrations write again. */
std::string sql_column_definition(const ModelColumn &c, SqlDialect dialect);
std::vector<std::string> sql_unique_items(const ModelTable &t); /* "UNIQUE (...)" items */
std::vector<std::string> sql_check_items(const ModelTable &t);  /* "CHECK (...)" items */
std::vector<std::string> sql_table_indexes(const ModelTable &t, SqlDialect dialect);
/* PostgreSQL: the CREATE SEQUENCE a column's default takes the nextval
** of, so that the default finds its sequence; empty when none. */
std::string sql_sequences(const ModelColumn &c);
/* Whether a one_to_one gets a UNIQUE of its own on its child columns. */
bool sql_one_to_one_unique(const SqlModel &m, const ModelRelationship &r);

/* The writers the rows name. */
void sql_postgresql_table(const SqlModel &m, const ModelTable &t, std::string &out);
void sql_postgresql_after_tables(const SqlModel &m, std::string &out);
void sql_postgresql_migration(const SqlModel &a, const SqlModel &b, std::vector<std::string> &lost,
                              std::string &out);
void sql_sqlite_table(const SqlModel &m, const ModelTable &t, std::string &out);
void sql_sqlite_after_tables(const SqlModel &m, std::string &out);
void sql_sqlite_migration(const SqlModel &a, const SqlModel &b, std::vector<std::string> &lost,
                          std::string &out);

#endif
