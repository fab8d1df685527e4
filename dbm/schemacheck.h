/*
** The check of a schema's record lines before they are imported: a schema
** goes into the repository only when it is one the compiler could have
** written after a clean compilation, so that its export compiles again and
** everything that follows its references finds them.
*/
#ifndef QUARVEL_DBM_SCHEMACHECK_H
#define QUARVEL_DBM_SCHEMACHECK_H

#include <cstdint>
#include <cstdio>
#include <string>

/* The first line of a schema at fault and what is wrong with it. */
struct DBM_SCHEMA_FAULT {
  long line = 0;       /* in the file, from 1 */
  std::string tag;     /* the line's tag */
  std::string column;  /* the repository column of the field at fault; empty for the line */
  std::string what;
  std::string schema;  /* the schema number its SCHR line carries */
};

/* The schema whose SCHR line is the next line of file (a DOS text stream
** that seeks), with its lines up to the next SCHR line or the end of the
** file. 1 when it holds what the repository needs, or when the next line
** is no SCHR line (the import says so itself); 0 with the fault otherwise.
** The file is left where it was. */
int16_t dbm_check_schema(FILE *file, DBM_SCHEMA_FAULT &fault);

/* Where: "line 3: COLR DataType"; and the whole of it, where and what:
** "line 3: COLR DataType: 'X9' is not a data type (...)". */
std::string dbm_schema_fault_place(const DBM_SCHEMA_FAULT &fault);
std::string dbm_schema_fault_text(const DBM_SCHEMA_FAULT &fault);

#endif
