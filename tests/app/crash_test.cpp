/*
** Crash safety of the repository as a whole: qvlrep runs import, commit,
** flush, restore and schema delete on a repository of a few thousand
** tables and is killed with SIGKILL at seeded random moments spread over
** the whole run. After each kill the next start-up (the application's own,
** with its recovery) must find every row of every table, all together,
** exactly as one commit left them: the last one the killed run finished,
** or the one it was in the middle of.
**
** Commits write the blocks they change in place under each table's
** rollback journal, so the commands cover each way a block changes: the
** import appends blocks, the delete of the first of two schemas frees
** blocks at the start of every table and rechains the second's, the
** flush and the restore write tables anew and fill them again.
*/
#include "scenario.h"

#include <signal.h>

#include <random>

static const char *const allTables[] = {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"};

/* A runtime schema of n tables of four columns, each the parent of the
** next, as the compiler lays one out. */
static std::string generatedSchema(int n) {
  std::string s = "SCHR;GEN;GEN;;\r\n";
  char buf[200];
  for (int i = 1; i <= n; i++) {
    snprintf(buf, sizeof buf, "TBLR;T%05d;4;1;T%d;\"Generated table %d\";\r\n", i, i % 1000, i);
    s += buf;
    s += "COLR;1;1;1;ID;N;\"Key\";\r\nCOLR;2;0;2;NAME;A30;;\r\n"
         "COLR;3;0;3;AMOUNT;N;;\r\nCOLR;4;0;4;PARENT;N;;\r\n";
  }
  for (int i = 1; i < n; i++) {
    snprintf(buf, sizeof buf, "RELR;R%05d;T%05d;T%05d;0;om;;\r\nKEYR;1;4;\r\n", i, i, i + 1);
    s += buf;
  }
  return s;
}

/* Every row of every table, one text. */
static std::string wholeRepository() {
  std::string all;
  for (const char *t : allTables) {
    all += std::string("== ") + t + "\n";
    for (const std::string &row : rows(t)) all += row + "\n";
  }
  return all;
}

static double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* The killed program: from the committed starting state, four commands
** each followed by a commit. After commit k returns, k goes down the pipe;
** a reference run (progress -1) writes each committed state to STATE<k>
** and, to TIMES, when each commit returned (5: the end of the run), its
** own writing left out. */
static void commandsWithCommits(int progress) {
  auto t0 = std::chrono::steady_clock::now();
  double writing = 0;
  auto committed = [&](int k) {
    if (progress >= 0) {
      char c = char(k);
      if (write(progress, &c, 1) != 1) _exit(5);
      return;
    }
    auto w0 = std::chrono::steady_clock::now();
    std::ofstream("TIMES", std::ios::app) << secondsSince(t0) - writing << "\n";
    if (k < 5) writeFile("STATE" + std::to_string(k), wholeRepository());
    writing += secondsSince(w0);
  };
  auto app = startApp();
  if (progress < 0) committed(0);
  importFile(*app, "GEN.scd");
  if (!dbm_commit()) _exit(6);
  committed(1);

  pick(kbAltD, 'f');
  expectBox("Warning", {" DELETE ENTIRE CONTENTS "}, 'y');
  expectBox("Information", {" Database has been FLUSHED"});
  app->runPending();
  if (!dbm_commit()) _exit(6);
  committed(2);

  pick(kbAltD, 'r');
  chooseFile("REPO.BAK");
  expectBox("Information", {" Database has been RESTORED"});
  app->runPending();
  if (!dbm_commit()) _exit(6);
  committed(3);

  /* The first schema, as if picked in the list: the second one stays. */
  ASSERT_STREQ(schemaSelection, "GEN - 2");
  snprintf(schemaSelection, selectionSize, "GEN - 1");
  expectBox("Warning", {" the selected SCHEMA?"}, 'y');
  expectBox("Information", {" Schema '1' has been DELETED"});
  dispatchCommand(cmDeleteSelected);
  app->runPending();
  if (!dbm_commit()) _exit(6);
  committed(4);

  expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
  app->closeRepository();
  committed(5);
}

/* The files of a directory, copied over those of another (which loses
** every file the first does not have). */
static void copyDirectory(const fs::path &from, const fs::path &to) {
  for (const auto &e : fs::directory_iterator(to)) fs::remove_all(e.path());
  for (const auto &e : fs::directory_iterator(from))
    fs::copy_file(e.path(), to / e.path().filename());
}

TEST(Crash, EveryKillLeavesACommittedState) {
  Scenario scenario;
  writeFile(scenario.file("GEN.scd"), generatedSchema(1500));
  /* The starting state, committed: two schemas, and their backup file. */
  ASSERT_EQ(scenario.run([] {
    auto app = startApp();
    generate(*app);
    importFile(*app, "GEN.scd");
    importFile(*app, "GEN.scd");
    pick(kbAltD, 'b');
    chooseFile("REPO.BAK");
    expectBox("Information", {" Database has been backed up"});
    app->runPending();
    expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
    app->closeRepository();
  }), 0);
  Scenario start, reference;
  copyDirectory(scenario.dir, start.dir);
  copyDirectory(start.dir, reference.dir);

  ASSERT_EQ(reference.run([] { commandsWithCommits(-1); }), 0);
  std::vector<std::string> states;
  for (int k = 0; k <= 4; k++) states.push_back(readFile(reference.file("STATE" + std::to_string(k))));
  for (int k = 1; k <= 4; k++) ASSERT_NE(states[k], states[k - 1]) << "state " << k;
  /* When each phase of the run begins and ends: the start-up, the four
  ** commands with their commits, the end of the run. */
  std::vector<double> ends;
  std::ifstream times(reference.file("TIMES"));
  for (double t; times >> t;) ends.push_back(t);
  ASSERT_EQ(ends.size(), 6u);
  ends.erase(ends.begin());

  /* Kill i at a random moment of phase i mod 5: so long after the phase
  ** began as a random part of its length in the reference run. */
  const int kills = 25;
  std::mt19937 random(20261223);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  std::vector<int> killedAfter(5, 0);
  for (int i = 0; i < kills; i++) {
    int phase = i % 5;
    double from = phase == 0 ? 0.0 : ends[size_t(phase - 1)];
    double at = (ends[size_t(phase)] - from) * within(random);
    SCOPED_TRACE("kill " + std::to_string(i) + " at " + std::to_string(at) + " s into phase " +
                 std::to_string(phase));
    copyDirectory(start.dir, scenario.dir);
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(progress[0]);
      if (chdir(scenario.dir.c_str()) != 0) _exit(3);
      TScreen::useBackend(std::make_unique<TMemoryBackend>(80, 25));
      commandsWithCommits(progress[1]);
      _exit(0);
    }
    close(progress[1]);
    int last = 0;
    char c;
    while (last < phase && read(progress[0], &c, 1) == 1) last = c;
    usleep(useconds_t(at * 1e6));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    while (read(progress[0], &c, 1) == 1) last = c;
    close(progress[0]);
    last = std::min(last, 4); /* the end of the run commits nothing new */
    killedAfter[size_t(last)]++;

    ASSERT_EQ(scenario.run([] {
      writeFile("RECOVERED", "");
      auto app = startApp();
      writeFile("RECOVERED", wholeRepository());
      /* The tables agree with the manifest the kill left, so changes are
      ** taken as before. */
      USAGE u{};
      bool changes = dbm_open("DBCtl", &u) && dbm_find(&u) && dbm_update(&u);
      writeFile("CHANGES", changes ? "taken" : "refused");
      _exit(0);
    }), 0);
    EXPECT_EQ(readFile(scenario.file("CHANGES")), "taken");
    std::string recovered = readFile(scenario.file("RECOVERED"));
    bool before = recovered == states[last];
    bool after = last < 4 && recovered == states[last + 1];
    EXPECT_TRUE(before || after) << "after commit " << last << ", recovered:\n"
                                 << recovered.substr(0, 2000);
  }
  std::string spread;
  for (int k = 0; k <= 4; k++) spread += " " + std::to_string(killedAfter[size_t(k)]);
  RecordProperty("kills_after_each_commit", spread);
  for (int k = 0; k < 4; k++)
    EXPECT_GT(killedAfter[size_t(k)], 0) << "no kill before commit " << k + 1;
}
