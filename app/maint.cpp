/*
** Maintenance commands: the repository as a whole (delete, flush,
** generate, backup to a file and restore from one), the selected schema
** (delete), the pending changes (commit, roll back) and the program's
** surroundings (change directory, command interpreter, about box).
**
** A command that changes a lot asks first and does nothing unless the
** answer is Yes. When the database manager fails, its error box has told
** the user why; the command then says plainly that its action is
** incomplete instead of announcing success.
*/
#include "app/repapp.h"

#include <unistd.h>

#include <cstring>

#include "platform/console.h"
#include "platform/dirlock.h"
#include "platform/outfile.h"

/* The file dialog of backup and restore; false when cancelled. */
static bool chooseBackupFile(char (&fileName)[80]) {
  strcpy(fileName, "*.BAK");
  return runModalDialog(new TFileDialog("*.BAK", "Open file", "~N~ame", fdOpenButton, 100),
                        fileName) != cmCancel;
}

void deleteDatabase() {
  if (messageBox("\003 Are you sure you want to DELETE \n\003 ENTIRE SCHEMA REPOSITORY ?",
                 boxQuestion) != cmYes)
    return;
  bool dropped = dbm_drop() == 1;
  dbm_close_all();
  if (dropped) {
    setCommandState(1);
    messageBox("\003 Database has been DELETED", boxInformation);
  } else {
    /* Some tables may be gone and others not: offer what is really there. */
    setCommandState(dbm_exists("RDBC") == 1 ? 2 : 1);
    messageBox("\003 Database DELETE incomplete", boxWarning);
  }
}

void flushDatabase() {
  if (messageBox("\003 Are you sure you want to\n\003 DELETE ENTIRE CONTENTS \n"
                 "\003 of SCHEMA DATABASE?",
                 boxQuestionCancel) != cmYes)
    return;
  bool flushed = dbm_flush() == 1;
  if (!dbm_write_control_row()) {
    messageBox("\003 Unable to Re-initialize Database", boxWarning);
    return;
  }
  if (flushed)
    messageBox("\003 Database has been FLUSHED", boxInformation);
  else
    messageBox("\003 Database FLUSH incomplete", boxWarning);
}

void generateDatabase() {
  if (!dbm_generate()) return;
  if (!dbm_write_control_row()) {
    /* The tables may well be there: offer what really is. */
    setCommandState(dbm_exists("RDBC") == 1 ? 2 : 1);
    messageBox("\003 Unable to Initialize Database", boxWarning);
    return;
  }
  setCommandState(2);
  messageBox("\003 Database GENERATION complete", boxInformation);
}

/* The backup file: the DBCtl row, then each schema with its dependent
** rows, the same lines as a runtime export of the schema. */
void backupDatabase() {
  char fileName[80];
  if (!chooseBackupFile(fileName)) return;
  OutputFile out;
  if (!out.open(fileName, true)) {
    messageBox("\003unable to open backup file", boxInformation);
    return;
  }
  if (!dbm_open_all({{"DBCtl", &dbcUsage}, {"Schema", &schemaUsage}})) return;
  bool written = true;
  if (dbm_find(&dbcUsage)) {
    written = dbm_export_record(&dbcUsage, out.file()) == 1;
    while (dbm_find(&schemaUsage))
      if (!dbm_export_tree(&schemaUsage, out.file())) written = false;
  }
  dbm_close(&dbcUsage);
  dbm_close(&schemaUsage);
  /* An older backup of that name is replaced by a whole one only. */
  if (written && out.commit())
    messageBox(boxInformation, "\003 Database has been backed up\n\003 to file '%s'", fileName);
  else
    messageBox(boxWarning, "\003 Database BACKUP incomplete\n\003 file '%s'", fileName);
}

/* After a schema of a backup file failed: on to the next SCHR line, so
** that one bad schema keeps no other from coming back. */
static void skipToNextSchema(FILE *file) {
  char buf[512];
  bool lineStart = true;
  for (;;) {
    long pos = ftell(file);
    if (!fgets(buf, sizeof buf, file)) return;
    if (lineStart && strncmp(buf, "SCHR", 4) == 0) {
      fseek(file, pos, SEEK_SET);
      return;
    }
    lineStart = strchr(buf, '\n') != nullptr;
  }
}

static bool nextLineIsSchema(FILE *file) {
  long pos = ftell(file);
  char buf[8];
  bool schema = fgets(buf, sizeof buf, file) && strncmp(buf, "SCHR", 4) == 0;
  fseek(file, pos, SEEK_SET);
  return schema;
}

/* Every schema of a backup file, each whole or not at all; the numbers of
** those that did not come back, or "" when all did. A schema ends at the
** next SCHR line or the end of the file; any other line where none fits
** fails it (the manager reports the line). */
static std::string restoreSchemas(FILE *file) {
  std::string missing;
  for (;;) {
    std::string previousSelection = schemaSelection;
    unsigned long failures = dbm_failures();
    dbm_savepoint();
    bool schemaRead = dbm_import_record(&schemaUsage, "SCHR", file, nullptr) == 1;
    if (schemaRead) {
      selectSchemaOf(&schemaUsage);
      if (readSchemaBody(file) && !nextLineIsSchema(file)) dbm_import_end(file);
    } else if (dbm_failures() == failures && !dbm_import_end(file)) {
      dbm_release();
      return missing + (missing.empty() ? "" : ", ") + "the rest of the file";
    }
    if (dbm_failures() == failures) {
      dbm_release();
      if (!schemaRead) return missing;
      announceListChange(listAdded, cmImportSchema);
      continue;
    }
    char id[256];
    dbm_get(&schemaUsage, "SchID", id);
    missing += (missing.empty() ? "" : ", ") + std::string(id);
    dbm_undo();
    for (USAGE *u : {&schemaUsage, &tableUsage, &columnUsage, &relshipUsage, &mkeyUsage})
      dbm_reset(u);
    snprintf(schemaSelection, selectionSize, "%s", previousSelection.c_str());
    skipToNextSchema(file);
  }
}

