/*
** SQL for a model: the DDL that creates its tables in PostgreSQL or SQLite,
** and a live database's catalog read back into a model.
**
** One rule for identifiers in every statement: each table, column and
** constraint name is written in double quotes, with a double quote inside
** it doubled. Names keep their letter case, and names that are reserved
** words in the dialect (ORDER, USER, TABLE) work like any other. Texts go
** into string literals with their single quotes doubled, or into "--"
** comments with their line breaks made blanks, so no name or text of a
** schema can change what a statement does.
**
** This module knows nothing of the repository: it takes and gives models.
** Errors are results: false, with the reason in error.
*/
#ifndef QUARVEL_SQL_SQL_H
#define QUARVEL_SQL_SQL_H

#include <string>
#include <unordered_map>
#include <vector>

#include "model/model.h"

enum SqlDialect { SQL_POSTGRESQL, SQL_SQLITE };

/* A dialect by its name on the command line ("postgresql", "sqlite");
** false for any other name. */
bool sql_dialect_named(const std::string &name, SqlDialect &dialect);

/* The names, as a usage message lists them: "postgresql or sqlite". */
std::string sql_dialect_names();

/* A model with its tables by name and the relationships into each table,
** built once, for the lookups that DDL and migrations make in loops over
** every table: a Model converts to it where one is asked for. The model
** must stay as it is while this lives. */
class SqlModel {
 public:
  SqlModel(const Model &m);  // NOLINT: a Model is taken where a SqlModel is asked for
  const Model &model;
  const std::vector<ModelTable> &tables;
  const std::vector<ModelRelationship> &relationships;
  const bool physical;  /* model_has_physical */
  /* The first table of that name; nullptr when none. */
  const ModelTable *table(const std::string &name) const;
  /* The relationships whose child is named child, in their order. */
  const std::vector<const ModelRelationship *> &into(const std::string &child) const;

 private:
  std::unordered_map<std::string, const ModelTable *> byName_;
  std::unordered_map<std::string, std::vector<const ModelRelationship *>> into_;
};

/* An identifier in double quotes; a text as a string literal. */
std::string sql_name(const std::string &name);
std::string sql_literal(const std::string &text);

/* A description text without its surrounding double quotes. */
std::string sql_text(const std::string &text);

/* The column type of a model type ("A30", "n", "D") in the dialect;
** empty when the type is none of them. */
std::string sql_type(const std::string &type, SqlDialect dialect);

/* The names SQL uses: the full name where the model has one, else the
** name. */
std::string sql_table_name(const ModelTable &t);
std::string sql_column_name(const ModelColumn &c);
std::string sql_relationship_name(const ModelRelationship &r);

/* A column's type in the dialect: its exact type for the dialect, else
** its exact type for every dialect ("SQL"), else sql_type of its type. */
std::string sql_column_type(const ModelColumn &c, SqlDialect dialect);

/* The name the DDL gives an index the model leaves unnamed, and the names
** a database gives constraints left unnamed (PostgreSQL's own rule):
** table, the columns, the suffix, joined by "_" ("ITEM_CITY_ZIP_idx"). */
std::string sql_default_name(const std::string &table, const std::vector<std::string> &columns,
                             const std::string &suffix);

/* Quoted SQL names of t's columns named (short names), joined by ", ". */
std::string sql_column_list(const ModelTable &t, const std::vector<std::string> &names);

/* An index's name (the model's, else sql_default_name with "idx") and
** its CREATE INDEX statement. */
std::string sql_index_name(const ModelTable &t, const ModelIndex &ix);
std::string sql_index_ddl(const ModelTable &t, const ModelIndex &ix, SqlDialect dialect);

/* A relationship's foreign key clause, "CONSTRAINT ... REFERENCES ...",
** or empty when a database would refuse it, with why saying so (parent
** columns that are not the parent's whole primary key, a table or column
** that is not there, kinds that differ). */
std::string sql_foreign_key(const SqlModel &m, const ModelRelationship &r, std::string &why);

/* The child columns of a relationship, for a UNIQUE on a one_to_one
** (short names; SQL writes their full names). */
std::vector<std::string> sql_child_columns(const SqlModel &m, const ModelRelationship &r);

/* The script that creates the model's tables: tables in their order,
** columns in column order, key columns NOT NULL and the PRIMARY KEY in
** key order, texts as comments, relationships as foreign keys (after all
** tables in PostgreSQL, inside CREATE TABLE in SQLite), in a transaction.
** False for a model no database takes (a type none of A, N, D; a table or
** a column name twice). */
bool sql_ddl(const Model &m, SqlDialect dialect, std::string &script, std::string &error);

/* Whether a database takes the model at all, with why not in error. */
bool sql_check_model(const Model &m, SqlDialect dialect, std::string &error);

