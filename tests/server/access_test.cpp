/*
** Who may do what on a server repository: a team's roles set up with the
** grants docs/SERVER.md gives, a reader that reads and is refused every
** change, passwords that never reach a message whichever way they are
** given, QUARVEL_SERVER beside --server, and a hot standby that answers
** every read as the primary does and refuses changes.
*/
#include <algorithm>
#include <cstdlib>

#include "server_run.h"

namespace {

/* The grants of docs/SERVER.md, in database postgres. */
const char *const TEAM_GRANTS[] = {
    "CREATE ROLE quarvel_designers NOLOGIN",
    "CREATE ROLE quarvel_readers NOLOGIN",
    "CREATE ROLE quarvel_owner LOGIN PASSWORD 'owner-secret'",
    "GRANT CREATE ON DATABASE postgres TO quarvel_owner",
    "CREATE ROLE alice LOGIN PASSWORD 'alice-secret' IN ROLE quarvel_designers",
    "CREATE ROLE bob LOGIN PASSWORD 'bob-secret' IN ROLE quarvel_readers",
    "SET ROLE quarvel_owner; CREATE SCHEMA quarvel; "
    "GRANT USAGE ON SCHEMA quarvel TO quarvel_designers, quarvel_readers; "
    "ALTER DEFAULT PRIVILEGES IN SCHEMA quarvel GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO "
    "quarvel_designers; "
    "ALTER DEFAULT PRIVILEGES IN SCHEMA quarvel GRANT SELECT ON TABLES TO quarvel_readers",
};

/* The commands that only read, each with the file or directory it writes
** (last) where it writes one. */
struct Read {
  // The first argument labels failures. Where writes is true the last must be the output path,
  // since the tests read and remove args.back().
  std::vector<std::string> args;
  bool writes;
};
// Schemas 1 and 2 must both be stored before these run. The backup also leaves all.bak in the work
// directory, which the restore in CHANGES names afterwards.
const Read READS[] = {
    {{"list"}, false},
    {{"list", "--json"}, false},
    {{"export", "1", "--runtime"}, false},
    {{"export", "2", "--source"}, false},
    {{"sql", "1"}, false},
    {{"diagram", "1", "-o", "one.dot"}, true},
    {{"diff", "1", "2"}, false},
    {{"backup", "all.bak"}, true},
    {{"doc", "--all", "-o", "site"}, true},
};

// Each of these must be refused without altering a row, so both tests run them against one
// snapshot or a live primary. Schema 2 still exists when the delete is tried, so a refusal cannot
// come from a missing schema.
const std::vector<std::string> CHANGES[] = {
    {"import", "SALES.scd"}, {"delete", "2"}, {"flush", "--yes"}, {"restore", "all.bak"},
    {"drop", "--yes"},
};

}  // namespace

TEST_F(ServerTest, AReaderReadsWhatADesignerStoredAndIsRefusedEveryChange) {
  // Run in order, as later grants name roles made by earlier ones; an empty result from exec means
  // the statement succeeded.
  for (const char *sql : TEAM_GRANTS) ASSERT_EQ(pg.exec("postgres", sql), "") << sql;
  TempDir work;
  std::string w = work.path().string();
  compileExamples(w);
  std::string owner = pg.conninfo("postgres", "quarvel_owner", "owner-secret"),
              alice = pg.conninfo("postgres", "alice", "alice-secret"),
              bob = pg.conninfo("postgres", "bob", "bob-secret");
  // The owner has to be the one who generates: default privileges reach only tables created later
  // by the role that set them. Tables made by another role would leave alice and bob without their
  // grants.
  qvlAtOk(w, owner, {"generate"});
  // Importing SALES.scd twice makes a third schema, which alice then deletes. That exercises her
  // right to insert and to delete, and leaves schemas 1 and 2 for READS.
  qvlAtOk(w, alice, {"import", "SALES.scd", "SALESDB.scd", "SALES.scd"});
  qvlAtOk(w, alice, {"delete", "3"});
  for (const Read &read : READS) {
    const std::string &what = read.args[0];
    RunResult a = qvlAt(w, alice, read.args);
    std::string aliceWrote = read.writes ? contents(work.file(read.args.back())) : "";
    // What alice wrote is removed before bob runs, otherwise her file would pass for his if his
    // command wrote nothing.
    if (read.writes) fs::remove_all(work.file(read.args.back()));
    RunResult b = qvlAt(w, bob, read.args);
    // The status is compared with alice's rather than with 0, so a command may end with another
    // status as long as both users get the same one.
    EXPECT_EQ(b.status, a.status) << what << ": " << b.err;
    EXPECT_EQ(b.out, a.out) << what;
    EXPECT_EQ(b.err, "") << what;
    if (read.writes) {
      // Guards the comparison below, which two empty results would also satisfy.
      EXPECT_NE(aliceWrote, "") << what;
      EXPECT_EQ(contents(work.file(read.args.back())), aliceWrote) << what;
    }
  }
  std::vector<std::string> before = serverTables(pg);
  for (const std::vector<std::string> &change : CHANGES) {
    RunResult b = qvlAt(w, bob, change);
    EXPECT_EQ(b.status, 1) << change[0] << ": " << b.err;
    EXPECT_NE(b.err.find("read-only access to the repository"), std::string::npos) << change[0] << ": " << b.err;
    if (change[0] == "import") { /* the refusal alone, nothing about the line it stopped */
      EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
    }
    EXPECT_EQ(b.err.find("bob-secret"), std::string::npos) << b.err;
  }
  EXPECT_EQ(serverTables(pg), before);
}

