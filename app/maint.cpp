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
  if (repo_drop() == REPO_DONE) {
    setCommandState(1);
    messageBox("\003 Database has been DELETED", boxInformation);
  } else {
    /* Some tables may be gone and others not: offer what is really there. */
    setCommandState(repo_generated() ? 2 : 1);
    messageBox("\003 Database DELETE incomplete", boxWarning);
  }
}

void flushDatabase() {
  if (messageBox("\003 Are you sure you want to\n\003 DELETE ENTIRE CONTENTS \n"
                 "\003 of SCHEMA DATABASE?",
                 boxQuestionCancel) != cmYes)
    return;
  RepoStatus status = repo_flush();
  if (status == REPO_NO_CONTROL_ROW)
    messageBox("\003 Unable to Re-initialize Database", boxWarning);
  else if (status == REPO_DONE)
    messageBox("\003 Database has been FLUSHED", boxInformation);
  else
    messageBox("\003 Database FLUSH incomplete", boxWarning);
}

void generateDatabase() {
  RepoStatus status = repo_generate();
  if (status == REPO_FAILED) return;
  if (status == REPO_NO_CONTROL_ROW) {
    /* The tables may well be there: offer what really is. */
    setCommandState(repo_generated() ? 2 : 1);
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
  RepoStatus status = repo_backup(out.file());
  if (status == REPO_FAILED) return;
  bool written = status == REPO_DONE;
  /* An older backup of that name is replaced by a whole one only. */
  if (written && out.commit())
    messageBox(boxInformation, "\003 Database has been backed up\n\003 to file '%s'", fileName);
  else
    messageBox(boxWarning, "\003 Database BACKUP incomplete\n\003 file '%s'", fileName);
}

/* Puts the DBCtl row of the file in place of the repository's and adds
** every schema of the file with the numbers it has there; the repository
** core brings each schema back whole or not at all. */
void restoreDatabase() {
  char fileName[80];
  if (!chooseBackupFile(fileName)) return;
  FILE *file = openRecordFile(fileName, "\003unable to open backup file\n");
  if (file == nullptr) return;
  RepoRestored restored;
  RepoStatus status = repo_restore(file, restored);
  fclose(file);
  for (const RepoSchema &schema : restored.schemas) {
    selectSchema(schema);
    announceListChange(listAdded, cmImportSchema);
  }
  for (const DBM_SCHEMA_FAULT &fault : restored.unfit) showUnfit(fault);
  switch (status) {
    case REPO_DONE:
      messageBox(boxInformation, "\003 Database has been RESTORED\n\003 from backup file '%s'",
                 fileName);
      break;
    case REPO_INCOMPLETE:
      messageBox(boxWarning, "\003 Database RESTORE incomplete\n\003 schemas not restored: %s",
                 restored.missing.empty() ? "none" : restored.missing.c_str());
      break;
    case REPO_NOT_A_BACKUP:
      messageBox("\003 not a repository backup file:\n\003 no control row first", boxWarning);
      break;
    case REPO_REFUSED:
      /* The control row of the file was refused; the repository keeps its own. */
      messageBox("\003 Invalid Schema Definition File", boxWarning);
      break;
    default:
      break;
  }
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
  RepoStatus status = repo_delete_schema(schemaId);
  if (status == REPO_DONE) {
    announceListChange(listRemoved, cmDeleteSchema);
    schemaSelection[0] = '\0';
    messageBox(boxInformation, "\003 Schema '%s' has been DELETED", schemaId.c_str());
  } else if (status == REPO_INCOMPLETE) {
    /* The rows deleted before the failure came back: the schema stays
    ** whole, and the lists keep it too. */
    messageBox(boxWarning, "\003 Schema '%s' DELETE incomplete", schemaId.c_str());
  }
}

void commitChanges() {
  if (messageBox("\003 Commit Changes to Database ?", boxConfirm) != cmYes) return;
  if (repo_commit())
    messageBox("\003 COMMIT action has been performed", boxInformation);
  else
    messageBox("\003 COMMIT action incomplete", boxWarning);
}

void rollbackChanges() {
  if (messageBox("\003 Rollback Changes to Database ?", boxConfirmNoDefault) != cmYes) return;
  bool rolledBack = repo_rollback();
  /* The tables may have come back, or gone: offer what is there now. */
  setCommandState(repo_generated() ? 2 : 1);
  if (rolledBack)
    messageBox("\003 ROLLBACK action has been performed", boxInformation);
  else
    messageBox("\003 ROLLBACK action incomplete", boxWarning);
  /* The lists may show schemas the rollback took away. */
  message(TProgram::deskTop, evBroadcast, cmCloseListDialogs, nullptr);
}
