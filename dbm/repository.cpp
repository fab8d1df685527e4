/*
** The repository core (see repository.h): opening a directory, the
** operations on the repository as a whole, on schemas, on backups and on
** the pending changes, for qvl and qvlrep alike.
**
** Import and restore read record lines through the manager one at a time,
** in the import's reading loop: a SCHR line, then table groups with their
** columns, each followed by any relationship groups with their key pairs.
** The physical layer's lines stand in these groups right after the line
** they belong to: TBLR [TBLP] (COLR [COLP] COLT*)* IDXR* CHKR* TXTC*, and
** RELR [RELP] KEYR*.
** Each schema is checked first (dbm/schemacheck.h), which reads its lines
** once more; then the lines are read once, straight from the stream.
*/
#include "dbm/repository.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbm/recread.h"
#include "dbm/schemafile.h"
#include "platform/dirlock.h"
#include "platform/metaschema.h"

static USAGE dbcUse, schemaUse, tableUse, columnUse, relshipUse, mkeyUse;
static USAGE tblpUse, colpUse, coltUse, idxrUse, chkrUse, relpUse, txtcUse;

/* The usages of the reading loop. The physical layer's are opened when
** the meta-schema declares its tables, the continuations' when it
** declares theirs (a repository directory may keep a meta-schema of its
** own from before them); else their lines have no place. */
static bool open_loop_usages(bool &physical, bool &continued) {
  if (!dbm_open_all({{"Schema", &schemaUse}, {"Table", &tableUse}, {"Column", &columnUse},
                     {"Relship", &relshipUse}, {"MKey", &mkeyUse}}))
    return false;
  physical = dbm_table_there("TBLP") == 1;
  continued = physical && dbm_table_there("TXTC") == 1;
  if (!physical) return true;
  bool opened = dbm_open_all({{"TblPhys", &tblpUse}, {"ColPhys", &colpUse}, {"ColType", &coltUse},
                              {"TblIndex", &idxrUse}, {"TblCheck", &chkrUse}, {"RelPhys", &relpUse}});
  if (opened && (!continued || dbm_open_all({{"TblText", &txtcUse}}))) return true;
  if (opened)
    for (USAGE *u : {&tblpUse, &colpUse, &coltUse, &idxrUse, &chkrUse, &relpUse}) dbm_close(u);
  for (USAGE *u : {&schemaUse, &tableUse, &columnUse, &relshipUse, &mkeyUse}) dbm_close(u);
  return false;
}

/* A column's COLT rows keep the order of their lines: the import numbers
** them from 1 for each column, in TypeSeq, which no line carries; a
** table's TXTC rows the same, in TextSeq. */
static int typeSeq, textSeq;
static void number_type(USAGE *u) { dbm_put(u, "TypeSeq", std::to_string(++typeSeq).c_str()); }
static void number_text(USAGE *u) { dbm_put(u, "TextSeq", std::to_string(++textSeq).c_str()); }

/* ---- opening and closing -------------------------------------------------- */

static const ServerEngine *serverEngine;
static std::string server, serverSchema;

void repo_use_server(const ServerEngine &engine, const std::string &conninfo, const std::string &schema) {
  serverEngine = &engine;
  server = conninfo;
  serverSchema = schema.empty() ? engine.defaultSchema : schema;
}

bool repo_on_server() { return !server.empty(); }

std::string repo_place(const std::string &dir) {
  return server.empty() ? "in '" + dir + "'" : "on the server (" + serverEngine->shown() + ")";
}

/* A directory is held by its lock; a server's repository needs none, and
** an unreachable server is said as such before anything else. */
static RepoOpenStatus take(const std::string &dir, const char *program, RepoOpening &opening) {
  if (server.empty()) return dirlock_take(dir, program, opening.problem) ? REPO_OPENED : REPO_LOCKED;
  if (!serverEngine->connect(server, serverSchema, program, opening.problem)) return REPO_NO_SERVER;
  dbm_use_engine(serverEngine->engine());
  return REPO_OPENED;
}

