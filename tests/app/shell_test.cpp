/*
** The application shell: start-up (about box, command states from the
** tables present, a meta-schema that does not load), the menu bar and the
** status line, the command table, the error box of the database manager,
** and the end of the run with its commit question.
*/
#include "scenario.h"

#include "engine/pxengine.h"

static const std::vector<ushort> repositoryCommands = {
    cmDeleteDatabase, cmFlushDatabase, cmBackupDatabase, cmRestoreDatabase,
    cmImportSchema,   cmExportSchema,  cmDeleteSchema};
static const std::vector<ushort> alwaysEnabled = {
    cmChangeDirectory, cmDosShell, cmAbout, cmCommitChanges, cmRollbackChanges, cmQuit};

/* The commands enabled in state 1 (false) or 2 (true). */
static void expectCommandState(bool generated) {
  for (ushort cmd : repositoryCommands)
    EXPECT_EQ(TView::commandEnabled(cmd), generated) << "command " << cmd;
  EXPECT_EQ(TView::commandEnabled(cmGenerateDatabase), !generated);
  for (ushort cmd : alwaysEnabled) EXPECT_TRUE(TView::commandEnabled(cmd)) << "command " << cmd;
}

APP_SCENARIO(Shell, StartsWithAboutBoxThenStateOneWithoutTables) {
  bool aboutSeen = false;
  term().then([&] {
    aboutSeen = true;
    EXPECT_TRUE(onScreen(" Information "));
    EXPECT_TRUE(onScreen("Quarvel Schema Repository"));
    EXPECT_TRUE(onScreen("Version 2.0"));
  });
  term().key(kbEnter);
  TRepositoryApp app;
  EXPECT_TRUE(aboutSeen);
  app.runPending();
  expectCommandState(false);

  /* Disabled items show greyed; Generate does not. */
  term().key(kbAltD);
  term().then([] {
    /* Flush rather than Delete: the first item shows as the current one. */
    TPoint flush = term().find("Flush"), gen = term().find("Generate"),
           backup = term().find("Backup");
    ASSERT_GE(flush.y, 0);
    EXPECT_NE(term().attrAt(flush.x + 1, flush.y), term().attrAt(gen.x + 1, gen.y));
    EXPECT_EQ(term().attrAt(flush.x + 1, flush.y), term().attrAt(backup.x + 1, backup.y));
  });
  term().key(kbEsc);
  app.runPending();

  /* Nothing was opened, so nothing is asked at the end. */
  bool asked = false;
  term().onIdle = [&] { asked = asked || onScreen("Commit Changes"); };
  app.closeRepository();
  EXPECT_FALSE(asked);
}

APP_SCENARIO(Shell, StartsInStateTwoWhenTheRepositoryExists) {
  {
    auto app = startApp();
    generate(*app);
    expectCommandState(true);
    pick(kbAltM, 'c');
    expectBox("Confirm", {" Commit Changes to Database ?"}, 'y');
    expectBox("Information", {" COMMIT action has been performed"});
    app->runPending();
    term().key('n');  /* the exit question: nothing left to keep */
    EXPECT_TRUE(app->closeRepository());
  }
  TRepositoryApp again;
  expectCommandState(true);
  again.closeRepository();
}

/* A start-up that the meta-schema ends: the error box, the information
** box and exit status 1. The boxes are written down for the parent, since
** the program ends inside the application's constructor; standard error
** goes to stderr.txt. */
static void expectStartUpRefused(Scenario &scenario) {
  int status = scenario.run([] {
    if (!std::freopen("stderr.txt", "w", stderr)) return;
    term().then([] { writeFile("first.txt", term().screenText()); });
    term().key(kbEnter);
    term().then([] { writeFile("second.txt", term().screenText()); });
    term().key(kbEnter);
    TRepositoryApp app;
    writeFile("survived.txt", "");
  });
  EXPECT_EQ(status, 1);
  std::string first = readFile(scenario.file("first.txt"));
  EXPECT_NE(first.find(" Error "), std::string::npos) << first;
  EXPECT_NE(first.find(std::string("QUARVEL ERROR: '") + dbm_error_text(DBM_META_SCHEMA) + "'"),
            std::string::npos) << first;
  std::string second = readFile(scenario.file("second.txt"));
  EXPECT_NE(second.find(" Information "), std::string::npos) << second;
  EXPECT_NE(second.find("Meta Schema Initialisation"), std::string::npos) << second;
  EXPECT_NE(second.find("EXITING Repository Application"), std::string::npos) << second;
  EXPECT_FALSE(fs::exists(scenario.file("survived.txt")));
  EXPECT_FALSE(fs::exists(scenario.file("QUARVEL.LCK"))) << "the refused start's lock file";
}

