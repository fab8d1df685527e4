/*
** The repository database manager: a table layer over the table engine.
**
** It knows the repository's tables only through its catalog, loaded once
** from a runtime schema file by dbm_init. Records are read and written by
** column name through caller-owned usages; searches run on column values;
** records move to and from text files as record lines, following the
** catalog's relationships; the first use of a table in a run enters it
** into the engine's transaction, so changes can be committed or rolled
** back.
**
** Operations return 1 for success and 0 for failure; every failure is one
** call of the error procedure given to dbm_init, made before the operation
** returns. Codes below 5000 are the engine's, 5000 and up the manager's.
*/
#ifndef QUARVEL_DBM_DBM_H
#define QUARVEL_DBM_DBM_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/tabledef.h"
#include "store/dm.h"

#pragma pack(push, 1)
/* One open use of a table. The caller owns the block and passes the same
** block to every call from dbm_open to dbm_close. */
struct USAGE {
  LINK links[3];      /* 1: member of its table's usages; 2: owner of its values */
  int32_t Rhndl;      /* engine record-buffer handle; 0 when none */
  uint16_t UseNo;     /* the table's RBcnt right after this usage opened */
  int32_t RecNo;      /* current record from 1; 0 when none yet */
  int16_t SrchState;  /* 0: next search from the top; 1: after the current record */
  int16_t KeyVals;    /* leading key positions with values, counted at search start */
  int16_t OthVals;    /* the usage's other values */
};
/* A column value attached to a usage: a search criterion or migrated key. */
struct COLVAL {
  LINK links[2];
  uint16_t Cseq;
  char Value[256];
};
#pragma pack(pop)
static_assert(sizeof(USAGE) == 28, "USAGE is 28 bytes");
static_assert(sizeof(COLVAL) == 266, "COLVAL is 266 bytes");

/* The repository title line: the DBName of the one DBCtl row, written at
** generate and flush and searched for when a schema number is given out. */
constexpr char DBM_REPOSITORY_TITLE[] = "QUARVEL SCHEMA REPOSITORY";

typedef void (*DBM_ERRPROC)(int16_t code);
typedef void (*DBM_FILLPROC)(USAGE *usage);

/* Error codes of the manager. */
enum {
  DBM_NO_ERROR = 5000,
  DBM_DUPLICATE_TABLE = 5001,
  DBM_META_SCHEMA = 5002,
  DBM_UNKNOWN_TYPE = 5003,
  DBM_NO_ERROR_PROC = 5004,
  DBM_INCOMPLETE_ROLLBACK = 5005,
  DBM_REOPEN = 5006,
  DBM_REPOSITION = 5007,
  DBM_RESTORE = 5008,
  DBM_DELETE_BACKUP = 5009,
  DBM_NO_TABLE = 5010,
  DBM_META_TABLE_ID = 5011,
  DBM_COLUMN_ID = 5012,
  DBM_USAGE = 5013,
  /* A record line refused by dbm_import_record or dbm_import_end; the
  ** text of each names the line, its tag and its column (dbm_line_fault). */
  DBM_LINE_TOO_LONG = 5014,      /* a field longer than its column */
  DBM_LINE_NOT_NUMBER = 5015,    /* a number field that is no number */
  DBM_LINE_RANGE = 5016,         /* a number its column cannot hold */
  DBM_LINE_DATE = 5017,          /* a date field that is no valid date */
  DBM_LINE_MISSING = 5018,       /* kept for its number: a missing field now reads as empty */
  DBM_LINE_EXTRA = 5019,         /* text in a field that no column takes */
  DBM_LINE_KEY_EMPTY = 5020,     /* a key column left without a value */
  DBM_LINE_NUL = 5021,           /* a NUL byte inside the line */
  DBM_LINE_DUPLICATE = 5022,     /* a key the table already holds */
  DBM_LINE_UNEXPECTED = 5023,    /* a line that fits nowhere where it stands */
  /* A change while the tables are not as the last commit left them (see
  ** dbm_recover); the text names the two ways out. */
  DBM_CHANGES_REFUSED = 5024,
  /* An import when the last schema number a SchID can hold is given out. */
  DBM_LAST_SCHEMA_NUMBER = 5025
};

