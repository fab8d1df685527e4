/*
** The table-engine interface: everything the database manager asks of the
** store that holds the repository's tables. The manager calls nothing
** else, so a repository can live in Paradox files in a directory (the file
** engine, engine/fileengine.h) or in any other store that implements this
** class, for example a database server.
**
** The interface works on rows by key, never on files: tables are created
** with their fields and primary key, rows are read and written through
** record buffers, and each open table has a cursor that moves row by row
** or jumps by key or field search. The transaction belongs to the engine
** too: the manager says which tables take part and when to commit, roll
** back or recover, and each engine makes that hold its own way (the file
** engine with a journal of backup tables and a commit marker, a server
** with its own transactions).
**
** Conventions every engine keeps, because the manager relies on them:
** - Every operation returns a code: 0 (PX_SUCCESS) or one of the engine
**   codes below 5000 listed here; error_text gives each its message.
**   The numbering came with the file engine and every engine shares it,
**   so that the manager and the user see the same code for the same
**   failure whatever holds the tables.
** - Handles are 16-bit and never 0; fields are numbered from 1.
** - A keyed table keeps its rows in primary-key order; an insert whose key
**   is already there fails with PXERR_KEYVIOL and changes nothing.
** - Each open table has one cursor, shared by all its record buffers. It
**   starts before the first row. After an insert or update it stands on
**   that row; after a delete on the row before it (before the first when
**   the first was deleted), so that next and a search after the current
**   row continue with the row that followed.
** - A table can be open once at a time.
*/
#ifndef QUARVEL_ENGINE_ENGINE_H
#define QUARVEL_ENGINE_ENGINE_H

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/tabledef.h"

typedef int16_t PXCODE;
typedef uint16_t TABLEHANDLE;
typedef uint16_t RECORDHANDLE;
typedef int16_t FIELDNUMBER;
typedef int32_t RECORDNUMBER;
typedef int32_t PXDATE;

constexpr PXCODE PX_SUCCESS = 0;

/* Failure codes; error_text gives each its own message. */
constexpr PXCODE PXERR_NOTSTARTED = 1;     /* engine not started */
constexpr PXCODE PXERR_STARTED = 2;        /* engine already started */
constexpr PXCODE PXERR_BADLIMIT = 3;       /* set-up limit out of range */
constexpr PXCODE PXERR_BADARG = 4;         /* missing pointer or bad mode */
constexpr PXCODE PXERR_BADNAME = 5;        /* table name not allowed */
constexpr PXCODE PXERR_NOTABLE = 6;        /* table does not exist */
constexpr PXCODE PXERR_TABLEEXISTS = 7;    /* create over an existing table */
constexpr PXCODE PXERR_TABLEOPEN = 8;      /* table is open */
constexpr PXCODE PXERR_BADFIELDCOUNT = 9;  /* field count out of range */
constexpr PXCODE PXERR_BADFIELDNAME = 10;  /* empty, too long or repeated name */
constexpr PXCODE PXERR_BADFIELDTYPE = 11;  /* type text not understood */
constexpr PXCODE PXERR_RECORDTOOBIG = 12;  /* fields add up to too many bytes */
constexpr PXCODE PXERR_BADKEY = 13;        /* key not the first n fields, or mode */
constexpr PXCODE PXERR_TOOMANYTABLES = 14; /* open-table limit reached */
constexpr PXCODE PXERR_TOOMANYRECORDS = 15; /* record-buffer limit reached */
constexpr PXCODE PXERR_BADTABLEHANDLE = 16;
constexpr PXCODE PXERR_BADRECORDHANDLE = 17;
constexpr PXCODE PXERR_WRONGTABLE = 18;    /* buffer belongs to another table */
constexpr PXCODE PXERR_BADFIELD = 19;      /* field number out of range */
constexpr PXCODE PXERR_FIELDTYPE = 20;     /* get/put of the wrong kind */
constexpr PXCODE PXERR_ALPHATOOLONG = 21;  /* text longer than the field */
constexpr PXCODE PXERR_BUFFERTOOSMALL = 22; /* text longer than the caller's buffer */
constexpr PXCODE PXERR_BADNUMBER = 23;     /* not a number (NaN) */
constexpr PXCODE PXERR_NOCURRENT = 24;     /* no current record */
constexpr PXCODE PXERR_EMPTYTABLE = 25;    /* first on an empty table */
constexpr PXCODE PXERR_ENDOFTABLE = 26;    /* next past the last record */
constexpr PXCODE PXERR_STARTOFTABLE = 27;  /* previous before the first record */
constexpr PXCODE PXERR_OUTOFRANGE = 28;    /* go to a record that is not there */
constexpr PXCODE PXERR_KEYVIOL = 29;       /* key already in the table */
constexpr PXCODE PXERR_NOTFOUND = 30;      /* search found nothing */
constexpr PXCODE PXERR_BADDATE = 31;       /* invalid date */
constexpr PXCODE PXERR_READ = 32;          /* table files unreadable */
constexpr PXCODE PXERR_WRITE = 33;         /* table files not written */
constexpr PXCODE PXERR_NOMEMORY = 34;
constexpr PXCODE PXERR_INTERNAL = 35;      /* the engine failed itself */
constexpr PXCODE PXERR_DAMAGED = 36;       /* table file inconsistent or cut short */
constexpr PXCODE PXERR_TABLEFULL = 43;     /* a table at the most rows its file can hold */
constexpr PXCODE PXERR_READONLY = 44;      /* a change in a run started only to read */
/* A server's failures; the message of each says what happened this time,
** in the server's words. */
constexpr PXCODE PXERR_SERVER_CONNECT = 37;  /* no connection to the server */
constexpr PXCODE PXERR_SERVER_REFUSED = 38;  /* the server refused a statement */
constexpr PXCODE PXERR_SERVER_LOST = 39;     /* the connection broke; the run is gone */
constexpr PXCODE PXERR_SERVER_STANDBY = 40;  /* a change sent to a read-only standby */
constexpr PXCODE PXERR_SERVER_READONLY = 41; /* a change by a role that may only read */
constexpr PXCODE PXERR_SERVER_CONFLICT = 42; /* rows another user is changing */