RepoOpenStatus repo_open(const std::string &dir, const char *program, DBM_ERRPROC error_proc,
                         RepoOpening &opening, DBM_RUN run) {
  opening = RepoOpening{};
  RepoOpenStatus taken = take(dir, program, opening);
  if (taken != REPO_OPENED) return taken;
  RepoOpenStatus status = REPO_OPENED;
  if (chdir(dir.c_str()) != 0) {
    opening.problem =
        "cannot change to the repository directory '" + dir + "': " + std::strerror(errno);
    status = REPO_NO_DIRECTORY;
  } else if ((opening.metaSchema = find_meta_schema(".", &opening.looked)).empty()) {
    status = REPO_NO_META_SCHEMA;
  } else if (!dbm_init(opening.metaSchema.c_str(), error_proc, run)) {
    status = REPO_BAD_META_SCHEMA;
  } else if (!dbm_recover(opening.recovery)) {
    dbm_term();
    status = REPO_NOT_RECOVERED;
  }
  if (status != REPO_OPENED) dirlock_release();
  return status;
}

void repo_close() {
  dbm_term();
  dirlock_release();
}

bool repo_generated() { return dbm_exists("RDBC") == 1; }

/* ---- the repository as a whole ------------------------------------------ */

RepoStatus repo_generate() {
  if (!dbm_generate()) return REPO_FAILED;
  return dbm_write_control_row() ? REPO_DONE : REPO_NO_CONTROL_ROW;
}

RepoStatus repo_flush() {
  bool flushed = dbm_flush() == 1 && dbm_complete() == 1;
  if (!dbm_write_control_row()) return REPO_NO_CONTROL_ROW;
  return flushed ? REPO_DONE : REPO_INCOMPLETE;
}

RepoStatus repo_drop() {
  bool dropped = dbm_drop() == 1;
  dbm_close_all();
  return dropped ? REPO_DONE : REPO_INCOMPLETE;
}

/* ---- schemas ---------------------------------------------------------- */

static std::string get(USAGE *u, const char *column) {
  char buf[256];
  return dbm_get(u, column, buf);
}

static RepoSchema schema_of(USAGE *u) {
  return {get(u, "SchID"), get(u, "SchName"), get(u, "FileName")};
}

/* Finds the row numbered number on the open Schema usage. */
static bool find_schema(const std::string &number) {
  dbm_set_value(&schemaUse, "SchID", number.c_str());
  return dbm_find(&schemaUse) == 1;
}

bool repo_find_schema(const std::string &number, RepoSchema &schema) {
  if (!dbm_open("Schema", &schemaUse)) return false;
  bool found = find_schema(number);
  if (found) schema = schema_of(&schemaUse);
  dbm_clear_values(&schemaUse);
  dbm_close(&schemaUse);
  return found;
}

/* The reading of one file: its stream, the watcher of its lines, and
** whether a line was refused, which ends the reading. */
struct LineReader {
  FILE *file;
  void (*watch)(long position);
  bool physical, continued;
  bool refused = false;

  /* One line into u; false when the next line is not one for it, or after
  ** a line was refused. */
  bool take(USAGE *u, const char *tag, DBM_FILLPROC fill = nullptr) {
    if (refused) return false;
    bool taken = dbm_import_record(u, tag, file, fill) == 1;
    if (!taken) refused = dbm_line_fault().code != 0;
    if ((taken || refused) && watch) watch(std::ftell(file));
    return taken;
  }

  /* Any number of physical lines of a tag. */
  void takeAll(USAGE *u, const char *tag, DBM_FILLPROC fill = nullptr) {
    while (physical && take(u, tag, fill)) {
    }
  }

  /* After the SCHR line: table groups, each followed by its columns and
  ** then by any relationship groups. False after a refused line. */
  bool schemaBody() {
    while (take(&tableUse, "TBLR")) {
      if (physical) take(&tblpUse, "TBLP");
      while (take(&columnUse, "COLR")) {
        typeSeq = 0;
        if (physical) take(&colpUse, "COLP");
        takeAll(&coltUse, "COLT", number_type);
      }
      takeAll(&idxrUse, "IDXR");
      takeAll(&chkrUse, "CHKR");
      textSeq = 0;
      while (continued && take(&txtcUse, "TXTC", number_text)) {
      }
      while (take(&relshipUse, "RELR")) {
        if (physical) take(&relpUse, "RELP");
        while (take(&mkeyUse, "KEYR")) {
        }
      }
    }
    return !refused;
  }
};

