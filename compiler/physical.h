/*
** The physical layer of a compiled schema: what the extended level's
** clauses in brackets say about a table, a column or a relationship
** (full names, exact types, NOT NULL, defaults, unique keys, indexes,
** checks, foreign-key actions).
**
** The record store's records keep the layouts the runtime schema format
** was made for, so these are kept beside them, by the record number of
** the table, column or relationship they belong to, and the runtime
** schema writer writes them as the lines that follow that record's own
** line. Texts are SQL as the database takes it, without the language's
** double quotes, each within its record line field. A schema of the
** standard level has none of them.
**
** The parser's actions hand each clause over as they recognise it
** (clause_*); the clauses wait until the record they belong to is made,
** where the place they stand at is known, and are checked there: a clause
** out of place, given twice, with an empty text or one too long for its
** field, or an index naming a column its table does not have, is an
** error with its line and column, and the compilation writes nothing.
*/
#ifndef QUARVEL_COMPILER_PHYSICAL_H
#define QUARVEL_COMPILER_PHYSICAL_H

#include <string>
#include <utility>
#include <vector>

#include "compiler/qvll.h"

namespace qvll {

struct COLPHYS {
  std::string FullName;
  bool NotNull = false;
  bool Null = false;  /* a key column written without NOT NULL */
  bool Autoincrement = false;  /* SQLite's, at the table's one INTEGER key column */
  std::string Default;
  std::vector<std::pair<std::string, std::string>> Types;  /* dialect word, type */
};

struct IDXPHYS {
  const char *Kind;     /* "UC" unique constraint, "UI" unique index, "IX" index */
  std::string Name;
  std::string Columns;  /* short column names, one blank between */
  std::string Method;
  std::string Where;
};

struct CHKPHYS {
  std::string Name;
  std::string Expr;
};

struct TBLPHYS {
  std::string FullName;
  std::vector<IDXPHYS> Indexes;
  std::vector<CHKPHYS> Checks;
};

struct RELPHYS {
  std::string FullName;
  std::string OnDelete;
  std::string OnUpdate;
};

/* The physical side of a record read from the store; nullptr when it has
** none. */
const TBLPHYS *tbl_phys(const TABLE &t);
const COLPHYS *col_phys(const COLUMN &c);
const RELPHYS *rel_phys(const RELATION &r);
/* Forget every physical record; the store's open and close do. */
void phys_forget();

/* The clauses, as the parser's actions recognise them. word is the text of
** the clause's first word (it places the clause); texts are token texts,
** a quoted text with its quotes, or "" for an optional part not given. */
enum ClauseKind {
  CL_FULL_NAME, CL_SQL_TYPE, CL_PG_TYPE, CL_SQLITE_TYPE, CL_NOT_NULL, CL_NULL, CL_DEFAULT,
  CL_UNIQUE, CL_UNIQUE_INDEX, CL_INDEX, CL_CHECK, CL_ON_DELETE, CL_ON_UPDATE,
  CL_AUTOINCREMENT
};
void clause(ClauseKind kind, const char *word, const char *text = "", const char *name = "");
/* Two texts of a long expression as one quoted text, placed where the
** first stands; it lacks its closing quote when either part lost its own
** (a text the lexer cut), so that the clause reports the cut. */
char *clause_join(const char *first, const char *second);
/* An index's column list, name by name, before its clause. */
void clause_index_column(const char *name, bool first);
void clause_index(ClauseKind kind, const char *word, const char *name, const char *method,
                  const char *where);

/* The clauses given so far belong to the table just made (Ctbl), the column
** just stored (Ccol) or the relationship just made (Crel). */
void clauses_of_table();
void clauses_of_column();
void clauses_of_relationship();
/* The table in Ctbl is complete: check its indexes' columns. */
void table_indexes_complete();

}  // namespace qvll

#endif
