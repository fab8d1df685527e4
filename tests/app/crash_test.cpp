/*
** Crash safety of the repository as a whole: qvlrep runs import, commit,
** flush, restore and schema delete on a repository of a few thousand
** tables and is killed with SIGKILL at seeded random moments spread over
** the whole run. After each kill the next start-up (the application's own,
** with its recovery) must find every row of every table, all together,
** exactly as one commit left them: the last one the killed run finished,
** or the one it was in the middle of. A repository generated before the
** physical layer's tables, killed while its first import makes them,
** comes back as it was (without them) or with them and the schema.
**
** Commits write the blocks they change in place under each table's
** rollback journal, so the commands cover each way a block changes: the
** import appends blocks, the delete of the first of two schemas frees
** blocks at the start of every table and rechains the second's, the
** flush and the restore write tables anew and fill them again.
*/
#include "scenario.h"
#include "tests/support/earlier_meta_schema.h"

#include <signal.h>

#include <random>

static const char *const allTables[] = {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"};

/* A runtime schema of n tables of four columns, each the parent of the
** next, as the compiler lays one out; with physical, each table, column
** and relationship has physical lines too. */
static std::string generatedSchema(int n, bool physical = false) {
  std::string s = "SCHR;GEN;GEN;;\r\n";
  char buf[200];
  auto add = [&](const char *line) {
    if (physical) s += line;
  };
  for (int i = 1; i <= n; i++) {
    snprintf(buf, sizeof buf, "TBLR;T%05d;4;1;T%d;\"Generated table %d\";\r\n", i, i % 1000, i);
    s += buf;
    snprintf(buf, sizeof buf, "TBLP;generated_table_%d;\r\n", i);
    add(buf);
    s += "COLR;1;1;1;ID;N;\"Key\";\r\n";
    add("COLT;SQL;bigint;\r\n");
    s += "COLR;2;0;2;NAME;A30;;\r\n";
    add("COLP;name;1;'';\r\nCOLT;PG;text;\r\nCOLT;SQLITE;text;\r\n");
    s += "COLR;3;0;3;AMOUNT;N;;\r\nCOLR;4;0;4;PARENT;N;;\r\n";
    add("IDXR;1;IX;;PARENT;;;\r\nCHKR;1;;amount >= 0;\r\n");
  }
  for (int i = 1; i < n; i++) {
    snprintf(buf, sizeof buf, "RELR;R%05d;T%05d;T%05d;0;om;;\r\n", i, i, i + 1);
    s += buf;
    add("RELP;;CASCADE;;\r\n");
    s += "KEYR;1;4;\r\n";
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

/* body (given the pipe it reports its commits down) in a copy of start,
** in scenario's directory, killed at seconds after it reported phase
** commits; the last commit it reported. */
static int killedRun(const fs::path &start, Scenario &scenario, void (*body)(int), int phase, double at) {
  copyDirectory(start, scenario.dir);
  int progress[2];
  if (pipe(progress) != 0) return -1;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(progress[0]);
    if (chdir(scenario.dir.c_str()) != 0) _exit(3);
    TScreen::useBackend(std::make_unique<TMemoryBackend>(80, 25));
    body(progress[1]);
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
  return last;
}

/* What the next start-up after a kill finds, as state() writes it. The
** tables agree with the manifest the kill left, so changes are taken as
** before. */
static std::string recoveredState(Scenario &scenario, std::string (*state)()) {
  EXPECT_EQ(scenario.run([state] {
    writeFile("RECOVERED", "");
    auto app = startApp();
    writeFile("RECOVERED", state());
    USAGE u{};
    bool changes = dbm_open("DBCtl", &u) && dbm_find(&u) && dbm_update(&u);
    writeFile("CHANGES", changes ? "taken" : "refused");
    _exit(0);
  }), 0);
  EXPECT_EQ(readFile(scenario.file("CHANGES")), "taken");
  return readFile(scenario.file("RECOVERED"));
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
  /* One kill, at seconds into phase; the checks of what the next start
  ** finds. */
  auto killOnce = [&](int phase, double at) {
    SCOPED_TRACE("kill at " + std::to_string(at) + " s into phase " + std::to_string(phase));
    int last = killedRun(start.dir, scenario, commandsWithCommits, phase, at);
    ASSERT_GE(last, 0);
    last = std::min(last, 4); /* the end of the run commits nothing new */
    killedAfter[size_t(last)]++;
    std::string recovered = recoveredState(scenario, wholeRepository);
    bool before = recovered == states[last];
    bool after = last < 4 && recovered == states[last + 1];
    EXPECT_TRUE(before || after) << "after commit " << last << ", recovered:\n"
                                 << recovered.substr(0, 2000);
  };
  for (int i = 0; i < kills; i++) {
    int phase = i % 5;
    double from = phase == 0 ? 0.0 : ends[size_t(phase - 1)];
    killOnce(phase, (ends[size_t(phase)] - from) * within(random));
  }
  /* A loaded machine runs slower than the reference run did, so a kill
  ** meant for a phase can land after its commit. Every commit must still
  ** be preceded by kills: aim again, ever earlier in the phase. */
  for (int phase = 0; phase < 4; phase++) {
    double from = phase == 0 ? 0.0 : ends[size_t(phase - 1)];
    for (double part = 0.5; killedAfter[size_t(phase)] == 0 && part > 0.01; part /= 2)
      killOnce(phase, (ends[size_t(phase)] - from) * part);
    if (killedAfter[size_t(phase)] == 0) killOnce(phase, 0.0);
  }
  std::string spread;
  for (int k = 0; k <= 4; k++) spread += " " + std::to_string(killedAfter[size_t(k)]);
  RecordProperty("kills_after_each_commit", spread);
  for (int k = 0; k < 4; k++)
    EXPECT_GT(killedAfter[size_t(k)], 0) << "no kill before commit " << k + 1;
}

/* The whole repository with the physical layer's tables, each as its
** rows or "absent". */
static std::string wholeRepositoryWithLayer() {
  std::string all = wholeRepository();
  for (const std::string &t : physicalTables()) {
    all += "== " + t + "\n";
    if (dbm_table_there(t.c_str()) != 1) {
      all += "absent\n";
      continue;
    }
    for (const std::string &row : rows(t.c_str())) all += row + "\n";
  }
  return all;
}

/* An earlier repository (generated with the meta-schema from before the
** physical layer) and the delivered meta-schema: its first change, an
** import of a schema with physical lines, makes the layer's tables and
** commits. A kill anywhere in that run leaves, at the next start, the
** repository as it was, without the tables, or the new state whole. */
TEST(Crash, AnEarlierRepositoryKilledWhileItGainsTheTables) {
  Scenario start;
  writeFile(start.file("REP_MDDL.SCD"), earlierMetaSchema(readFile(sourcePath("app/REP_MDDL.SCD"))));
  writeFile(start.file("GEN.scd"), generatedSchema(800));
  writeFile(start.file("PHYS.scd"), generatedSchema(800, true));
  ASSERT_EQ(start.run([] {
    auto app = startApp();
    generate(*app);
    importFile(*app, "GEN.scd");
    expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
    app->closeRepository();
  }), 0);
  fs::copy_file(sourcePath("app/REP_MDDL.SCD"), start.dir / "REP_MDDL.SCD",
                fs::copy_options::overwrite_existing);

  /* The run that is killed: after its start-up, the import and its commit. */
  void (*run)(int) = [](int progress) {
    auto app = startApp();
    char c = 1;
    if (progress >= 0 && write(progress, &c, 1) != 1) _exit(5);
    importFile(*app, "PHYS.scd");
    if (!dbm_commit()) _exit(6);
    if (progress < 0) writeFile("AFTER", wholeRepositoryWithLayer());
  };
  Scenario reference;
  copyDirectory(start.dir, reference.dir);
  ASSERT_EQ(reference.run([] {
    auto app = startApp();
    writeFile("BEFORE", wholeRepositoryWithLayer());
    _exit(0);
  }), 0);
  ASSERT_EQ(reference.run([&] {
    auto t0 = std::chrono::steady_clock::now();
    run(-1);
    writeFile("SECONDS", std::to_string(secondsSince(t0)));
    _exit(0);
  }), 0);
  const std::string before = readFile(reference.file("BEFORE"));
  const std::string after = readFile(reference.file("AFTER"));
  ASSERT_NE(before.find("== TblPhys\nabsent\n"), std::string::npos) << before.substr(0, 300);
  ASSERT_EQ(after.find("absent"), std::string::npos);
  const double seconds = std::stod(readFile(reference.file("SECONDS")));

  Scenario scenario;
  std::mt19937 random(20261225);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  int old = 0, upgraded = 0;
  auto killOnce = [&](double at) {
    SCOPED_TRACE("kill at " + std::to_string(at) + " s");
    ASSERT_GE(killedRun(start.dir, scenario, run, 1, at), 0);
    std::string recovered = recoveredState(scenario, wholeRepositoryWithLayer);
    if (recovered == before) old++;
    else if (recovered == after) upgraded++;
    else ADD_FAILURE() << "recovered neither state:\n" << recovered.substr(0, 2000);
  };
  for (int i = 0; i < 8; i++) killOnce(seconds * within(random));
  /* A loaded machine runs slower than the reference run; a kill early
  ** enough must still find the old state. */
  for (double part = 0.25; old == 0 && part > 0.001; part /= 4) killOnce(seconds * part);
  EXPECT_GT(old, 0);
  RecordProperty("old_and_upgraded", std::to_string(old) + " " + std::to_string(upgraded));
}
