/*
** Migrations: the statements that turn the tables `sql_ddl` creates for
** one model into those it creates for another, in PostgreSQL or SQLite.
*/
#ifndef QUARVEL_SQL_MIGRATE_H
#define QUARVEL_SQL_MIGRATE_H

#include <string>
#include <vector>

#include "model/model.h"
#include "sql/sql.h"

/* The script from a's tables to b's, in one transaction. Each statement
** that discards stored values (a table or a column dropped, a type that
** can cut or round what it holds) has a "-- data loss:" line before it,
** and lost gets a line for each such step in the words of
** model_compare ("- column CUSTOMER.STREET"); empty when nothing is lost.
** False, with the reason in error, when either model is one no database
** takes. */
bool sql_migration(const Model &a, const Model &b, SqlDialect dialect, std::string &script,
                   std::string &error, std::vector<std::string> &lost);

#endif
