/*
** The model read from record lines and written back as source: the
** examples go through the real compiler and come back the same to the
** byte, and the source layout holds its widths and markers.
*/
#include <gtest/gtest.h>

#include "dbm/schemafile.h"
#include "tests/support/run_in.h"

/* Each example compiled, read into a model, written as source and compiled
** again gives the same runtime schema file, byte for byte. */
TEST(ModelSource, ExamplesCompileBackToTheSameRecords) {
  for (const char *example : {"examples/sales.sch", "examples/SALESDB.sch"}) {
    TempDir dir;
    fs::copy_file(source_file(example), dir.file("in.sch"));
    RunResult first = run_in(dir.path(), bin_program("qvll"), {"in.sch"});
    ASSERT_EQ(first.status, 0) << first.out;
    std::string scd;
    // The compiler names its output after the _SCHEMA_FILE value in the source, not after in.sch,
    // so the test finds the file by its extension. Each example has a directory of its own, which
    // keeps the other example's output out of this search.
    for (const auto &e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".scd") scd = e.path().string();
    ASSERT_FALSE(scd.empty()) << example;
    // The bytes must be read now, because the file is removed before the second compile writes to
    // the same path.
    std::string original = read_file(scd);

    Model m;
    std::string error;
    ASSERT_TRUE(model_read_file(scd, m, error)) << error;
    ASSERT_FALSE(m.tables.empty());
    std::vector<std::string> warnings;
    // The new source takes another name, so in.sch stays as it was. The second compile still
    // writes to the path in scd, since the schema file name travels through the model.
    write_file(dir.file("again.sch"), model_source(m, &warnings));
    EXPECT_TRUE(warnings.empty());
    // Without this removal, a second run that wrote nothing would leave the first file in place,
    // and the comparison at the end would pass on stale bytes.
    fs::remove(scd);
    RunResult second = run_in(dir.path(), bin_program("qvll"), {"again.sch"});
    ASSERT_EQ(second.status, 0) << second.out;
    // The two runs read differently named sources, so equal output also means that what the
    // compiler prints does not depend on the input's file name.
    EXPECT_EQ(second.out, first.out) << "the compiler has something to say about the source";
    EXPECT_EQ(read_file(scd), original) << example;
  }
}

/* The layout's widths, markers and fallbacks, to the byte. */
TEST(ModelSource, LayoutToTheByte) {
  Model m;
  std::string error;
  // A COLR line holds the column's position, key number and transfer number, then name, type and
  // text. SECOND has key number 2 and transfer 0, which the source shows as a plain _K with the
  // transfer place left blank. KEYR pairs a column position of the first table with one of the
  // second: 2;9 asks for column 9 of T2, which has one column. R2 has no KEYR line at all, and R4
  // has an unknown type.
  ASSERT_TRUE(model_read_records("SCHR;LAYOUT;LAYOUTF;7;\r\n"
                                 "TBLR;EIGHTCHR;3;2;EGT;\"Eight characters\";\r\n"
                                 "COLR;1;1;1;A_VERY_LONG_COLUMN;A10;\"Longer than twelve\";\r\n"
                                 "COLR;2;2;0;SECOND;N;;\r\n"
                                 "COLR;3;0;5;THIRD;D;\"Transfer five\";\r\n"
                                 "TBLR;T2;1;1;T2;;\r\n"
                                 "COLR;1;1;1;K;N;;\r\n"
                                 "RELR;R1;EIGHTCHR;T2;0;om;;\r\n"
                                 "KEYR;1;1;\r\n"
                                 "KEYR;2;9;\r\n"
                                 "RELR;R2;T2;EIGHTCHR;0;oo;;\r\n"
                                 "RELR;R4;T2;T2;0;xx;;\r\n",
                                 m, error))
      << error;
  // The schema number is checked on the model because the source written below has no place for
  // it.
  EXPECT_EQ(m.number, "7");
  std::vector<std::string> warnings;
  const std::string rel = "\n    _Migrates:";
  // Column names are padded to twelve characters and followed by two blanks, so SECOND gets eight
  // blanks and THIRD nine. A_VERY_LONG_COLUMN has eighteen characters and is not cut: it keeps the
  // two blanks and pushes the rest of its line to the right. An empty text still leaves the tabs
  // before it, and a relationship without key pairs still gets its _Migrates line.
  EXPECT_EQ(model_source(m, &warnings),
            "QVL_SCHEMA\n"
            "_DATABASE_NAME\t= LAYOUT\n"
            "_SCHEMA_FILE\t= LAYOUTF\n"
            "\n\n_TABLE = EIGHTCHR  \t\t\"Eight characters\""
            "\n    _QVL_ID = EGT"
            "\n    _COLUMNS:"
            "\n        A_VERY_LONG_COLUMN  (A10)   \t_K  _T1,\t\"Longer than twelve\""
            "\n        SECOND        (N)   \t_K     ,\t"
            "\n        THIRD         (D)   \t    _T5,\t\"Transfer five\""
            "\n\n_TABLE = T2        \t\t"
            "\n    _QVL_ID = T2"
            "\n    _COLUMNS:"
            "\n        K             (N)   \t_K  _T1,\t"
            "\n\n"
            "\n\n_RELATIONSHIP = R1                             "
            "\n    _type\t= one_to_many"
            "\n    _from\t= EIGHTCHR"
            "\n    _to  \t= T2" + rel +
            "\n        EIGHTCHR.A_VERY_LONG_COLUMN\t TO \tT2.K"
            "\n        EIGHTCHR.SECOND\t TO \tInvalid Column Name"
            "\n\n_RELATIONSHIP = R2                             "
            "\n    _type\t= one_to_one"
            "\n    _from\t= T2"
            "\n    _to  \t= EIGHTCHR" + rel +
            "\n\n_RELATIONSHIP = R4                             "
            "\n    _type\t= invalid_rel_type"
            "\n    _from\t= T2"
            "\n    _to  \t= T2" + rel +
            "\n\nENDSCHEMA\n");
  // The bad type is the sole warning. The missing column 9 shows up as "Invalid Column Name" in
  // the source and adds nothing to this list.
  EXPECT_EQ(warnings, std::vector<std::string>{"Relationship type 'xx' is invalid"});
}

