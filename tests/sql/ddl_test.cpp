/*
** The DDL of a model: its text for a small schema, and for the examples
** and a generated schema of a few hundred tables loaded into a real SQLite
** and a real PostgreSQL, whose catalogs must then show exactly the tables,
** column types, primary keys and foreign keys of the model. Names and
** texts that would change a statement if pasted in unquoted are loaded
** too and come out of the catalogs as they went in.
*/
#include "catalog.h"

// Builds the model whose exact DDL the two script tests spell out, so a changed record here
// changes both expected texts. Three relationships tie ORDER.NO to LINE.NO and differ only in
// their type: om, oo and mm. HALF runs the other way and names NO alone, one of LINE's two key
// columns, so it can't become a foreign key. The lower-case types d and a12 must come out as DATE
// and VARCHAR(12).
static Model small() {
  Model m;
  std::string error;
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and don't
  // compile in a function that returns a Model.
  EXPECT_TRUE(model_read_records("SCHR;SHOP;SHOPF;;\n"
                                 "TBLR;ORDER;2;1;ORD;\"Orders, it's said\";\n"
                                 "COLR;1;1;1;NO;N;\"Number\";\n"
                                 "COLR;2;0;2;DAY;d;;\n"
                                 "TBLR;LINE;3;2;LIN;;\n"
                                 "COLR;1;1;1;NO;N;;\n"
                                 "COLR;2;2;2;POS;N;;\n"
                                 "COLR;3;0;3;ITEM;a12;;\n"
                                 "RELR;ORDLINE;ORDER;LINE;0;om;;\nKEYR;1;1;\n"
                                 "RELR;ONE;ORDER;LINE;0;oo;;\nKEYR;1;1;\n"
                                 "RELR;MANY;ORDER;LINE;0;mm;;\nKEYR;1;1;\n"
                                 "RELR;HALF;LINE;ORDER;0;om;;\nKEYR;1;1;\n",
                                 m, error))
      << error;
  return m;
}

// Compares the whole script, order included. Foreign keys follow as ALTER TABLE once both tables
// exist, so a child could stand before its parent. The types om and mm are kept in a comment on
// the constraint, while oo shows as a UNIQUE on the child's columns ahead of its key. The
// apostrophe in "it's" is doubled within the SQL literal.
TEST(SqlDdl, PostgresqlScript) {
  EXPECT_EQ(ddl(small(), SQL_POSTGRESQL),
            "-- SHOP (SHOPF), for PostgreSQL\n"
            "BEGIN;\n"
            "SET standard_conforming_strings = on;\n"
            "\n"
            "CREATE TABLE \"ORDER\" (\n"
            "  \"NO\" DOUBLE PRECISION NOT NULL,\n"
            "  \"DAY\" DATE,\n"
            "  PRIMARY KEY (\"NO\")\n"
            ");\n"
            "COMMENT ON TABLE \"ORDER\" IS 'Orders, it''s said\n_QVL_ID = ORD';\n"
            "COMMENT ON COLUMN \"ORDER\".\"NO\" IS 'Number';\n"
            "\n"
            "CREATE TABLE \"LINE\" (\n"
            "  \"NO\" DOUBLE PRECISION NOT NULL,\n"
            "  \"POS\" DOUBLE PRECISION NOT NULL,\n"
            "  \"ITEM\" VARCHAR(12),\n"
            "  PRIMARY KEY (\"NO\", \"POS\")\n"
            ");\n"
            "COMMENT ON TABLE \"LINE\" IS '_QVL_ID = LIN';\n"
            "\n"
            "ALTER TABLE \"LINE\" ADD CONSTRAINT \"ORDLINE\" FOREIGN KEY (\"NO\") REFERENCES \"ORDER\" (\"NO\");\n"
            "COMMENT ON CONSTRAINT \"ORDLINE\" ON \"LINE\" IS 'one_to_many';\n"
            "ALTER TABLE \"LINE\" ADD UNIQUE (\"NO\");\n"
            "ALTER TABLE \"LINE\" ADD CONSTRAINT \"ONE\" FOREIGN KEY (\"NO\") REFERENCES \"ORDER\" (\"NO\");\n"
            "-- MANY: many_to_many, kept as a plain foreign key\n"
            "ALTER TABLE \"LINE\" ADD CONSTRAINT \"MANY\" FOREIGN KEY (\"NO\") REFERENCES \"ORDER\" (\"NO\");\n"
            "COMMENT ON CONSTRAINT \"MANY\" ON \"LINE\" IS 'many_to_many';\n"
            "-- HALF: no foreign key, because the parent columns are not the whole primary key of LINE\n"
            "COMMIT;\n");
}

