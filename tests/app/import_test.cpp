/*
** Schema import: runtime schema files written by the real compiler and
** small hand-made ones, read into the real repository tables; the schema
** numbers given out, the accepted orders of lines, and the boxes.
*/
#include "scenario.h"
#include "tests/support/faulty_schemas.h"

APP_SCENARIO(Import, SameFileTwiceGivesNumbersOneAndTwo) {
  compileSales();
  std::vector<std::string> file = fileLines("SALES.scd");
  auto app = startApp();
  generate(*app);
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;0;"});
  importFile(*app, "SALES.scd");
  importFile(*app, "SALES.scd");
  EXPECT_EQ(rows("Schema"), (std::vector<std::string>{"SCHR;SALES;SALES;1;", "SCHR;SALES;SALES;2;"}));
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;2;"});
  EXPECT_STREQ(schemaSelection, "SALES - 2");
  /* Each schema holds every line of the file, field by field. */
  const struct {
    const char *table, *tag;
  } tables[] = {{"Table", "TBLR"}, {"Column", "COLR"}, {"Relship", "RELR"}, {"MKey", "KEYR"}};
  for (const auto &t : tables)
    for (const char *id : {"1", "2"})
      EXPECT_EQ(sorted(rows(t.table, id)), sorted(tagged(file, t.tag))) << t.table << " of " << id;
}

APP_SCENARIO(Import, OrdersOfLinesAndInvalidFiles) {
  struct Case {
    const char *name;
    std::string bytes;
    bool valid;
    const char *refusal; /* the error box of an incomplete import; nullptr: complete */
    size_t tables, columns, relships, keys;
  };
  const std::string rel = "TBLR;A;1;1;A;;\nCOLR;1;1;1;AK;N;;\nRELR;AB;A;B;0;om;;\nKEYR;1;2;\n"
                          "TBLR;B;2;1;B;;\nCOLR;1;1;1;BK;N;;\nCOLR;2;0;2;AK;N;;\n";
  auto ends = [](std::string s, const char *end) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string(end) : std::string(1, c);
    return out;
  };
  const Case cases[] = {
      {"ONLY.SCD", "SCHR;ONLY;ONLY;;\nTBLR;T;1;0;T;;\nCOLR;1;0;0;C;A5;;\n", true, nullptr, 1, 1, 0, 0},
      /* A line where none fits stops the reading, which is then incomplete
      ** and takes back every row of the file. */
      {"COLR2.SCD", "SCHR;COLR2;COLR2;;\nCOLR;1;1;1;X;N;;\nTBLR;T;1;1;T;;\nCOLR;1;1;1;X;N;;\n", true,
       "'LINE 2 COLR: RECORD LINE OUT OF PLACE'", 0, 0, 0, 0},
      {"RELFIRST.SCD", "SCHR;RELFIRST;RELFIRST;;\n" + rel, true, nullptr, 2, 3, 1, 1},
      {"CRLF.SCD", ends("SCHR;CRLF;CRLF;;\n" + rel, "\r\n"), true, nullptr, 2, 3, 1, 1},
      {"CRONLY.SCD", ends("SCHR;CRONLY;CRONLY;;\n" + rel, "\r"), true, nullptr, 2, 3, 1, 1},
      {"STOP.SCD", "SCHR;STOP;STOP;;\nTBLR;A;1;1;A;;\nCOLR;1;1;1;AK;N;;\nXXXX;1;\nTBLR;B;1;1;B;;\nCOLR;1;1;1;BK;N;;\n",
       true, "'LINE 4 XXXX: RECORD LINE OUT OF PLACE'", 0, 0, 0, 0},
      {"NOSCHR.SCD", "TBLR;A;1;1;A;;\nCOLR;1;1;1;AK;N;;\n", false, nullptr, 0, 0, 0, 0},
  };

  auto app = startApp();
  generate(*app);
  /* An open selection dialog hears of every schema added. */
  pick(kbAltE, 's');
  app->runPending();
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.name, c.bytes);
    pick(kbAltI, 's');
    chooseFile(c.name);
    if (!c.valid) expectBox("Warning", {" Invalid Schema Definition File"});
    if (c.refusal == nullptr) {
      expectBox("Information", {" Schema IMPORT complete"});
    } else {
      expectBox("Error", {c.refusal});
      expectBox("Warning", {" Schema IMPORT incomplete"});
    }
    app->runPending();
    if (c.refusal) {
      EXPECT_TRUE(rows("Schema", std::to_string(number + 1).c_str()).empty());
      EXPECT_FALSE(onScreen(std::string(c.name).substr(0, std::string(c.name).find('.')) + " - "));
    }
    if (!c.valid || c.refusal) continue;
    std::string id = std::to_string(++number);
    std::string stem = std::string(c.name).substr(0, std::string(c.name).find('.'));
    EXPECT_EQ(rows("Schema", id.c_str()),
              std::vector<std::string>{"SCHR;" + stem + ";" + stem + ";" + id + ";"});
    EXPECT_EQ(rows("Table", id.c_str()).size(), c.tables);
    EXPECT_EQ(rows("Column", id.c_str()).size(), c.columns);
    EXPECT_EQ(rows("Relship", id.c_str()).size(), c.relships);
    EXPECT_EQ(rows("MKey", id.c_str()).size(), c.keys);
    EXPECT_EQ(schemaSelection, stem + " - " + id);
    EXPECT_TRUE(onScreen(stem + " - " + id));
  }
  /* The KEYR line went to the relationship of the RELR line before it. */
  EXPECT_EQ(rows("MKey", "3"), std::vector<std::string>{"KEYR;1;2;"});
  EXPECT_EQ(rows("DBCtl"), std::vector<std::string>{"RDBC;QUARVEL SCHEMA REPOSITORY;4;"});
}

