/*
** A model read from record lines by the reader the import uses: the
** groups in either order, a line's tag by its first four characters,
** empty lines at the end taken as nothing, and lines out of place refused
** with their line number.
*/
#include <gtest/gtest.h>

#include "dbm/schemafile.h"
#include "tests/support/run_in.h"

/* What the import takes, the model takes: the fifth character is skipped
** whatever it is, and the empty lines that end a file are no lines. */
TEST(ModelRecords, LinesAsTheImportReadsThem) {
  // With the fifth character skipped, the first field starts at the sixth. "SCHRXODD;SALES;;" thus
  // gives the name ODD, and "TBLRX;A;0;0;A;;" leaves ";A;0;0;A;;", whose first field is empty, so
  // that table has an empty name and A is its second field. The cases also cover the line ends \n,
  // \r\n and a lone \r.
  struct Case {
    const char *text, *name, *firstTable;
    size_t tables;
  } cases[] = {
      {"SCHRXODD;SALES;;\n", "ODD", "", 0},
      {"SCHR;S;F;;\n\n\n", "S", "", 0},
      {"SCHR;S;F;;\r\nTBLRX;A;0;0;A;;\r\n\r\n", "S", "", 1},
      {"SCHR;S;F;;\rTBLR;A;0;0;A;;\r", "S", "A", 1},
  };
  for (const Case &c : cases) {
    Model m;
    std::string error;
    ASSERT_TRUE(model_read_records(c.text, m, error)) << c.text << ": " << error;
    EXPECT_EQ(m.name, c.name) << c.text;
    ASSERT_EQ(m.tables.size(), c.tables) << c.text;
    // With no tables there is no element 0 to read, so firstTable counts for nothing in the first
    // two cases.
    if (c.tables) {
      EXPECT_EQ(m.tables[0].name, c.firstTable) << c.text;
    }
  }
}

TEST(ModelRecords, RelationshipsAfterATablesColumnsAreTaken) {
  Model m;
  std::string error;
  // A relationship with its key pair stands between two tables here. The COLR after the second
  // TBLR must go to B, not to A, although the RELR and KEYR lines came in between.
  ASSERT_TRUE(model_read_records("SCHR;S;F;;\nTBLR;A;1;1;A;;\nCOLR;1;1;0;K;N;;\n"
                                 "RELR;AA;A;A;0;oo;;\nKEYR;1;1;\nTBLR;B;1;0;B;;\nCOLR;1;0;0;X;D;;\n",
                                 m, error))
      << error;
  // An ASSERT, since the next line indexes the second table.
  ASSERT_EQ(m.tables.size(), 2u);
  EXPECT_EQ(m.tables[1].columns[0].type, "D");
  ASSERT_EQ(m.relationships.size(), 1u);
  EXPECT_EQ(m.relationships[0].keys.size(), 1u);
}

