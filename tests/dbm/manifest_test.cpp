/*
** The manifest of the table files and the hold it puts on a repository:
** a file changed outside the program since the last commit is reported at
** every start and changes are refused, reads going on, until the tables
** are accepted as they are or emptied for a restore; the same holds after
** recovery kept a damaged backup. A repository from before the manifest
** gains one at its next commit.
*/
#include "dbm_fixture.h"
#include "engine/pxengine.h"

namespace {

void add_schema(const char *id) {
  USAGE u{};
  ASSERT_EQ(dbm_open("Schema", &u), 1);
  insert(&u, {{"SchID", id}, {"SchName", "SALES"}});
  ASSERT_EQ(dbm_close(&u), 1);
}

/* A start: its recovery report, and whether a change went through. */
struct Start {
  std::string report;
  bool changed;
};
Start start_and_change(const char *id) {
  g_errors.clear();
  Start s;
  EXPECT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
  EXPECT_EQ(dbm_recover(s.report), 1);
  EXPECT_EQ(row_count("Schema") > 0, true); /* reads go on */
  USAGE u{};
  EXPECT_EQ(dbm_open("Schema", &u), 1);
  s.changed = dbm_put(&u, "SchID", id) && dbm_insert(&u);
  dbm_close(&u);
  if (!s.changed) {
    EXPECT_EQ(g_errors, std::vector<int16_t>{DBM_CHANGES_REFUSED});
  }
  EXPECT_EQ(dbm_term(), 1);
  return s;
}

const std::string REFUSED = std::string("\n") + dbm_error_message(DBM_CHANGES_REFUSED);

/* Flip one byte of the last row's name in Schema.DB: still a sound table. */
void flip_payload() {
  std::string db = read_file("Schema.DB");
  size_t at = db.rfind("SALES");
  ASSERT_NE(at, std::string::npos);
  db[at] ^= 0x20;
  write_file("Schema.DB", db);
}

/* A committed repository with schema 1, whose Schema.DB is then changed. */
void committed_then_flipped() {
  generate_repository();
  add_schema("1");
  ASSERT_EQ(dbm_term(), 1);
  ASSERT_TRUE(std::filesystem::exists("QUARVEL.SUM"));
  flip_payload();
}

} // namespace

TEST(Manifest, AFlipIsReportedAndHoldsChangesUntilAccepted) {
  FILES_ONLY();
  in_child([] {
    committed_then_flipped();
    const std::string held = "changed outside Quarvel since the last commit: Schema.DB" + REFUSED;
    for (const char *id : {"2", "3"}) { /* the same on every start */
      Start s = start_and_change(id);
      EXPECT_EQ(s.report, held);
      EXPECT_FALSE(s.changed);
    }
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    ASSERT_EQ(dbm_recover(report), 1);
    ASSERT_EQ(dbm_accept_tables(), 1);
    ASSERT_EQ(dbm_term(), 1);
    Start s = start_and_change("4");
    EXPECT_EQ(s.report, "");
    EXPECT_TRUE(s.changed);
  });
}

TEST(Manifest, EmptyingTheTablesIsTheOtherWayOut) {
  FILES_ONLY();
  in_child([] {
    committed_then_flipped();
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    ASSERT_EQ(dbm_recover(report), 1);
    ASSERT_NE(report, "");
    ASSERT_EQ(dbm_flush(), 1);
    add_schema("7"); /* what a restore writes */
    ASSERT_EQ(dbm_commit(), 1);
    ASSERT_EQ(dbm_term(), 1);
    Start s = start_and_change("8");
    EXPECT_EQ(s.report, "");
    EXPECT_TRUE(s.changed);
  });
}

TEST(Manifest, AnOldRepositoryGainsOneAtItsNextCommit) {
  FILES_ONLY();
  in_child([] {
    generate_repository();
    add_schema("1");
    ASSERT_EQ(dbm_term(), 1);
    std::filesystem::remove("QUARVEL.SUM");
    Start s = start_and_change("2");
    EXPECT_EQ(s.report, "");
    EXPECT_TRUE(s.changed);
    ASSERT_TRUE(std::filesystem::exists("QUARVEL.SUM"));
    flip_payload();
    EXPECT_EQ(start_and_change("3").report,
              "changed outside Quarvel since the last commit: Schema.DB" + REFUSED);
  });
}

/* A crash journal whose backup is damaged: the first start keeps the table
** and says so; every later start says it again and refuses changes, until
** the tables are accepted. */
TEST(Manifest, ADamagedJournalHoldsOnEveryStart) {
  FILES_ONLY();
  in_child([] {
    generate_repository();
    add_schema("1");
    ASSERT_EQ(dbm_term(), 1);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) { /* a run killed with its tables written, not committed */
      if (dbm_init("REP_MDDL.SCD", record_error) != 1) _exit(3);
      add_schema("2");
      if (px_flush() != PX_SUCCESS) _exit(4);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    damage_backup("SCHR_BAK.DB");
    const std::string damage = "Damaged backup kept: SCHR_BAK (table Schema kept as it is)";
    for (int run = 0; run < 2; run++) {
      SCOPED_TRACE(run);
      Start s = start_and_change("5");
      EXPECT_NE(s.report.find(damage), std::string::npos) << s.report;
      EXPECT_NE(s.report.find(REFUSED), std::string::npos) << s.report;
      EXPECT_FALSE(s.changed);
    }
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    ASSERT_EQ(dbm_recover(report), 1);
    ASSERT_EQ(dbm_accept_tables(), 1);
    ASSERT_EQ(dbm_term(), 1);
    Start s = start_and_change("6");
    EXPECT_EQ(s.report, "");
    EXPECT_TRUE(s.changed);
  });
}