/* The transaction's own failures, which commit, rollback and finish report
** under the numbers the manager shows for them. */
constexpr PXCODE ENGERR_JOURNAL_TAKE = 5005;    /* a table's rollback state not kept */
constexpr PXCODE ENGERR_JOURNAL_RESTORE = 5008; /* a table not brought back */
constexpr PXCODE ENGERR_JOURNAL_DROP = 5009;    /* a table's rollback state not dropped */

/* Search modes of search_key and search_field. */
constexpr int16_t PX_SEARCH_FIRST = 0; /* from the top of the table */
constexpr int16_t PX_SEARCH_NEXT = 1;  /* after the current record */

/* Blank fields read back as blank: get of a blank alpha gives "", of a
** blank short, number or date these values, and putting them puts a blank. */
constexpr int16_t PX_BLANK_SHORT = INT16_MIN;
constexpr int32_t PX_BLANK_DATE = INT32_MIN;
constexpr double PX_BLANK_NUMBER = -1e308;

/* The limits start accepts; 0 keeps the engine's own default. */
struct EngineRange {
  int16_t lo, hi;
  bool admits(int16_t v) const { return v == 0 || (v >= lo && v <= hi); }
};
constexpr EngineRange ENGINE_BUFSIZE{8, 256}, ENGINE_TABLES{1, 64}, ENGINE_RECORDS{1, 128};

/* What start is given: the limits the manager derives from its catalog
** (0 keeps the engine's default) and the repository's tables, named and
** identified, which the transaction and recovery work over. */
struct EngineField {
  std::string name, type; /* the type as create_table takes it */
};
struct EngineTable {
  std::string name;  /* the table's name */
  std::string ident; /* its short identifier, unique like the name */
  std::vector<EngineField> fields; /* in order; none: nothing to hold it to */
  int16_t nkeys = 0;
};
struct EngineStart {
  int16_t bufsize = 0, tables = 0, records = 0;
  /* The run only reads: an engine may then skip what keeps changes safe
  ** (rollback state, commit marker, flushes), and refuses every change
  ** with PXERR_READONLY. Recovery of an earlier run still happens. */
  bool reading = false;
  std::vector<EngineTable> catalog;
  /* The tables whole, with the relationships between them, for an
  ** engine that keeps keys and foreign keys of its own (a server). */
  TableSetDef definitions;
};

/* What recovery found and did, for the manager's report. */
struct EngineRecovery {
  bool forward = false;  /* a commit had passed its commit point: kept */
  int restored = 0;      /* tables brought back to the committed state */
  int removed = 0;       /* tables created since the commit, removed */
  std::vector<std::string> damaged; /* rollback states that could not be used */
  std::vector<std::string> failed;  /* tables not recovered */
  /* What keeps the tables from being the committed state, until accept:
  ** files changed outside the program since the last commit, and a
  ** damage an earlier start found and kept (its text). Reads go on. */
  std::vector<std::string> changed;
  std::string damage;
};

/* The transaction operations report each failure as they meet it, in
** order, and go on or stop as their comments say. */
typedef void (*ENGINE_REPORT)(int16_t code);

class TableEngine {
public:
  virtual ~TableEngine() = default;

