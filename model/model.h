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
#include <utility>
#include <vector>

/*
** The physical layer: what a database needs beyond the logical design
** (exact types, NOT NULL, defaults, unique keys, indexes, checks,
** foreign-key actions, full names). It rides along with the logical
** schema and is empty for a schema of the standard language, so every
** reader and writer of the logical fields behaves as before when it is.
** Texts here are SQL as the database takes it, without the language's
** double quotes.
*/

/* An exact type for one dialect, or for every dialect. */
struct ModelSqlType {
  std::string dialect;  /* "SQL" (every dialect), "PG" or "SQLITE" */
  std::string type;     /* "timestamp with time zone" */
};

struct ModelColumn {
  /* The logical fields first, so a column is written as its record line
  ** reads; the physical ones start empty. */
  ModelColumn() = default;
  ModelColumn(int seq_, int key_, int transfer_, std::string name_, std::string type_, std::string text_)
      : seq(seq_), key(key_), transfer(transfer_), name(std::move(name_)), type(std::move(type_)),
        text(std::move(text_)) {}
  int seq = 0;       /* column sequence number, from 1 */
  int key = 0;       /* position in the primary key, from 1; 0 outside it */
  int transfer = 0;  /* data transfer number; 0 when none */
  std::string name;
  std::string type;  /* as written: "A" and a length, "N" or "D", any case */
  std::string text;  /* with its double quotes; empty when none */
  /* physical */
  std::string fullName;            /* the name SQL uses; empty: name */
  std::vector<ModelSqlType> sqlTypes;  /* empty: mapped from type */
  bool notNull = false;            /* NOT NULL outside the key */
  bool nullable = false;           /* a key column SQL declares without NOT NULL (SQLite lets it hold NULL) */
  bool autoincrement = false;      /* SQLite's AUTOINCREMENT at the table's one INTEGER key column */
  std::string defaultExpr;         /* DEFAULT's expression; empty: none */
};

/* A unique constraint or an index. */
struct ModelIndex {
  enum Kind { UNIQUE_CONSTRAINT, UNIQUE_INDEX, INDEX };
  Kind kind = INDEX;
  std::string name;                  /* empty: the database names it */
  std::vector<std::string> columns;  /* column names (short), in order */
  std::string method;                /* USING; empty: the default */
  std::string where;                 /* a partial index's predicate; empty: none */
};

struct ModelCheck {
  std::string name;  /* empty: the database names it */
  std::string expr;  /* "credit_limit >= 0" */
};

struct ModelTable {
  ModelTable() = default;
  ModelTable(std::string name_, std::string id_, std::string text_, std::vector<ModelColumn> columns_)
      : name(std::move(name_)), id(std::move(id_)), text(std::move(text_)), columns(std::move(columns_)) {}
  std::string name;
  std::string id;    /* the table identifier, at most 4 characters */
  std::string text;  /* with its double quotes; empty when none */
  std::vector<ModelColumn> columns;  /* in column order */
  /* physical */
  std::string fullName;              /* the name SQL uses; empty: name */
  std::vector<ModelIndex> indexes;   /* unique constraints and indexes, in order */
  std::vector<ModelCheck> checks;    /* in order */
};

/* One migrated key: the parent's column seq to the child's column seq. */
struct ModelKeyPair {
  int from = 0;
  int to = 0;
};

struct ModelRelationship {
  ModelRelationship() = default;
  ModelRelationship(std::string name_, std::string type_, std::string from_, std::string to_, int strn_,
                    std::string proc_, std::vector<ModelKeyPair> keys_)
      : name(std::move(name_)), type(std::move(type_)), from(std::move(from_)), to(std::move(to_)),
        strn(strn_), proc(std::move(proc_)), keys(std::move(keys_)) {}
  std::string name;
  std::string type;  /* "om", "oo" or "mm" as stored; anything else as read */
  std::string from;  /* parent table name */
  std::string to;    /* child table name */
  int strn = 0;      /* carried for the repository */
  std::string proc;  /* carried for the repository */
  std::vector<ModelKeyPair> keys;
  /* physical */
  std::string fullName;  /* the foreign key's constraint name; empty: derived */
  std::string onDelete;  /* "CASCADE", "SET NULL", "SET DEFAULT", "RESTRICT", "NO ACTION"; empty: none given */
  std::string onUpdate;  /* the same words */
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

/* The longest default, check or index predicate: its field holds the
** first MODEL_MAX_ALPHA characters, continuation lines (TXTC) the rest. */
constexpr int MODEL_MAX_EXPRESSION = 4000;

/* Lookups by name (the first of that name, compared exactly) and by
** column sequence number; nullptr when there is none. */
const ModelTable *model_table(const Model &m, const std::string &name);
const ModelColumn *model_column(const ModelTable &t, int seq);

/* s with its ASCII letters in lower case, for names compared without
** regard to case (model/names.cpp). */
std::string model_lowered(std::string s);

/* Whether any table, column or relationship of m has a fact of the
** physical layer (defined with the comparison, model/compare.cpp). */
bool model_has_physical(const Model &m);

/* The NOT NULL field of a column's physical line (COLP): "1" NOT NULL,
** "2" NULL (a key column without NOT NULL), "0" neither; "3" to "5" the
** same at an AUTOINCREMENT key. */
void model_read_null_field(ModelColumn &c, const std::string &field);

/* A continuation (TXTC) of t's line of tag and number appended to the
** text that line holds: "COLP" a column's default (number: its seq),
** "IDXR" an index's predicate, "CHKR" a check's expression (number: its
** place, from 1). false when t has no such line. */
bool model_continue_text(ModelTable &t, const std::string &tag, int number, const std::string &piece);

/* A column's exact types as the source writes them, PG "integer" SQLITE
** "INTEGER"; empty when it has none (defined with the comparison). */
std::string model_sql_types(const ModelColumn &c);

/* The key columns of t in key order. */
std::vector<const ModelColumn *> model_key_columns(const ModelTable &t);

/* The schema in source form, in the layout of the repository's source
** export, with "\n" line ends (a DOS text file turns them into CR LF).
** A key column that is not in the model reads "Invalid Column Name" and an
** unknown relationship type "invalid_rel_type"; warnings gets a line for
** each such type. The physical layer is written as the clauses in brackets
** of the extended language level, for the elements that have physical
** fields only; a value no text of the language can hold (or a dialect or
** action it has no word for) is left out, with a line in warnings. */
std::string model_source(const Model &m, std::vector<std::string> *warnings = nullptr);

/* The name of a relationship type code as the source language spells it;
** "invalid_rel_type" for an unknown code. */
const char *model_rel_type_name(const std::string &type);

#endif