APP_SCENARIO(Import, MissingFileAndCancel) {
  auto app = startApp();
  generate(*app);
  pick(kbAltI, 's');
  chooseFile("NOFILE.SCD");
  expectBox("Information", {"unable to open SCHEMA file"});
  app->runPending();
  /* Cancelled: nothing is shown, nothing opened. */
  bool boxShown = false;
  term().onIdle = [&] { boxShown = boxShown || onScreen(" Information "); };
  pick(kbAltI, 's');
  term().key(kbEsc);
  app->runPending();
  EXPECT_FALSE(boxShown);
  EXPECT_FALSE(fs::exists("SCHR_BAK.DB"));
}

/* A Ctrl-Z with text after it refuses an import or a restore before
** anything is read: the text after it would otherwise be lost without a
** word. A mark at the very end is the end of the file. */
APP_SCENARIO(Import, TextAfterTheEndOfFileMarkRefusesTheFile) {
  auto app = startApp();
  generate(*app);
  importSmallSchema(*app, "KEPT");
  const std::string head = "SCHR;CUT;CUT;;\r\nTBLR;A;1;1;A;;\r\n";
  writeFile("CUT.SCD", head + "\x1a" "COLR;1;1;1;AK;N;;\r\n");
  writeFile("CUT.BAK", "RDBC;QUARVEL SCHEMA REPOSITORY;7;\r\n" + head + "COLR;1;1;1;AK;N;;\x1a\r\n");
  writeFile("END.SCD", head + "COLR;1;1;1;AK;N;;\r\n\x1a");
  std::vector<std::vector<std::string>> before;
  for (const char *t : {"DBCtl", "Schema", "Table", "Column"}) before.push_back(rows(t));
  pick(kbAltI, 's');
  chooseFile("CUT.SCD");
  expectBox("Warning", {" Text after the end-of-file mark", " in line 3 of 'CUT.SCD'"});
  app->runPending();
  pick(kbAltD, 'r');
  chooseFile("CUT.BAK");
  expectBox("Warning", {" Text after the end-of-file mark", " in line 4 of 'CUT.BAK'"});
  app->runPending();
  int k = 0;
  for (const char *t : {"DBCtl", "Schema", "Table", "Column"}) EXPECT_EQ(rows(t), before[k++]) << t;
  importFile(*app, "END.SCD");
  EXPECT_EQ(rows("Column", "2"), std::vector<std::string>{"COLR;1;1;1;AK;N;;"});
}

