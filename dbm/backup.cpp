/*
** The manager's side of transactions: which tables take part, what open
** usages need around a rollback, the recovery report, savepoints for
** single commands, and the manager's error texts.
**
** The first time a table is used in a run it joins the engine's
** transaction (BackupState 1; the file engine keeps its backup table
** "<identifier>_BAK"); commit, rollback, the end of a run and
** recovery after a crash are the engine's (engine/engine.h), so that an
** engine with transactions of its own commits its own way.
*/
#include "dbm/backup.h"

#include <string>
#include <vector>

#include "dbm/access.h"

static_assert(ENGERR_JOURNAL_TAKE == DBM_INCOMPLETE_ROLLBACK &&
                  ENGERR_JOURNAL_RESTORE == DBM_RESTORE &&
                  ENGERR_JOURNAL_DROP == DBM_DELETE_BACKUP,
              "the engine reports the transaction's failures under the manager's codes");

/* Forget every usage of t, after its table could not be reopened. */
static void drop_all_usages(TableImg &t) {
  USAGE w;
  for (int16_t s = dmgetnxt(SET_USAGES, &t, &w); s; s = dmgetnxt(s, &w, &w)) dbm_drop_values(w);
  dmdelset(SET_USAGES, &t, &w);
  t.Thndl = 0;
  t.RBcnt = 0;
}

/* Give every usage of the reopened table t a new record buffer and put it
** back on its record. A usage without a buffer is dropped with lost_code. */
static bool renew_usages(TableImg &t, int16_t lost_code) {
  std::vector<USAGE> usages;
  USAGE w;
  for (int16_t s = dmgetnxt(SET_USAGES, &t, &w); s; s = dmgetnxt(s, &w, &w)) usages.push_back(w);
  bool ok = true;
  TABLEHANDLE th = dbm_handle(t.Thndl);
  for (USAGE &u : usages) {
    dmgetrec(&u, &u);
    RECORDHANDLE rh;
    if (dbm_engine().open_record(th, &rh) != PX_SUCCESS) {
      dbm_drop_usage(t, u);
      dbm_report(lost_code);
      ok = false;
      continue;
    }
    u.Rhndl = rh;
    if (u.RecNo != 0 && dbm_engine().go_to(th, u.RecNo) != PX_SUCCESS) {
      u.UseNo = 0;
      u.RecNo = 0;
      u.SrchState = 0;
      dbm_report(DBM_REPOSITION);
      ok = false;
    }
    dmupdrec(&u);
  }
  dmgetrec(&t, &t);
  return ok;
}

/* The engine takes an open table as it stands, so the usages of t keep
** their record buffers and places. */
int16_t dbm_backup_table(TableImg &t) {
  dbm_pending_flag = 1;
  if (dbm_engine().begin(t.Name) != PX_SUCCESS) {
    dbm_report(DBM_INCOMPLETE_ROLLBACK);
    return 0;
  }
  t.BackupState = 1;
  dmupdrec(&t);
  return 1;
}

/* After a commit or the end of a run: BackupState follows the engine,
** which lets go of the tables that no longer exist. */
static void follow_transaction() {
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t)) {
    uint16_t state = dbm_engine().in_transaction(t.Name) ? 1 : 0;
    if (state != t.BackupState) {
      t.BackupState = state;
      dmupdrec(&t);
    }
  }
}

int16_t dbm_commit() {
  if (!dbm_catalog_open) return 0;
  bool ok = dbm_engine().commit(dbm_report);
  follow_transaction();
  return ok ? 1 : 0;
}

/* The tables that took part come back with their open ones closed; those
** are opened again afterwards, also when the rollback failed, so that
** their usages never keep a closed table's handle. */
int16_t dbm_rollback() {
  if (!dbm_catalog_open) return 0;
  std::vector<TableImg> reopen;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t)) {
    if (t.BackupState == 0 || t.Thndl == 0) continue;
    if (dbm_engine().close_table(dbm_handle(t.Thndl)) != PX_SUCCESS) {
      dbm_report(DBM_INCOMPLETE_ROLLBACK);
      return 0;
    }
    reopen.push_back(t);
  }
  bool ok = dbm_engine().rollback(dbm_report);
  for (TableImg &r : reopen) {
    dmgetrec(&r, &r);
    TABLEHANDLE th;
    bool exists = true;
    if (dbm_table_exists(r.Name, exists) && !exists) {
      /* Created in the run and taken away by the rollback. */
      drop_all_usages(r);
    } else if (dbm_engine().open_table(r.Name, &th) != PX_SUCCESS) {
      drop_all_usages(r);
      dbm_report(DBM_RESTORE);
      ok = false;
    } else {
      r.Thndl = th;
      dmupdrec(&r);
      if (!renew_usages(r, DBM_RESTORE)) ok = false;
    }
    dmupdrec(&r);
  }
  follow_transaction();
  return ok ? 1 : 0;
}

int16_t dbm_pending() { return dbm_pending_flag; }