// The same model, but SQLite can't add a foreign key to a table that exists, so the keys stand
// inside CREATE TABLE and HALF's reason comes before the tables. Texts become line comments here:
// a separating comma has to come before the "--", or it would be swallowed, and the table's second
// line of text needs a "--" of its own.
TEST(SqlDdl, SqliteScript) {
  EXPECT_EQ(ddl(small(), SQL_SQLITE),
            "-- SHOP (SHOPF), for SQLite\n"
            "BEGIN;\n"
            "\n"
            "-- HALF: no foreign key, because the parent columns are not the whole primary key of LINE\n"
            "CREATE TABLE \"ORDER\" ( -- Orders, it's said\n"
            "  -- _QVL_ID = ORD\n"
            "  \"NO\" REAL NOT NULL, -- Number\n"
            "  \"DAY\" DATE,\n"
            "  PRIMARY KEY (\"NO\")\n"
            ");\n"
            "\n"
            "CREATE TABLE \"LINE\" ( -- _QVL_ID = LIN\n"
            "  \"NO\" REAL NOT NULL,\n"
            "  \"POS\" REAL NOT NULL,\n"
            "  \"ITEM\" VARCHAR(12),\n"
            "  PRIMARY KEY (\"NO\", \"POS\"),\n"
            "  CONSTRAINT \"ORDLINE\" FOREIGN KEY (\"NO\") REFERENCES \"ORDER\" (\"NO\"), -- one_to_many\n"
            "  UNIQUE (\"NO\"),\n"
            "  CONSTRAINT \"ONE\" FOREIGN KEY (\"NO\") REFERENCES \"ORDER\" (\"NO\"),\n"
            "  CONSTRAINT \"MANY\" FOREIGN KEY (\"NO\") REFERENCES \"ORDER\" (\"NO\") -- many_to_many, kept as a plain foreign key\n"
            ");\n"
            "COMMIT;\n");
}

/* Models no database takes are refused, not half written. */
TEST(SqlDdl, RefusesWhatNoDatabaseTakes) {
  // The first three cases are an unknown letter, a length of zero and a length on a type that
  // takes none; the last two repeat a table name and a column name.
  struct Case {
    const char *records, *error;
  } cases[] = {
      {"SCHR;S;F;;\nTBLR;T;1;0;T;;\nCOLR;1;0;0;X;B;;\n", "column T.X has the type 'B', which is none of A, N and D"},
      {"SCHR;S;F;;\nTBLR;T;1;0;T;;\nCOLR;1;0;0;X;A0;;\n", "column T.X has the type 'A0', which is none of A, N and D"},
      {"SCHR;S;F;;\nTBLR;T;1;0;T;;\nCOLR;1;0;0;X;N5;;\n", "column T.X has the type 'N5', which is none of A, N and D"},
      {"SCHR;S;F;;\nTBLR;T;1;0;T;;\nCOLR;1;0;0;X;N;;\nTBLR;T;1;0;U;;\nCOLR;1;0;0;X;N;;\n",
       "table T is defined twice"},
      {"SCHR;S;F;;\nTBLR;T;2;0;T;;\nCOLR;1;0;0;X;N;;\nCOLR;2;0;0;X;D;;\n", "column T.X is defined twice"},
  };
  for (const Case &c : cases) {
    Model m;
    std::string error, script;
    // The record reader has to accept every case, so that the refusal below is shown to come from
    // sql_ddl and not from parsing.
    ASSERT_TRUE(model_read_records(c.records, m, error)) << error;
    EXPECT_FALSE(sql_ddl(m, SQL_POSTGRESQL, script, error));
    EXPECT_EQ(error, c.error);
  }
}

