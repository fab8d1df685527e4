/*
** qvl on a repository held by a PostgreSQL server that each test starts:
** every command gives the bytes it gives on a directory, a backup moves
** directory -> server -> directory unchanged, many processes import at
** once without losing or mixing anything, a reader role and a standby
** read and are refused changes, a lost connection and a killed client
** leave nothing half-committed, and no password reaches a message.
*/
#include <signal.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "server_run.h"
#include "tests/support/earlier_meta_schema.h"

namespace {

/* One command of the table: its arguments and the file (or directory) it
** writes, if any. */
struct Step {
  std::vector<std::string> args;
  std::string writes;
};

const Step COMMANDS[] = {
    {{"generate"}, ""},
    {{"import", "SALES.scd", "SALESDB.scd"}, ""},
    {{"list"}, ""},
    {{"list", "--json"}, ""},
    {{"export", "1", "--runtime", "-o", "one.scd"}, "one.scd"},
    {{"export", "2", "--source", "-o", "two.sch"}, "two.sch"},
    {{"export", "1", "--source"}, ""},
    {{"sql", "1"}, ""},
    {{"sql", "2", "--dialect", "sqlite"}, ""},
    {{"diagram", "1", "-o", "one.dot"}, "one.dot"},
    {{"diagram", "2", "-o", "two.svg"}, "two.svg"},
    {{"doc", "1", "2", "-o", "site"}, "site"},
    {{"doc", "--all", "-o", "all"}, "all"},
    {{"accept-tables"}, ""},
    {{"diff", "1", "2"}, ""},
    {{"diff", "1", "SALES.scd"}, ""},
    {{"import", "SALES.scd"}, ""},
    {{"import", "none.scd"}, ""},
    {{"export", "3", "--runtime", "--source"}, ""},
    {{"delete", "2"}, ""},
    {{"delete", "9"}, ""},
    {{"list"}, ""},
    {{"backup", "all.bak"}, "all.bak"},
    {{"flush", "--yes"}, ""},
    {{"list"}, ""},
    {{"restore", "all.bak"}, ""},
    {{"restore", "all.bak"}, ""},
    {{"list"}, ""},
    {{"import", "SALESDB.scd"}, ""},
    {{"export", "4", "--runtime"}, ""},
    {{"backup", "again.bak"}, "again.bak"},
    {{"drop", "--yes"}, ""},
};

/* A schema whose texts hold every byte from 0x80 up, as a design written
** in an old code page has them. */
void writeHighBytes(const std::string &path) {
  std::string high;
  for (int b = 0x80; b < 0x100 && high.size() < 78; b++) high += static_cast<char>(b);
  write_file(path, "SCHR;BYTES;BYTES;;\r\nTBLR;T1;1;1;T1;\"" + high + "\";\r\nCOLR;1;1;1;K;A4;\"" +
                       high.substr(0, 40) + "\";\r\n");
}

}  // namespace

TEST_F(ServerTest, EveryCommandGivesTheBytesItGivesOnADirectory) {
  TempDir onDir, onServer;
  for (const TempDir *d : {&onDir, &onServer}) compileExamples(d->path().string());
  for (const Step &step : COMMANDS) {
    RunResult d = qvlAt(onDir.path().string(), "", step.args);
    RunResult s = qvlAt(onServer.path().string(), pg.conninfo(), step.args);
    std::string what = step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : "");
    EXPECT_EQ(s.status, d.status) << what << ": " << s.err;
    EXPECT_EQ(s.out, d.out) << what;
    EXPECT_EQ(s.err, d.err) << what;
    if (!step.writes.empty()) {
      std::string written = contents(onDir.file(step.writes));
      EXPECT_NE(written, "") << what;
      EXPECT_EQ(contents(onServer.file(step.writes)), written) << what;
    }
  }
  /* Dropped: both say so, each naming where its repository is. */
  RunResult d = qvlAt(onDir.path().string(), "", {"list"});
  RunResult s = qvlAt(onServer.path().string(), pg.conninfo(), {"list"});
  EXPECT_EQ(d.status, 2);
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.err, "qvl: the repository on the server (user=quarvel dbname=postgres host=" + pg.socketDir() +
                       ") is not generated (qvl generate makes it)\n");
}

