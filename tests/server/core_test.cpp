/*
** Two qvlrep runs on one server repository, driven through the repository
** core as qvlrep drives it, each in a process of its own: a run's pending
** changes are seen by no one until its commit, a run never waits for
** another's uncommitted import, and of two runs changing the same schema
** the later is refused at once, names the conflict, and is undone whole.
*/
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "dbm/repository.h"
#include "engine/engine.h"
#include "engine/pgengine.h"
#include "platform/dostext.h"
#include "server_run.h"

namespace {

std::vector<int16_t> g_codes;
void record(int16_t code) { g_codes.push_back(code); }

/* A run in a child process: it waits for the parent's word before each
** step it is given, says when the step is done, and ends with the exit
** status of its last step (0 for good). */
class CoreRun {
 public:
  CoreRun(const std::string &dir, const std::string &server, std::vector<std::function<bool()>> steps) {
    if (pipe(go_) != 0 || pipe(done_) != 0) return;
    fflush(nullptr);
    pid_ = fork();
    /* Each side closes the ends it does not use, so that a side that
    ** goes is seen to go. */
    if (pid_ != 0) {
      close(go_[0]);
      close(done_[1]);
      return;
    }
    close(go_[1]);
    close(done_[0]);
    repo_use_server(pg_server_engine(), server, "");
    RepoOpening opening;
    if (repo_open(dir, "qvlrep", record, opening) != REPO_OPENED) _exit(100);
    for (size_t i = 0; i < steps.size(); i++) {
      char c;
      if (read(go_[0], &c, 1) != 1) _exit(101);
      if (!steps[i]()) {
        for (int16_t code : g_codes) fprintf(stderr, "step %zu: %d %s\n", i + 1, code, dbm_error_text(code));
        _exit(static_cast<int>(i) + 1);
      }
      if (write(done_[1], "d", 1) != 1) _exit(102);
    }
    repo_close();
    _exit(0);
  }
  /* Lets the next step run and waits until it is done; false when the
  ** run ended instead (see status). */
  bool step() {
    char c;
    return write(go_[1], "g", 1) == 1 && read(done_[0], &c, 1) == 1;
  }
  int status() {
    close(go_[1]);
    int st = 0;
    waitpid(pid_, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

 private:
  pid_t pid_ = -1;
  int go_[2] = {-1, -1}, done_[2] = {-1, -1};
};

/* A step that must be refused as a conflict, with a message that names
** the schema. */
bool refusedAsConflict(RepoStatus status, const std::string &number) {
  bool conflict = false;
  for (int16_t code : g_codes) conflict = conflict || code == PXERR_SERVER_CONFLICT;
  std::string text = dbm_error_text(PXERR_SERVER_CONFLICT);
  if (text.find("changed by another user at the same time") == std::string::npos ||
      text.find("SchID=" + number) == std::string::npos)
    fprintf(stderr, "the message: %s\n", text.c_str());
  return status != REPO_DONE && conflict && text.find("another user") != std::string::npos &&
         text.find("SchID=" + number) != std::string::npos && repo_rollback();
}

std::string listOf(const std::string &w, const std::string &server) { return qvlAtOk(w, server, {"list"}); }

}  // namespace

TEST_F(ServerTest, OfTwoRunsChangingOneSchemaTheLaterIsRefusedAndUndone) {
  TempDir work;
  std::string w = work.path().string(), s = pg.conninfo();
  compileExamples(w);
  qvlAtOk(w, s, {"generate"});
  qvlAtOk(w, s, {"import", "SALES.scd", "SALESDB.scd"});
  std::string both = listOf(w, s);

  /* While the first run's delete is pending, the second's is refused at
  ** once; the first then commits. */
  CoreRun first(w, s, {[] { return repo_delete_schema("1") == REPO_DONE; }, [] { return repo_commit(); }});
  CoreRun second(w, s, {[] { return refusedAsConflict(repo_delete_schema("1"), "1"); }});
  ASSERT_TRUE(first.step());
  EXPECT_EQ(listOf(w, s), both) << "a pending delete is seen";
  ASSERT_TRUE(second.step());
  EXPECT_EQ(second.status(), 0);
  ASSERT_TRUE(first.step());
  EXPECT_EQ(first.status(), 0);
  std::string onlyTwo = both.substr(both.find('\n') + 1);
  EXPECT_EQ(listOf(w, s), onlyTwo);

  /* A run that read the schema before another committed a change to it
  ** is refused when it changes it too. */
  qvlAtOk(w, s, {"import", "SALES.scd"});
  RepoSchema seen;
  CoreRun reader(w, s, {[&] { return repo_find_schema("3", seen); },
                    [] { return refusedAsConflict(repo_delete_schema("3"), "3"); }});
  ASSERT_TRUE(reader.step());
  qvlAtOk(w, s, {"delete", "3"});
  ASSERT_TRUE(reader.step());
  EXPECT_EQ(reader.status(), 0);
  EXPECT_EQ(listOf(w, s), onlyTwo);
}

TEST_F(ServerTest, ARunNeverWaitsForAnotherRunsPendingImport) {
  TempDir work;
  std::string w = work.path().string(), s = pg.conninfo();
  compileExamples(w);
  qvlAtOk(w, s, {"generate"});
  auto importing = [](const char *file) {
    return [file] {
      FILE *f = dos_open_read(file);
      RepoSchema schema;
      bool ok = f && repo_import(f, schema) == REPO_DONE;
      if (f) fclose(f);
      return ok;
    };
  };
  CoreRun slow(w, s, {importing("SALES.scd"), [] { return repo_rollback(); }, importing("SALESDB.scd"),
                  [] { return repo_commit(); }});
  ASSERT_TRUE(slow.step());
  /* Another user imports and lists while the run's import is pending. */
  EXPECT_EQ(qvlAtOk(w, s, {"import", "SALESDB.scd"}), "SALESDB.scd: schema 2\n");
  EXPECT_EQ(listOf(w, s), "2\tSALESDB\tSALESDB\t2\t1\n");
  ASSERT_TRUE(slow.step());  /* the rollback takes the whole import back */
  ASSERT_TRUE(slow.step());
  ASSERT_TRUE(slow.step());
  EXPECT_EQ(slow.status(), 0);
  EXPECT_EQ(listOf(w, s), "2\tSALESDB\tSALESDB\t2\t1\n3\tSALESDB\tSALESDB\t2\t1\n");
}

/* A server counts a schema's rows where they are; the count must be what
** stepping through them finds, the run's own pending rows included. */
TEST_F(ServerTest, CountsByKeyAreWhatTheSearchFindsPendingRowsIncluded) {
  TempDir work;
  std::string w = work.path().string();
  compileExamples(w);
  qvlAtOk(w, pg.conninfo(), {"generate"});
  qvlAtOk(w, pg.conninfo(), {"import", "SALES.scd"});
  repo_use_server(pg_server_engine(), pg.conninfo(), "");
  RepoOpening opening;
  ASSERT_EQ(repo_open(w, "core_test", record, opening), REPO_OPENED);
  FILE *f = dos_open_read("SALESDB.scd");
  ASSERT_NE(f, nullptr);
  RepoSchema pending;
  EXPECT_EQ(repo_import(f, pending), REPO_DONE);
  fclose(f);
  USAGE table, column;
  ASSERT_TRUE(dbm_open_all({{"Table", &table}, {"Column", &column}}));
  struct Case {
    USAGE *u;
    std::vector<std::pair<const char *, std::string>> values;
  } cases[] = {
      {&table, {{"SchID", "1"}}},
      {&table, {{"SchID", pending.number}}},
      {&table, {{"SchID", "99"}}},
      {&column, {{"SchID", "1"}}},
      {&column, {{"SchID", "1"}, {"TblName", "REGION"}}},
      {&column, {{"SchID", pending.number}}},
      /* Not a key prefix: stepped through on any engine. */
      {&column, {{"SchID", "1"}, {"ColName", "REGION_ID"}}},
  };
  for (const Case &c : cases) {
    std::string what;
    for (const auto &[column, value] : c.values) what += std::string(column) + "=" + value + " ";
    auto search = [&] {
      dbm_reset(c.u);
      for (const auto &[column, value] : c.values) dbm_set_value(c.u, column, value.c_str());
    };
    int32_t counted = -1, found = 0;
    search();
    EXPECT_EQ(dbm_count(c.u, counted), 1) << what;
    search();
    while (dbm_find(c.u)) found++;
    EXPECT_EQ(counted, found) << what;
    EXPECT_NE(found == 0, std::string(what).find("99") == std::string::npos) << what;
  }
  EXPECT_EQ(g_codes, std::vector<int16_t>{});
  dbm_close_all();
  EXPECT_TRUE(repo_rollback());
  repo_close();
}
