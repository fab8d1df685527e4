/*
** Benchmark of the server engine beside the file engine: the same qvl
** commands, as processes, on a repository directory and on a repository
** held by a throw-away PostgreSQL server over its unix socket, in one run
** on this machine.
**
** Printed, for both: importing a schema of TABLES tables into an empty
** repository; the last three of IMPORTS such imports into one repository;
** and list and export of one schema when the repository holds one schema
** and when it holds IMPORTS. Then the server's goals: its import against
** the directory's, its last imports against its first, and list and
** export with IMPORTS schemas stored against one. Each figure is the best
** of three runs, in milliseconds; the one-schema figures come from a
** second repository measured in turn with the full one.
**
** Usage: server_bench [TABLES IMPORTS]   (defaults 1000 and 100)
*/
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/pg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

/* Runs qvl with args, output thrown away; its time in milliseconds, or
** -1 when it failed. */
double qvl(const std::vector<std::string> &args) {
  std::vector<std::string> all = {std::string(QUARVEL_BIN_DIR) + "/qvl"};
  all.insert(all.end(), args.begin(), args.end());
  auto t0 = Clock::now();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? ms : -1;
}

/* A runtime schema of n tables of four columns, each the parent of the next. */
void writeSchema(const std::string &path, int n) {
  FILE *f = fopen(path.c_str(), "w");
  fprintf(f, "SCHR;BENCH;BENCH;;\r\n");
  for (int i = 1; i <= n; i++) {
    fprintf(f, "TBLR;T%05d;4;1;T%d;\"Generated table %d\";\r\n", i, i % 1000, i);
    fprintf(f, "COLR;1;1;1;ID;N;\"Key\";\r\nCOLR;2;0;2;NAME;A30;;\r\n"
               "COLR;3;0;3;AMOUNT;N;\"An amount\";\r\nCOLR;4;0;4;PARENT;N;;\r\n");
  }
  for (int i = 1; i < n; i++) fprintf(f, "RELR;R%05d;T%05d;T%05d;0;om;;\r\nKEYR;1;4;\r\n", i, i, i + 1);
  fclose(f);
}

struct Side {
  const char *name;
  std::vector<std::string> place; /* the options that name the repository */
};

std::vector<std::string> with(const Side &s, std::vector<std::string> args) {
  args.insert(args.begin(), s.place.begin(), s.place.end());
  return args;
}

}  // namespace

int main(int argc, char **argv) {
  int tables = argc > 1 ? std::atoi(argv[1]) : 1000;
  int imports = argc > 2 ? std::atoi(argv[2]) : 100;
  PgServer pg;
  if (!pg.running()) {
    fprintf(stderr, "server_bench: the server did not start:\n%s", pg.log().c_str());
    return 1;
  }
  char tmpl[] = "/tmp/server_bench_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string schema = dir + "/BENCH.scd";
  writeSchema(schema, tables);
  const Side sides[] = {{"directory", {"-C", dir}}, {"server", {"-C", dir, "--server", pg.conninfo()}}};
  std::string freshDir = dir + "/fresh";
  mkdir(freshDir.c_str(), 0700);
  const Side freshSides[] = {{"directory", {"-C", freshDir}},
                             {"server", {"-C", dir, "--server", pg.conninfo(), "--server-schema", "fresh"}}};

  printf("%d-table schema, %d imports; milliseconds, best of 3\n\n", tables, imports);
  printf("%-38s %12s %12s %8s\n", "", "directory", "server", "ratio");
  double empty[2], last[2], list1[2], listN[2], export1[2], exportN[2];
  std::string out = dir + "/out.scd";
  /* Each side's figures for one schema come from a second repository,
  ** measured in turn with the full one, so that a machine whose load
  ** drifts during the run weighs on both alike. */
  for (int s = 0; s < 2; s++) {
    const Side &full = sides[s], &fresh = freshSides[s];
    empty[s] = last[s] = list1[s] = listN[s] = export1[s] = exportN[s] = 1e30;
    qvl(with(full, {"generate"}));
    for (int i = 1; i <= imports - 3; i++) qvl(with(full, {"import", schema}));
    for (int round = 0; round < 3; round++) {
      qvl(with(fresh, {"generate"}));
      empty[s] = std::min(empty[s], qvl(with(fresh, {"import", schema})));
      last[s] = std::min(last[s], qvl(with(full, {"import", schema})));
      qvl(with(fresh, {"drop", "--yes"}));
    }
    qvl(with(fresh, {"generate"}));
    qvl(with(fresh, {"import", schema}));
    for (int round = 0; round < 3; round++) {
      list1[s] = std::min(list1[s], qvl(with(fresh, {"list"})));
      listN[s] = std::min(listN[s], qvl(with(full, {"list"})));
      export1[s] = std::min(export1[s], qvl(with(fresh, {"export", "1", "--runtime", "-o", out})));
      exportN[s] = std::min(exportN[s], qvl(with(full, {"export", "1", "--runtime", "-o", out})));
    }
    qvl(with(fresh, {"drop", "--yes"}));
    qvl(with(full, {"drop", "--yes"}));
  }
  std::string n = std::to_string(imports);
  struct Row {
    std::string what;
    double *v;
  } rows[] = {
      {"import into an empty repository", empty},
      {"imports " + std::to_string(imports - 2) + " to " + n + " into one", last},
      {"list, 1 schema", list1},
      {"list, " + n + " schemas", listN},
      {"export one schema, 1 stored", export1},
      {"export one schema, " + n + " stored", exportN},
  };
  for (const Row &r : rows)
    printf("%-38s %12.1f %12.1f %8.2f\n", r.what.c_str(), r.v[0], r.v[1], r.v[1] / r.v[0]);
  struct Goal {
    std::string what;
    double ratio, most;
  } goals[] = {
      {"import: server / directory", empty[1] / empty[0], 3},
      {"server import " + n + " / its first", last[1] / empty[1], 1.5},
      {"server list, " + n + " schemas / 1", listN[1] / list1[1], 0},
      {"server export, " + n + " stored / 1", exportN[1] / export1[1], 0},
  };
  printf("\n%-38s %8s %8s\n", "goal", "ratio", "at most");
  for (const Goal &g : goals) {
    printf("%-38s %8.2f", g.what.c_str(), g.ratio);
    if (g.most > 0) printf(" %8.1f", g.most);
    printf("\n");
  }
  std::string cleanup = "rm -rf '" + dir + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
