/*
** Shared set-up of the database manager tests.
**
** The manager keeps process-wide state (the catalog store, the engine, the
** error procedure), and the memory files behind the catalog hand out only
** a few handles per run, so every test that calls dbm_init runs in a child
** process of its own, in a fresh temporary directory that it works in.
**
** The suite is built twice: over the file engine, and over the memory
** engine of the engine tests (QUARVEL_MEMORY_ENGINE), so that the manager
** is shown to need nothing of an engine but its interface. The few tests
** that look at the table files themselves run over the file engine only.
*/
#ifndef QUARVEL_TESTS_DBM_FIXTURE_H
#define QUARVEL_TESTS_DBM_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "engine/engine.h"
#include "engine/fileengine.h"
#include "memengine.h"
#include "platform/dostext.h"

#ifdef QUARVEL_MEMORY_ENGINE
inline TableEngine &test_engine() { return memory_engine(); }
constexpr bool on_files = false;
#else
inline TableEngine &test_engine() { return file_engine(); }
constexpr bool on_files = true;
#endif
#define FILES_ONLY() \
  if (!on_files) GTEST_SKIP() << "looks at the table files themselves"

inline bool engine_has(const char *name) {
  int16_t exists = 0;
  return test_engine().table_exists(name, &exists) == PX_SUCCESS && exists;
}

/* A backup file cut to its first 100 bytes. A backup is a link of its
** table's file until a commit writes the table anew, so the damage goes
** into a file of its own, as a damaged copy would be. */
inline void damage_backup(const char *file) {
  std::string cut = std::string(file) + ".cut";
  std::filesystem::copy_file(file, cut);
  std::filesystem::resize_file(cut, 100);
  std::filesystem::rename(cut, file);
}

/* Whether table takes part in the transaction: on files, its backup
** table is there. */
inline bool backed_up(const char *table, const char *backup) {
  return on_files ? engine_has(backup) : test_engine().in_transaction(table);
}

/* Every code the manager reported, in order. */
inline std::vector<int16_t> g_errors;
inline void record_error(int16_t code) { g_errors.push_back(code); }

/* Run f in a child process inside a fresh temporary directory; a failed
** expectation in the child fails the test. */
template <class F>
void in_child(F f) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    char tmpl[] = "/tmp/dbm_test_XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (dir == nullptr || chdir(dir) != 0) _exit(2);
    dbm_use_engine(test_engine());
    f();
    /* Over the memory engine the manager has no way to a table file. */
    for (const auto &e : std::filesystem::directory_iterator("."))
      if (!on_files && e.path().extension() == ".DB") ADD_FAILURE() << "a table file: " << e.path();
    std::filesystem::remove_all(dir);
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed";
}

inline void write_file(const std::string &name, const std::string &bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/* Lines joined with CR LF, the way the compiler writes them. */
inline std::string dos_lines(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\r\n";
  return s;
}

inline std::string source_path(const std::string &rel) {
  return std::string(QUARVEL_SOURCE_DIR) + "/" + rel;
}

/* Load the real meta-schema of the repository. */
inline void init_repository() {
  std::filesystem::copy_file(source_path("app/REP_MDDL.SCD"), "REP_MDDL.SCD");
  ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
}

/* Load a meta-schema given as lines. */
inline void init_with(const std::vector<std::string> &lines) {
  write_file("META.SCD", dos_lines(lines));
  ASSERT_EQ(dbm_init_catalog("META.SCD", record_error), 1);
}

/* The text of a column of the usage's current record. */
inline std::string get(USAGE *u, const char *column) {
  char buf[256];
  return dbm_get(u, column, buf);
}

/* Insert one record given as column/value pairs. */
inline void insert(USAGE *u, const std::vector<std::pair<const char *, std::string>> &values) {
  for (const auto &[col, val] : values) ASSERT_EQ(dbm_put(u, col, val.c_str()), 1) << col;
  ASSERT_EQ(dbm_insert(u), 1);
}

/* Every record dbm_find returns from here on, as the texts of columns. */
inline std::vector<std::string> find_all(USAGE *u, const std::vector<const char *> &columns) {
  std::vector<std::string> rows;
  while (dbm_find(u)) {
    std::string row;
    for (const char *c : columns) row += (row.empty() ? "" : ",") + get(u, c);
    rows.push_back(row);
    if (rows.size() > 10000) break;
  }
  return rows;
}

/* Rows of a table, counted through a usage of its own. */
inline int row_count(const char *table) {
  USAGE u{};
  if (!dbm_open(table, &u)) return -1;
  int n = 0;
  while (dbm_find(&u) && n < 100000) n++;
  dbm_close(&u);
  return n;
}

/* The real meta-schema over a repository just generated: the DBCtl row
** and nothing else. */
inline void generate_repository() {
  init_repository();
  ASSERT_EQ(dbm_generate(), 1);
  USAGE u{};
  ASSERT_EQ(dbm_open("DBCtl", &u), 1);
  insert(&u, {{"DBName", DBM_REPOSITORY_TITLE}, {"luSchID", "0"}});
  ASSERT_EQ(dbm_close(&u), 1);
}

/* The application's fill procedure for the SCHR line: the next schema
** number from the DBCtl row. */
inline void assign_schema_number(USAGE *u) {
  USAGE ctl{};
  if (!dbm_open("DBCtl", &ctl)) return;
  dbm_set_value(&ctl, "DBName", DBM_REPOSITORY_TITLE);
  if (dbm_find(&ctl)) {
    std::string n = std::to_string(std::atoi(get(&ctl, "luSchID").c_str()) + 1);
    dbm_put(&ctl, "luSchID", n.c_str());
    dbm_put(u, "SchID", n.c_str());
    dbm_update(&ctl);
  }
  dbm_clear_values(&ctl);
  dbm_close(&ctl);
}

#endif
