/*
** Running qvl against a repository on a test's own PostgreSQL server, and
** beside it on a directory, for the server tests: the programs as
** processes, runtime schema files compiled by the real qvll or written
** here in any size, and the repository's tables read whole from the
** server for comparisons.
*/
#ifndef QUARVEL_TESTS_SERVER_SERVER_RUN_H
#define QUARVEL_TESTS_SERVER_SERVER_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/pg_server.h"
#include "tests/support/run_in.h"

/* A test with a server of its own. */
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pg.running()) << pg.log(); }
  PgServer pg;
};

/* qvl -C dir [--server conninfo] args...; no server: the directory. */
inline RunResult qvlAt(const std::string &dir, const std::string &server, std::vector<std::string> args) {
  std::vector<std::string> head = {"-C", dir};
  if (!server.empty()) head.insert(head.end(), {"--server", server});
  args.insert(args.begin(), head.begin(), head.end());
  return run_with_input(bin_program("qvl"), args, "");
}

inline std::string qvlAtOk(const std::string &dir, const std::string &server,
                           const std::vector<std::string> &args) {
  RunResult r = qvlAt(dir, server, args);
  EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  EXPECT_EQ(r.err, "") << args[0];
  return r.out;
}

/* The example schemas compiled into dir by the real qvll: SALES.scd and
** the second example's file. */
inline void compileExamples(const std::string &dir) {
  for (const char *name : {"sales.sch", "SALESDB.sch"}) {
    fs::copy_file(source_file(std::string("examples/") + name), dir + "/" + name,
                  fs::copy_options::overwrite_existing);
    RunResult r = run_in(dir, bin_program("qvll"), {name});
    ASSERT_EQ(r.status, 0) << r.out;
  }
}

/* A runtime schema of n tables of three columns, each table the parent of
** the next, as record lines in DOS text. */
inline void writeSchema(const std::string &path, const std::string &name, int n) {
  std::string text = "SCHR;" + name + ";" + name + ";;\r\n";
  for (int i = 1; i <= n; i++) {
    std::string t = std::to_string(i);
    text += "TBLR;T" + t + ";3;1;T" + std::to_string(i % 1000) + ";\"Table " + t + " of " + name + "\";\r\n";
    text += "COLR;1;1;1;ID;N;\"Key\";\r\nCOLR;2;0;2;NAME;A30;;\r\nCOLR;3;0;3;UP;N;;\r\n";
  }
  for (int i = 1; i < n; i++)
    text += "RELR;R" + std::to_string(i) + ";T" + std::to_string(i) + ";T" + std::to_string(i + 1) +
            ";0;om;;\r\nKEYR;1;3;\r\n";
  write_file(path, text);
}

/* A qvl process left running, to be killed or waited for. */
struct Running {
  pid_t pid = -1;
  std::string out, err;
};

inline Running startQvl(const std::string &dir, const std::string &server, const std::vector<std::string> &args,
                 const std::string &scratch) {
  Running r;
  r.out = scratch + "/out";
  r.err = scratch + "/err";
  std::vector<std::string> all = {bin_program("qvl"), "-C", dir, "--server", server};
  all.insert(all.end(), args.begin(), args.end());
  fflush(nullptr);
  r.pid = fork();
  if (r.pid == 0) {
    if (!freopen(r.out.c_str(), "w", stdout) || !freopen(r.err.c_str(), "w", stderr)) _exit(126);
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return r;
}

inline int waitFor(const Running &r) {
  int st = 0;
  waitpid(r.pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

/* A file's bytes, or a directory's files (names and bytes) in name
** order: what a command wrote, to compare whole. */
inline std::string contents(const std::string &path) {
  if (!fs::is_directory(path)) return read_file(path);
  std::vector<std::string> names;
  for (const auto &e : fs::recursive_directory_iterator(path))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), path).string());
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string &n : names) all += "== " + n + "\n" + read_file(path + "/" + n);
  return all;
}

/* Every row of the repository's tables on the server, table by table in
** key order: what two states are compared by. */
inline std::vector<std::string> serverTables(const PgServer &pg, const std::string &db = "postgres",
                                             const std::string &schema = "quarvel") {
  std::vector<std::string> all;
  for (const char *table : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"}) {
    std::vector<std::string> rows =
        pg.rows(db, std::string("SELECT t::text FROM \"") + schema + "\".\"" + table + "\" t ORDER BY 1");
    all.push_back(std::string("-- ") + table);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

#endif
