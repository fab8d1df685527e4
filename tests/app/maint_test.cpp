/*
** Maintenance commands on real tables: delete of the selected schema,
** backup and restore, flush, delete of the whole repository and roll back,
** commit, the warnings after a failure of the database manager, the
** change of directory and the command interpreter.
*/
#include "scenario.h"

#include <signal.h>
#include <sys/stat.h>

#include "platform/dirlock.h"

static const char *const schemaTables[] = {"Table", "Column", "Relship", "MKey"};

/* Presses the Delete button of the Delete Schema dialog. */
static void pressDeleteButton() {
  for (TSchemaListDialog *d : listDialogs())
    if (d->title == "Delete Schema") {
      TPoint button = d->makeGlobal(TPoint(d->size.x - 10, 3));
      term().click(button.x, button.y);
    }
}

APP_SCENARIO(Maintenance, DeleteSelectedRemovesEveryRowOfTheSchema) {
  compileSales();
  std::vector<std::string> file = fileLines("SALES.scd");
  auto app = startApp();
  generate(*app);
  importFile(*app, "SALES.scd");
  importFile(*app, "SALES.scd");
  pick(kbAltM, 'd');
  app->runPending();
  ASSERT_STREQ(schemaSelection, "SALES - 1");
  /* Anything but Yes keeps the schema. */
  for (ushort answer : {ushort('n'), ushort(kbEsc), ushort(kbAltC)}) {
    pressDeleteButton();
    expectBox("Warning", {" Are you sure you want to DELETE ", " the selected SCHEMA?"}, answer);
    app->runPending();
    EXPECT_EQ(rows("Schema", "1").size(), 1u) << "answer " << answer;
  }
  pressDeleteButton();
  expectBox("Warning", {" the selected SCHEMA?"}, 'y');
  expectBox("Information", {" Schema '1' has been DELETED"});
  app->runPending();
  EXPECT_TRUE(rows("Schema", "1").empty());
  for (const char *table : schemaTables) EXPECT_TRUE(rows(table, "1").empty()) << table;
  EXPECT_EQ(rows("Schema"), std::vector<std::string>{"SCHR;SALES;SALES;2;"});
  EXPECT_EQ(rows("Column", "2").size(), tagged(file, "COLR").size());
  EXPECT_EQ(rows("MKey", "2").size(), tagged(file, "KEYR").size());
  EXPECT_EQ(listItems(listDialogs()[0]), std::vector<std::string>{"SALES - 2"});
}

APP_SCENARIO(Maintenance, BackupFlushAndRestore) {
  compileSales();
  std::vector<std::string> original = fileLines("SALES.scd");
  auto app = startApp();
  generate(*app);
  pick(kbAltD, 'b');
  chooseFile("EMPTY.BAK");
  expectBox("Information", {" Database has been backed up", " to file 'EMPTY.BAK'"});
  app->runPending();
  EXPECT_EQ(fileLines("EMPTY.BAK"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});

  importFile(*app, "SALES.scd");
  importFile(*app, "SALES.scd");
  pick(kbAltD, 'b');
  chooseFile("REPO.BAK");
  expectBox("Information", {" Database has been backed up", " to file 'REPO.BAK'"});
  app->runPending();
  /* The DBCtl row, then each schema as its runtime export. */
  std::vector<std::string> backup = fileLines("REPO.BAK");
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(backup[0], "RDBC;QUARVEL SCHEMA REPOSITORY;2;");
  auto second = std::find(backup.begin() + 2, backup.end(), "SCHR;SALES;SALES;2;");
  ASSERT_NE(second, backup.end());
  SchemaGroups expected = groupsOf(original);
  expected.schema = "SCHR;SALES;SALES;1;";
  EXPECT_EQ(groupsOf({backup.begin() + 1, second}), expected);
  expected.schema = "SCHR;SALES;SALES;2;";
  EXPECT_EQ(groupsOf({second, backup.end()}), expected);

  std::vector<std::vector<std::string>> before;
  for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
    before.push_back(sorted(rows(t)));

  pick(kbAltD, 'f');
  expectBox("Warning", {" Are you sure you want to", " DELETE ENTIRE CONTENTS ", " of SCHEMA DATABASE?"}, 'y');
  expectBox("Information", {" Database has been FLUSHED"});
  app->runPending();
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});
  EXPECT_TRUE(rows("Schema").empty());
  EXPECT_TRUE(TView::commandEnabled(cmFlushDatabase));

  pick(kbAltD, 'r');
  chooseFile("REPO.BAK");
  expectBox("Information", {" Database has been RESTORED", " from backup file 'REPO.BAK'"});
  app->runPending();
  int k = 0;
  for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
    EXPECT_EQ(sorted(rows(t)), before[k++]) << t;
  /* Numbering goes on from the restored DBCtl row. */
  importFile(*app, "SALES.scd");
  EXPECT_EQ(rows("Schema", "3").size(), 1u);

  /* Restoring over schemas already there: the manager refuses each
  ** duplicate, none of those schemas' rows go in, and the restore says
  ** which did not come back. */
  before.clear();
  for (const char *t : {"Schema", "Table", "Column", "Relship", "MKey"})
    before.push_back(sorted(rows(t)));
  pick(kbAltD, 'r');
  chooseFile("REPO.BAK");
  expectBox("Error", {" QUARVEL ERROR: '"});
  expectBox("Error", {" QUARVEL ERROR: '"});
  expectBox("Warning", {" Database RESTORE incomplete", " schemas not restored: 1, 2"});
  app->runPending();
  k = 0;
  for (const char *t : {"Schema", "Table", "Column", "Relship", "MKey"})
    EXPECT_EQ(sorted(rows(t)), before[k++]) << t;
}

