/*
** Transaction tests: backups on first use, commit and rollback, the
** pending-changes flag, shut-down, and usages that stay open while their
** table is copied.
*/
#include "dbm_fixture.h"
#include "engine/pxengine.h"
#include "tests/support/directory_state.h"

#include <sys/stat.h>

static void init_dbctl_row() {
  USAGE u{};
  ASSERT_EQ(dbm_open("DBCtl", &u), 1);
  insert(&u, {{"DBName", DBM_REPOSITORY_TITLE}, {"luSchID", "0"}});
  ASSERT_EQ(dbm_close(&u), 1);
}

/* The repository, generated, with a DBCtl row. */
static void init_generated() {
  init_repository();
  ASSERT_EQ(dbm_generate(), 1);
  ASSERT_EQ(dbm_commit(), 1);
  init_dbctl_row();
}

static std::string last_schema_number() {
  USAGE u{};
  if (!dbm_open("RDBC", &u)) return "?";
  std::string n = dbm_find(&u) ? get(&u, "luSchID") : "none";
  dbm_close(&u);
  return n;
}

static void set_last_schema_number(const char *n) {
  USAGE u{};
  ASSERT_EQ(dbm_open("RDBC", &u), 1);
  ASSERT_EQ(dbm_find(&u), 1);
  ASSERT_EQ(dbm_put(&u, "luSchID", n), 1);
  ASSERT_EQ(dbm_update(&u), 1);
  ASSERT_EQ(dbm_close(&u), 1);
}

TEST(Backup, FirstUseTakesTheBackup) {
  in_child([] {
    init_repository();
    EXPECT_EQ(dbm_pending(), 0);
    ASSERT_EQ(dbm_generate(), 1);
    ASSERT_EQ(dbm_commit(), 1);
    EXPECT_EQ(dbm_pending(), 0);
    USAGE u{};
    ASSERT_EQ(dbm_open("Schema", &u), 1);
    EXPECT_TRUE(backed_up("Schema", "SCHR_BAK"));
    EXPECT_FALSE(backed_up("Table", "TBLR_BAK"));
    EXPECT_EQ(dbm_pending(), 1);
    insert(&u, {{"SchID", "1"}});
    ASSERT_EQ(dbm_close(&u), 1);
    /* A second open in the run does not copy again: the backup is still
    ** the empty table. */
    ASSERT_EQ(dbm_open("Schema", &u), 1);
    ASSERT_EQ(dbm_close(&u), 1);
    ASSERT_EQ(dbm_rollback(), 1);
    EXPECT_EQ(row_count("Schema"), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

TEST(Backup, CommitThenRollback) {
  in_child([] {
    init_generated();
    EXPECT_EQ(last_schema_number(), "0");
    ASSERT_EQ(dbm_rollback(), 1);
    EXPECT_EQ(last_schema_number(), "none"); /* the row came after the first use */
    init_dbctl_row();
    ASSERT_EQ(dbm_commit(), 1);
    set_last_schema_number("1");
    ASSERT_EQ(dbm_rollback(), 1);
    EXPECT_EQ(last_schema_number(), "0"); /* back to the first use */

    set_last_schema_number("2");
    ASSERT_EQ(dbm_commit(), 1);
    set_last_schema_number("3");
    ASSERT_EQ(dbm_rollback(), 1);
    EXPECT_EQ(last_schema_number(), "2"); /* back to the commit */
    EXPECT_EQ(dbm_pending(), 1);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

TEST(Backup, TermDeletesTheBackups) {
  in_child([] {
    init_generated();
    USAGE u{};
    ASSERT_EQ(dbm_open("Column", &u), 1);
    ASSERT_TRUE(backed_up("DBCtl", "RDBC_BAK"));
    ASSERT_TRUE(backed_up("Column", "COLR_BAK"));
    EXPECT_EQ(dbm_term(), 1); /* closes the open usage too */
    EXPECT_EQ(test_engine().start(EngineStart{}), PX_SUCCESS); /* the engine had stopped */
    EXPECT_FALSE(backed_up("DBCtl", "RDBC_BAK"));
    EXPECT_FALSE(backed_up("Column", "COLR_BAK"));
    EXPECT_TRUE(engine_has("Column"));
    EXPECT_EQ(g_errors, std::vector<int16_t>());
    EXPECT_EQ(dbm_find(&u), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_USAGE}));
  });
}

/* A commit copies a table with open usages as it stands; a rollback
** reopens it and gives each usage a new record buffer on its record
** again. Either way the caller's block follows its usage. */
TEST(Backup, OpenUsagesSurviveCommitAndRollback) {
  for (int16_t (*op)() : {dbm_commit, dbm_rollback}) {
    in_child([op] {
      init_generated();
      USAGE u{};
      ASSERT_EQ(dbm_open("Schema", &u), 1);
      for (const char *id : {"1", "2", "3"}) insert(&u, {{"SchID", id}, {"SchName", "S"}});
      ASSERT_EQ(dbm_commit(), 1);
      ASSERT_EQ(dbm_find(&u), 1);
      ASSERT_EQ(dbm_find(&u), 1);
      ASSERT_EQ(op(), 1);
      ASSERT_EQ(dbm_find(&u), 1);
      EXPECT_EQ(int(u.RecNo), 3);
      EXPECT_EQ(get(&u, "SchID"), "3");
      EXPECT_EQ(dbm_close(&u), 1);
      EXPECT_EQ(g_errors, std::vector<int16_t>());
    });
  }
}

TEST(Backup, FailuresAreReported) {
  in_child([] {
    /* A table that does not exist: the backup copy fails, then the open. */
    init_repository();
    USAGE u{};
    EXPECT_EQ(dbm_open("Schema", &u), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_INCOMPLETE_ROLLBACK, PXERR_NOTABLE}));
    EXPECT_EQ(dbm_pending(), 1);
  });
  FILES_ONLY();
  in_child([] {
    /* A backup that vanished: the rollback reports it, and the open usage
    ** keeps a working table. */
    init_generated();
    USAGE u{};
    ASSERT_EQ(dbm_open("Schema", &u), 1);
    insert(&u, {{"SchID", "1"}});
    ASSERT_EQ(test_engine().delete_table("SCHR_BAK"), PX_SUCCESS);
    EXPECT_EQ(dbm_rollback(), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_RESTORE}));
    ASSERT_EQ(dbm_find(&u), 1);
    EXPECT_EQ(get(&u, "SchID"), "1");
    EXPECT_EQ(dbm_close(&u), 1);
    g_errors.clear();
    EXPECT_EQ(dbm_term(), 1); /* the deletion's failure does not stop the engine */
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_DELETE_BACKUP}));
  });
}

