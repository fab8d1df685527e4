/*
** qvlrep, the repository application: one application object for the run,
** its event loop until the quit command, then the end of the run with the
** commit question, whose Cancel goes back to the loop. Exit status 0; 1
** when the meta-schema does not load (the application object ends the
** program itself then), and 1 at once, with the reason on standard error,
** for a directory that cannot be entered or a terminal it cannot run on.
*/
#include "app/repapp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dbm/repository.h"
#include "engine/pgengine.h"
#include "platform/progflags.h"

static const char usage[] =
    "Usage: qvlrep [DIR]\n"
    "       qvlrep --server CONNINFO [--server-schema NAME] [DIR]\n"
    "The full-screen schema repository: the repository's Paradox tables are\n"
    "in DIR, or in the current directory without one. REP_MDDL.SCD is taken\n"
    "from there when it is present, else from the copy installed with qvlrep.\n"
    "With --server (or QUARVEL_SERVER), the repository is the one on the\n"
    "PostgreSQL server CONNINFO names, in database schema NAME (default: quarvel).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0, or 1 when it cannot start.\n";

int main(int argc, char **argv) {
  if (answer_usual_flag(argc, argv, "qvlrep", usage)) return 0;
  const char *env = getenv("QUARVEL_SERVER");
  std::string server = env ? env : "", schema;
  int at = 1;
  for (; at + 1 < argc; at += 2) {
    if (strcmp(argv[at], "--server") == 0) {
      server = argv[at + 1];
      /* The process list shows our arguments; the string may hold a password. */
      memset(argv[at + 1], '*', strlen(argv[at + 1]));
    } else if (strcmp(argv[at], "--server-schema") == 0) {
      schema = argv[at + 1];
    } else {
      break;
    }
  }
  if (argc - at > 1 || (argc - at == 1 && argv[at][0] == '-')) {
    fprintf(stderr, "qvlrep: unknown arguments; qvlrep --help tells the usage\n");
    return 1;
  }
  if (argc - at == 1 && chdir(argv[at]) != 0) {
    fprintf(stderr, "qvlrep: cannot use directory '%s': %s\n", argv[at], strerror(errno));
    return 1;
  }
  if (!server.empty()) repo_use_server(pg_server_engine(), server, schema);
  std::string problem = cursesTerminalProblem();
  if (!problem.empty()) {
    fprintf(stderr, "qvlrep: %s\n", problem.c_str());
    return 1;
  }
  /* Built on entry to main rather than as a global: the framework's own
  ** statics (the chosen screen backend) must exist first, and a global's
  ** place in the start-up order across files is not ours to fix. It lives,
  ** like a global, until the program exits. */
  static TRepositoryApp repositoryApp;
  do
    repositoryApp.run();
  while (!repositoryApp.closeRepository());
  return 0;
}