APP_SCENARIO(Maintenance, RestoreFromMissingOrInvalidFile) {
  auto app = startApp();
  generate(*app);
  pick(kbAltD, 'r');
  chooseFile("NONE.BAK");
  expectBox("Information", {"unable to open backup file"});
  app->runPending();

  /* A file without its control row first is refused before anything
  ** changes; one whose control row is refused leaves the repository's. */
  writeFile("BAD.BAK", "SCHR;SALES;SALES;1;\r\n");
  pick(kbAltD, 'r');
  chooseFile("BAD.BAK");
  expectBox("Warning", {" not a repository backup file:", " no control row first"});
  app->runPending();
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});
  writeFile("WORSE.BAK", "RDBC;QUARVEL SCHEMA REPOSITORY;many;\r\n");
  pick(kbAltD, 'r');
  chooseFile("WORSE.BAK");
  expectBox("Error", {"FIELD IS NOT A NUMBER"});
  expectBox("Warning", {" Invalid Schema Definition File"});
  app->runPending();
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});
}

APP_SCENARIO(Maintenance, FlushGivesNumberOneAgain) {
  auto app = startApp();
  generate(*app);
  importSmallSchema(*app, "A");
  importSmallSchema(*app, "B");
  /* No and Cancel leave the contents. */
  for (ushort answer : {ushort('n'), ushort(kbEsc)}) {
    pick(kbAltD, 'f');
    expectBox("Warning", {" of SCHEMA DATABASE?"}, answer);
    app->runPending();
    EXPECT_EQ(rows("Schema").size(), 2u);
  }
  pick(kbAltD, 'f');
  expectBox("Warning", {" of SCHEMA DATABASE?"}, 'y');
  expectBox("Information", {" Database has been FLUSHED"});
  app->runPending();
  importSmallSchema(*app, "C");
  EXPECT_EQ(rows("Schema"), std::vector<std::string>{"SCHR;C;ONE;1;"});
}