/* The relationships a database would refuse are comments, and the script
** with them loads into both. */
TEST(SqlDdl, RelationshipsLeftOutSayWhy) {
  // P has the key (A, B), and each relationship fails for one reason. A KEYR line gives the
  // parent's column, then the child's: KINDS pairs B, an A4, with C's third column, a date, and
  // NOCOL asks for a child column 9. TWICE has two pairs for a key of two columns, but both name
  // column 1, so counting pairs alone would let it through.
  Model m;
  std::string error;
  ASSERT_TRUE(model_read_records("SCHR;S;F;;\n"
                                 "TBLR;P;2;2;P;;\nCOLR;1;1;0;A;N;;\nCOLR;2;2;0;B;A4;;\n"
                                 "TBLR;C;3;1;C;;\nCOLR;1;1;0;K;N;;\nCOLR;2;0;0;A;N;;\nCOLR;3;0;0;B;D;;\n"
                                 "RELR;PART;P;C;0;om;;\nKEYR;1;2;\n"
                                 "RELR;KINDS;P;C;0;om;;\nKEYR;1;2;\nKEYR;2;3;\n"
                                 "RELR;NOKEY;P;C;0;om;;\n"
                                 "RELR;GONE;P;X;0;om;;\nKEYR;1;1;\n"
                                 "RELR;NOCOL;P;C;0;om;;\nKEYR;1;2;\nKEYR;2;9;\n"
                                 "RELR;TWICE;P;C;0;om;;\nKEYR;1;2;\nKEYR;1;2;\n",
                                 m, error))
      << error;
  for (SqlDialect d : {SQL_POSTGRESQL, SQL_SQLITE}) {
    std::string script = ddl(m, d);
    // The newline added in the search makes each reason end its line, so a longer or different
    // ending fails.
    for (const char *line : {"-- PART: no foreign key, because the parent columns are not the whole primary key of P",
                             "-- KINDS: no foreign key, because columns P.B and C.B are of different kinds",
                             "-- NOKEY: no foreign key, because it migrates no key",
                             "-- GONE: no foreign key, because table X is not in the schema",
                             "-- NOCOL: no foreign key, because a key column is not in table C",
                             "-- TWICE: no foreign key, because the parent columns are not the whole primary key of P"})
      EXPECT_NE(script.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << script;
    // Loading alone would not prove this for SQLite, which accepts a foreign key to a table that
    // doesn't exist.
    EXPECT_EQ(script.find("REFERENCES"), std::string::npos) << script;
  }
  TempDir dir;
  EXPECT_EQ(sqliteExec(dir.file("s.db"), ddl(m, SQL_SQLITE)), "");
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  EXPECT_EQ(pg.exec("postgres", ddl(m, SQL_POSTGRESQL)), "");
}

// The order counts: the PostgreSQL test looks up the sales example as database s0. Both compiled
// calls can share dir because each one removes the .scd files it has read; a leftover would be
// read into the next model.
static std::vector<Model> loadedSchemas(const TempDir &dir) {
  return {compiled(dir, source_file("examples/sales.sch")),
          compiled(dir, source_file("examples/SALESDB.sch")), generated(300)};
}

TEST(SqlDdl, LoadsIntoSqliteWithTheModelsCatalog) {
  TempDir dir;
  int n = 0;
  for (const Model &m : loadedSchemas(dir)) {
    // compiled returns an empty model when qvll leaves no .scd file, and the comparisons below
    // would then pass on empty lists.
    ASSERT_FALSE(m.tables.empty());
    std::string db = dir.file("s" + std::to_string(n++) + ".db");
    ASSERT_EQ(sqliteExec(db, ddl(m, SQL_SQLITE)), "") << m.name;
    // Neither list is sorted, so this also checks that tables and columns are created in the
    // model's order.
    EXPECT_EQ(sqliteColumns(db), expectedColumns(m, SQL_SQLITE)) << m.name;
    EXPECT_EQ(sqliteForeignKeys(db), expectedForeignKeys(m, SQL_SQLITE)) << m.name;
    // The tables hold no rows, so no broken reference can turn up. What can is a key whose parent
    // columns are neither a primary key nor unique: SQLite reports a mismatch, which sqliteRows
    // returns as an ERROR row.
    EXPECT_EQ(sqliteRows(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
  }
}

TEST(SqlDdl, LoadsIntoPostgresqlWithTheModelsCatalog) {
  TempDir dir;
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  int n = 0;
  for (const Model &m : loadedSchemas(dir)) {
    // Lower case and unquoted, so PostgreSQL keeps the name as it is and the later connections
    // find it.
    std::string db = "s" + std::to_string(n++);
    // Sent on its own from the postgres database, since CREATE DATABASE can't run inside a
    // transaction and the DDL script opens one.
    ASSERT_EQ(pg.exec("postgres", "CREATE DATABASE " + db), "");
    ASSERT_EQ(pg.exec(db, ddl(m, SQL_POSTGRESQL)), "") << m.name;
    EXPECT_EQ(pgColumns(pg, db), expectedColumns(m, SQL_POSTGRESQL)) << m.name;
    // Unlike the SQLite comparison, this one includes the constraint names, because pg_constraint
    // keeps them and foreign_key_list doesn't return them.
    EXPECT_EQ(pgForeignKeys(pg, db), expectedForeignKeys(m, SQL_POSTGRESQL)) << m.name;
  }
  /* The example's texts, without their double quotes. */
  EXPECT_EQ(pg.rows("s0", "SELECT obj_description('\"REGION\"'::regclass, 'pg_class'), "
                          "col_description('\"CUSTOMER\"'::regclass, 4)"),
            std::vector<std::string>{"Sales regions of the company\n_QVL_ID = REG|Company name"});
}

/* Names and texts from the outside, which the repository stores as they
** come: quotes of both kinds, comment starters, statement ends. */
TEST(SqlDdl, HostileNamesAndTextsStayNamesAndTexts) {
  Model m{"X", "X", "", {}, {}};
  // The quote inside the name has to be doubled, or the identifier would end after the a and the
  // rest would run as SQL. The outer quotes of the text belong to how the model stores it and are
  // gone in the catalog.
  ModelTable t{"a\"b; DROP TABLE x; --", "T", "\"it's'); DROP TABLE x; --\"", {}};
  // In SQLite's script a line break ends a "--" comment, so the text's second line would be read
  // as SQL if it had no "--" before it.
  t.columns.push_back({1, 1, 1, "k\"\"", "N", "\"line one\nline two\""});
  t.columns.push_back({2, 0, 2, "it's", "A5", "\"*/ -- '\""});
  m.tables.push_back(t);
  TempDir dir;
  ASSERT_EQ(sqliteExec(dir.file("h.db"), ddl(m, SQL_SQLITE)), "");
  EXPECT_EQ(sqliteColumns(dir.file("h.db")), expectedColumns(m, SQL_SQLITE));
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(pg.exec("postgres", ddl(m, SQL_POSTGRESQL)), "");
  EXPECT_EQ(pgColumns(pg, "postgres"), expectedColumns(m, SQL_POSTGRESQL));
  // Finds the table by schema and kind, not by its awkward name. One expected row also means that
  // the script left exactly one table in public.
  EXPECT_EQ(pg.rows("postgres", "SELECT obj_description(c.oid, 'pg_class'), col_description(c.oid, 1), "
                                "col_description(c.oid, 2) FROM pg_class c WHERE relkind = 'r' "
                                "AND relnamespace = 'public'::regnamespace"),
            std::vector<std::string>{"it's'); DROP TABLE x; --\n_QVL_ID = T|line one\nline two|*/ -- '"});
}
