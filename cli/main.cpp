/*
** qvl's main program: the command line, the command table, and the
** repository opened around each command (lock, meta-schema, recovery) and
** closed after it with a commit or a rollback.
*/
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cli/qvl.h"
#include "dbm/repository.h"
#include "engine/pgengine.h"
#include "platform/metaschema.h"
#include "platform/progflags.h"
#include "web/commands.h"

static const char USAGE_TEXT[] =
    "Usage: qvl [-C DIR] COMMAND [ARGS]\n"
    "       qvl [-C DIR] --server CONNINFO [--server-schema NAME] COMMAND [ARGS]\n"
    "       qvl --help | --version\n"
    "\n"
    "The schema repository in DIR (default: the current directory) from the shell;\n"
    "with -C, qvl runs as if started in DIR, and file names are taken from there.\n"
    "With --server (or QUARVEL_SERVER), the repository is the one on the PostgreSQL\n"
    "server that CONNINFO names, in database schema NAME (default: quarvel).\n"
    "Each command is one transaction: all of it or nothing.\n"
    "\n"
    "  generate                      create the repository tables\n"
    "  list [--json]                 the stored schemas: number, name, file, tables, relationships\n"
    "  import FILE...                store each runtime schema file (.scd) or schema\n"
    "                                source (.sch) as the next schema\n"
    "  export N --source|--runtime [-o FILE]\n"
    "                                schema N as source or runtime schema file\n"
    "  delete N                      delete schema N\n"
    "  backup FILE                   write the whole repository to a backup file\n"
    "  restore FILE                  read a backup file back\n"
    "  flush --yes                   delete every schema\n"
    "  drop --yes                    delete the repository tables\n"
    "  accept-tables                 take tables changed outside qvl as they are\n"
    "  sql SCHEMA [--dialect postgresql|sqlite] [-o FILE]\n"
    "                                the SQL that creates a schema's tables\n"
    "  reverse (--sqlite FILE | --postgresql CONNINFO [--schema NAME]) [--strict] [-o FILE.sch]\n"
    "                                schema source read from a live database\n"
    "  diagram SCHEMA [-o FILE.svg|FILE.png|FILE.dot]\n"
    "                                the ER diagram of a schema (SVG on standard output)\n"
    "  diff SCHEMA SCHEMA [--sql postgresql|sqlite [--allow-data-loss]]\n"
    "                                what changes from the first schema to the second,\n"
    "                                or the SQL that migrates its tables; exit 1 when they differ\n"
    "  check [--strict] [--json] FILE.sch...\n"
    "                                compile without writing; errors and warnings as\n"
    "                                FILE:LINE:COLUMN on standard error; exit 1 on an error\n"
    "  doc SCHEMA...|--all -o DIR    the schemas as a static web site in DIR\n"
    "  serve [--listen ADDR:PORT]    the repository's pages live (127.0.0.1:8040), read-only\n"
    "\n"
    "A SCHEMA is a stored schema number, a schema source file (.sch) or a runtime\n"
    "schema file (.scd). A FILE read may be -, standard input.\n"
    "\n"
    "Exit status: 0 success, 1 the command failed, 2 usage or repository trouble.\n";

static int errorCount = 0;
static std::string where;
static std::string reports;

void qvl_report(const std::string &line) { reports += line + "\n"; }

void qvl_say(const std::string &message) { fprintf(stderr, "qvl: %s\n", message.c_str()); }

void qvl_context(const std::string &place) { where = place; }

int qvl_errors() { return errorCount; }

/* A refused record line is placed by its file (the context) and its
** line, then its tag and column go before the manager's message. */
static void reportDbError(int16_t code) {
  errorCount++;
  const DBM_LINE_FAULT &fault = dbm_line_fault();
  std::string place = where, text = dbm_error_text(code);
  if (fault.code == code && !where.empty()) {
    if (fault.line > 0) place += ": line " + std::to_string(fault.line);
    text = std::string(fault.tag) + (fault.column[0] ? std::string(" ") + fault.column : "") +
           ": " + dbm_error_message(code);
  }
  qvl_say((place.empty() ? "" : place + ": ") + text);
}

int qvl_usage(const std::string &message) {
  qvl_say(message);
  fputs("Try 'qvl --help'.\n", stderr);
  return QVL_USAGE;
}

bool qvl_schema_number(const std::string &text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool qvl_option_value(const Args &args, size_t &i, std::string &value) {
  if (i + 1 >= args.size()) {
    qvl_usage(args[i] + " needs a value");
    return false;
  }
  value = args[++i];
  return true;
}

static bool keepChanges;

void qvl_keep_changes() { keepChanges = true; }

/* The repository opened by the core, its results said here. QVL_OK, or
** QVL_USAGE when the repository cannot be used. */
static int openRepository(const std::string &dir, bool mustExist, DBM_RUN run) {
  RepoOpening opening;
  RepoOpenStatus status = repo_open(dir, "qvl", reportDbError, opening, run);
  switch (status) {
    case REPO_LOCKED:
    case REPO_NO_DIRECTORY:
    case REPO_NO_SERVER:
      qvl_say(opening.problem);
      return QVL_USAGE;
    case REPO_NO_META_SCHEMA: {
      std::string places;
      for (const std::string &p : opening.looked) places += (places.empty() ? "" : ", ") + p;
      qvl_say(std::string("no meta-schema ") + META_SCHEMA_FILE + " (looked in " + places + ")");
      return QVL_USAGE;
    }
    case REPO_BAD_META_SCHEMA:
      qvl_say("the meta-schema " + opening.metaSchema + " cannot be loaded");
      return QVL_USAGE;
    default:
      break;
  }
  const std::string &report = opening.recovery;
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    if (end > at) qvl_say(report.substr(at, end - at));
    at = end + 1;
  }
  if (status == REPO_NOT_RECOVERED) return QVL_USAGE;
  if (mustExist && !repo_generated()) {
    qvl_say("the repository " + repo_place(dir) + " is not generated (qvl generate makes it)");
    repo_close();
    return QVL_USAGE;
  }
  return QVL_OK;
}