TEST_F(ServerTest, NoPasswordInAnyMessageHoweverItIsGiven) {
  ASSERT_EQ(pg.createRole("carol", "carol-secret"), "");
  TempDir work;
  std::string w = work.path().string();
  // The wrong password begins with the right one, and both contain "secret", so the one search in
  // the loop catches either, whole or in part.
  std::string wrong = "host=" + pg.socketDir() + " user=carol password=carol-secret-not dbname=postgres";
  std::string uri = "postgresql://carol:carol-secret@/nodb?host=" + pg.socketDir();
  std::string right = pg.conninfo("postgres", "carol", "carol-secret");
  struct Case {
    std::string server;
    std::vector<std::string> args;
    int status;
    std::string err; /* the message, or its start when it ends in the server's words */
  } cases[] = {
      {wrong, {"list"}, 2, "qvl: cannot connect to the repository server (user=carol dbname=postgres host=" +
                               pg.socketDir() + "): "},
      {uri, {"list"}, 2, "qvl: cannot connect to the repository server (user=carol dbname=nodb host=" +
                             pg.socketDir() + "): "},
      {"host=" + pg.socketDir() + " password=carol-secret junk", {"list"}, 2,
       "qvl: cannot connect to the repository server: (a connection string that cannot be read)\n"},
      {right, {"list"}, 2, "qvl: the repository on the server (user=carol dbname=postgres host=" + pg.socketDir() +
                               ") is not generated (qvl generate makes it)\n"},
      {right, {"generate"}, 1, "qvl: "},
  };
  // The order of the cases counts: the list that expects no generated repository has to come
  // before the generate.
  for (const Case &c : cases) {
    RunResult r = qvlAt(w, c.server, c.args);
    EXPECT_EQ(r.status, c.status) << c.server << ": " << r.err;
    // Only the start is compared, because some messages go on in the server's own words. A message
    // shorter than the expected start fails as well.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
  }
}

TEST_F(ServerTest, TheEnvironmentNamesTheServerAndTheOptionWins) {
  TempDir work;
  std::string w = work.path().string();
  compileExamples(w);
  ASSERT_EQ(pg.exec("postgres", "CREATE DATABASE other"), "");
  qvlAtOk(w, pg.conninfo(), {"generate"});
  // Child processes inherit this. The calls below with an empty server string rely on it, while
  // those given pg.conninfo() name the first database explicitly.
  setenv("QUARVEL_SERVER", pg.conninfo("other").c_str(), 1);
  qvlAtOk(w, "", {"generate"});
  qvlAtOk(w, "", {"import", "SALES.scd"});
  // The space and the quotes make a schema name that works only if it is quoted as an identifier
  // wherever it enters SQL.
  qvlAtOk(w, "", {"--server-schema", "team \"two\"", "generate"});
  EXPECT_EQ(qvlAtOk(w, "", {"list"}), "1\tSALES\tSALES\t6\t6\n");
  EXPECT_EQ(qvlAtOk(w, "", {"--server-schema", "team \"two\"", "list"}), "");
  // The first database was generated but never imported into, so an empty list shows the option
  // won; had the variable won, SALES would be listed.
  EXPECT_EQ(qvlAtOk(w, pg.conninfo(), {"list"}), "");
  // The variable belongs to the whole test process and would otherwise carry over into later
  // tests.
  unsetenv("QUARVEL_SERVER");
  // The quotes are doubled here, as they stand inside a quoted SQL identifier. Both repositories
  // were generated and left empty, so their tables must match.
  EXPECT_EQ(serverTables(pg, "other", "team \"\"two\"\""), serverTables(pg));
  EXPECT_FALSE(fs::exists(work.file("QUARVEL.LCK")));
}

