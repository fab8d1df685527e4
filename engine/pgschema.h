/*
** The repository's tables on a PostgreSQL server: real tables in one
** database schema, so that a team can query its designs with SQL.
**
** Each table of the meta-schema becomes a table of the same name with
** its columns in catalog order, their types mapped from the engine's
** type texts, and a primary key on its key columns; each relationship
** of the meta-schema whose parent columns are the parent's whole key
** becomes a foreign key, checked at commit, so a command may write its
** rows in any order as long as its whole is consistent.
**
** This module only builds the statements; names are quoted, the
** statements carry no values.
*/
#ifndef QUARVEL_ENGINE_PGSCHEMA_H
#define QUARVEL_ENGINE_PGSCHEMA_H

#include <string>
#include <vector>

#include "engine/tabledef.h"

/* The database schema the repository lives in unless one is named. */
constexpr char PG_DEFAULT_SCHEMA[] = "quarvel";

/* The server's type for an engine type text; "" when there is none. */
std::string pg_column_type(const std::string &type);

/* "schema"."table" */
std::string pg_table_name(const std::string &schema, const std::string &table);

/* The statement that makes the database schema when it is missing. */
std::string pg_create_schema_sql(const std::string &schema);

/* CREATE TABLE with its primary key; false (error says why) when a
** column's type has no server type. */
bool pg_create_table_sql(const std::string &schema, const TableDef &table, std::string &sql,
                         std::string &error);

/* The foreign key of a relationship; "" when the relationship cannot be
** one (a table it names is missing, or its parent columns are not the
** parent's key). */
std::string pg_foreign_key_sql(const std::string &schema, const std::vector<TableDef> &tables,
                               const RelationDef &relation);

#endif