/* A schema no clean compilation writes is refused before its first line
** is stored, with its line and what is wrong; a restore leaves such a
** schema out and brings the others back. */
APP_SCENARIO(Import, FaultySchemasAreRefusedWithTheirLine) {
  auto app = startApp();
  generate(*app);
  writeFile("SOUND.SCD", faultySchemaText({"Sound", 1, "SCHR;F;F;;", ""}));
  importFile(*app, "SOUND.SCD");
  std::vector<std::vector<std::string>> before;
  for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
    before.push_back(rows(t));
  for (const FaultySchema &c : faultySchemas()) {
    SCOPED_TRACE(c.name);
    writeFile("FAULTY.SCD", faultySchemaText(c));
    pick(kbAltI, 's');
    chooseFile("FAULTY.SCD");
    /* The place on a line of its own, then what is wrong. */
    std::string fault = c.fault;
    size_t at = fault.find(": ", fault.find(": ") + 2);
    expectBox("Warning", {" Invalid Schema Definition File", " " + fault.substr(0, at + 1),
                          " " + fault.substr(at + 2)});
    expectBox("Warning", {" Schema IMPORT incomplete"});
    app->runPending();
    int k = 0;
    for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
      EXPECT_EQ(rows(t), before[k++]) << t;
  }
  const FaultySchema &typeFault = *std::find_if(faultySchemas().begin(), faultySchemas().end(),
                                                [](const FaultySchema &c) { return c.line == 4; });
  std::string faulty = faultySchemaText(typeFault);
  writeFile("MIXED.BAK", "RDBC;QUARVEL SCHEMA REPOSITORY;3;\r\n" +
                             faulty.replace(0, faulty.find('\r'), "SCHR;F;F;2;") +
                             faultySchemaText({"Sound", 1, "SCHR;F;F;3;", ""}));
  pick(kbAltD, 'f');
  expectBox("Warning", {" DELETE ENTIRE CONTENTS "}, 'y');
  expectBox("Information", {" Database has been FLUSHED"});
  app->runPending();
  pick(kbAltD, 'r');
  chooseFile("MIXED.BAK");
  expectBox("Warning", {" Invalid Schema Definition File", " line 5: COLR"});
  expectBox("Warning", {" Database RESTORE incomplete", " schemas not restored: 2"});
  app->runPending();
  EXPECT_EQ(rows("Schema"), std::vector<std::string>{"SCHR;F;F;3;"});
  EXPECT_EQ(rows("Column").size(), 4u);
}

/* A line that fails in the middle of a file takes the whole file back:
** none of its rows stay, no schema number is used up, and the lists and
** the selection are as before. */
APP_SCENARIO(Import, AFileThatFailsOnALineLeavesNothing) {
  compileSales();
  auto app = startApp();
  generate(*app);
  importFile(*app, "SALES.scd");
  pick(kbAltE, 's');
  app->runPending();
  std::vector<std::vector<std::string>> before;
  for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
    before.push_back(rows(t));
  writeFile("BAD.SCD",
            "SCHR;BAD;BAD;;\r\nTBLR;A;2;1;A;;\r\nCOLR;1;1;1;AK;N;;\r\nCOLR;2;0;2;X;N;;\r\n"
            "TBLR;B;2;1;B;;\r\nCOLR;1;1;1;BK;N;;\r\nCOLR;2;0;2;A_NAME_LONGER_THAN_ITS_COLUMN;N;;\r\n");
  pick(kbAltI, 's');
  chooseFile("BAD.SCD");
  expectBox("Error", {" QUARVEL ERROR: '"});
  expectBox("Warning", {" Schema IMPORT incomplete"});
  app->runPending();
  int k = 0;
  for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"})
    EXPECT_EQ(rows(t), before[k++]) << t;
  EXPECT_STREQ(schemaSelection, "SALES - 1");
  EXPECT_FALSE(onScreen("BAD - 2"));
  importFile(*app, "SALES.scd");
  EXPECT_EQ(rows("Schema", "2").size(), 1u);
}