/* Without a copy on disk the program starts on the one built into it,
** which describes the repository: Generate makes its tables. */
APP_SCENARIO(Shell, WithoutAMetaSchemaFileTheBuiltInOneServes) {
  fs::remove("REP_MDDL.SCD");
  auto app = startApp();
  generate(*app);
  expectCommandState(true);
  EXPECT_EQ(rows("DBCtl").size(), 1u);
  EXPECT_FALSE(fs::exists("REP_MDDL.SCD"));
}

/* A meta-schema that is there but broken ends the start-up the same way,
** and standard error says which file and what is wrong with it. */
TEST(Shell, BrokenMetaSchemaShowsBothBoxesAndExitsWithOne) {
  const std::string good = readFile(sourcePath("app/REP_MDDL.SCD"));
  std::string noColumns, random;
  std::istringstream in(good);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("COLR;", 0) != 0) noColumns += l + "\n";
  for (int i = 0; i < 1000; i++) random += static_cast<char>((i * 7919 + 13) & 0xFF);
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"random bytes", random}, {"cut to 700 bytes", good.substr(0, 700)},
               {"without COLR lines", noColumns}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Scenario scenario;
    writeFile(scenario.file("REP_MDDL.SCD"), c.bytes);
    expectStartUpRefused(scenario);
    std::string said = readFile(scenario.file("stderr.txt"));
    EXPECT_NE(said.find("REP_MDDL.SCD: "), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

APP_SCENARIO(Shell, MenuBarSubmenusAndStatusLine) {
  auto app = startApp();
  std::string bar = term().rowText(0);
  size_t d = bar.find("Database"), i = bar.find("Import"), e = bar.find("Export"),
         m = bar.find("Maintenance");
  EXPECT_TRUE(d < i && i < e && e < m) << bar;
  std::string status = term().rowText(24);
  EXPECT_LT(status.find("F10 Menu"), status.find("Alt-X Exit")) << status;
  EXPECT_NE(status.find("Alt-X Exit"), std::string::npos) << status;

  /* Each submenu's items in order, a separator where the row has no
  ** item; the Exit row shows its shortcut. */
  struct MenuCase {
    ushort key;
    std::vector<std::string> rows;   /* "" for a separator */
  };
  const MenuCase menus[] = {
      {kbAltD, {"Delete", "Flush", "Generate", "", "Backup", "Restore", "", "Change dir...",
                "DOS shell", "About", "", "Exit"}},
      {kbAltI, {"Schema"}},
      {kbAltE, {"Schema"}},
      {kbAltM, {"Delete Schema", "", "Commit Changes", "Rollback Changes"}},
  };
  for (const MenuCase &menu : menus) {
    term().key(menu.key);
    term().then([&menu] {
      TPoint first = term().find(menu.rows[0]);
      ASSERT_GE(first.y, 1);
      for (size_t k = 0; k < menu.rows.size(); k++) {
        int y = first.y + int(k);
        std::string cells;
        for (int x = first.x; x < first.x + 16; x++) cells += char(term().charAt(x, y));
        if (menu.rows[k].empty()) {
          EXPECT_EQ(term().charAt(first.x, y), U'─') << "separator row " << k;
        } else {
          EXPECT_EQ(cells.find(menu.rows[k]), 0u) << cells;
        }
      }
      if (menu.key == kbAltD) {
        EXPECT_NE(term().rowText(first.y + 11).find("Alt-X"), std::string::npos);
      }
    });
    term().key(kbEsc);
  }
  app->runPending();
}

APP_SCENARIO(Shell, CommandTableAndState) {
  auto app = startApp();
  /* Outside 100..125 nothing runs; the numbers without an action and the
  ** broadcast-only ones taken as commands are accepted and do nothing. */
  for (int16_t cmd : {99, 126, 1, -1}) EXPECT_EQ(dispatchCommand(cmd), 0) << cmd;
  bool boxShown = false;
  term().onIdle = [&] { boxShown = boxShown || onScreen(" Information "); };
  for (int16_t cmd : {100, 104, 115, 120, 124, 125}) EXPECT_EQ(dispatchCommand(cmd), 1) << cmd;
  EXPECT_FALSE(boxShown);
  setCommandState(2);
  expectCommandState(true);
  setCommandState(3);
  expectCommandState(true);
  setCommandState(1);
  expectCommandState(false);
}

TEST(Shell, SchemaIdOfItems) {
  const struct {
    const char *item, *id;
  } cases[] = {
      {"SALES - 12", "12"},
      {"ORDER-ENTRY - 3", "3"},      /* the last dash counts */
      {"42", "42"},                  /* no dash: the whole text */
      {"", ""},
      {"X - 1234567890", "123456789"},
      {"X -", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(schemaIdOf(c.item), c.id) << c.item;
}

APP_SCENARIO(Shell, ManagerErrorsShowInAnErrorBox) {
  auto app = startApp();
  /* Generate twice: the second finds its tables and says so. */
  generate(*app);
  setCommandState(1);
  pick(kbAltD, 'g');
  expectBox("Error", {std::string(" QUARVEL ERROR: '") + dbm_error_text(DBM_DUPLICATE_TABLE) + "'"});
  app->runPending();
  EXPECT_FALSE(term().pending());
}

/* What the end of the run leaves behind for each answer to the commit
** question: Yes keeps the run's changes, No rolls them back (the tables
** the run generated go again), and Esc or Cancel go back to the program
** with the changes still pending. */
TEST(Shell, ExitQuestionCommitsOnYesRollsBackOnNoAndCancelGoesBack) {
  const struct {
    std::vector<std::vector<ushort>> answers; /* the keys each time it is asked */
    bool kept;
  } cases[] = {
      {{{'y'}}, true},
      {{{'n'}}, false},
      {{{kbEsc}, {'y'}}, true},
      {{{kbTab, kbTab, kbEnter}, {'n'}}, false}, /* Tab from Yes to Cancel */
  };
  for (const auto &c : cases) {
    Scenario scenario;
    EXPECT_EQ(scenario.run([&c] {
      {
        auto app = startApp();
        generate(*app);
        for (size_t i = 0; i < c.answers.size(); i++) {
          bool last = i + 1 == c.answers.size();
          term().key(kbAltX);
          app->run();
          term().then([] {
            EXPECT_TRUE(onScreen(" Confirm "));
            EXPECT_TRUE(onScreen(" Commit Changes to Database ?"));
            EXPECT_TRUE(onScreen("Cancel"));
          });
          for (ushort k : c.answers[i]) term().key(k);
          EXPECT_EQ(app->closeRepository(), last) << "asked " << i + 1 << " times";
          if (!last) {
            EXPECT_EQ(dbm_pending(), 1);
          }
        }
      }
      EXPECT_EQ(fs::exists("DBCtl.DB"), c.kept);
      if (c.kept) {
        EXPECT_EQ(dbm_init("REP_MDDL.SCD", reportDbError), 1);
        EXPECT_EQ(rows("DBCtl").size(), 1u);
        dbm_term();
      }
    }), 0) << "first answer " << c.answers[0][0];
    for (const auto &f : fs::directory_iterator(scenario.dir))
      EXPECT_EQ(f.path().filename().string().find("_BAK"), std::string::npos) << f.path();
  }
}

/* The questions before Delete, Flush, Delete Schema and Rollback answer No
** to Enter alone, and the No button shows as the default: nothing is
** destroyed, not even the run's uncommitted import. */
APP_SCENARIO(Shell, DestructiveQuestionsDefaultToNo) {
  auto app = startApp();
  generate(*app);
  importSmallSchema(*app, "KEEP");
  auto noIsDefault = [] {
    /* No has the focus (its markers) and another colour than Yes */
    TPoint yes = term().find("Yes"), no = term().find("►No◄");
    ASSERT_GE(yes.y, 0);
    ASSERT_GE(no.y, 0) << term().screenText();
    EXPECT_NE(term().attrAt(no.x + 2, no.y), term().attrAt(yes.x + 1, yes.y));
  };
  pick(kbAltD, 'd');
  term().then(noIsDefault);
  expectBox("Warning", {" ENTIRE SCHEMA REPOSITORY ?"}, kbEnter);
  pick(kbAltD, 'f');
  term().then(noIsDefault);
  expectBox("Warning", {" DELETE ENTIRE CONTENTS "}, kbEnter);
  pick(kbAltM, 'd');
  app->runPending();
  TSchemaListDialog *del = listDialogs().at(0);
  TPoint button = del->makeGlobal(TPoint(del->size.x - 10, 3));
  term().click(button.x, button.y);
  term().then(noIsDefault);
  expectBox("Warning", {" the selected SCHEMA?"}, kbEnter);
  term().key(kbEsc);
  pick(kbAltM, 'r');
  term().then(noIsDefault);
  expectBox("Confirm", {" Rollback Changes to Database ?"}, kbEnter);
  app->runPending();
  EXPECT_FALSE(term().pending());
  EXPECT_EQ(dbm_exists("RDBC"), 1);
  EXPECT_EQ(rows("DBCtl").size(), 1u);
  EXPECT_EQ(rows("Schema").size(), 1u);
  EXPECT_TRUE(TView::commandEnabled(cmFlushDatabase));
}

/* One program at a time: while a qvlrep holds the directory a second one
** shows who has it and exits 1 before touching a table; once the first is
** killed the directory is free again. */
TEST(Shell, ASecondProgramOnTheDirectoryIsRefused) {
  Scenario scenario;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    if (chdir(scenario.dir.c_str()) != 0) _exit(3);
    TScreen::useBackend(std::make_unique<TMemoryBackend>(80, 25));
    auto app = startApp();
    if (write(ready[1], "r", 1) != 1) _exit(4);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  int status = scenario.run([] {
    term().then([] { writeFile("refused.txt", term().screenText()); });
    term().key(kbEnter);
    TRepositoryApp app;
    writeFile("survived.txt", "");
  });
  EXPECT_EQ(status, 1);
  std::string box = readFile(scenario.file("refused.txt"));
  EXPECT_NE(box.find(" Error "), std::string::npos) << box;
  EXPECT_NE(box.find("is in use by qvlrep"), std::string::npos) << box;
  EXPECT_NE(box.find("(pid " + std::to_string(holder) + ")"), std::string::npos) << box;
  EXPECT_FALSE(fs::exists(scenario.file("survived.txt")));

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(scenario.run([] {
    auto app = startApp();
    app->closeRepository();
  }), 0);
}

/* A run killed after its tables were written but before its commit point
** is rolled back at the next start; one killed past the commit point keeps
** the committed tables. Either way a box says so, and no backup is left. */
TEST(Shell, StartUpRecoversWhatAKilledRunLeft) {
  struct Case {
    bool pastCommitPoint;
    const char *says;
    size_t schemas;
  } cases[] = {{false, "its changes were rolled back", 0},
               {true, "kept the committed tables", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    Scenario scenario;
    int killed = scenario.run([&c] {
      compileSales();
      auto app = startApp();
      generate(*app);
      ASSERT_EQ(dbm_commit(), 1);
      importFile(*app, "SALES.scd");
      /* What a commit does up to its commit point, and the marker. */
      ASSERT_EQ(px_flush(), PX_SUCCESS);
      if (c.pastCommitPoint) writeFile("QUARVEL.CMT", "");
      _exit(0);
    });
    ASSERT_EQ(killed, 0);
    EXPECT_TRUE(fs::exists(scenario.file("SCHR_BAK.DB")));
    EXPECT_EQ(scenario.run([&c] {
      term().then([] { writeFile("first.txt", term().screenText()); });
      term().key(kbEnter);
      auto app = startApp();
      EXPECT_EQ(rows("Schema").size(), c.schemas);
      EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;" +
                                                         std::to_string(c.schemas) + ";"});
      expectBox("Confirm", {" Commit Changes to Database ?"}, 'n');
      app->closeRepository();
    }), 0);
    std::string box = readFile(scenario.file("first.txt"));
    EXPECT_NE(box.find(" Information "), std::string::npos) << box;
    EXPECT_NE(box.find(c.says), std::string::npos) << box;
    for (const auto &e : fs::directory_iterator(scenario.dir))
      EXPECT_EQ(e.path().string().find("_BAK"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(scenario.file("QUARVEL.CMT")));
  }
}