static void assign_schema_number(USAGE *u) { dbm_assign_schema_number(u); }

RepoStatus repo_import(FILE *file, RepoSchema &schema, void (*line)(long),
                       DBM_SCHEMA_FAULT *unfit) {
  schema = RepoSchema{};
  DBM_SCHEMA_FAULT fault;
  if (!dbm_check_schema(file, fault)) {
    if (unfit) *unfit = fault;
    return REPO_UNFIT;
  }
  bool physical, continued;
  if (!dbm_complete() || !open_loop_usages(physical, continued)) return REPO_FAILED;
  /* The file comes in whole or not at all: a line refused or out of place
  ** takes back every row of it, and the schema number with them. */
  unsigned long failures = dbm_failures();
  dbm_savepoint();
  LineReader in{file, line, physical, continued};
  RepoStatus status = REPO_DONE;
  if (!in.take(&schemaUse, "SCHR", assign_schema_number)) {
    status = in.refused ? REPO_REFUSED : REPO_NOT_A_SCHEMA;
  } else {
    schema = schema_of(&schemaUse);
    if (!in.schemaBody() || !dbm_import_end(file)) status = REPO_REFUSED;
  }
  dbm_close_all();
  if (status == REPO_DONE && dbm_failures() != failures) status = REPO_REFUSED;
  if (status == REPO_REFUSED) {
    dbm_undo();
    return status;
  }
  dbm_release();
  return status;
}

RepoStatus repo_delete_schema(const std::string &number) {
  if (!dbm_complete() || !dbm_open("Schema", &schemaUse)) return REPO_FAILED;
  unsigned long failures = dbm_failures();
  RepoStatus status = REPO_NO_SCHEMA;
  if (find_schema(number)) {
    dbm_savepoint();
    if (dbm_delete_tree(&schemaUse) && dbm_failures() == failures) {
      dbm_release();
      status = REPO_DONE;
    } else {
      /* The rows deleted before the failure come back: the schema stays
      ** whole. */
      dbm_close_all();
      dbm_undo();
      return REPO_INCOMPLETE;
    }
  } else if (dbm_failures() != failures) {
    status = REPO_FAILED;
  }
  dbm_clear_values(&schemaUse);
  dbm_close(&schemaUse);
  return status;
}

RepoStatus repo_export(const std::string &number, RepoForm form, FILE *file,
                       std::vector<std::string> *warnings) {
  unsigned long failures = dbm_failures();
  if (form == REPO_SOURCE) {
    Model m;
    std::string error;
    if (!model_read_repository(number, m, error))
      return dbm_failures() == failures ? REPO_NO_SCHEMA : REPO_FAILED;
    std::fputs(model_source(m, warnings).c_str(), file);
    return dbm_failures() == failures ? REPO_DONE : REPO_FAILED;
  }
  if (!dbm_open("Schema", &schemaUse)) return REPO_FAILED;
  RepoStatus status = REPO_NO_SCHEMA;
  if (find_schema(number)) status = dbm_export_tree(&schemaUse, file) ? REPO_DONE : REPO_FAILED;
  else if (dbm_failures() != failures) status = REPO_FAILED;
  dbm_clear_values(&schemaUse);
  dbm_close(&schemaUse);
  if (status == REPO_DONE && dbm_failures() != failures) status = REPO_FAILED;
  return status;
}

/* ---- backups ---------------------------------------------------------- */

RepoStatus repo_backup(FILE *file) {
  unsigned long failures = dbm_failures();
  if (!dbm_open_all({{"DBCtl", &dbcUse}, {"Schema", &schemaUse}})) return REPO_FAILED;
  bool written = true;
  if (dbm_find(&dbcUse)) {
    written = dbm_export_record(&dbcUse, file) == 1;
    while (dbm_find(&schemaUse))
      if (!dbm_export_tree(&schemaUse, file)) written = false;
  }
  dbm_close(&dbcUse);
  dbm_close(&schemaUse);
  return written && dbm_failures() == failures ? REPO_DONE : REPO_INCOMPLETE;
}