/* Where the last refused record line went wrong. code is 0 when the last
** dbm_import_record or dbm_import_end refused nothing; otherwise it is the
** code reported for the line (one of the line codes above, or the code of
** a failure such as the engine's that stopped it). line counts from 1 and
** is 0 when the file cannot be read again from its start to count it. */
struct DBM_LINE_FAULT {
  int16_t code;
  int32_t line;
  char tag[5];      /* the line's first four characters */
  char column[26];  /* the column at fault; empty for the line as a whole */
};
const DBM_LINE_FAULT &dbm_line_fault();
/* The message of a code without the place of the line: what `qvl` puts
** after its FILE:LINE. dbm_error_text gives the place as well. */
const char *dbm_error_message(int16_t code);

/* The table engine that holds the repository's tables (engine/engine.h),
** given before dbm_init; without one it is the file engine, Paradox
** tables in the current directory. */
class TableEngine;
void dbm_use_engine(TableEngine &engine);

/* Catalog and start-up. dbm_init loads the repository's meta-schema and
** refuses one that does not describe the repository's tables as the
** application uses them: 5002, with the file and what is wrong on standard
** error. dbm_init_catalog loads a catalog of any tables, unchecked.
** A run of DBM_READS only reads: the engine takes no rollback state and
** writes nothing, and refuses every change (recovery of an earlier run
** still happens). */
enum DBM_RUN { DBM_CHANGES, DBM_READS };
int16_t dbm_init(const char *meta_schema, DBM_ERRPROC error_proc, DBM_RUN run = DBM_CHANGES);
int16_t dbm_init_catalog(const char *meta_schema, DBM_ERRPROC error_proc);
/* The line dbm_init last wrote on standard error ("FILE: what is wrong"),
** for a program whose full screen covered it then; empty when none. */
const char *dbm_meta_schema_problem();
/* Right after dbm_init, before anything else touches a table: bring the
** repository in the current directory back to a committed state when an
** earlier run ended without finishing. report gets one or two lines saying
** what was done, and stays empty when there was nothing to recover. 1, or 0
** when a table could not be brought back (the report says which). A
** damaged backup is set aside and named, its table kept as it is: the run
** can go on. */
int16_t dbm_recover(std::string &report);
/* When recovery finds table files changed outside the program since the
** last commit, or a damaged backup an earlier start kept, the report says
** so, and on every start until the user decides: reads go on, changes
** are refused (DBM_CHANGES_REFUSED), except emptying or deleting all
** tables, after which a backup file can be restored. dbm_accept_tables
** takes the tables as they are instead; 1, or 0 after a report. */
int16_t dbm_accept_tables();
/* 1 while changes are refused so, 0 otherwise. */
int16_t dbm_tables_held();

/* The catalog's tables and relationships as plain data, for an engine
** that makes the tables whole with their keys and foreign keys. */
void dbm_describe(TableSetDef &set);

/* Whole-catalog operations and table access. */
int16_t dbm_exists(const char *table);
int16_t dbm_generate();
int16_t dbm_drop();
int16_t dbm_flush();
/* A repository generated with an earlier meta-schema lacks the tables the
** meta-schema gained since; reads take them as empty. dbm_complete makes
** them, inside the run's transaction, and is called before a change: 1
** when none is missing any more, or when the repository is not generated
** (nothing is made then); 0 after a report. */
int16_t dbm_complete();
/* 1 when the catalog declares the table and the repository has it; 0
** otherwise (for readers of the later tables): reported only when the
** engine cannot tell. */
int16_t dbm_table_there(const char *table);
int16_t dbm_open(const char *table, USAGE *u);
/* Open a usage of each table in order, or none: when one fails, those
** already opened are closed again. */
struct DBM_TABLE_USAGE {
  const char *table;
  USAGE *usage;
};
int16_t dbm_open_all(std::initializer_list<DBM_TABLE_USAGE> usages);
int16_t dbm_close(USAGE *u);
int16_t dbm_close_all();
int16_t dbm_reset(USAGE *u);
char *dbm_get(USAGE *u, const char *column, char *buf); /* buf: 256 characters */
/* The columns a reader takes from row after row, named once. The first
** dbm_get_fields with them finds each name in the usage's table; later
** ones read by what it found, until the table or the catalog is another,
** so no row pays for a lookup by name. A name the table lacks is kept as
** such and reported at every read, as dbm_get would. */
struct DBM_FIELDS {
  DBM_FIELDS(const char *const *names, size_t count) : columns(names), n(count) {}
  const char *const *columns;
  size_t n;
  /* Where the names were found: the catalog load and table they hold for
  ** (load 0 while not yet found), and each name's place among the table's
  ** columns, -1 for one it lacks. */
  unsigned long load = 0;
  uint32_t table = 0;
  std::vector<int> at;
};
/* Several columns of the current record in one call, values[i] as dbm_get
** gives fields.columns[i]. 1, or 0 after reporting a column that could
** not be read (its value stays empty, the others are read all the same). */
int16_t dbm_get_fields(USAGE *u, DBM_FIELDS &fields, std::string *values);
int16_t dbm_put(USAGE *u, const char *column, const char *text);
int16_t dbm_set_value(USAGE *u, const char *column, const char *text);
int16_t dbm_clear_values(USAGE *u);
int16_t dbm_insert(USAGE *u);
int16_t dbm_update(USAGE *u);
int16_t dbm_delete(USAGE *u);
int16_t dbm_find(USAGE *u);
/* dbm_find, then dbm_get_fields of the record found, in one call for a
** reader of row after row: 1 when a record was found (a column that could
** not be read is reported and stays empty), 0 as dbm_find gives 0, with
** every value empty. */
int16_t dbm_find_fields(USAGE *u, DBM_FIELDS &fields, std::string *values);
/* How many rows dbm_find finds with u's values from the top: 1 with count
** set, 0 after a report. An engine that counts by key counts where the
** rows are, without reading them. */
int16_t dbm_count(USAGE *u, int32_t &count);
/* Whether the engine counts by key where the rows are; then
** dbm_count_groups gives, in one count over u's table, how many rows
** each value of its first column has (the value's text as dbm_get gives
** it): 1, or 0 after a report. */
bool dbm_counts_by_key();
int16_t dbm_count_groups(USAGE *u, std::map<std::string, int32_t> &counts);