APP_SCENARIO(Maintenance, DeleteThenRollback) {
  auto app = startApp();
  generate(*app);
  pick(kbAltM, 'c');
  expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
  expectBox("Information", {" COMMIT action has been performed"});
  app->runPending();
  pick(kbAltD, 'd');
  expectBox("Warning", {" Are you sure you want to DELETE ", " ENTIRE SCHEMA REPOSITORY ?"}, 'n');
  app->runPending();
  EXPECT_TRUE(fs::exists("DBCtl.DB"));
  pick(kbAltD, 'd');
  expectBox("Warning", {" ENTIRE SCHEMA REPOSITORY ?"}, 'y');
  expectBox("Information", {" Database has been DELETED"});
  app->runPending();
  for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
    EXPECT_FALSE(fs::exists(std::string(t) + ".DB")) << t;
  EXPECT_FALSE(TView::commandEnabled(cmImportSchema));
  EXPECT_TRUE(TView::commandEnabled(cmGenerateDatabase));

  pick(kbAltM, 'r');
  expectBox("Confirm", {" Rollback Changes to Database ?"}, 'y');
  expectBox("Information", {" ROLLBACK action has been performed"});
  app->runPending();
  EXPECT_TRUE(fs::exists("DBCtl.DB"));
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});
  /* The commands follow the tables back. */
  EXPECT_TRUE(TView::commandEnabled(cmImportSchema));
  EXPECT_FALSE(TView::commandEnabled(cmGenerateDatabase));
}

/* A rollback takes away the tables the run created, as a crash would:
** Generate works again, and so do the commands of state 1. */
APP_SCENARIO(Maintenance, GenerateThenRollback) {
  auto app = startApp();
  generate(*app);
  pick(kbAltM, 'r');
  expectBox("Confirm", {" Rollback Changes to Database ?"}, 'y');
  expectBox("Information", {" ROLLBACK action has been performed"});
  app->runPending();
  for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"}) {
    EXPECT_FALSE(fs::exists(std::string(t) + ".DB")) << t;
    EXPECT_FALSE(fs::exists(std::string(t) + ".PX")) << t;
  }
  EXPECT_FALSE(TView::commandEnabled(cmImportSchema));
  EXPECT_TRUE(TView::commandEnabled(cmGenerateDatabase));
  generate(*app);
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});
  importSmallSchema(*app, "AFTER");
  EXPECT_EQ(rows("Schema"), std::vector<std::string>{"SCHR;AFTER;ONE;1;"});
}

APP_SCENARIO(Maintenance, CommitMakesTheRollbackPoint) {
  auto app = startApp();
  /* With nothing changed yet, both still say they were performed. */
  pick(kbAltM, 'c');
  expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
  expectBox("Information", {" COMMIT action has been performed"});
  pick(kbAltM, 'r');
  expectBox("Confirm", {" Rollback Changes to Database ?"}, 'y');
  expectBox("Information", {" ROLLBACK action has been performed"});
  app->runPending();
  EXPECT_FALSE(term().pending());
  generate(*app);
  importSmallSchema(*app, "KEPT");
  pick(kbAltM, 'c');
  expectBox("Confirm", {" Commit Changes to Database ?"}, 'n');
  pick(kbAltM, 'c');
  expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
  expectBox("Information", {" COMMIT action has been performed"});
  app->runPending();
  importSmallSchema(*app, "LOST");
  pick(kbAltM, 'r');
  expectBox("Confirm", {" Rollback Changes to Database ?"}, kbEsc);
  app->runPending();
  EXPECT_EQ(rows("Schema").size(), 2u);
  pick(kbAltM, 'r');
  expectBox("Confirm", {" Rollback Changes to Database ?"}, 'y');
  expectBox("Information", {" ROLLBACK action has been performed"});
  app->runPending();
  EXPECT_EQ(rows("Schema"), std::vector<std::string>{"SCHR;KEPT;ONE;1;"});
}

/* Takes a table's files away, so the manager fails on it. */
static void removeTable(const char *name) {
  fs::remove(std::string(name) + ".DB");
  fs::remove(std::string(name) + ".PX");
}

/* Puts a directory where a backup table's file is, so copying to the
** backup fails. */
static void blockBackup(const char *id) {
  std::string name = std::string(id) + "_BAK.DB";
  fs::remove(name);
  fs::create_directory(name);
  writeFile(name + "/keep", "");
}

