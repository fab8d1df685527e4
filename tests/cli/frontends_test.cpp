/*
** qvl and qvlrep on the same edge cases of import, restore and start-up:
** each case runs through qvl as a process and through qvlrep on its
** in-memory screen, each on a copy of the same repository, and the six
** tables are then compared whole. Both front ends call one repository
** core, so they must end with the same rows.
*/
#include "qvl_run.h"
#include "tests/app/scenario.h"

namespace {

const char *const TABLES[] = {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"};

/* Every row of every repository table of the scenario's directory, as
** record lines, table by table. */
std::vector<std::string> tablesOf(Scenario &s) {
  EXPECT_EQ(s.run([] {
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", [](int16_t) {}), 1);
    std::vector<std::string> all;
    for (const char *t : TABLES) {
      all.push_back(std::string("== ") + t);
      for (const std::string &r : rows(t)) all.push_back(r);
    }
    dbm_term();
    std::string text;
    for (const std::string &l : all) text += l + "\n";
    writeFile("tables.txt", text);
  }), 0);
  std::vector<std::string> lines;
  std::istringstream in(readFile(s.file("tables.txt")));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  fs::remove(s.file("tables.txt"));
  return lines;
}

/* The repository both front ends start from: generated, one schema with
** a table and a column, committed. */
void startingRepository(Scenario &s) {
  writeFile(s.file("good.scd"), "SCHR;G;G;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n");
  qvlOk(s.dir.string(), {"generate"});
  qvlOk(s.dir.string(), {"import", s.file("good.scd")});
}

/* A crash left the Schema table's backup behind, damaged. */
void damageSchemaBackup(Scenario &s) {
  writeFile(s.file("SCHR_BAK.DB"), std::string(100, 'x'));
}

struct EdgeCase {
  const char *name;
  const char *command;  /* "import", "restore", or "" for start-up alone */
  std::string bytes;    /* the file the command reads */
  void (*before)(Scenario &);
  std::vector<std::string> schemas; /* the Schema rows afterwards */
  int qvlStatus;
  const char *qvlSays;  /* in qvl's standard error; "" for nothing */
};

}  // namespace

TEST(FrontEnds, SameEdgeCasesSameTables) {
  const EdgeCase cases[] = {
      {"trailing blank lines", "import",
       "SCHR;TB;TB;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n\r\n\r\n", nullptr,
       {"SCHR;G;G;1;", "SCHR;TB;TB;2;"}, 0, ""},
      {"a fifth character other than ;", "import",
       "SCHRXODD;SALES;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n", nullptr,
       {"SCHR;G;G;1;", "SCHR;ODD;SALES;2;"}, 0, ""},
      {"a line out of place", "import",
       "SCHR;M;M;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\nKEYR;1;1;\r\n", nullptr,
       {"SCHR;G;G;1;"}, 1, "line 4: KEYR: RECORD LINE OUT OF PLACE"},
      {"a schema the repository cannot use", "import",
       "SCHR;U;U;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;X9;;\r\n", nullptr, {"SCHR;G;G;1;"}, 1,
       "line 3: COLR DataType: 'X9' is not a data type"},
      {"a restore with a schema the repository cannot use", "restore",
       "RDBC;QUARVEL SCHEMA REPOSITORY;5;\r\nSCHR;U;../U;4;\r\nTBLR;T;1;1;T;;\r\n"
       "COLR;1;1;0;K;N;;\r\nSCHR;NEW;NEW;5;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n",
       nullptr, {"SCHR;G;G;1;", "SCHR;NEW;NEW;5;"}, 1, "schemas not restored: 4"},
      {"a line refused in the middle", "import",
       "SCHR;L;L;;\r\nTBLR;T;1;1;LONGNAME;;\r\nCOLR;1;1;0;K;N;;\r\n", nullptr, {"SCHR;G;G;1;"},
       1, "line 2: TBLR TblQvlID: FIELD LONGER THAN ITS COLUMN"},
      {"a colliding schema in a restore", "restore",
       "RDBC;QUARVEL SCHEMA REPOSITORY;5;\r\nSCHR;G;G;1;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n"
       "SCHR;NEW;NEW;5;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n", nullptr,
       {"SCHR;G;G;1;", "SCHR;NEW;NEW;5;"}, 1, "schemas not restored: 1"},
      {"a restore without its control row", "restore", "SCHR;NEW;NEW;5;\r\n", nullptr,
       {"SCHR;G;G;1;"}, 1, "not a repository backup file: no control row first"},
      {"a damaged backup", "", "", damageSchemaBackup, {"SCHR;G;G;1;"}, 0,
       "Damaged backup kept: SCHR_BAK (table Schema kept as it is)"},
  };
  for (const EdgeCase &c : cases) {
    SCOPED_TRACE(c.name);
    Scenario viaQvl, viaQvlrep;
    for (Scenario *s : {&viaQvl, &viaQvlrep}) {
      startingRepository(*s);
      writeFile(s->file("EDGE.TXT"), c.bytes);
      if (c.before) c.before(*s);
    }

    std::vector<std::string> args = {*c.command ? c.command : "list"};
    if (*c.command) args.push_back(viaQvl.file("EDGE.TXT"));
    RunResult r = qvl(viaQvl.dir.string(), args);
    EXPECT_EQ(r.status, c.qvlStatus) << r.err;
    EXPECT_NE(r.err.find(c.qvlSays), std::string::npos) << r.err;
    if (!*c.qvlSays) {
      EXPECT_EQ(r.err, "");
    }

    const char *command = c.command;
    EXPECT_EQ(viaQvlrep.run([command] {
      auto app = startApp();
      if (std::string(command) == "import") pick(kbAltI, 's');
      if (std::string(command) == "restore") pick(kbAltD, 'r');
      if (*command) chooseFile("EDGE.TXT");
      /* Whatever boxes the command shows are answered with Enter. */
      for (int i = 0; i < 4; i++) term().key(kbEnter);
      app->runPending();
      EXPECT_TRUE(repo_commit());
      repo_close();
    }), 0);

    std::vector<std::string> qvlTables = tablesOf(viaQvl), qvlrepTables = tablesOf(viaQvlrep);
    EXPECT_EQ(qvlTables, qvlrepTables);
    std::vector<std::string> schemas;
    for (auto it = std::find(qvlTables.begin(), qvlTables.end(), "== Schema") + 1;
         it != qvlTables.end() && it->rfind("== ", 0) != 0; ++it)
      schemas.push_back(*it);
    EXPECT_EQ(schemas, c.schemas);
  }
}