/* The repository's control row, for every program that works on the
** repository: dbm_write_control_row inserts the one DBCtl row of a
** repository just generated or flushed (the title line, no schema number
** given out yet); dbm_assign_schema_number, the fill procedure's work for
** an imported SCHR line, puts the next number from that row into u and
** back into the row. 1 when done; 0 when DBCtl does not open, the row is
** missing (u then keeps the number of its line) or a write fails. The
** number given out is above every schema number stored, whatever the row
** says; dbm_mend_control_row puts a row that lags behind them (a restored
** one) level with them. */
int16_t dbm_write_control_row();
int16_t dbm_assign_schema_number(USAGE *u);
int16_t dbm_mend_control_row();

/* Transactions and errors. A commit writes every changed table, and only
** then, past its commit point, makes them the state a crash returns to.
** 1 when every table was written and every backup taken again. */
int16_t dbm_commit();
int16_t dbm_rollback();
int16_t dbm_pending();
int16_t dbm_term();
/* Before the program moves to another repository directory: the one here
** is ended as dbm_term ends it (commit or roll back first), but the
** catalog stays for the next. 1, or 0 when something could not be written
** (the changes then stay pending here). */
int16_t dbm_leave();
const char *dbm_error_text(int16_t code);

/* A command that must leave nothing of itself when it fails part-way
** brackets its changes: dbm_savepoint before the first, then dbm_release
** when it went through, or dbm_undo to take back every change since (1
** when everything came back; open usages lose their place, so reset them
** before a search). Changes made before
** the savepoint stay pending. dbm_failures counts the failures reported in
** the run, so a command can tell whether one came while it ran. */
void dbm_savepoint();
int16_t dbm_undo();
void dbm_release();
unsigned long dbm_failures();

/* Record lines and related records. Files are opened by the caller as DOS
** text (platform/dostext.h) and left open. */
int16_t dbm_migrate(USAGE *u);
int16_t dbm_export_record(USAGE *u, FILE *file);
int16_t dbm_export_tree(USAGE *u, FILE *file);
int16_t dbm_delete_tree(USAGE *u);
/* A line is stored exactly as written or not at all: 1 when it was
** inserted; 0 when the next line has another tag or the file ended (no
** report, the line stays), or when the line was refused (reported, see
** dbm_line_fault, the line is consumed and nothing of it stored). */
int16_t dbm_import_record(USAGE *u, const char *tag, FILE *file, DBM_FILLPROC fill);
/* After an import's reading loop: 1 when nothing but empty lines is left
** in the file; otherwise the next line fits nowhere, which is reported
** as DBM_LINE_UNEXPECTED and gives 0. */
int16_t dbm_import_end(FILE *file);

#endif