/* A text the compiler cut at its width lost its closing quote; the source
** gets it back, so the export compiles again and gives the same file. */
TEST(ModelSource, CutTextsAreClosed) {
  TempDir dir;
  // With its quotes the text has 122 characters, more than the compiler keeps for a table or a
  // column. The same text is used for both, so both cuts are tested.
  std::string longText = "\"" + std::string(120, 'x') + "\"";
  write_file(dir.file("long.sch"), "QVL_SCHEMA\n_DATABASE_NAME\t= LONG\n_SCHEMA_FILE\t= LONG\n\n"
                                   "_TABLE = T " + longText + "\n    _QVL_ID = T\n    _COLUMNS:\n"
                                   "        K  (N)  _K  , " + longText + "\n\nENDSCHEMA\n");
  RunResult first = run_in(dir.path(), bin_program("qvll"), {"long.sch"});
  ASSERT_EQ(first.status, 0) << first.out;
  std::string compiled = read_file(dir.file("LONG.scd"));
  Model m;
  std::string error;
  ASSERT_TRUE(model_read_file(dir.file("LONG.scd"), m, error)) << error;
  ASSERT_EQ(m.tables.size(), 1u);
  // This guards the premise of the test: if the text came through whole, the searches below would
  // look for a doubled quote and fail for a misleading reason.
  ASSERT_NE(m.tables[0].text.back(), '"') << "the compiler no longer cuts the text";
  std::string source = model_source(m);
  // The model keeps the cut text as it was read, with its opening quote and no closing one. The
  // quote is added while the source is written.
  EXPECT_NE(source.find(m.tables[0].text + "\""), std::string::npos) << source;
  EXPECT_NE(source.find(m.tables[0].columns[0].text + "\""), std::string::npos) << source;
  write_file(dir.file("again.sch"), source);
  fs::remove(dir.file("LONG.scd"));
  RunResult second = run_in(dir.path(), bin_program("qvll"), {"again.sch"});
  ASSERT_EQ(second.status, 0) << second.out;
  // The added quote stands just past the compiler's width, so the second compile cuts it off again
  // and the records come out equal.
  EXPECT_EQ(read_file(dir.file("LONG.scd")), compiled);
}