/* After a schema of a backup file failed: on to the next SCHR line, so
** that one bad schema keeps no other from coming back. */
static void skip_to_next_schema(FILE *file) {
  RecordLine line;
  for (;;) {
    if (dbm_read_line("SCHR", file, line)) {
      std::fseek(file, line.start, SEEK_SET);
      return;
    }
    if (!dbm_read_line("", file, line)) return;
  }
}

static bool next_line_is_schema(FILE *file) {
  RecordLine line;
  bool schema = dbm_read_line("SCHR", file, line);
  if (schema) std::fseek(file, line.start, SEEK_SET);
  return schema;
}

/* Every schema of a backup file, each whole or not at all; the numbers of
** those that did not come back go to missing. A schema ends at the next
** SCHR line or the end of the file; any other line where none fits fails
** it (the manager reports the line). */
static void restore_schemas(LineReader &in, RepoRestored &restored) {
  std::string &missing = restored.missing;
  for (;;) {
    DBM_SCHEMA_FAULT fault;
    if (!dbm_check_schema(in.file, fault)) {
      restored.unfit.push_back(fault);
      missing += (missing.empty() ? "" : ", ") + fault.schema;
      RecordLine schemaLine;
      dbm_read_line("SCHR", in.file, schemaLine);
      skip_to_next_schema(in.file);
      continue;
    }
    unsigned long failures = dbm_failures();
    in.refused = false;
    dbm_savepoint();
    bool schemaRead = in.take(&schemaUse, "SCHR");
    if (schemaRead) {
      if (in.schemaBody() && !next_line_is_schema(in.file)) dbm_import_end(in.file);
    } else if (dbm_failures() == failures && !dbm_import_end(in.file)) {
      dbm_release();
      missing += (missing.empty() ? "" : ", ") + std::string("the rest of the file");
      return;
    }
    if (dbm_failures() == failures) {
      dbm_release();
      if (!schemaRead) return;
      restored.schemas.push_back(schema_of(&schemaUse));
      continue;
    }
    missing += (missing.empty() ? "" : ", ") + get(&schemaUse, "SchID");
    dbm_undo();
    for (USAGE *u : {&schemaUse, &tableUse, &columnUse, &relshipUse, &mkeyUse}) dbm_reset(u);
    if (in.physical)
      for (USAGE *u : {&tblpUse, &colpUse, &coltUse, &idxrUse, &chkrUse, &relpUse}) dbm_reset(u);
    if (in.continued) dbm_reset(&txtcUse);
    skip_to_next_schema(in.file);
  }
}

RepoStatus repo_restore(FILE *file, RepoRestored &restored, void (*line)(long)) {
  restored = RepoRestored{};
  /* A file that does not begin with a control row is no backup: refused
  ** before the repository's own control row is touched. */
  RecordLine first;
  if (!dbm_read_line("RDBC", file, first)) return REPO_NOT_A_BACKUP;
  std::fseek(file, first.start, SEEK_SET);
  bool physical, continued;
  if (!dbm_complete() || !dbm_open("DBCtl", &dbcUse)) return REPO_FAILED;
  if (!open_loop_usages(physical, continued)) {
    dbm_close(&dbcUse);
    return REPO_FAILED;
  }
  unsigned long failures = dbm_failures();
  if (!dbm_find(&dbcUse)) {
    dbm_close_all();
    return dbm_failures() == failures ? REPO_NO_CONTROL_ROW : REPO_FAILED;
  }
  LineReader in{file, line, physical, continued};
  dbm_savepoint();
  bool control = dbm_delete(&dbcUse) && dbm_reset(&dbcUse) && in.take(&dbcUse, "RDBC") &&
                 dbm_failures() == failures;
  if (!control) {
    /* The repository keeps its own control row. */
    dbm_close_all();
    dbm_undo();
    return REPO_REFUSED;
  }
  dbm_release();
  restore_schemas(in, restored);
  dbm_close_all();
  if (!dbm_mend_control_row()) return REPO_INCOMPLETE;
  return restored.missing.empty() ? REPO_DONE : REPO_INCOMPLETE;
}

/* ---- the pending changes ------------------------------------------------ */

bool repo_commit() { return dbm_commit() == 1; }

bool repo_rollback() { return dbm_rollback() == 1; }