/* The end of a command: its changes committed when it succeeded (or kept
** what it could), rolled back when it failed. A commit that fails fails
** the command. */
static int closeRepository(int status) {
  dbm_close_all();
  qvl_context("");
  if (status == QVL_OK || keepChanges) {
    int before = errorCount;
    if (!repo_commit() || errorCount != before) {
      qvl_say("the changes could not be committed");
      status = QVL_FAILED;
    } else {
      fputs(reports.c_str(), stdout);
    }
  } else if (dbm_pending() && !repo_rollback()) {
    qvl_say("the changes could not all be rolled back");
  }
  repo_close();
  return status;
}

static std::string repositoryDir = ".";
/* Whether the command being run changes the repository (its column in
** the command table): a command that only reads opens it for reading. */
static DBM_RUN commandRun = DBM_CHANGES;

/* run between the repository's opening and its closing. */
static int inRepository(bool generated, const std::function<int()> &run) {
  int status = openRepository(repositoryDir, generated, commandRun);
  if (status != QVL_OK) return status;
  return closeRepository(run());
}

int qvl_with_repository(const std::function<int()> &run) { return inRepository(true, run); }

bool qvl_enter_directory() {
  if (chdir(repositoryDir.c_str()) != 0) {
    qvl_say("cannot change to the repository directory '" + repositoryDir + "': " + strerror(errno));
    return false;
  }
  /* Opening the repository later changes to it again: by its full name. */
  if (char *here = getcwd(nullptr, 0)) {
    repositoryDir = here;
    free(here);
  }
  return true;
}

/* repository: the command works on the repository, opened around it
** (the others open it themselves when they need it, through
** qvl_with_repository); generated: it needs the repository generated;
** access: whether it changes the repository or only reads it. */
struct Command {
  const char *name;
  int (*run)(const Args &);
  bool repository;
  bool generated;
  DBM_RUN access;
};

static const Command COMMANDS[] = {
    {"generate", qvl_generate, true, false, DBM_CHANGES},
    {"list", qvl_list, true, true, DBM_READS},
    {"import", qvl_import, false, false, DBM_CHANGES},
    {"export", qvl_export, true, true, DBM_READS},
    {"delete", qvl_delete, true, true, DBM_CHANGES},
    {"backup", qvl_backup, true, true, DBM_READS},
    {"restore", qvl_restore, true, true, DBM_CHANGES},
    {"flush", qvl_flush, true, true, DBM_CHANGES},
    {"drop", qvl_drop, true, true, DBM_CHANGES},
    {"sql", qvl_sql, false, false, DBM_READS},
    {"reverse", qvl_reverse, false, false, DBM_READS},
    {"diagram", qvl_diagram, false, false, DBM_READS},
    {"diff", qvl_diff, false, false, DBM_READS},
    {"check", qvl_check, false, false, DBM_READS},
    {"doc", qvl_doc, false, false, DBM_READS},
    {"serve", qvl_serve, false, false, DBM_READS},
    {"accept-tables", qvl_accept_tables, true, false, DBM_CHANGES},
};

static std::string server, serverSchema;

int main(int argc, char **argv) {
  if (answer_usual_flag(argc, argv, "qvl", USAGE_TEXT)) return QVL_OK;
  Args args(argv + 1, argv + argc);
  size_t i = 0;
  if (const char *env = getenv("QUARVEL_SERVER")) server = env;
  for (; i < args.size(); i++) {
    if (args[i] == "-C") {
      if (!qvl_option_value(args, i, repositoryDir)) return QVL_USAGE;
    } else if (args[i] == "--server") {
      if (!qvl_option_value(args, i, server)) return QVL_USAGE;
      /* The process list shows our arguments: the string may hold a
      ** password, so it is blanked there once read. */
      memset(argv[i + 1], '*', strlen(argv[i + 1]));
    } else if (args[i] == "--server-schema") {
      if (!qvl_option_value(args, i, serverSchema)) return QVL_USAGE;
    } else {
      break;
    }
  }
  if (i >= args.size()) return qvl_usage("no command given");
  if (!server.empty()) repo_use_server(pg_server_engine(), server, serverSchema);
  for (const Command &c : COMMANDS) {
    if (args[i] != c.name) continue;
    Args rest(args.begin() + static_cast<long>(i) + 1, args.end());
    commandRun = c.access;
    if (!c.repository) return c.run(rest);
    return inRepository(c.generated, [&]() { return c.run(rest); });
  }
  return qvl_usage("unknown command '" + args[i] + "'");
}