/* Puts the DBCtl row of the file in place of the repository's and adds
** every schema of the file with the numbers it has there. */
void restoreDatabase() {
  char fileName[80];
  if (!chooseBackupFile(fileName)) return;
  FILE *file = openRecordFile(fileName, "\003unable to open backup file\n");
  if (file == nullptr) return;
  if (!dbm_open_all({{"DBCtl", &dbcUsage}, {"Schema", &schemaUsage},
                   {"Table", &tableUsage}, {"Column", &columnUsage},
                   {"Relship", &relshipUsage}, {"MKey", &mkeyUsage}})) {
    fclose(file);
    return;
  }
  if (dbm_find(&dbcUsage)) {
    dbm_delete(&dbcUsage);
    dbm_reset(&dbcUsage);
    if (dbm_import_record(&dbcUsage, "RDBC", file, nullptr)) {
      std::string missing = restoreSchemas(file);
      if (missing.empty())
        messageBox(boxInformation, "\003 Database has been RESTORED\n\003 from backup file '%s'",
                   fileName);
      else
        messageBox(boxWarning, "\003 Database RESTORE incomplete\n\003 schemas not restored: %s",
                   missing.c_str());
    } else {
      messageBox("\003 Invalid Schema Definition File", boxWarning);
      if (messageBox("\003 Rollback Restore Attempt ?\n\003 Rollback Recommended !",
                     boxConfirm) == cmYes)
        dbm_rollback();
    }
  }
  dbm_close_all();
  fclose(file);
}

/* The tables, their backups and the lock belong to a directory: before
** the program moves on, the changes here are committed or rolled back and
** the repository here is ended, and the move is refused while another
** program holds the new directory. */
void changeDirectory() {
  std::string before = currentDirectory();
  runModalDialog(new TChDirDialog(0, 0), nullptr);
  std::string after = currentDirectory();
  if (after == before || chdir(before.c_str()) != 0) return;
  if (dbm_pending() == 1) {
    /* As at the end of the run: Cancel stays here with nothing done. */
    ushort answer = messageBox("\003 Commit Changes to Database ?", boxExitQuestion);
    if (answer == cmCancel) return;
    if (answer == cmYes)
      dbm_commit();
    else
      dbm_rollback();
    message(TProgram::deskTop, evBroadcast, cmCloseListDialogs, nullptr);
  }
  std::string error;
  if (!dbm_leave()) {
    messageBox(boxWarning, "\003 Directory not changed:\n\003 changes here not written");
    return;
  }
  if (!dirlock_take(after, "qvlrep", error)) {
    messageBox(boxError, "\003 %s", error.c_str());
    return;
  }
  if (chdir(after.c_str()) != 0) dirlock_take(before, "qvlrep", error);
}

/* The screen is cleared directly rather than by running "cls" through a
** shell: nothing of ours needs a shell between us and the terminal. */
void dosShell() {
  TProgram::application->suspend();
  console_clear();
  fputs("Type EXIT to return...", stdout);
  fflush(stdout);
  run_command_interpreter();
  TProgram::application->resume();
}

void aboutBox() {
  messageBox("\003 Quarvel Schema Repository\n\003 Version 2.0\n"
             "\003 Relational schema designs\n\003 kept in Paradox tables",
             boxInformation);
}

void deleteSelected() {
  std::string schemaId = schemaIdOf(schemaSelection);
  if (messageBox("\003 Are you sure you want to DELETE \n\003 the selected SCHEMA?",
                 boxQuestionCancel) != cmYes)
    return;
  if (!dbm_open("Schema", &schemaUsage)) return;
  dbm_set_value(&schemaUsage, "SchID", schemaId.c_str());
  if (dbm_find(&schemaUsage)) {
    unsigned long failures = dbm_failures();
    dbm_savepoint();
    if (dbm_delete_tree(&schemaUsage) && dbm_failures() == failures) {
      dbm_release();
      announceListChange(listRemoved, cmDeleteSchema);
      schemaSelection[0] = '\0';
      messageBox(boxInformation, "\003 Schema '%s' has been DELETED", schemaId.c_str());
    } else {
      /* The rows deleted before the failure come back: the schema stays
      ** whole, and the lists keep it too. */
      dbm_close_all();
      dbm_undo();
      messageBox(boxWarning, "\003 Schema '%s' DELETE incomplete", schemaId.c_str());
      return;
    }
  }
  dbm_clear_values(&schemaUsage);
  dbm_close(&schemaUsage);
}

void commitChanges() {
  if (messageBox("\003 Commit Changes to Database ?", boxConfirm) != cmYes) return;
  if (dbm_commit())
    messageBox("\003 COMMIT action has been performed", boxInformation);
  else
    messageBox("\003 COMMIT action incomplete", boxWarning);
}

void rollbackChanges() {
  if (messageBox("\003 Rollback Changes to Database ?", boxConfirm) != cmYes) return;
  if (dbm_rollback())
    messageBox("\003 ROLLBACK action has been performed", boxInformation);
  else
    messageBox("\003 ROLLBACK action incomplete", boxWarning);
  /* The lists may show schemas the rollback took away. */
  message(TProgram::deskTop, evBroadcast, cmCloseListDialogs, nullptr);
}
