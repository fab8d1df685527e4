/*
** The repository core: every operation qvl and qvlrep carry out on a
** repository directory, written once, so the two programs store the same
** rows, write the same files and refuse the same input.
**
** The core never prints and never asks. Each operation returns what came
** of it as a value; the manager's own failures go, as always, through the
** error procedure the front end gave to repo_open, before the operation
** returns. A front end only shows the result in its own way (a line on
** standard error, a message box) and asks its own questions (a --yes, a
** Yes button) before it calls.
**
** An operation that changes the tables leaves nothing of itself when it
** fails part-way (a savepoint taken back), except where it says so. The
** changes stay pending until repo_commit or repo_rollback.
*/
#ifndef QUARVEL_DBM_REPOSITORY_H
#define QUARVEL_DBM_REPOSITORY_H

#include <cstdio>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/schemacheck.h"
#include "engine/engine.h"

/* ---- opening and closing a directory ------------------------------------ */

enum RepoOpenStatus {
  REPO_OPENED,
  REPO_LOCKED,           /* another program holds it, or it cannot be locked */
  REPO_NO_DIRECTORY,     /* it cannot be made the current directory */
  REPO_NO_META_SCHEMA,   /* no meta-schema anywhere it was looked for */
  REPO_BAD_META_SCHEMA,  /* the meta-schema does not load (reported) */
  REPO_NOT_RECOVERED,    /* a table an earlier run left could not be brought back */
  REPO_NO_SERVER         /* the repository server cannot be reached */
};

struct RepoOpening {
  std::string problem;             /* LOCKED, NO_DIRECTORY: why */
  std::string metaSchema;          /* the meta-schema loaded */
  std::vector<std::string> looked; /* NO_META_SCHEMA: the places looked in */
  /* What recovery of an earlier run did, a line each; empty when there
  ** was nothing to recover. A damaged backup is set aside and named here,
  ** and the run goes on with the table as it is. */
  std::string recovery;
};

/* From now on the repository is the one on the server of engine (for
** PostgreSQL, pg_server_engine) that conninfo names, in database schema
** schema ("" for the engine's default): repo_open then connects instead of
** locking dir (which is still made the current directory, for the files a
** command names), and the server's transactions keep its users apart. */
void repo_use_server(const ServerEngine &engine, const std::string &conninfo, const std::string &schema);
/* Whether repo_use_server was called: the repository is on a server. */
bool repo_on_server();
/* Where the repository is, for messages: "in 'DIR'", or "on the server
** (CONNINFO)" with its password left out. */
std::string repo_place(const std::string &dir);

/* Lock dir for program, make it the current directory, start the manager
** on the meta-schema found for it and bring the tables back to their last
** committed state. On anything but REPO_OPENED nothing stays held. A run
** of DBM_READS is one that only reads (dbm_init). */
RepoOpenStatus repo_open(const std::string &dir, const char *program, DBM_ERRPROC error_proc,
                         RepoOpening &opening, DBM_RUN run = DBM_CHANGES);

/* The end of a run: pending changes are kept as dbm_term keeps them
** (commit or roll back first), the manager stops, the lock goes. */
void repo_close();

/* Whether the repository tables are there (the control table exists). */
bool repo_generated();

/* ---- the repository as a whole ------------------------------------------ */

enum RepoStatus {
  REPO_DONE,
  REPO_FAILED,          /* the manager reported why; nothing was done */
  REPO_INCOMPLETE,      /* done in part (reported) */
  REPO_NO_CONTROL_ROW,  /* the tables are there, the control row could not be written */
  REPO_NO_SCHEMA,       /* no schema with that number */
  REPO_NOT_A_SCHEMA,    /* the file does not begin with a schema line */
  REPO_NOT_A_BACKUP,    /* the file does not begin with the control row */
  REPO_REFUSED,         /* a line was refused (see dbm_line_fault); nothing stored */
  REPO_UNFIT            /* a schema none a clean compilation writes (dbm/schemacheck.h); nothing stored */
};

/* The tables, with the control row of a repository just made. */
RepoStatus repo_generate();
/* Every row deleted, then the control row written again. */
RepoStatus repo_flush();
/* The tables deleted (each backed up first, so a rollback brings them
** back). */
RepoStatus repo_drop();

/* ---- schemas ---------------------------------------------------------- */

struct RepoSchema {
  std::string number, name, file;
};

/* The Schema row numbered number; false when there is none (or the table
** does not open, reported). */
bool repo_find_schema(const std::string &number, RepoSchema &schema);

/* One runtime schema file, open as DOS text, as the next schema: REPO_DONE
** with schema filled in; REPO_NOT_A_SCHEMA when its first line is no
** schema line; REPO_UNFIT, before anything is stored, when the schema is
** none the repository can use (unfit, when given, says where and why);
** REPO_REFUSED when a line is refused or out of place (the whole file is
** taken back, its schema number too); REPO_FAILED when the tables do not
** open. schema is left empty when no schema line was stored, also for a
** while. line, when given, is called after each line read, with the
** file's position. */
RepoStatus repo_import(FILE *file, RepoSchema &schema, void (*line)(long position) = nullptr,
                       DBM_SCHEMA_FAULT *unfit = nullptr);

/* The schema with its tables, columns, relationships and key pairs. */
RepoStatus repo_delete_schema(const std::string &number);

/* The schema in runtime form (its record lines) or in source form; warnings
** gets a line for each relationship type the source cannot name. */
enum RepoForm { REPO_RUNTIME, REPO_SOURCE };
RepoStatus repo_export(const std::string &number, RepoForm form, FILE *file,
                       std::vector<std::string> *warnings = nullptr);

/* ---- backups ---------------------------------------------------------- */

/* The control row, then every schema with its rows, as record lines. A
** repository without a control row gives an empty file. REPO_FAILED when
** the tables do not open, REPO_INCOMPLETE when a row could not be read. */
RepoStatus repo_backup(FILE *file);

struct RepoRestored {
  std::vector<RepoSchema> schemas;  /* the schemas brought back, in file order */
  std::string missing;              /* the numbers that did not come back, ", " between */
  std::vector<DBM_SCHEMA_FAULT> unfit; /* why each unfit schema of them was left out */
};

/* A backup file in place of the repository's control row, and every
** schema of it added with its number; each schema comes back whole or not
** at all, and the others come back all the same (REPO_INCOMPLETE names the
** ones that did not). REPO_NOT_A_BACKUP, before anything changes, for a
** file whose first line is no control row; REPO_NO_CONTROL_ROW, with
** nothing read, for a repository without one. The control row's last
** number is put above every schema number the repository then holds. */
RepoStatus repo_restore(FILE *file, RepoRestored &restored,
                        void (*line)(long position) = nullptr);

/* ---- the pending changes ------------------------------------------------ */

bool repo_commit();
bool repo_rollback();

#endif
