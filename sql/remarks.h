/*
** Remarks: what `sql_ddl` writes into a database's comments besides the
** texts, so that reverse gets back what a database has no place for (a
** table's identifier, a transfer number that is not the column's place,
** the short name of what SQL calls by its full name).
** A comment is a list of lines: the text, if any, then one remark a line
** in the source language's own spelling ("_QVL_ID = REG", "_T3").
** PostgreSQL keeps the lines as one comment joined by line breaks; SQLite
** keeps them as "--" lines inside the CREATE TABLE statement.
*/
#ifndef QUARVEL_SQL_REMARKS_H
#define QUARVEL_SQL_REMARKS_H

#include <string>
#include <vector>

#include "model/model.h"

/* The comment lines of a table and of a column (texts without their
** double quotes). */
std::vector<std::string> sql_table_remarks(const ModelTable &t);
std::vector<std::string> sql_column_remarks(const ModelColumn &c);

/* Comment lines read back: the remarks found, and the other lines joined
** as the text. transfer is -1 when no line gave one. */
struct SqlRemarks {
  std::string text, id, name;
  int transfer = -1;
};
SqlRemarks sql_read_remarks(const std::vector<std::string> &lines);

/* The remark that keeps a short name ("_QVL_NAME = ITEM"). */
std::string sql_name_remark(const std::string &name);

/* Comment lines as one PostgreSQL string literal; NULL when none. */
std::string sql_comment_value(const std::vector<std::string> &lines);

/* A comment as PostgreSQL keeps it, split into its lines. */
std::vector<std::string> sql_comment_lines(const std::string &comment);

#endif