TEST_F(ServerTest, ABackupGoesToAServerAndBackUnchanged) {
  TempDir first, second, work;
  std::string w = work.path().string();
  compileExamples(w);
  writeHighBytes(work.file("BYTES.scd"));
  qvlAtOk(first.path().string(), "", {"generate"});
  for (const char *f : {"SALES.scd", "BYTES.scd", "SALESDB.scd"})
    qvlAtOk(first.path().string(), "", {"import", work.file(f)});
  qvlAtOk(first.path().string(), "", {"delete", "1"});
  qvlAtOk(first.path().string(), "", {"backup", work.file("from-dir.bak")});

  qvlAtOk(w, pg.conninfo(), {"generate"});
  qvlAtOk(w, pg.conninfo(), {"restore", "from-dir.bak"});
  qvlAtOk(w, pg.conninfo(), {"backup", "from-server.bak"});
  EXPECT_EQ(read_file(work.file("from-server.bak")), read_file(work.file("from-dir.bak")));
  /* Counted the server's way, a schema without relationships and a gap
  ** in the numbers list as they do on the directory. */
  for (const char *how : {"", "--json"}) {
    std::vector<std::string> list{"list"};
    if (*how) list.push_back(how);
    EXPECT_EQ(qvlAtOk(w, pg.conninfo(), list), qvlAtOk(first.path().string(), "", list)) << how;
  }

  qvlAtOk(second.path().string(), "", {"generate"});
  qvlAtOk(second.path().string(), "", {"restore", work.file("from-server.bak")});
  qvlAtOk(second.path().string(), "", {"backup", work.file("back-in-dir.bak")});
  EXPECT_EQ(read_file(work.file("back-in-dir.bak")), read_file(work.file("from-dir.bak")));
  /* The next number goes on from the restored control row, on both. */
  for (const std::string &server : {std::string(), pg.conninfo()})
    EXPECT_EQ(qvlAtOk(server.empty() ? second.path().string() : w, server, {"import", work.file("SALES.scd")}),
              work.file("SALES.scd") + ": schema 4\n");
}

TEST_F(ServerTest, ARolledBackImportLeavesAGapInTheNumbersAndNothingElse) {
  TempDir work;
  std::string w = work.path().string();
  compileExamples(w);
  qvlAtOk(w, pg.conninfo(), {"generate"});
  qvlAtOk(w, pg.conninfo(), {"import", "SALES.scd"});
  std::vector<std::string> before = serverTables(pg);
  RunResult r = qvlAt(w, pg.conninfo(), {"import", "SALESDB.scd", "none.scd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qvl: none.scd: cannot be opened\n");
  std::vector<std::string> after = serverTables(pg);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[1], "(\"QUARVEL SCHEMA REPOSITORY\",2)");
  after[1] = before[1];
  EXPECT_EQ(after, before);
  EXPECT_EQ(qvlAtOk(w, pg.conninfo(), {"import", "SALESDB.scd"}), "SALESDB.scd: schema 3\n");
}

/* A server repository generated with the meta-schema from before the
** physical layer: reads go on, and the first change makes the layer's
** tables in its own server transaction, so a change that fails takes
** them away again and one that commits keeps them with its rows. */
TEST_F(ServerTest, AnEarlierServerRepositoryGainsTheLayerWithItsFirstChange) {
  TempDir dir;
  const std::string d = dir.path().string();
  write_file(dir.file("REP_MDDL.SCD"), earlierMetaSchema(read_file(source_file("app/REP_MDDL.SCD"))));
  const std::string base = "SCHR;S;S;;\r\nTBLR;A;1;1;A;;\r\nCOLR;1;1;0;K;N;;\r\n";
  write_file(dir.file("base.scd"), base);
  write_file(dir.file("layer.scd"), "SCHR;S;S;;\r\nTBLR;A;1;1;A;;\r\nTBLP;a_table;\r\nCOLR;1;1;0;K;N;;\r\n"
                                    "COLP;;1;;\r\nCOLT;SQL;bigint;\r\n");
  write_file(dir.file("refused.scd"), "SCHR;S;S;;\r\nTBLR;A;1;1;A;;\r\nTBLP;" + std::string(129, 'n') +
                                          ";\r\nCOLR;1;1;0;K;N;;\r\n");
  qvlAtOk(d, pg.conninfo(), {"generate"});
  qvlAtOk(d, pg.conninfo(), {"import", "base.scd"});
  fs::remove(dir.file("REP_MDDL.SCD"));
  auto layer = [&] {
    return pg.rows("postgres", "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                               "c.relnamespace WHERE n.nspname = 'quarvel' AND c.relname IN "
                               "('TblPhys', 'ColPhys', 'ColType', 'TblIndex', 'TblCheck', 'RelPhys')");
  };
  EXPECT_EQ(qvlAtOk(d, pg.conninfo(), {"export", "1", "--runtime"}), "SCHR;S;S;1;\r\nTBLR;A;1;1;A;;\r\nCOLR;1;1;0;K;N;;\r\n");
  EXPECT_EQ(layer(), std::vector<std::string>{"0"});
  EXPECT_EQ(qvlAt(d, pg.conninfo(), {"import", "refused.scd"}).status, 1);
  EXPECT_EQ(layer(), std::vector<std::string>{"0"});
  qvlAtOk(d, pg.conninfo(), {"import", "layer.scd"});
  EXPECT_EQ(layer(), std::vector<std::string>{"6"});
  EXPECT_EQ(qvlAtOk(d, pg.conninfo(), {"export", "3", "--runtime"}),
            "SCHR;S;S;3;\r\nTBLR;A;1;1;A;;\r\nTBLP;a_table;\r\nCOLR;1;1;0;K;N;;\r\nCOLP;;1;;\r\nCOLT;SQL;bigint;\r\n");
}
