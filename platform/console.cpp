/*
** Console services. The old programs ran "cls", "dir *.sch |more" and the
** command interpreter through the system shell; here each is done directly,
** so no outside input reaches a shell command line.
*/
#include "platform/console.h"

#include <dirent.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void console_clear() {
  if (!isatty(STDOUT_FILENO)) return;
  fputs("\033[H\033[2J", stdout);
  fflush(stdout);
}

std::vector<std::string> schema_source_files() {
  std::vector<std::string> names;
  DIR *d = opendir(".");
  if (!d) return names;
  while (dirent *e = readdir(d)) {
    size_t n = strlen(e->d_name);
    if (n > 4 && strcasecmp(e->d_name + n - 4, ".sch") == 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  /* Letter case does not tell names apart on the old system, so it does
  ** not order them either; bytes break a tie. */
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

void console_list_schema_sources() {
  std::vector<std::string> names = schema_source_files();
  bool paged = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);
  int rows = 24;
  winsize ws;
  if (paged && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1) rows = ws.ws_row;
  int shown = 0;
  for (const std::string &name : names) {
    if (paged && shown == rows - 1) {
      fputs("-- More --", stdout);
      fflush(stdout);
      int c;
      while ((c = getchar()) != '\n' && c != EOF) {
      }
      shown = 0;
    }
    printf("%s\n", name.c_str());
    shown++;
  }
  fflush(stdout);
}

std::string command_interpreter() {
  for (const char *var : {"COMSPEC", "SHELL"}) {
    const char *v = getenv(var);
    if (v && *v) return v;
  }
  return "";
}

bool run_command_interpreter() {
  std::string prog = command_interpreter();
  if (prog.empty()) return false;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl(prog.c_str(), prog.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}
