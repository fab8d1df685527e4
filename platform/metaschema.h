/*
** Finding the meta-schema, REP_MDDL.SCD, that describes the repository
** tables: the repository directory's own copy first, then the copy
** installed with the programs (an install's share/quarvel/, found relative
** to the running executable), and last the copy built into the program,
** so that a program run from any build or place still starts.
*/
#ifndef QUARVEL_PLATFORM_METASCHEMA_H
#define QUARVEL_PLATFORM_METASCHEMA_H

#include <string>
#include <vector>

constexpr char META_SCHEMA_FILE[] = "REP_MDDL.SCD";

/* The path of the meta-schema for the repository in dir ("" or "." for the
** current directory), to be opened as any file; "" only when not even the
** built-in copy could be offered. looked, when given, gets every place
** tried in order. */
std::string find_meta_schema(const std::string &dir, std::vector<std::string> *looked = nullptr);

#endif