/* A live database's catalog: what reverse reads, before it is fitted to
** the schema language. Tables in the order the database lists them
** (fitting sorts them by name, so that order does not matter), with what
** the DDL cannot write again noted for the summary of what was lost.
** Texts are SQL as the database gives them back and takes them again. */
struct SqlCatalogColumn {
  std::string name;
  std::string type;  /* as the database spells it: "character varying(30)" */
  std::string comment;
  bool notNull = false;
  /* What a CREATE TABLE writes to make the same column again: the type
  ** ("serial" for a column that owns its sequence) and the default;
  ** exactType empty when no type the DDL can write gives it back. */
  std::string exactType;
  std::string defaultExpr;  /* empty when none or none the DDL can write */
  std::string lost;         /* what else the column has that no DDL of ours gives back */
  bool autoincrement = false;  /* SQLite's, at an INTEGER PRIMARY KEY */
};
struct SqlCatalogForeignKey {
  std::string name;    /* empty when the database keeps none */
  std::string parent;  /* the referenced table */
  std::string parentSchema;  /* PostgreSQL: where the parent lives */
  std::vector<std::string> columns, parentColumns;  /* paired in order */
  std::string comment;
  std::string onDelete, onUpdate;  /* "CASCADE", ...; empty for NO ACTION */
  bool otherOptions = false;  /* DEFERRABLE, MATCH FULL: nothing of ours writes them */
};
struct SqlCatalogIndex {
  ModelIndex::Kind kind = ModelIndex::INDEX;
  std::string name;                  /* empty when the database keeps none */
  std::vector<std::string> columns;  /* plain columns, in order */
  std::string method;                /* empty: the default */
  std::string where;
  bool plain = true;  /* false: expressions, INCLUDE, orderings or options the DDL cannot write */
};
struct SqlCatalogCheck {
  std::string name;  /* empty when the database keeps none */
  std::string expr;  /* inside CHECK ( ) */
};
struct SqlCatalogTable {
  std::string name;
  std::string comment;
  std::vector<SqlCatalogColumn> columns;
  std::vector<std::string> primaryKey;                /* in key order */
  std::vector<std::vector<std::string>> uniques;      /* unique column sets (plain ones) */
  std::vector<SqlCatalogForeignKey> foreignKeys;
  std::vector<SqlCatalogIndex> indexes;  /* unique constraints and indexes but the primary key */
  std::vector<SqlCatalogCheck> checks;
  int otherConstraints = 0;  /* exclusion constraints, checks that could not be read */
  std::string lost;          /* what the table has that no DDL of ours gives back */
};
struct SqlCatalog {
  SqlDialect dialect = SQL_POSTGRESQL;  /* the database's: its word for exact types */
  std::string database;  /* the database's name: file stem or database */
  std::string schema;    /* PostgreSQL: the schema read; empty for SQLite */
  std::vector<SqlCatalogTable> tables;
  int views = 0, triggers = 0;
};

/* The catalog of a SQLite file (opened read-only). */
bool sql_read_sqlite(const std::string &path, SqlCatalog &catalog, std::string &error);

/* The catalog of one schema of a PostgreSQL database (libpq conninfo). */
bool sql_read_postgresql(const std::string &conninfo, const std::string &schema,
                         SqlCatalog &catalog, std::string &error);

/* A catalog fitted to the schema language, so that qvll compiles the
** model's source without a message, and the same for the same catalog
** whatever order its tables were created in: tables in the order of
** their names, names made identifiers of the language's lengths, no
** keyword, unique (collisions numbered in the order of the original
** names), an identifier of at most four characters per table, types
** mapped to A, N and D by their whole names, each foreign key a
** relationship. What `sql_ddl` wrote into comments to be read back
** (identifiers, transfer numbers, a relationship's type, short names) is
** taken from there.
**
** The model also holds what the database has beyond the language, as
** far as the schema's fields can carry it: full names where the short
** name differs (an original name that cannot be carried goes into the
** text, "name ORIGINAL"), exact types where the mapping would not give
** them back, NOT NULL, defaults, checks, unique constraints and indexes
** (names the database gave by its own rule left out), actions.
**
** notes gets a line for each foreign key that could not be kept; losses
** a line for each kind of thing the schema cannot hold, with its count,
** and nothing when nothing was lost. */
Model sql_fit_catalog(const SqlCatalog &catalog, std::vector<std::string> &notes,
                      std::vector<std::string> &losses);

/* The pieces of the DDL one at a time, for migrations that must create
** exactly what sql_ddl creates: one table's CREATE TABLE (PostgreSQL: with
** its COMMENT statements; SQLite: with the foreign keys of m's
** relationships that have it as their child), and for PostgreSQL one
** relationship's statements (a comment when a database would refuse it). */
std::string sql_create_table(const SqlModel &m, const ModelTable &t, SqlDialect dialect);
std::string sql_relationship_ddl(const SqlModel &m, const ModelRelationship &r);

#endif