APP_SCENARIO(Maintenance, FailuresAreReportedIncomplete) {
  auto app = startApp();
  generate(*app);
  EXPECT_EQ(dbm_commit(), 1); /* the tables are the repository's now */
  importSmallSchema(*app, "S");

  blockBackup("RDBC");
  pick(kbAltM, 'c');
  expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
  expectBox("Error", {" QUARVEL ERROR: '"});
  expectBox("Warning", {" COMMIT action incomplete"});
  app->runPending();
  fs::remove_all("RDBC_BAK.DB");
  writeFile("RDBC_BAK.DB", "not a table");
  pick(kbAltM, 'r');
  expectBox("Confirm", {" Rollback Changes to Database ?"}, 'y');
  expectBox("Error", {" QUARVEL ERROR: '"});
  expectBox("Warning", {" ROLLBACK action incomplete"});
  app->runPending();

  removeTable("MKey");
  pick(kbAltD, 'f');
  expectBox("Warning", {" of SCHEMA DATABASE?"}, 'y');
  expectBox("Error", {std::string(" QUARVEL ERROR: '") + dbm_error_text(DBM_NO_TABLE) + "'"});
  expectBox("Warning", {" Database FLUSH incomplete"});
  app->runPending();
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});

  pick(kbAltD, 'd');
  expectBox("Warning", {" ENTIRE SCHEMA REPOSITORY ?"}, 'y');
  expectBox("Error", {std::string(" QUARVEL ERROR: '") + dbm_error_text(DBM_NO_TABLE) + "'"});
  expectBox("Warning", {" Database DELETE incomplete"});
  app->runPending();
  /* DBCtl went before the table that failed: there is no repository. */
  EXPECT_FALSE(fs::exists("DBCtl.DB"));
  EXPECT_TRUE(TView::commandEnabled(cmGenerateDatabase));
  EXPECT_FALSE(TView::commandEnabled(cmDeleteDatabase));
}

APP_SCENARIO(Maintenance, DeleteSelectedThatFailsKeepsTheSchema) {
  compileSales();
  auto app = startApp();
  generate(*app);
  importFile(*app, "SALES.scd");
  pick(kbAltM, 'd');
  app->runPending();
  std::vector<std::vector<std::string>> before;
  for (const char *t : {"Schema", "Table", "Column", "Relship"}) before.push_back(rows(t));
  /* Tables and columns go before the relationships, so their rows are
  ** gone by the time MKey fails, and come back. */
  removeTable("MKey");
  pressDeleteButton();
  expectBox("Warning", {" the selected SCHEMA?"}, 'y');
  expectBox("Error", {" QUARVEL ERROR: '"});
  expectBox("Warning", {" Schema '1' DELETE incomplete"});
  app->runPending();
  int k = 0;
  for (const char *t : {"Schema", "Table", "Column", "Relship"}) EXPECT_EQ(rows(t), before[k++]) << t;
  EXPECT_EQ(listItems(listDialogs()[0]), std::vector<std::string>{"SALES - 1"});
  EXPECT_STREQ(schemaSelection, "SALES - 1");
}

