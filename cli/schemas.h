/*
** The schemas that diagram and diff name on the command line: each a
** stored schema number, a schema source file (.sch, compiled here by the
** compiler itself) or a runtime schema file (.scd).
*/
#ifndef QUARVEL_CLI_SCHEMAS_H
#define QUARVEL_CLI_SCHEMAS_H

#include <string>
#include <vector>

#include "cli/qvl.h"
#include "model/model.h"

/* A file named on the command line, as qvl reads it: "-" is standard
** input, saved whole the first time it is named (so it is read once);
** shown is its name in messages, path the one to open, source whether it
** holds schema source (a .sch name; for standard input, whatever does
** not begin with a record line). False (and said) when standard input
** cannot be read. */
struct QvlInput {
  std::string shown, path;
  bool source = false;
};
bool qvl_input(const std::string &name, QvlInput &in);

/* Schema source compiled in this process into the record lines of its
** runtime schema file, in memory, the compiler's messages on standard
** error. QVL_OK; QVL_USAGE when it does not compile; QVL_FAILED when it
** does not open. */
int qvl_compile(const QvlInput &in, std::string &records);

/* The models of names, in their order: files first, then the numbers
** from the repository, opened once for them all. Names of files, and of
** the caller's output after this, are taken from -C's directory.
** QVL_OK, or the status to exit with: QVL_USAGE for a source that does not
** compile or a repository that cannot be used, QVL_FAILED for a file or a
** schema that cannot be read. */
int qvl_read_schemas(const std::vector<std::string> &names, std::vector<Model> &models);

#endif