/* A model with every physical field, the way reverse makes one. */
static Model physicalModel() {
  // The initializers follow the order of the record fields: a column is position, key number,
  // transfer number, name, type and text. Texts carry their double quotes with them, as they do in
  // the records, while full names, SQL types and expressions are held bare.
  Model m;
  m.name = "SHOP";
  m.file = "SHOP";
  ModelTable cust("CUSTOMER", "CUST", "\"Customers\"",
                  {{1, 1, 1, "CUST_ID", "N", "\"Number\""}, {2, 0, 0, "EMAIL", "A60", ""},
                   {3, 0, 0, "CITY", "A30", ""}, {4, 0, 0, "NAME", "A40", ""}});
  cust.fullName = "customer_accounts";
  cust.columns[0].fullName = "customer_id";
  cust.columns[0].sqlTypes = {{"SQL", "bigint"}};
  // One column may have a type for more than one dialect; each entry becomes a COLT line of its
  // own after the column's record.
  cust.columns[1].sqlTypes = {{"PG", "character varying(60)"}, {"SQLITE", "TEXT"}};
  cust.columns[1].notNull = true;
  cust.columns[2].defaultExpr = "'Springfield'::text";
  // This full name differs from the column name NAME in case alone, and it must still be written
  // and recorded.
  cust.columns[3].fullName = "name";
  cust.columns[3].notNull = true;
  // Two single quotes are an expression, the empty SQL string. An empty defaultExpr means that the
  // column has no default, so the two must not be confused.
  cust.columns[3].defaultExpr = "''";
  // The fields are kind, name, columns, method and predicate. Columns go by their model names, not
  // their full names. The entries cover each kind, with and without a name, and method and
  // predicate both apart and together.
  cust.indexes = {{ModelIndex::UNIQUE_CONSTRAINT, "", {"EMAIL"}, "", ""},
                  {ModelIndex::UNIQUE_CONSTRAINT, "customer_name_key", {"NAME", "CITY"}, "", ""},
                  {ModelIndex::UNIQUE_INDEX, "ux_lower", {"EMAIL"}, "btree", ""},
                  {ModelIndex::INDEX, "ix_city", {"CITY", "NAME"}, "gin", "city <> ''"},
                  {ModelIndex::INDEX, "", {"NAME"}, "", ""}};
  cust.checks = {{"", "length(email) > 3"}, {"ck_city", "city IS NOT NULL"}};
  // ORDERS has no physical fields, so it shows that such a table gets no TBLP, COLP, IDXR or CHKR
  // lines.
  ModelTable orders("ORDERS", "ORD", "", {{1, 1, 0, "ORDER_NO", "N", ""}, {2, 0, 0, "CUST_ID", "N", ""}});
  m.tables = {cust, orders};
  // The pair {1, 2} takes column 1 of CUSTOMER to column 2 of ORDERS, CUST_ID in both, and is
  // recorded as KEYR;1;2.
  ModelRelationship placed("PLACED", "om", "CUSTOMER", "ORDERS", 0, "", {{1, 2}});
  placed.fullName = "fk_orders_customer";
  placed.onDelete = "CASCADE";
  placed.onUpdate = "NO ACTION";
  // With no full name and no delete action, the record keeps its empty fields, RELP;;;SET NULL, so
  // that the update action stays in its place.
  ModelRelationship again("AGAIN", "oo", "CUSTOMER", "ORDERS", 0, "", {{1, 2}});
  again.onUpdate = "SET NULL";
  m.relationships = {placed, again};
  return m;
}