TEST_F(ServerTest, AStandbyAnswersReadsAsThePrimaryAndRefusesChanges) {
  // The standby is set up before the repository exists, so the tables and rows it shows for it
  // have come from the primary by replication.
  PgServer standby(PgServer::StandbyOf{pg});
  ASSERT_TRUE(standby.running()) << standby.log();
  TempDir work;
  std::string w = work.path().string();
  compileExamples(w);
  qvlAtOk(w, pg.conninfo(), {"generate"});
  qvlAtOk(w, pg.conninfo(), {"import", "SALES.scd", "SALESDB.scd"});
  // Replay on a standby lags behind the primary's commit; without this wait the reads below could
  // miss the import.
  ASSERT_TRUE(standby.caughtUp(pg));
  for (const Read &read : READS) {
    const std::string &what = read.args[0];
    RunResult p = qvlAt(w, pg.conninfo(), read.args);
    std::string primaryWrote = read.writes ? contents(work.file(read.args.back())) : "";
    if (read.writes) fs::remove_all(work.file(read.args.back()));
    RunResult s = qvlAt(w, standby.conninfo(), read.args);
    EXPECT_EQ(s.status, p.status) << what << ": " << s.err;
    EXPECT_EQ(s.err, "") << what;
    EXPECT_EQ(s.out, p.out) << what;
    if (read.writes) {
      EXPECT_NE(primaryWrote, "") << what;
      EXPECT_EQ(contents(work.file(read.args.back())), primaryWrote) << what;
    }
  }
  /* A change committed on the primary shows on the standby. */
  qvlAtOk(w, pg.conninfo(), {"delete", "1"});
  ASSERT_TRUE(standby.caughtUp(pg));
  // Schema 1 is gone by now, so the export takes schema 2.
  for (const std::vector<std::string> &read : {std::vector<std::string>{"list"}, {"export", "2", "--runtime"}})
    EXPECT_EQ(qvlAtOk(w, standby.conninfo(), read), qvlAtOk(w, pg.conninfo(), read)) << read[0];
  for (const std::vector<std::string> &change : CHANGES) {
    RunResult s = qvlAt(w, standby.conninfo(), change);
    EXPECT_EQ(s.status, 1) << change[0];
    EXPECT_NE(s.err.find("the repository server is a read-only standby"), std::string::npos)
        << change[0] << ": " << s.err;
    if (change[0] == "import") { /* the refusal alone, nothing about the line it stopped */
      EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
    }
  }
  EXPECT_EQ(serverTables(standby), serverTables(pg));
}

/* The password given on the command line is gone from the process list
** once qvl has read its options: by the time its session is on the
** server, neither its command line nor the server's list of sessions
** holds it. */
TEST_F(ServerTest, ThePasswordLeavesTheProcessListOnceRead) {
  ASSERT_EQ(pg.exec("postgres", "CREATE ROLE dora LOGIN SUPERUSER PASSWORD 'dora-secret'"), "");
  TempDir work, scratch;
  std::string w = work.path().string(), dora = pg.conninfo("postgres", "dora", "dora-secret");
  qvlAtOk(w, dora, {"generate"});
  // With 3000 tables the import should last long enough for the polling below to find its session.
  writeSchema(work.file("BIG.scd"), "BIG", 3000);
  Running r = startQvl(w, dora, {"import", "BIG.scd"}, scratch.path().string());
  std::string cmdline, sessions;
  // Polls for at most 20000 rounds of 500 microseconds, about 10 seconds of sleep plus the
  // queries, and stops at the first command line that is not empty.
  for (int i = 0; i < 20000 && cmdline.empty(); i++) {
    std::vector<std::string> seen = pg.rows(
        "postgres", "SELECT application_name || ' ' || coalesce(query, '') FROM pg_stat_activity WHERE usename = 'dora'");
    // A session on the server means the options have been read. Looking at the command line any
    // earlier could find the password still there.
    if (!seen.empty()) {
      cmdline = read_file("/proc/" + std::to_string(r.pid) + "/cmdline");
      for (const std::string &s : seen) sessions += s + "\n";
    }
    usleep(500);
  }
  // The process is waited for before the assertion that can leave the test, so it is not left
  // running.
  EXPECT_EQ(waitFor(r), 0) << read_file(r.err);
  ASSERT_NE(cmdline, "") << "the import ended before its command line could be read";
  // Finding "import" shows that the arguments of the right process were read and not merely
  // blanked, which gives the search for the password its meaning.
  EXPECT_NE(cmdline.find("import"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("secret"), std::string::npos) << cmdline;
  EXPECT_EQ(sessions.find("secret"), std::string::npos) << sessions;
}
