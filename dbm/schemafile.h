/*
** A schema model read from where the repository keeps schemas: record
** lines (the compiler's runtime schema files, runtime exports, the schemas
** of a backup file) and the repository tables themselves.
**
** The model (model/) is plain data and knows nothing of either; reading
** it from them lives here, beside the record-line reader and the manager,
** so the model reads a line exactly as an import does.
**
** Errors are results: a reader returns false and says why in error.
*/
#ifndef QUARVEL_DBM_SCHEMAFILE_H
#define QUARVEL_DBM_SCHEMAFILE_H

#include <cstdio>
#include <string>

#include "model/model.h"

/* A runtime schema file's record lines: one SCHR line, then groups of a
** TBLR line with its COLR lines and of a RELR line with its KEYR lines, in
** the orders the import takes them. Lines end in LF, CR LF or a lone CR;
** empty lines at the end are nothing. A line that belongs nowhere is an
** error naming its number, counted from firstLine (for record lines taken
** from a larger file). */
bool model_read_records(const std::string &text, Model &m, std::string &error, int firstLine = 1);

/* The same, read from the file at path; errors name the file. */
bool model_read_file(const std::string &path, Model &m, std::string &error);

/* The schema numbered number in the repository, read through the database
** manager, which must be started. Rows come in the repository's order (by
** their primary keys). False when there is no such schema (error says so)
** or a table could not be read (the manager has reported why). */
bool model_read_repository(const std::string &number, Model &m, std::string &error);

#endif
