/*
** The shell of the repository application: the application object with its
** menu bar and status line, the command table behind dispatchCommand, the
** two command states, start-up and shut-down of the database manager, the
** error and out-of-memory reports, and the helpers every command uses
** (modal dialogs, schema numbers of selection items, opening usages).
**
** The application object is built once per run. Its constructor does the
** whole start-up, the about box included, so that main only runs the event
** loop and then closes the repository.
*/
#include "app/repapp.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/engine.h"
#include "platform/metaschema.h"

char schemaSelection[selectionSize];
int listChangeKind;
int listChangePending;
int dialogCascade = 1;

USAGE schemaUsage;

/* One entry per command from 100 to 125; an empty entry has no action
** (100, 104, 115 to 120, and 124 and 125, which only come as broadcasts). */
typedef void (*CommandHandler)();
static const CommandHandler commandTable[cmLastRepository - cmFirstRepository + 1] = {
    nullptr,            /* 100 */
    deleteDatabase,     /* 101 */
    flushDatabase,      /* 102 */
    generateDatabase,   /* 103 */
    nullptr,            /* 104 */
    backupDatabase,     /* 105 */
    restoreDatabase,    /* 106 */
    changeDirectory,    /* 107 */
    dosShell,           /* 108 */
    aboutBox,           /* 109 */
    importSchema,       /* 110 */
    openExportDialog,   /* 111 */
    openDeleteDialog,   /* 112 */
    commitChanges,      /* 113 */
    rollbackChanges,    /* 114 */
    nullptr,            /* 115 */
    nullptr,            /* 116 */
    nullptr,            /* 117 */
    nullptr,            /* 118 */
    nullptr,            /* 119 */
    nullptr,            /* 120 */
    exportSource,       /* 121 */
    exportRuntime,      /* 122 */
    deleteSelected,     /* 123 */
    nullptr,            /* 124 */
    nullptr,            /* 125 */
};

/* Set when the manager reports the repository server's connection lost:
** the run on the server is gone, so after the command the user chooses to
** connect again (a new run from the committed state) or to leave. */
static bool connectionLost;

static void offerReconnect() {
  connectionLost = false;
  ushort answer = messageBox("\003 The connection to the repository server was lost.\n"
                             "\003 Connect again?",
                             mfConfirmation | mfYesButton | mfNoButton);
  repo_close();
  if (answer == cmYes) {
    RepoOpening opening;
    RepoOpenStatus status = repo_open(currentDirectory(), "qvlrep", reportDbError, opening);
    if (status == REPO_OPENED) {
      setCommandState(repo_generated() ? 2 : 1);
      return;
    }
    if (!opening.problem.empty()) messageBox(boxError, "\003 %s", opening.problem.c_str());
  }
  TProgram::application->suspend();
  exit(1);
}

int16_t dispatchCommand(int16_t command) {
  if (command < cmFirstRepository || command > cmLastRepository) return 0;
  CommandHandler handler = commandTable[command - cmFirstRepository];
  if (handler) handler();
  if (connectionLost) offerReconnect();
  return 1;
}

void setCommandState(int state) {
  TCommandSet repository;
  for (ushort cmd : {cmDeleteDatabase, cmFlushDatabase, cmBackupDatabase,
                     cmRestoreDatabase, cmImportSchema, cmExportSchema,
                     cmDeleteSchema})
    repository += cmd;
  TCommandSet generate;
  generate += cmGenerateDatabase;
  if (state == 1) {
    TView::disableCommands(repository);
    TView::enableCommands(generate);
  } else if (state == 2) {
    TView::disableCommands(generate);
    TView::enableCommands(repository);
  }
}

ushort runModalDialog(TDialog *dialog, void *data) {
  TView *view = TProgram::application->validView(dialog);
  if (view == nullptr) return cmCancel;
  if (data) view->setData(data);
  ushort result = TProgram::deskTop->execView(view);
  if (result != cmCancel && data) view->getData(data);
  TObject::destroy(view);
  return result;
}

std::string schemaIdOf(const char *item) {
  const char *id = item;
  if (const char *dash = strrchr(item, '-')) {
    id = dash + 1;
    if (*id) id++;   /* the blank after the dash */
  }
  return std::string(id, strnlen(id, 9));
}

void reportDbError(int16_t code) {
  messageBox(boxError, "\003 QUARVEL ERROR: '%s'", dbm_error_text(code));
  if (code == PXERR_SERVER_LOST) connectionLost = true;
}

void announceListChange(int kind, ushort broadcast) {
  listChangeKind = kind;
  listChangePending = 1;
  message(TProgram::deskTop, evBroadcast, broadcast, nullptr);
}

void selectSchema(const RepoSchema &schema) {
  snprintf(schemaSelection, selectionSize, "%s - %s", schema.name.c_str(), schema.number.c_str());
}

std::string currentDirectory() {
  char dir[4096];
  return getcwd(dir, sizeof dir) ? std::string(dir) : std::string(".");
}

void showRecovery(const std::string &report) {
  if (report.empty()) return;
  std::string text;
  size_t from = 0;
  while (from <= report.size()) {
    size_t end = report.find('\n', from);
    if (end == std::string::npos) end = report.size();
    text += (text.empty() ? "" : "\n") + std::string("\003 ") + report.substr(from, end - from);
    from = end + 1;
  }
  messageBox(text.c_str(), boxInformation);
}