APP_SCENARIO(Maintenance, ChangeDirectoryMovesTheRepository) {
  auto app = startApp();
  generate(*app);
  fs::create_directory("sub");
  std::string top = fs::current_path().string();
  pick(kbAltD, 'c');
  term().key(kbCtrlY);
  term().text("sub");
  term().key(kbEnter);
  expectBox("Confirm", {" Commit Changes to Database ?"}, 'n');
  app->runPending();
  EXPECT_EQ(fs::current_path().string(), top + "/sub");
  /* The state is not worked out again; the tables are looked for here. */
  EXPECT_TRUE(TView::commandEnabled(cmImportSchema));
  EXPECT_EQ(dbm_exists("RDBC"), 0);
  /* The lock went along: the directory left is free, this one is held. */
  std::fflush(nullptr);
  pid_t other = fork();
  if (other == 0) {
    std::string error;
    bool top_free = dirlock_take(top, "other", error);
    bool sub_free = dirlock_take(top + "/sub", "other", error);
    _exit(top_free && !sub_free ? 0 : 1);
  }
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

/* A directory another program holds is not entered: its holder is named
** and the program stays where it was, its lock with it. */
APP_SCENARIO(Maintenance, ChangeDirectoryIsRefusedWhileAnotherProgramHoldsIt) {
  auto app = startApp();
  fs::create_directory("sub");
  std::string top = fs::current_path().string();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    std::string error;
    if (!dirlock_take(top + "/sub", "holder", error) || write(ready[1], "r", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  pick(kbAltD, 'c');
  term().key(kbCtrlY);
  term().text("sub");
  term().key(kbEnter);
  expectBox("Error", {"is in use by holder"});
  app->runPending();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(fs::current_path().string(), top);
  std::fflush(nullptr);
  pid_t other = fork();
  if (other == 0) {
    std::string error;
    _exit(dirlock_take(top, "other", error) ? 1 : 0);
  }
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the directory stayed locked";
}

/* Leaving a directory with changes pending asks the commit question, and
** the answer holds there: Esc stays, Yes leaves the generated repository
** behind committed. */
APP_SCENARIO(Maintenance, ChangeDirectoryAsksToCommitFirst) {
  auto app = startApp();
  generate(*app);
  fs::create_directory("sub");
  std::string top = fs::current_path().string();
  pick(kbAltD, 'c');
  term().key(kbCtrlY);
  term().text("sub");
  term().key(kbEnter);
  expectBox("Confirm", {" Commit Changes to Database ?"}, kbEsc);
  app->runPending();
  EXPECT_EQ(fs::current_path().string(), top);
  pick(kbAltD, 'c');
  term().key(kbCtrlY);
  term().text("sub");
  term().key(kbEnter);
  expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
  app->runPending();
  EXPECT_EQ(fs::current_path().filename(), "sub");
  ASSERT_EQ(chdir(".."), 0);
  for (const char *f : {"RDBC_BAK.DB", "RDBC_BAK.NEW", "QUARVEL.CMT"}) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});
}

/* A restore whose second schema fails on a line in its middle (a line
** refused, a line where none fits) brings the first back whole and none
** of the second's rows. */
APP_SCENARIO(Maintenance, ARestoreThatFailsOnASchemaLeavesNoneOfItsRows) {
  compileSales();
  auto app = startApp();
  generate(*app);
  importFile(*app, "SALES.scd");
  importFile(*app, "SALES.scd");
  pick(kbAltD, 'b');
  chooseFile("REPO.BAK");
  expectBox("Information", {" Database has been backed up"});
  app->runPending();
  std::vector<std::vector<std::string>> first;
  for (const char *t : {"Schema", "Table", "Column", "Relship", "MKey"})
    first.push_back(rows(t, "1"));
  const std::vector<std::string> lines = fileLines("REPO.BAK");
  auto second = std::find(lines.begin(), lines.end(), "SCHR;SALES;SALES;2;");
  ASSERT_NE(second, lines.end());
  auto firstOf = [&](const char *tag) {
    return std::find_if(second, lines.end(), [tag](const std::string &l) { return l.rfind(tag, 0) == 0; });
  };
  auto colr = firstOf("COLR"), relr = firstOf("RELR");
  ASSERT_NE(relr, lines.end());
  /* A relationship twice is a key violation only the table finds. */
  struct Case {
    const char *what;
    std::vector<std::string>::const_iterator after;
    std::string inserted;
  } cases[] = {{"a key violation", relr, *relr}, {"a line out of place", colr, "XXXX;1;"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> bad = lines;
    bad.insert(bad.begin() + (c.after - lines.begin()) + 1, c.inserted);
    std::string bytes;
    for (const std::string &l : bad) bytes += l + "\r\n";
    writeFile("BAD.BAK", bytes);
    pick(kbAltD, 'f');
    expectBox("Warning", {" DELETE ENTIRE CONTENTS "}, 'y');
    expectBox("Information", {" Database has been FLUSHED"});
    app->runPending();
    pick(kbAltD, 'r');
    chooseFile("BAD.BAK");
    expectBox("Error", {" QUARVEL ERROR: '"});
    expectBox("Warning", {" Database RESTORE incomplete", " schemas not restored: 2"});
    app->runPending();
    int k = 0;
    for (const char *t : {"Schema", "Table", "Column", "Relship", "MKey"}) {
      EXPECT_EQ(rows(t, "1"), first[k++]) << t;
      EXPECT_TRUE(rows(t, "2").empty()) << t;
    }
    EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;2;"});
  }
}

/* The command interpreter: COMSPEC, else SHELL, else none; the screen is
** given back around it. */
TEST(Maintenance, DosShellRunsComspecElseShell) {
  const struct {
    bool comspec, shell;
    const char *ran;
  } cases[] = {{true, true, "comspec"}, {false, true, "shell"}, {false, false, ""}};
  for (const auto &c : cases) {
    Scenario scenario;
    for (const char *name : {"comspec", "shell"}) {
      std::string script = scenario.file(name);
      writeFile(script, std::string("#!/bin/sh\necho ") + name + " > ran.txt\n");
      chmod(script.c_str(), 0755);
    }
    EXPECT_EQ(scenario.run([&] {
      if (c.comspec) setenv("COMSPEC", scenario.file("comspec").c_str(), 1); else unsetenv("COMSPEC");
      if (c.shell) setenv("SHELL", scenario.file("shell").c_str(), 1); else unsetenv("SHELL");
      if (!freopen("stdout.txt", "w", stdout)) _exit(4);
      auto app = startApp();
      int starts = term().startCount();
      pick(kbAltD, 'o');
      app->runPending();
      EXPECT_EQ(term().startCount(), starts + 1);
      EXPECT_TRUE(term().started());
      EXPECT_TRUE(onScreen("Database"));
    }), 0) << c.ran;
    EXPECT_EQ(readFile(scenario.file("stdout.txt")), "Type EXIT to return...");
    std::string ran = readFile(scenario.file("ran.txt"));
    EXPECT_EQ(ran.empty() ? "" : ran.substr(0, ran.size() - 1), c.ran);
  }
}

/* SALES imported into a repository just generated, committed at exit. */
static void committedSales(Scenario &scenario) {
  ASSERT_EQ(scenario.run([] {
    compileSales();
    auto app = startApp();
    generate(*app);
    importFile(*app, "SALES.scd");
    term().key(kbAltX);
    app->run();
    expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
    app->closeRepository();
  }), 0);
}

/* A repository table cut short on disk, as a full disk or a copy broken
** off leaves it: the next run says so in one error box naming the file
** (nothing was rolled back, so nothing says so), and keeps running; the
** cut file is left for the user to restore. */
TEST(Maintenance, ACutShortTableIsAnErrorBoxAndTheRunGoesOn) {
  Scenario scenario;
  committedSales(scenario);
  fs::resize_file(scenario.file("Schema.DB"), 100);
  EXPECT_EQ(scenario.run([] {
    auto app = startApp();
    pick(kbAltM, 'd');
    expectBox("Error", {" QUARVEL ERROR: 'Table file damaged: Schema.DB'"});
    app->runPending();
    EXPECT_EQ(listItems(listDialogs()[0]), std::vector<std::string>{});
    EXPECT_FALSE(term().pending());
    /* The run goes on, and the other tables still serve. */
    EXPECT_EQ(rows("Table").size(), tagged(fileLines("SALES.scd"), "TBLR").size());
  }), 0);
  EXPECT_EQ(fs::file_size(scenario.file("Schema.DB")), 100u);
}

/* A table file changed by another program: the start says so, and asks
** whether to take the tables as they are; yes lets changes in again. */
TEST(Maintenance, TablesChangedOutsideAreAcceptedOnAQuestion) {
  Scenario scenario;
  committedSales(scenario);
  std::string db = readFile(scenario.file("Schema.DB"));
  size_t at = db.rfind("SALES");
  ASSERT_NE(at, std::string::npos);
  db[at] = 's';
  writeFile(scenario.file("Schema.DB"), db);
  EXPECT_EQ(scenario.run([] {
    expectBox("Information", {" changed outside Quarvel since the last commit: Schema.DB"});
    expectBox("Confirm", {" Accept the tables as they are ?"}, 'y');
    auto app = startApp();
    EXPECT_FALSE(term().pending()); /* both boxes came */
    EXPECT_EQ(dbm_tables_held(), 0);
    app->closeRepository();
  }), 0);
  EXPECT_EQ(scenario.run([] {
    auto app = startApp();
    EXPECT_EQ(dbm_tables_held(), 0); /* accepted for good: no question again */
    app->closeRepository();
  }), 0);
}