/* The source of a physical model, compiled at the extended level, gives
** the record lines of every clause, and reads back as the same model. */
TEST(ModelSource, PhysicalClausesCompileBackToTheSameModel) {
  TempDir dir;
  Model m = physicalModel();
  std::vector<std::string> warnings;
  std::string source = model_source(m, &warnings);
  EXPECT_TRUE(warnings.empty());
  write_file(dir.file("shop.sch"), source);
  RunResult r = run_in(dir.path(), bin_program("qvll"), {"--extended", "shop.sch"});
  ASSERT_EQ(r.status, 0) << r.out << source;
  // A physical record follows the record it adds to: COLP and then COLT after COLR, and RELP
  // between RELR and its KEYR lines. Index and check records come after the table's columns and
  // are numbered separately, each from 1.
  EXPECT_EQ(unix_text(read_file(dir.file("SHOP.scd"))),
            "SCHR;SHOP;SHOP;;\n"
            "TBLR;CUSTOMER;4;1;CUST;\"Customers\";\n"
            "TBLP;customer_accounts;\n"
            "COLR;1;1;1;CUST_ID;N;\"Number\";\n"
            "COLP;customer_id;0;;\n"
            "COLT;SQL;bigint;\n"
            "COLR;2;0;0;EMAIL;A60;;\n"
            "COLP;;1;;\n"
            "COLT;PG;character varying(60);\n"
            "COLT;SQLITE;TEXT;\n"
            "COLR;3;0;0;CITY;A30;;\n"
            "COLP;;0;'Springfield'::text;\n"
            "COLR;4;0;0;NAME;A40;;\n"
            "COLP;name;1;'';\n"
            "IDXR;1;UC;;EMAIL;;;\n"
            "IDXR;2;UC;customer_name_key;NAME CITY;;;\n"
            "IDXR;3;UI;ux_lower;EMAIL;btree;;\n"
            "IDXR;4;IX;ix_city;CITY NAME;gin;city <> '';\n"
            "IDXR;5;IX;;NAME;;;\n"
            "CHKR;1;;length(email) > 3;\n"
            "CHKR;2;ck_city;city IS NOT NULL;\n"
            "TBLR;ORDERS;2;1;ORD;;\n"
            "COLR;1;1;0;ORDER_NO;N;;\n"
            "COLR;2;0;0;CUST_ID;N;;\n"
            "RELR;PLACED;CUSTOMER;ORDERS;0;om;;\n"
            "RELP;fk_orders_customer;CASCADE;NO ACTION;\n"
            "KEYR;1;2;\n"
            "RELR;AGAIN;CUSTOMER;ORDERS;0;oo;;\n"
            "RELP;;;SET NULL;\n"
            "KEYR;1;2;\n");
  Model back;
  std::string error;
  ASSERT_TRUE(model_read_file(dir.file("SHOP.scd"), back, error)) << error;
  // Comparing the two sources covers whatever the source can express. The checks on single fields
  // after it show which value was lost if the reading goes wrong.
  EXPECT_EQ(model_source(back), source);
  ASSERT_EQ(back.tables.size(), 2u);
  const ModelTable &t = back.tables[0];
  EXPECT_EQ(t.fullName, "customer_accounts");
  ASSERT_EQ(t.indexes.size(), 5u);
  // The record holds the columns as one field, "CITY NAME", which the reader must split at the
  // blank.
  EXPECT_EQ(t.indexes[3].columns, (std::vector<std::string>{"CITY", "NAME"}));
  EXPECT_EQ(t.indexes[3].where, "city <> ''");
  ASSERT_EQ(t.columns[1].sqlTypes.size(), 2u);
  EXPECT_EQ(t.columns[1].sqlTypes[0].type, "character varying(60)");
  EXPECT_EQ(back.relationships[0].onDelete, "CASCADE");
  EXPECT_EQ(back.relationships[1].onUpdate, "SET NULL");

  /* The standard level refuses that source, as it refuses any bracket. */
  fs::remove(dir.file("SHOP.scd"));
  RunResult standard = run_in(dir.path(), bin_program("qvll"), {"shop.sch"});
  EXPECT_EQ(standard.status, 1);
  // The file from the extended run was removed first, so this shows that the refused run wrote
  // none.
  EXPECT_FALSE(fs::exists(dir.file("SHOP.scd")));
}