  /* Life. start fails with PXERR_BADLIMIT when a limit is out of its
  ** range, and later opens beyond the limits of open tables and record
  ** buffers fail with PXERR_TOOMANYTABLES and PXERR_TOOMANYRECORDS; stop writes and closes everything and fails,
  ** still running, when something cannot be written. */
  virtual PXCODE start(const EngineStart &how) = 0;
  virtual PXCODE stop() = 0;
  /* The message of a code; every code has one. */
  virtual const char *error_text(PXCODE code) = 0;

  /* Tables by name. Types: "A1".."A255" alpha, "N" number, "$" currency,
  ** "S" short, "D" date; field names 1-25 characters, unique without
  ** regard to case. create_table does not replace a table
  ** (PXERR_TABLEEXISTS); add_key makes the first nfields fields (listed
  ** in fields) the primary key. Deleting, adding a key and copying onto a
  ** table fail while it is open (PXERR_TABLEOPEN); emptying does not. */
  virtual PXCODE table_exists(const char *name, int16_t *exists) = 0;
  virtual PXCODE create_table(const char *name, int16_t nfields, const char *const *names,
                              const char *const *types) = 0;
  virtual PXCODE add_key(const char *name, int16_t nfields, const FIELDNUMBER *fields) = 0;
  virtual PXCODE delete_table(const char *name) = 0;
  virtual PXCODE empty_table(const char *name) = 0;
  virtual PXCODE copy_table(const char *source, const char *target) = 0;

  /* Open tables and their rows. A table of the catalog whose fields
  ** differ from those it declares (names, types, lengths, order, key) is
  ** refused with PXERR_DAMAGED, the message naming it and what differs;
  ** one laid out as an earlier catalog of ours had it (a short field where
  ** a number is declared) is taken and brought to the declared layout,
  ** which its storage follows at the next commit. */
  virtual PXCODE open_table(const char *name, TABLEHANDLE *table) = 0;
  virtual PXCODE close_table(TABLEHANDLE table) = 0; /* closes its buffers too */
  virtual PXCODE record_count(TABLEHANDLE table, RECORDNUMBER *count) = 0;
  virtual PXCODE open_record(TABLEHANDLE table, RECORDHANDLE *record) = 0;
  virtual PXCODE close_record(RECORDHANDLE record) = 0;
  virtual PXCODE read_record(TABLEHANDLE table, RECORDHANDLE record) = 0; /* current row */
  virtual PXCODE insert(TABLEHANDLE table, RECORDHANDLE record) = 0;
  virtual PXCODE update(TABLEHANDLE table, RECORDHANDLE record) = 0; /* current row */
  virtual PXCODE delete_record(TABLEHANDLE table) = 0;               /* current row */