TMenuBar *TRepositoryApp::initMenuBar(TRect r) {
  r.b.y = r.a.y + 1;
  return new TMenuBar(r,
      *new TSubMenu("~D~atabase", kbAltD) +
          *new TMenuItem("~D~elete", cmDeleteDatabase, kbNoKey) +
          *new TMenuItem("~F~lush", cmFlushDatabase, kbNoKey) +
          *new TMenuItem("~G~enerate", cmGenerateDatabase, kbNoKey) +
          newLine() +
          *new TMenuItem("~B~ackup", cmBackupDatabase, kbNoKey) +
          *new TMenuItem("~R~estore", cmRestoreDatabase, kbNoKey) +
          newLine() +
          *new TMenuItem("~C~hange dir...", cmChangeDirectory, kbNoKey) +
          *new TMenuItem("D~O~S shell", cmDosShell, kbNoKey) +
          *new TMenuItem("~A~bout", cmAbout, kbNoKey) +
          newLine() +
          *new TMenuItem("E~x~it", cmQuit, kbAltX, hcNoContext, "Alt-X") +
      *new TSubMenu("~I~mport", kbAltI) +
          *new TMenuItem("~S~chema", cmImportSchema, kbNoKey) +
      *new TSubMenu("~E~xport", kbAltE) +
          *new TMenuItem("~S~chema", cmExportSchema, kbNoKey) +
      *new TSubMenu("~M~aintenance", kbAltM) +
          *new TMenuItem("~D~elete Schema", cmDeleteSchema, kbNoKey) +
          newLine() +
          *new TMenuItem("~C~ommit Changes", cmCommitChanges, kbNoKey) +
          *new TMenuItem("~R~ollback Changes", cmRollbackChanges, kbNoKey));
}

TStatusLine *TRepositoryApp::initStatusLine(TRect r) {
  r.a.y = r.b.y - 1;
  return new TStatusLine(r,
      *new TStatusDef(0, 0xFFFF) +
          *new TStatusItem("~F10~ Menu", kbF10, cmMenu) +
          *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit));
}

/* The boxes leave no trace once the screen is gone, so the shell is told
** where the meta-schema was looked for. */
static void reportMissingMetaSchema(const std::vector<std::string> &looked) {
  fprintf(stderr, "qvlrep: %s not found; looked for it as:\n", META_SCHEMA_FILE);
  for (const std::string &p : looked) {
    std::error_code ec; /* a place that cannot be made absolute is shown as it is */
    std::filesystem::path shown = std::filesystem::absolute(p, ec);
    fprintf(stderr, "  %s\n", (ec ? std::filesystem::path(p) : shown).lexically_normal().c_str());
  }
}

TRepositoryApp::TRepositoryApp()
    : TApplication(&TRepositoryApp::initStatusLine, &TRepositoryApp::initMenuBar,
                   &TProgram::initDeskTop) {
  setCommandState(1);
  listChangePending = 0;
  /* The lock, the meta-schema and the recovery of an earlier run, by the
  ** repository core; whatever keeps the repository from being used ends
  ** the program here, before anything reads a table. */
  RepoOpening opening;
  RepoOpenStatus status = repo_open(currentDirectory(), "qvlrep", reportDbError, opening);
  switch (status) {
    case REPO_LOCKED:
    case REPO_NO_DIRECTORY:
    case REPO_NO_SERVER:
      messageBox(boxError, "\003 %s", opening.problem.c_str());
      suspend();
      exit(1);
    case REPO_NO_META_SCHEMA:
    case REPO_BAD_META_SCHEMA:
      if (status == REPO_NO_META_SCHEMA) reportDbError(DBM_META_SCHEMA);
      messageBox("\003 Meta Schema Initialisation\n\003 EXITING Repository Application",
                 boxInformation);
      /* Give the terminal back before leaving from inside the constructor:
      ** no destructor of ours will run to do it. On a terminal, what the
      ** manager said is wrong went under the full screen: say it again. */
      suspend();
      if (isatty(STDERR_FILENO) && *dbm_meta_schema_problem())
        fprintf(stderr, "%s\n", dbm_meta_schema_problem());
      if (status == REPO_NO_META_SCHEMA) reportMissingMetaSchema(opening.looked);
      exit(1);
    case REPO_NOT_RECOVERED:
      /* The tables an earlier run left are not as they were committed: no
      ** command may take a backup over what is left of its journal. */
      showRecovery(opening.recovery);
      suspend();
      exit(1);
    case REPO_OPENED:
      break;
  }
  showRecovery(opening.recovery);
  /* The other way out, restoring a backup file, stays in the menus. */
  if (dbm_tables_held() &&
      messageBox("\003 Accept the tables as they are ?", boxConfirm) == cmYes &&
      dbm_accept_tables())
    dbm_commit();
  setCommandState(repo_generated() ? 2 : 1);
  dispatchCommand(cmAbout);
}

/* The desktop destroys any selection dialog still open without its
** close(), so the placing counter and the selection are put back here:
** a later application object starts as the first one did. */
TRepositoryApp::~TRepositoryApp() {
  dialogCascade = 1;
  schemaSelection[0] = '\0';
}

void TRepositoryApp::handleEvent(TEvent &event) {
  TApplication::handleEvent(event);
  if (event.what == evCommand && dispatchCommand(event.message.command) == 1)
    clearEvent(event);
}

void TRepositoryApp::outOfMemory() {
  messageBox("Not enough memory for this operation.", boxError);
}

bool TRepositoryApp::closeRepository() {
  if (dbm_pending() == 1) {
    ushort answer = messageBox("\003 Commit Changes to Database ?", boxExitQuestion);
    if (answer == cmCancel) return false;
    if (answer == cmYes)
      repo_commit();
    else
      repo_rollback();
  }
  repo_close();
  return true;
}