/* Where the clauses stand in the layout, to the byte. */
TEST(ModelSource, PhysicalLayoutToTheByte) {
  Model m;
  m.name = m.file = "L";
  // Column A has no text and column B has one, so the layout below shows a column clause in both
  // positions.
  m.tables = {ModelTable("T", "T", "\"t\"", {{1, 1, 0, "A", "N", ""}, {2, 0, 0, "B", "D", "\"b\""}})};
  m.tables[0].fullName = "tee";
  m.tables[0].indexes = {{ModelIndex::UNIQUE_CONSTRAINT, "", {"B"}, "", ""}};
  m.tables[0].checks = {{"ck", "a > 0"}};
  m.tables[0].columns[0].notNull = true;
  m.tables[0].columns[1].sqlTypes = {{"SQL", "date"}};
  m.relationships = {ModelRelationship("R", "om", "T", "T", 0, "", {{1, 1}})};
  m.relationships[0].onDelete = "RESTRICT";
  // The table's clauses share one bracket between its text and _QVL_ID, each further clause on a
  // new line under the first. A column's clause stays on the column's line, after the comma and
  // any text. The relationship's stands just before _Migrates. An unnamed UNIQUE goes straight to
  // its columns, while a named CHECK gives its name as a first text before the expression.
  EXPECT_EQ(model_source(m),
            "QVL_SCHEMA\n_DATABASE_NAME\t= L\n_SCHEMA_FILE\t= L\n"
            "\n\n_TABLE = T         \t\t\"t\""
            "\n    [NAME \"tee\""
            "\n     UNIQUE (B)"
            "\n     CHECK \"ck\" \"a > 0\"]"
            "\n    _QVL_ID = T"
            "\n    _COLUMNS:"
            "\n        A             (N)   \t_K     ,\t [NOT NULL]"
            "\n        B             (D)   \t       ,\t\"b\" [SQL \"date\"]"
            "\n\n"
            "\n\n_RELATIONSHIP = R                              "
            "\n    _type\t= one_to_many"
            "\n    _from\t= T"
            "\n    _to  \t= T"
            "\n    [ON DELETE RESTRICT]"
            "\n    _Migrates:"
            "\n        T.A\t TO \tT.A"
            "\n\nENDSCHEMA\n");
}

/* What no text of the language can hold is left out, with a warning, and
** the rest still compiles at the extended level. */
TEST(ModelSource, ValuesNoTextCanHoldAreLeftOut) {
  Model m = physicalModel();
  ModelTable &t = m.tables[0];
  t.fullName = "say \"hi\"";
  // The bad entry joins two good ones, so leaving it out must not disturb the PG and SQLITE types
  // of the same column.
  t.columns[1].sqlTypes.push_back({"MYSQL", "varchar(60)"});
  t.columns[2].defaultExpr = "'a\nb'";
  t.columns[3].sqlTypes = {{"SQL", ""}};
  // One character over the limit is the smallest length that must be refused.
  t.indexes[3].where = std::string(MODEL_MAX_EXPRESSION + 1, 'w');
  t.checks[1].expr = "city <> \"x\"";
  m.relationships[0].onDelete = "SET MAGIC";
  std::vector<std::string> warnings;
  std::string source = model_source(m, &warnings);
  const std::string left = " cannot be written in the source (";
  // Warnings come in the order the source is written, not the order of the changes above: the
  // table's name, indexes and checks, then its columns, then the relationships. That puts the
  // checks before the MYSQL type.
  EXPECT_EQ(warnings, (std::vector<std::string>{
      "The full name of table CUSTOMER" + left + "a text cannot hold a double quote or a line break); it is left out",
      "The INDEX ix_city of table CUSTOMER" + left +
          "its predicate: an expression holds at most 4000 characters); it is left out",
      "The check ck_city of table CUSTOMER" + left +
          "its expression: a text cannot hold a double quote or a line break); it is left out",
      "The type for 'MYSQL' of column CUSTOMER.EMAIL" + left + "the language has no such dialect); it is left out",
      "The default of column CUSTOMER.CITY" + left + "a text cannot hold a double quote or a line break); it is left out",
      "The SQL type of column CUSTOMER.NAME" + left + "it is empty); it is left out",
      "The ON DELETE action 'SET MAGIC' of relationship PLACED" + left +
          "the language has no such action); it is left out",
  }));
  TempDir dir;
  write_file(dir.file("shop.sch"), source);
  RunResult r = run_in(dir.path(), bin_program("qvll"), {"--extended", "shop.sch"});
  ASSERT_EQ(r.status, 0) << r.out << source;
  std::string scd = unix_text(read_file(dir.file("SHOP.scd")));
  // CUSTOMER was the one table with a full name, so without it no TBLP line may remain anywhere.
  EXPECT_EQ(scd.find("TBLP"), std::string::npos);
  // A predicate that cannot be written takes the whole index with it, since an index without its
  // predicate would cover other rows. A check without its expression goes the same way.
  EXPECT_EQ(scd.find("ix_city"), std::string::npos);
  EXPECT_EQ(scd.find("ck_city"), std::string::npos);
  // Here just the bad action is dropped: its field is left empty, and the full name and the update
  // action on the same record stay.
  EXPECT_NE(scd.find("RELP;fk_orders_customer;;NO ACTION;"), std::string::npos) << scd;
}
