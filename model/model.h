/*
** A schema as plain data: its tables with their columns, and its
** relationships with the key pairs that migrate from parent to child.
**
** The programs that turn a design into something else (SQL, pictures,
** differences) work on this one shape, whatever the design came from: a
** runtime schema file, the repository (both read in dbm/schemafile.h), or
** a live database read back. The
** fields are the values of the record lines (the source's texts, letter
** case and double quotes included), so a model read from one place and
** written to another loses nothing. The model knows nothing of SQL, of
** pictures, of the repository or of the screen.
*/
#ifndef QUARVEL_MODEL_MODEL_H
#define QUARVEL_MODEL_MODEL_H

#include <string>
#include <vector>

struct ModelColumn {
  int seq = 0;       /* column sequence number, from 1 */
  int key = 0;       /* position in the primary key, from 1; 0 outside it */
  int transfer = 0;  /* data transfer number; 0 when none */
  std::string name;
  std::string type;  /* as written: "A" and a length, "N" or "D", any case */
  std::string text;  /* with its double quotes; empty when none */
};

struct ModelTable {
  std::string name;
  std::string id;    /* the table identifier, at most 4 characters */
  std::string text;  /* with its double quotes; empty when none */
  std::vector<ModelColumn> columns;  /* in column order */
};

/* One migrated key: the parent's column seq to the child's column seq. */
struct ModelKeyPair {
  int from = 0;
  int to = 0;
};

struct ModelRelationship {
  std::string name;
  std::string type;  /* "om", "oo" or "mm" as stored; anything else as read */
  std::string from;  /* parent table name */
  std::string to;    /* child table name */
  int strn = 0;      /* carried for the repository */
  std::string proc;  /* carried for the repository */
  std::vector<ModelKeyPair> keys;
};

struct Model {
  std::string name;    /* the database name */
  std::string file;    /* the schema file name, without extension */
  std::string number;  /* the schema number in the repository; empty elsewhere */
  std::vector<ModelTable> tables;
  std::vector<ModelRelationship> relationships;
};

/* The largest length of an "A" column: what a table field can hold. */
constexpr int MODEL_MAX_ALPHA = 255;

/* Lookups by name (the first of that name, compared exactly) and by
** column sequence number; nullptr when there is none. */
const ModelTable *model_table(const Model &m, const std::string &name);
const ModelColumn *model_column(const ModelTable &t, int seq);

/* The key columns of t in key order. */
std::vector<const ModelColumn *> model_key_columns(const ModelTable &t);

/* The schema in source form, in the layout of the repository's source
** export, with "\n" line ends (a DOS text file turns them into CR LF).
** A key column that is not in the model reads "Invalid Column Name" and an
** unknown relationship type "invalid_rel_type"; warnings gets a line for
** each such type. */
std::string model_source(const Model &m, std::vector<std::string> *warnings = nullptr);

/* The name of a relationship type code as the source language spells it;
** "invalid_rel_type" for an unknown code. */
const char *model_rel_type_name(const std::string &type);

#endif