int16_t dbm_recover(std::string &report) {
  report.clear();
  if (!dbm_catalog_open) return 0;
  EngineRecovery r;
  dbm_engine().recover(r);

  auto list = [](const std::vector<std::string> &names) {
    std::string s;
    for (const std::string &n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  if (r.forward)
    report = "The last commit had not finished: kept the committed tables.";
  else if (r.restored || r.removed)
    report = "An earlier run ended without finishing: its changes were rolled back (" +
             std::to_string(r.restored + r.removed) +
             (r.restored + r.removed == 1 ? " table)." : " tables).");
  if (!r.damaged.empty())
    report += std::string(report.empty() ? "" : "\n") + "Damaged backup kept: " + list(r.damaged);
  if (!r.failed.empty())
    report += std::string(report.empty() ? "" : "\n") + "Not recovered: " + list(r.failed);
  if (!r.damage.empty())
    report += std::string(report.empty() ? "" : "\n") + "Damaged backup kept: " + r.damage;
  if (!r.changed.empty())
    report += std::string(report.empty() ? "" : "\n") +
              "changed outside Quarvel since the last commit: " + list(r.changed);
  dbm_held = !r.damaged.empty() || !r.damage.empty() || !r.changed.empty();
  if (dbm_held) report += std::string("\n") + dbm_error_message(DBM_CHANGES_REFUSED);
  return r.failed.empty() ? 1 : 0;
}

int16_t dbm_tables_held() { return dbm_held ? 1 : 0; }

bool dbm_may_change() {
  if (!dbm_held) return true;
  dbm_report(DBM_CHANGES_REFUSED);
  return false;
}

int16_t dbm_accept_tables() {
  if (!dbm_catalog_open) return 0;
  PXCODE rc = dbm_engine().accept();
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  dbm_held = false;
  return 1;
}

void dbm_savepoint() { dbm_engine().savepoint(); }

int16_t dbm_undo() {
  PXCODE rc = dbm_engine().undo();
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  return 1;
}

void dbm_release() { dbm_engine().release(); }

unsigned long dbm_failures() { return dbm_report_count; }

/* The end of a run is a commit of what the tables hold, after which no
** table takes part any more. 1 when the tables were written. */
static int16_t finish_run() {
  int16_t result = dbm_close_all();
  if (result == 1 && !dbm_engine().finish(dbm_report)) result = 0;
  follow_transaction();
  return result;
}

int16_t dbm_term() {
  if (!dbm_catalog_open) return 0;
  int16_t result = finish_run();
  if (result == 1) {
    PXCODE rc = dbm_engine().stop();
    if (rc != PX_SUCCESS) {
      dbm_report(rc);
      result = 0;
    }
  }
  dmclose();
  dbm_catalog_open = false;
  return result;
}

/* The engine starts afresh, so that no table loaded here stands in for the
** table of the same name in the next directory. */
int16_t dbm_leave() {
  if (!dbm_catalog_open || !finish_run()) return 0;
  PXCODE rc = dbm_engine().stop();
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  return dbm_start_engine();
}

const char *dbm_error_message(int16_t code) {
  static const char *const texts[] = {
      "NO DBMS ERROR",
      "DUPLICATE TABLE",
      "META SCHEMA FILE RETRIEVAL ERROR",
      "UNKNOWN COLUMN DATA TYPE",
      "NO ERROR PROCESS SUPPLIED",
      "INCOMPLETE ROLLBACK PROCESSING",
      "UNABLE TO RE-OPEN TABLE",
      "UNABLE TO RE-POSITION BUFFERS",
      "UNABLE TO RESTORE TABLE",
      "UNABLE TO DELETE BACKUP TABLE",
      "PARADOX TABLE DOES NOT EXIST",
      "ERROR: META TABLE ID",
      "ERROR: INVALID COLUMN ID",
      "ERROR: INVALID TABLE USAGE",
      "FIELD LONGER THAN ITS COLUMN",
      "FIELD IS NOT A NUMBER",
      "NUMBER OUT OF RANGE",
      "FIELD IS NOT A VALID DATE",
      "FIELD MISSING IN RECORD LINE",
      "MORE FIELDS THAN COLUMNS",
      "KEY COLUMN WITHOUT VALUE",
      "NUL CHARACTER IN RECORD LINE",
      "DUPLICATE KEY",
      "RECORD LINE OUT OF PLACE",
      "CHANGES REFUSED: THE TABLES ARE NOT AS THE LAST COMMIT LEFT THEM; RESTORE A BACKUP FILE "
      "(qvl flush, then qvl restore FILE) OR ACCEPT THE TABLES AS THEY ARE (qvl accept-tables)",
      "NO SCHEMA NUMBER LEFT: THE REPOSITORY HAS GIVEN OUT ITS LAST, 32767",
  };
  if (code == 0) return texts[0];
  if (code < DBM_NO_ERROR) return dbm_engine().error_text(code);
  if (code <= DBM_LAST_SCHEMA_NUMBER) return texts[code - DBM_NO_ERROR];
  return "UNKNOWN DBMS ERROR";
}

/* A line code's text names the refused line, which the error procedure
** shows while the fault is still the last one. */
const char *dbm_error_text(int16_t code) {
  const char *message = dbm_error_message(code);
  const DBM_LINE_FAULT &f = dbm_line_fault();
  if (code < DBM_LINE_TOO_LONG || code > DBM_LINE_UNEXPECTED || f.code != code) return message;
  static std::string text;
  text = f.line > 0 ? "LINE " + std::to_string(f.line) + " " : std::string();
  text += f.tag;
  if (f.column[0] != '\0') text += std::string(" ") + f.column;
  text += std::string(": ") + message;
  return text.c_str();
}