  /* The cursor. first, next and previous fail past either end; rows are
  ** numbered from 1; current_recno fails with PXERR_NOCURRENT before the
  ** first row. The searches move to a row whose first nfields fields (or
  ** field fld) equal the buffer's, from the top (PX_SEARCH_FIRST) or after
  ** the current row (PX_SEARCH_NEXT), and fail with PXERR_NOTFOUND. */
  virtual PXCODE first(TABLEHANDLE table) = 0;
  virtual PXCODE next(TABLEHANDLE table) = 0;
  virtual PXCODE previous(TABLEHANDLE table) = 0;
  virtual PXCODE go_to(TABLEHANDLE table, RECORDNUMBER recno) = 0;
  virtual PXCODE current_recno(TABLEHANDLE table, RECORDNUMBER *recno) = 0;
  virtual PXCODE search_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields,
                            int16_t mode) = 0;
  virtual PXCODE search_field(TABLEHANDLE table, RECORDHANDLE record, FIELDNUMBER fld,
                              int16_t mode) = 0;

  /* Typed fields of a record buffer. Number access serves number and
  ** currency fields and refuses NaN; an alpha longer than its field fails
  ** with PXERR_ALPHATOOLONG; bufsize counts the terminating NUL. */
  virtual PXCODE field_blank(RECORDHANDLE record, FIELDNUMBER fld, int16_t *blank) = 0;
  virtual PXCODE put_blank(RECORDHANDLE record, FIELDNUMBER fld) = 0;
  virtual PXCODE get_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t *value) = 0;
  virtual PXCODE put_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t value) = 0;
  virtual PXCODE get_number(RECORDHANDLE record, FIELDNUMBER fld, double *value) = 0;
  virtual PXCODE put_number(RECORDHANDLE record, FIELDNUMBER fld, double value) = 0;
  virtual PXCODE get_alpha(RECORDHANDLE record, FIELDNUMBER fld, int16_t bufsize,
                           char *buf) = 0;
  virtual PXCODE put_alpha(RECORDHANDLE record, FIELDNUMBER fld, const char *value) = 0;
  virtual PXCODE get_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE *value) = 0;
  virtual PXCODE put_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE value) = 0;
  /* Dates are day numbers, 1 January of year 1 being day 1; year 0-99
  ** means 1900-1999; invalid dates fail with PXERR_BADDATE. Both fail
  ** before start (PXERR_NOTSTARTED). */
  virtual PXCODE encode_date(int16_t month, int16_t day, int16_t year, PXDATE *date) = 0;
  virtual PXCODE decode_date(PXDATE date, int16_t *month, int16_t *day, int16_t *year) = 0;

  /* The transaction. A run's changes stay the engine's until commit makes
  ** them the committed state, the one rollback and a crash return to.
  **
  ** begin: table takes part from now (the manager calls it at the table's
  ** first use in a run, and before it deletes or empties all tables);
  ** what rollback and recovery bring back for it is its state now.
  ** creating: a table outside the transaction is about to be created, so
  ** that recovery, or a rollback in the run, removes it again when no
  ** commit follows. in_transaction tells whether begin holds for a table.
  **
  ** commit writes every change and makes it the committed state: once it
  ** has passed its commit point, a crash keeps the new state; before it,
  ** the old. The tables that took part stay in the transaction, except
  ** those that no longer exist. rollback (every table closed) brings each
  ** table that took part back to the committed state, stopping at the
  ** first that fails (ENGERR_JOURNAL_RESTORE). finish is the end of a
  ** run: commit what the tables hold and leave no table in the
  ** transaction. recover, at start before anything touches a table, puts
  ** right what an earlier run left unfinished, and says what it did; a
  ** commit after it found changed or damaged tables keeps them so found.
  **
  ** savepoint, release and undo bracket one command: undo takes back every
  ** change to rows since the savepoint (open cursors lose their place)
  ** and fails with PXERR_INTERNAL, after taking back what it can, when
  ** that is no longer possible; release forgets the savepoint. */
  virtual PXCODE begin(const char *table) = 0;
  virtual void creating(const char *table) = 0;
  virtual bool in_transaction(const char *table) = 0;
  virtual bool commit(ENGINE_REPORT report) = 0;
  virtual bool rollback(ENGINE_REPORT report) = 0;
  virtual bool finish(ENGINE_REPORT report) = 0;
  virtual void recover(EngineRecovery &what) = 0;
  /* The user takes the tables as they are: what recover found changed or
  ** damaged becomes the committed state. An engine whose tables nothing
  ** else can change has nothing to accept. */
  virtual PXCODE accept() { return PX_SUCCESS; }
  virtual void savepoint() = 0;
  virtual void release() = 0;
  virtual PXCODE undo() = 0;

  /* Whether other runs work on the same tables at the same time (a
  ** server): then a counter that every run takes numbers from must not
  ** make one run wait for another's commit, and take_number gives the
  ** next number of field fld (a short) of the row of table whose first
  ** field is key, above floor too, made lasting at once, outside the run
  ** (so a rollback leaves a gap). Engines whose runs exclude each other
  ** say false, and the manager counts inside the run. */
  virtual bool shared() const { return false; }
  /* Whether count_key and count_groups count without reading the rows
  ** (a server counts where they are): then count_key gives the number of
  ** rows whose first nfields fields equal record's, and count_groups the
  ** number of rows for each value of the first field of a keyed table,
  ** that field alpha or short, the value as get_alpha or the decimal
  ** digits of get_short give it, in no particular order, in one pass
  ** however many values there are. The cursor stays where it is. Engines
  ** that would only read them row by row say false, and the manager steps
  ** through them itself. */
  virtual bool counts_keys() const { return false; }
  virtual PXCODE count_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields, RECORDNUMBER *count) {
    (void)table, (void)record, (void)nfields, (void)count;
    return PXERR_BADARG;
  }
  virtual PXCODE count_groups(TABLEHANDLE table, std::vector<std::pair<std::string, RECORDNUMBER>> &groups) {
    (void)table, (void)groups;
    return PXERR_BADARG;
  }
  virtual PXCODE take_number(const char *table, const char *key, FIELDNUMBER fld, int32_t floor,
                             int32_t *value) {
    (void)table, (void)key, (void)fld, (void)floor, (void)value;
    return PXERR_BADARG;
  }
};

/* An engine that keeps the repository on a server, as the front end that
** offers it hands it to the repository core: connecting first, so that an
** unreachable server is told as such, then the engine itself. The core
** knows no server of its own, so that a program without one links none. */
struct ServerEngine {
  const char *defaultSchema; /* where the repository is when none is named */
  /* A connection to conninfo with the repository in database schema
  ** schema; false, with problem set (never holding a password), when none
  ** could be made. */
  bool (*connect)(const std::string &conninfo, const std::string &schema, const char *application,
                  std::string &problem);
  TableEngine &(*engine)();
  std::string (*shown)(); /* the connection as messages show it, without a password */
};

#endif
