/*
** The repository application qvlrep: its commands, the application object
** and the state that the command handlers share.
**
** Every command, whether it comes from a menu or from a button of a
** selection dialog, reaches its handler through dispatchCommand, so a
** command runs the same code whichever view has the focus. The handlers
** live in one module per job (import, export, maintenance, selection
** views); this header is what they have in common.
*/
#ifndef QUARVEL_APP_REPAPP_H
#define QUARVEL_APP_REPAPP_H

#include <cstdint>
#include <initializer_list>
#include <string>

#include "dbm/dbm.h"
#include "dbm/repository.h"
#include "tv/tv.h"

/* Command numbers: the values in menu items, buttons and broadcasts. */
enum : ushort {
  cmDeleteDatabase = 101,
  cmFlushDatabase = 102,
  cmGenerateDatabase = 103,
  cmBackupDatabase = 105,
  cmRestoreDatabase = 106,
  cmChangeDirectory = 107,
  cmDosShell = 108,
  cmAbout = 109,
  cmImportSchema = 110,    /* also the broadcast "a schema was added" */
  cmExportSchema = 111,
  cmDeleteSchema = 112,    /* also the broadcast "a schema was removed" */
  cmCommitChanges = 113,
  cmRollbackChanges = 114,
  cmExportSource = 121,
  cmExportRuntime = 122,
  cmDeleteSelected = 123,
  cmFindListDialog = 124,  /* broadcast only */
  cmCloseListDialogs = 125 /* broadcast only */
};

/* The first and last number of the command table. */
enum : ushort { cmFirstRepository = 100, cmLastRepository = 125 };

/* The application. Build it after the screen backend is chosen; the
** constructor starts the database manager and shows the about box, and
** ends the program with exit status 1 when the meta-schema does not load. */
class TRepositoryApp : public TApplication {
public:
  TRepositoryApp();
  ~TRepositoryApp() override;
  void handleEvent(TEvent &event) override;
  void outOfMemory() override;

  /* End of the run: the commit question when changes are pending, then
  ** the database manager is shut down and the directory left to others.
  ** False, with nothing done, when the question was answered with Cancel
  ** or Esc: the run goes on. */
  bool closeRepository();

  static TMenuBar *initMenuBar(TRect r);
  static TStatusLine *initStatusLine(TRect r);
};

/* Runs the handler of a command 100..125 and gives 1; 0 for any other. */
int16_t dispatchCommand(int16_t command);

/* 1: the repository is not generated; 2: it is. */
void setCommandState(int state);

/* Runs dialog modally in the desktop with data (or none) set in and read
** back; destroys the dialog and returns the command that ended it. */
ushort runModalDialog(TDialog *dialog, void *data);

/* The schema number of a selection item "name - number". */
std::string schemaIdOf(const char *item);

/* The error procedure given to the database manager. */
void reportDbError(int16_t code);

/* Message box kinds. The questions before a command that destroys (the
** run's changes included) answer No to Enter alone. */
enum : ushort {
  boxInformation = mfInformation | mfOKButton,
  boxWarning = mfWarning | mfOKButton,
  boxError = mfError | mfOKButton,
  boxConfirm = mfConfirmation | mfYesButton | mfNoButton,
  boxConfirmNoDefault = mfConfirmation | mfYesButton | mfNoButton | mfNoDefault,
  boxQuestion = mfWarning | mfYesButton | mfNoButton | mfNoDefault,
  boxQuestionCancel = mfWarning | mfYesNoCancel | mfNoDefault,
  boxExitQuestion = mfConfirmation | mfYesNoCancel
};

/* The selection shared by all selection lists and the commands that act
** on the selected schema; the list change the open lists have to take
** over; and the placing counter of the selection dialogs. */
enum { listRemoved = 3, listAdded = 4 };
constexpr int selectionSize = 100;
extern char schemaSelection[selectionSize];
extern int listChangeKind;
extern int listChangePending;
extern int dialogCascade;

/* Tells every open selection list about a change of schemaSelection. */
void announceListChange(int kind, ushort broadcast);

/* schemaSelection = "SchName - SchID" of a schema. */
void selectSchema(const RepoSchema &schema);

/* The usage of the selection lists, which read the Schema table. */
extern USAGE schemaUsage;

/* The current directory, whole; "." when it cannot be had. */
std::string currentDirectory();

/* What the start-up recovery did, one line of dbm_recover's report per
** line of an information box; nothing when the report is empty. */
void showRecovery(const std::string &report);


/* The command handlers, one module per job. */
void importSchema();
/* A runtime schema or backup file opened for the reading loop; nullptr
** when it cannot be, after the box unopenable, or after a warning naming
** the line of an end-of-file mark with text after it. */
FILE *openRecordFile(const char *fileName, const char *unopenable);
/* The warning for a schema the repository cannot use: its line and what
** is wrong. */
void showUnfit(const DBM_SCHEMA_FAULT &fault);

void exportSource();
void exportRuntime();

void deleteDatabase();
void flushDatabase();
void generateDatabase();
void backupDatabase();
void restoreDatabase();
void changeDirectory();
void dosShell();
void aboutBox();
void deleteSelected();
void commitChanges();
void rollbackChanges();

void openExportDialog();
void openDeleteDialog();

#endif
