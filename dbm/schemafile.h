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
#include <vector>

#include "model/model.h"

/* A runtime schema file's record lines: one SCHR line, then groups of a
** TBLR line with its COLR lines and of a RELR line with its KEYR lines, in
** the orders the import takes them, with the physical layer's lines in
** their places (TBLR [TBLP] (COLR [COLP] COLT*)* IDXR* CHKR*, RELR [RELP]
** KEYR*). Lines end in LF, CR LF or a lone CR;
** empty lines at the end are nothing. A line that belongs nowhere is an
** error naming its number, counted from firstLine (for record lines taken
** from a larger file). */
bool model_read_records(const std::string &text, Model &m, std::string &error, int firstLine = 1);

/* The same, read from the file at path; errors name the file. */
bool model_read_file(const std::string &path, Model &m, std::string &error);

/* The words of the physical layer's record lines: an index kind as IDXR
** spells it (UC, UI, IX), the dialects of COLT (SQL, PG, SQLITE), the
** actions of RELP (CASCADE, SET NULL, SET DEFAULT, RESTRICT, NO ACTION,
** or empty for none). */
const char *dbm_index_kind_code(ModelIndex::Kind kind);
bool dbm_index_kind_of(const std::string &code, ModelIndex::Kind &kind);
/* The column names of an IDXR line, split at each blank (so an empty
** name stands for each blank too many). */
std::vector<std::string> dbm_index_columns(const std::string &text);
bool dbm_dialect_known(const std::string &word);
bool dbm_action_known(const std::string &word);

/* The schema numbered number in the repository, read through the database
** manager, which must be started. Rows come in the repository's order (by
** their primary keys). False when there is no such schema (error says so)
** or a table could not be read (the manager has reported why). */
bool model_read_repository(const std::string &number, Model &m, std::string &error);

#endif