TEST(ModelRecords, LinesOutOfPlaceNameTheirLine) {
  struct Case {
    const char *text, *error;
  } cases[] = {
      {"", "not a runtime schema file (no SCHR line first)"},
      {"TBLR;A;0;0;A;;\n", "line 1: not a runtime schema file (no SCHR line first)"},
      {"SCHR;S;F;;\nCOLR;1;0;0;X;N;;\n", "line 2: a record line out of place: COLR;1;0;0;X;N;;"},
      {"SCHR;S;F;;\nTBLR;A;0;0;A;;\nKEYR;1;1;\n", "line 3: a record line out of place: KEYR;1;1;"},
      {"SCHR;S;F;;\nTBLR;A;0;0;A;;\nRELR;R;A;A;0;om;;\nCOLR;1;0;0;X;N;;\n",
       "line 4: a record line out of place: COLR;1;0;0;X;N;;"},
      {"SCHR;S;F;;\nSCHR;T;G;;\n", "line 2: a record line out of place: SCHR;T;G;;"},
      {"SCHR;S;F;;\n\nTBLR;A;0;0;A;;\n", "line 3: a record line out of place: TBLR;A;0;0;A;;"},
      {"SCHR;S;F;;\r\rKEYR;1;1;\r", "line 3: a record line out of place: KEYR;1;1;"},
  };
  for (const Case &c : cases) {
    Model m;
    std::string error;
    EXPECT_FALSE(model_read_records(c.text, m, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ModelRecords, FileErrorsNameTheFile) {
  TempDir dir;
  Model m;
  std::string error;
  EXPECT_FALSE(model_read_file(dir.file("none.scd"), m, error));
  EXPECT_EQ(error, dir.file("none.scd") + ": cannot be opened");
  // The same message as for a text in memory, with the file's path put before it.
  write_file(dir.file("bad.scd"), "hello\r\n");
  EXPECT_FALSE(model_read_file(dir.file("bad.scd"), m, error));
  EXPECT_EQ(error, dir.file("bad.scd") + ": line 1: not a runtime schema file (no SCHR line first)");
}

/* The physical lines fill the fields of what they stand after. */
TEST(ModelRecords, PhysicalLinesFillTheirPlaces) {
  Model m;
  std::string error;
  // COLP, COLT, IDXR, CHKR and RELP carry no table or relationship name, so their position decides
  // what they belong to: the first COLP goes to K, the second COLP and both COLT lines to X. KEYR
  // may still follow RELP.
  ASSERT_TRUE(model_read_records("SCHR;S;F;;\nTBLR;A;2;1;A;;\nTBLP;a_table;\nCOLR;1;1;0;K;N;;\n"
                                 "COLP;;1;;\nCOLR;2;0;0;X;D;;\nCOLP;x_at;0;now();\nCOLT;SQLITE;text;\n"
                                 "COLT;SQL;timestamp;\nIDXR;1;UI;ix;X K;gist;k > 0;\nIDXR;2;UC;;X;;;\n"
                                 "CHKR;1;ck;k > 0;\nRELR;AA;A;A;0;om;;\nRELP;fk;SET NULL;;\nKEYR;1;1;\n",
                                 m, error))
      << error;
  ASSERT_EQ(m.tables.size(), 1u);
  const ModelTable &t = m.tables[0];
  EXPECT_EQ(t.fullName, "a_table");
  // "COLP;;1;;" has an empty name and a 1, which leaves fullName empty and sets notNull.
  EXPECT_TRUE(t.columns[0].notNull);
  EXPECT_EQ(t.columns[0].fullName, "");
  EXPECT_EQ(t.columns[1].fullName, "x_at");
  EXPECT_FALSE(t.columns[1].notNull);
  EXPECT_EQ(t.columns[1].defaultExpr, "now()");
  ASSERT_EQ(t.columns[1].sqlTypes.size(), 2u);
  EXPECT_EQ(t.columns[1].sqlTypes[0].dialect, "SQLITE");
  EXPECT_EQ(t.columns[1].sqlTypes[1].type, "timestamp");
  ASSERT_EQ(t.indexes.size(), 2u);
  // UI and UC choose the kind, and the column list is split at its spaces, so "X K" becomes X and
  // K.
  EXPECT_EQ(t.indexes[0].kind, ModelIndex::UNIQUE_INDEX);
  EXPECT_EQ(t.indexes[0].columns, (std::vector<std::string>{"X", "K"}));
  EXPECT_EQ(t.indexes[0].method, "gist");
  EXPECT_EQ(t.indexes[0].where, "k > 0");
  EXPECT_EQ(t.indexes[1].kind, ModelIndex::UNIQUE_CONSTRAINT);
  ASSERT_EQ(t.checks.size(), 1u);
  EXPECT_EQ(t.checks[0].name, "ck");
  ASSERT_EQ(m.relationships.size(), 1u);
  EXPECT_EQ(m.relationships[0].fullName, "fk");
  EXPECT_EQ(m.relationships[0].onDelete, "SET NULL");
  EXPECT_EQ(m.relationships[0].keys.size(), 1u);

  struct Case {
    const char *text, *error;
  } refused[] = {
      {"SCHR;S;F;;\nTBLR;A;1;1;A;;\nCOLR;1;1;0;K;N;;\nIDXR;1;ZZ;;K;;;\n", "line 4: an index of no kind: IDXR;1;ZZ;;K;;;"},
      {"SCHR;S;F;;\nTBLR;A;1;1;A;;\nCOLR;1;1;0;K;N;;\nCHKR;1;;k;\nTXTC;CHKR;2;more;\n",
       "line 5: a continuation of no line: TXTC;CHKR;2;more;"},
      {"SCHR;S;F;;\nTBLR;A;1;1;A;;\nCOLR;1;1;0;K;N;;\nCHKR;1;;k;\nIDXR;1;UC;;K;;;\n",
       "line 5: a record line out of place: IDXR;1;UC;;K;;;"},
      {"SCHR;S;F;;\nTBLR;A;1;1;A;;\nCOLR;1;1;0;K;N;;\nTBLP;a;\n", "line 4: a record line out of place: TBLP;a;"},
  };
  // m and error still hold the results of the accepted text, so each refusal has to put its own
  // message in error.
  for (const Case &c : refused) {
    EXPECT_FALSE(model_read_records(c.text, m, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}