/* A commit that cannot write one table stops before its commit point:
** no backup is renewed, so a rollback still returns every table to the
** last commit; the usages go on, and a later commit writes the rows. */
TEST(Backup, ACommitThatCannotWriteATableCommitsNothing) {
  FILES_ONLY();
  in_child([] {
    init_generated();
    ASSERT_EQ(dbm_commit(), 1);
    USAGE s{}, t{};
    ASSERT_EQ(dbm_open("Schema", &s), 1);
    ASSERT_EQ(dbm_open("Table", &t), 1);
    insert(&s, {{"SchID", "1"}});
    insert(&t, {{"SchID", "1"}, {"TblName", "T"}});
    /* Nothing can be renamed over a directory, so the save fails. */
    std::filesystem::remove("Schema.DB");
    std::filesystem::create_directory("Schema.DB");
    EXPECT_EQ(dbm_commit(), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({PXERR_WRITE}));
    EXPECT_FALSE(std::filesystem::exists("QUARVEL.CMT"));
    g_errors.clear();
    dbm_reset(&s);
    ASSERT_EQ(dbm_find(&s), 1);
    EXPECT_EQ(get(&s, "SchID"), "1");
    std::filesystem::remove("Schema.DB");
    ASSERT_EQ(dbm_close_all(), 1);
    ASSERT_EQ(dbm_rollback(), 1);
    EXPECT_EQ(row_count("Schema"), 0);
    EXPECT_EQ(row_count("Table"), 0);

    ASSERT_EQ(dbm_open("Schema", &s), 1);
    insert(&s, {{"SchID", "2"}});
    ASSERT_EQ(dbm_close(&s), 1);
    EXPECT_EQ(dbm_commit(), 1);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* The directory is made one the writer may read but not write: for an
** ordinary user its mode does that; root ignores the mode, so there the
** child gives up its privileges instead and the directory stays root's.
** Reading needs no backup there and nothing else is said; the commit of
** a change cannot write it. */
TEST(Backup, ACommitIntoAReadOnlyDirectoryFails) {
  FILES_ONLY();
  in_child([] {
    init_generated();
    ASSERT_EQ(dbm_commit(), 1);
    ASSERT_EQ(dbm_term(), 1);
    bool root = geteuid() == 0;
    ASSERT_EQ(chmod(".", root ? 0755 : 0555), 0);
    pid_t pid = fork();
    if (pid == 0) {
      if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      if (dbm_init("REP_MDDL.SCD", record_error) != 1) _exit(4);
      std::string report;
      if (dbm_recover(report) != 1 || !report.empty()) _exit(10);
      if (row_count("Schema") != 0 || row_count("DBCtl") != 1 || !g_errors.empty()) _exit(11);
      USAGE u{};
      if (dbm_open("Schema", &u) != 1) _exit(5);
      if (dbm_put(&u, "SchID", "1") != 1 || dbm_insert(&u) != 1) _exit(6);
      if (dbm_close(&u) != 1) _exit(7);
      if (dbm_commit() != 0) _exit(8);
      if (g_errors != std::vector<int16_t>({PXERR_WRITE})) _exit(9);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    EXPECT_EQ(row_count("Schema"), 0);
  });
}

/* A run that ends without dbm_term, in a process of its own: what a kill
** leaves once its tables are written. */
template <class F>
static void crashed_run(F f) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (dbm_init("REP_MDDL.SCD", record_error) != 1) _exit(3);
    f();
    _exit(::testing::Test::HasFailure() ? 2 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

static void add_schema(const char *id) {
  USAGE u{};
  ASSERT_EQ(dbm_open("Schema", &u), 1);
  insert(&u, {{"SchID", id}});
  ASSERT_EQ(dbm_close(&u), 1);
}

/* The repository committed with schema 1, the engine stopped. */
static void committed_repository() {
  init_generated();
  add_schema("1");
  ASSERT_EQ(dbm_term(), 1);
}

TEST(Recovery, NothingToRecoverSaysNothing) {
  in_child([] {
    committed_repository();
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report = "x";
    EXPECT_EQ(dbm_recover(report), 1);
    EXPECT_EQ(report, "");
    EXPECT_EQ(row_count("Schema"), 1);
  });
}

/* What a write or a copy killed half-way leaves goes at the next start;
** files that belong to no table of the repository stay. */
TEST(Recovery, TemporariesOfKilledWritesAreRemoved) {
  FILES_ONLY();
  in_child([] {
    committed_repository();
    const std::vector<std::string> leftovers = {"Schema.DB.tmp", "Schema.PX.tmp",
                                                "SCHR_BAK.DB.lnk", "schr_bak.px.lnk",
                                                "Column.DB.lnk"};
    const std::vector<std::string> kept = {"Other.DB.tmp", "Schema.SCH.tmp", "notes.lnk"};
    for (const std::string &f : leftovers) write_file(f, "x");
    for (const std::string &f : kept) write_file(f, "x");
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    EXPECT_EQ(dbm_recover(report), 1);
    EXPECT_EQ(report, "");
    for (const std::string &f : leftovers) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const std::string &f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(row_count("Schema"), 1);
  });
}

/* Tables generated in a run that never committed are removed again, so no
** DBCtl stands without its row. */
TEST(Recovery, TablesCreatedByAKilledRunAreRemoved) {
  FILES_ONLY();
  in_child([] {
    std::filesystem::copy_file(source_path("app/REP_MDDL.SCD"), "REP_MDDL.SCD");
    crashed_run([] {
      ASSERT_EQ(dbm_generate(), 1);
      ASSERT_EQ(px_flush(), PX_SUCCESS);
    });
    ASSERT_TRUE(std::filesystem::exists("RDBC_BAK.NEW"));
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    EXPECT_EQ(dbm_recover(report), 1);
    EXPECT_NE(report.find("rolled back"), std::string::npos) << report;
    for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
      EXPECT_EQ(dbm_exists(t), 0) << t;
    EXPECT_FALSE(std::filesystem::exists("RDBC_BAK.NEW"));
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* Changes written but not committed go; with the commit marker on disk
** they stay. Both leave no backup behind, also when the next run only
** reads. */
TEST(Recovery, RollsBackWithoutTheMarkerAndForwardWithIt) {
  FILES_ONLY();
  for (const auto &c : {std::pair{false, DBM_CHANGES}, std::pair{true, DBM_CHANGES},
                        std::pair{false, DBM_READS}, std::pair{true, DBM_READS}}) {
    /* Plain variables, not a structured binding, which clang before 16 cannot capture. */
    const bool marker = c.first;
    const auto run = c.second;
    SCOPED_TRACE(std::string(marker ? "marker" : "no marker") + (run == DBM_READS ? ", reads" : ""));
    /* Copies: clang before 16 cannot capture a structured binding. */
    in_child([marker = marker, run = run] {
      committed_repository();
      crashed_run([marker] {
        add_schema("2");
        ASSERT_EQ(px_flush(), PX_SUCCESS);
        /* At a commit point the new manifest stands beside the marker;
        ** without either, the marker alone decides. */
        if (marker) {
          write_file("QUARVEL.CMT", "");
          std::filesystem::remove("QUARVEL.SUM");
        }
      });
      ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error, run), 1);
      std::string report;
      EXPECT_EQ(dbm_recover(report), 1);
      /* only the Schema table was changed */
      EXPECT_EQ(report, marker ? "The last commit had not finished: kept the committed tables."
                               : "An earlier run ended without finishing: its changes were "
                                 "rolled back (1 table).");
      EXPECT_FALSE(backed_up("Schema", "SCHR_BAK"));
      EXPECT_FALSE(std::filesystem::exists("QUARVEL.CMT"));
      EXPECT_EQ(row_count("Schema"), marker ? 2 : 1);
    });
  }
}

/* A run that only reads takes no backup, writes no marker or manifest and
** leaves every file as it was; a change it tries is refused and reported,
** and its commit and end succeed with nothing to do. */
TEST(Backup, ARunThatOnlyReadsLeavesEveryFileAsItWas) {
  FILES_ONLY();
  in_child([] {
    committed_repository();
    auto before = directory_state();
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error, DBM_READS), 1);
    std::string report = "x";
    EXPECT_EQ(dbm_recover(report), 1);
    EXPECT_EQ(report, "");
    USAGE u{};
    ASSERT_EQ(dbm_open("Schema", &u), 1);
    EXPECT_EQ(find_all(&u, {"SchID"}), std::vector<std::string>{"1"});
    EXPECT_FALSE(engine_has("SCHR_BAK"));
    ASSERT_EQ(dbm_put(&u, "SchID", "2"), 1);
    EXPECT_EQ(dbm_insert(&u), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>{PXERR_READONLY});
    ASSERT_EQ(dbm_close(&u), 1);
    EXPECT_EQ(dbm_commit(), 1);
    EXPECT_EQ(dbm_term(), 1);
    EXPECT_EQ(directory_state(), before);
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    EXPECT_EQ(row_count("Schema"), 1);
  });
}

/* A backup that does not read back is never copied over its table: both
** stay, the backup under a name no later backup takes, and the report
** says so. */
TEST(Recovery, ADamagedBackupNeverReplacesTheTable) {
  FILES_ONLY();
  in_child([] {
    committed_repository();
    crashed_run([] {
      add_schema("2");
      ASSERT_EQ(px_flush(), PX_SUCCESS);
    });
    damage_backup("SCHR_BAK.DB");
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    /* Set aside and named; the run can go on with the table as it is. */
    EXPECT_EQ(dbm_recover(report), 1);
    EXPECT_NE(report.find("Damaged backup kept: SCHR_BAK (table Schema kept as it is)"),
              std::string::npos) << report;
    EXPECT_TRUE(std::filesystem::exists("SCHR_BAK.DB.damaged"));
    /* The killed run's save of the table went back through its own
    ** journal, which needs no backup. */
    EXPECT_EQ(row_count("Schema"), 1);
    EXPECT_EQ(std::filesystem::file_size("SCHR_BAK.DB.damaged"), 100u);
  });
}

TEST(Backup, ErrorTexts) {
  struct Case {
    int16_t code;
    const char *text;
  } cases[] = {{0, "NO DBMS ERROR"},
               {5000, "NO DBMS ERROR"},
               {5001, "DUPLICATE TABLE"},
               {5002, "META SCHEMA FILE RETRIEVAL ERROR"},
               {5003, "UNKNOWN COLUMN DATA TYPE"},
               {5004, "NO ERROR PROCESS SUPPLIED"},
               {5005, "INCOMPLETE ROLLBACK PROCESSING"},
               {5006, "UNABLE TO RE-OPEN TABLE"},
               {5007, "UNABLE TO RE-POSITION BUFFERS"},
               {5008, "UNABLE TO RESTORE TABLE"},
               {5009, "UNABLE TO DELETE BACKUP TABLE"},
               {5010, "PARADOX TABLE DOES NOT EXIST"},
               {5011, "ERROR: META TABLE ID"},
               {5012, "ERROR: INVALID COLUMN ID"},
               {5013, "ERROR: INVALID TABLE USAGE"}};
  for (const Case &c : cases) EXPECT_STREQ(dbm_error_text(c.code), c.text) << c.code;
  /* An engine's code has the engine's text. */
  dbm_use_engine(test_engine());
  EXPECT_STREQ(dbm_error_text(PXERR_KEYVIOL), test_engine().error_text(PXERR_KEYVIOL));
}
