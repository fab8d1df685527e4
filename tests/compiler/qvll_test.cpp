/*
** qvll as a program: schema sources in, console text, exit status and the
** runtime schema file out. Syntax errors are checked against where the
** faulty token stands, the model against the file it produces.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run.h"

namespace {

const std::string kBanner = "\nQuarvel DBMS Schema Interface, Version 2.0\n";
const std::string kDone0 = "Parsing Completed, Return 0\n";
const std::string kDone1 = "Parsing Completed, Return 1\n";

/* Standard output after the banner; fails the test when the banner is not
** there. */
std::string after_banner(const RunResult &r) {
  EXPECT_EQ(r.out.substr(0, kBanner.size()), kBanner);
  return r.out.substr(std::min(r.out.size(), kBanner.size()));
}

std::string report(int line) {
  char buf[64];
  snprintf(buf, sizeof buf, "\nSyntax Error: Line %3d\nInput: parse error\n", line);
  return buf;
}

/* Each line given ends with CR LF. */
std::string dos(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\r\n";
  return s;
}

/* Compile src as t.sch in a fresh directory. */
struct Compiled {
  TempDir dir;
  RunResult run;
  std::string out;
  explicit Compiled(const std::string &src) {
    dir.write("t.sch", src);
    run = run_qvll(dir, {"t.sch"});
    out = after_banner(run);
  }
};

const std::string kHeader = "QVL_SCHEMA\n_DATABASE_NAME = SALES\n_SCHEMA_FILE = SALESDB\n";

/* Lines 4 to 12: two tables; then lines 13 to 18 a relationship. */
const std::string kTables =
    "_TABLE = CUSTOMER\n_QVL_ID = CUST\n_COLUMNS:\nCUSTNO (N) _K\n"
    "_TABLE = ORDERS\n_QVL_ID = ORD\n_COLUMNS:\nORDERNO (N) _K\nCUSTNO (N)\n";
const std::string kRel =
    "_RELATIONSHIP = CUSTORD\n_type = one_to_many\n_from = CUSTOMER\n_to = ORDERS\n"
    "_Migrates:\nCUSTOMER.CUSTNO TO ORDERS.CUSTNO\n";

TEST(QvllSyntax, EveryPlaceOfAFaultyTokenEndsAsDescribed) {
  const std::string expected = "\nExpected a Quarvel Schema Definition file\n";
  const std::string sorry = "\nSorry. I Expected a Table or Relationship definition item\n";
  const std::string descr = "\nInvalid Descriptive Text item\n";
  const std::string column = "\nInvalid Table Column definition item\n";
  const std::string dtype = "\nInvalid Column Data Type\n";
  const std::string key = "\nInvalid Key specification item\n";
  const std::string transfer = "\nInvalid Data Transfer item\n";
  const std::string rtype = "\nInvalid Relationship type\n";
  const std::string keymig = "\nInvalid Key Migration item\n";
  const std::string tbl = "_TABLE = CUSTOMER\n_QVL_ID = CUST\n_COLUMNS:\n";  // lines 4-6
  const std::string rel = "_RELATIONSHIP = R\n_type = one_to_one\n_from = CUSTOMER\n"
                          "_to = CUSTOMER\n_Migrates:\n";  // lines 8-12 after tbl + 1 column
  struct Case {
    const char *where;
    std::string src;
    int line;
    std::string message;  /* "" for the places that skip tokens silently */
  };
  const std::vector<Case> cases = {
      {"empty input", "", 1, expected},
      {"start of the file", "_TABLE = T\n", 1, expected},
      {"second line lacks _DATABASE_NAME", "QVL_SCHEMA\nSALES\n", 2, expected},
      {"schema file name missing", "QVL_SCHEMA\n_DATABASE_NAME = S\n_SCHEMA_FILE = \"F\"\n", 3,
       expected},
      {"header then end of input", kHeader, 4, sorry},
      {"where a definition must begin", kHeader + "CUSTOMER\n", 4, sorry},
      {"table name with a dot", kHeader + "_TABLE = ORDERS.X\n", 4, sorry},
      {"after = of _RELATIONSHIP", kHeader + "_RELATIONSHIP = \"R\"\n", 4, sorry},
      {"after a relationship's name", kHeader + "_RELATIONSHIP = R\n_from = T\n", 5, sorry},
      {"after a table name", kHeader + "_TABLE = T\n(N)\n", 5, descr},
      {"after the table's text", kHeader + "_TABLE = T \"t\"\n\"u\"\n", 5, descr},
      {"table without _QVL_ID", kHeader + "_TABLE = T\n_COLUMNS:\n", 5, descr},
      {"after = of _QVL_ID", kHeader + "_TABLE = T\n_QVL_ID = \"x\"\n", 5, descr},
      {"end of input after the table name", kHeader + "_TABLE = T\n", 5, descr},
      {"right after _COLUMNS:", kHeader + tbl + "_RELATIONSHIP = R\n", 7, column},
      {"column with a second text", kHeader + tbl + "C1 (N) \"a\"\n\"b\"\n", 8, column},
      {"end of input after a column's text", kHeader + tbl + "C1 (N) \"a\"\n", 8, column},
      /* The optional items of a column are awaited one by one, so a column
      ** cut short by the end of input is caught by the first one missing. */
      {"end of input after ) of a column", kHeader + tbl + "C1 (N)\n", 8, key},
      {"data type X30", kHeader + tbl + "C1 (X30)\n", 7, dtype},
      {"empty data type", kHeader + tbl + "C1 ()\n", 7, dtype},
      {"where ) must follow the type", kHeader + tbl + "C1 (N\nN)\n", 8, dtype},
      {"after ) of a column", kHeader + tbl + "C1 (N) TO\n", 7, key},
      {"_K _K", kHeader + tbl + "C1 (N) _K\n_K\n", 8, transfer},
      {"end of input after _K", kHeader + tbl + "C1 (N) _K\n", 8, transfer},
      {"_T1 _K", kHeader + tbl + "C1 (N) _T1\n_K\n", 8, descr},
      {"right after = of _type", kHeader + tbl + "C1 (N)\n_RELATIONSHIP = R\n_type = one_to_few\n",
       9, rtype},
      {"relationship without _to", kHeader + tbl + "C1 (N)\n_RELATIONSHIP = R\n_type = one_to_one\n"
       "_from = CUSTOMER\n_Migrates:\n", 11, rtype},
      {"after _from =", kHeader + tbl + "C1 (N)\n_RELATIONSHIP = R\n_type = one_to_one\n"
       "_from = \"T\"\n", 10, rtype},
      {"_Migrates: then ENDSCHEMA", kHeader + tbl + "C1 (N)\n" + rel + "ENDSCHEMA\n", 13, keymig},
      {"parent column without a table prefix", kHeader + tbl + "C1 (N)\n" + rel +
       "C1 TO CUSTOMER.C1\n", 13, keymig},
      {"after the table prefix of a parent column", kHeader + tbl + "C1 (N)\n" + rel +
       "CUSTOMER.\nTO CUSTOMER.C1\n", 14, keymig},
      {"end of input after a key migration", kHeader + tbl + "C1 (N)\n" + rel +
       "CUSTOMER.C1 TO CUSTOMER.C1\n", 14, keymig},
      {"after ENDSCHEMA", kHeader + kTables + "ENDSCHEMA\nQVL_SCHEMA\n", 14, expected},
      /* The four places that skip up to the awaited token. */
      {"_COLUMNS: missing, found later", kHeader + "_TABLE = T\n_QVL_ID = T\nC1 (N)\n" +
       "_TABLE = U\n_QVL_ID = U\n_COLUMNS:\nC1 (N)\nENDSCHEMA\n", 6, ""},
      {"_COLUMNS: missing, never found", kHeader + "_TABLE = T\n_QVL_ID = T\nC1 (N)\n", 6, ""},
      {"D instead of (D)", kHeader + tbl + "C1 D _K\nC2 (N)\nENDSCHEMA\n", 7, ""},
      {"_Migrates: missing", kHeader + tbl + "C1 (N)\n_RELATIONSHIP = R\n_type = one_to_one\n"
       "_from = CUSTOMER\n_to = CUSTOMER\nCUSTOMER.C1 TO CUSTOMER.C1\nENDSCHEMA\n", 12, ""},
      {"TO missing, none later", kHeader + tbl + "C1 (N)\n" + rel + "CUSTOMER.C1 CUSTOMER.C1\n",
       13, ""},
      {"TO missing, found later", kHeader + tbl + "C1 (N)\n" + rel +
       "CUSTOMER.C1 CUSTOMER.C1\nCUSTOMER.C1 TO CUSTOMER.C1\nENDSCHEMA\n", 13, ""},
      {"child column without its prefix", kHeader + tbl + "C1 (N)\n" + rel +
       "CUSTOMER.C1 TO\nC1\nENDSCHEMA\n", 14, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    Compiled r(c.src);
    EXPECT_EQ(r.out, report(c.line) + (c.message.empty() ? kDone1 : c.message));
    EXPECT_EQ(r.run.status, 1);
    EXPECT_FALSE(r.dir.exists("SALESDB.scd"));
  }
}

TEST(QvllSyntax, ANewErrorIsReportedOnlyAfterThreeTokensShifted) {
  /* "D" for "(D)" starts a recovery that resumes at "("; a second fault
  ** soon after is named by its error alternative, but gets a report of its
  ** own only once "(", the type and ")" have been shifted. */
  const std::string tbl = "_TABLE = T\n_QVL_ID = T\n_COLUMNS:\n";  // lines 4-6
  struct Case {
    const char *what;
    std::string column;  /* line 7 */
    std::string out;
  };
  const std::vector<Case> cases = {
      {"one token shifted", "C1 D ( X )\n", report(7) + "\nInvalid Column Data Type\n"},
      {"two tokens shifted", "C1 D ( N X\n", report(7) + "\nInvalid Column Data Type\n"},
      {"three tokens shifted", "C1 D ( N ) TO\n",
       report(7) + report(7) + "\nInvalid Key specification item\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Compiled r(kHeader + tbl + c.column);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.run.status, 1);
  }
}

TEST(QvllSyntax, MarkerActionRunsAgainForEveryDiscardedToken) {
  /* The relationship names a table that does not exist, so every run of
  ** its marker action shows: once before the error, once when it is found,
  ** once after each of the two discarded tokens X and Y. */
  const std::string from =
      "\nInvalid FROM table 'NOPE' specified in relationship 'R'\n\n";
  Compiled r(kHeader + kTables +
             "_RELATIONSHIP = R\n_type = one_to_many\n_from = NOPE\n_to = ORDERS\n"
             "X Y\n_Migrates:\nCUSTOMER.CUSTNO TO ORDERS.CUSTNO\nENDSCHEMA\n");
  EXPECT_EQ(r.out, from + report(17) + from + from + from + kDone1);
  EXPECT_EQ(r.run.status, 1);
}

TEST(QvllSyntax, RecoveryAfterAMissingToKeepsTheParentTableName) {
  /* The parent lookup runs again for each skipped token; it must keep
  ** reporting the same name and never eat into it. */
  const std::string bad =
      "\nInvalid TABLE name 'NOPE.CUSTNO' specified in key migration for relationship "
      "'CUSTORD'\n\n";
  Compiled r(kHeader + kTables +
             "_RELATIONSHIP = CUSTORD\n_type = one_to_many\n_from = CUSTOMER\n_to = ORDERS\n"
             "_Migrates:\nNOPE.CUSTNO ORDERS.CUSTNO A B C D E F G\n"
             "CUSTOMER.CUSTNO TO ORDERS.CUSTNO\nENDSCHEMA\n");
  std::string want = bad + report(18) + bad;
  for (int i = 0; i < 11; i++) want += bad;  /* 11 tokens skipped up to "TO" */
  EXPECT_EQ(r.out, want + kDone1);
  EXPECT_EQ(r.run.status, 1);
}

TEST(QvllOutput, TheTwoTableSalesSchemaGivesItsTenLines) {
  const std::string want = dos({
      "SCHR;SALES;SALESDB;;",
      "TBLR;CUSTOMER;2;1;CUST;;",
      "COLR;1;1;0;CUSTNO;N;;",
      "COLR;2;0;0;CUSTNAME;A30;;",
      "TBLR;ORDERS;3;1;ORD;;",
      "COLR;1;1;0;ORDERNO;N;;",
      "COLR;2;0;0;CUSTNO;N;;",
      "COLR;3;0;0;ORDDATE;D;;",
      "RELR;CUSTORD;CUSTOMER;ORDERS;0;om;;",
      "KEYR;1;2;",
  });
  Compiled r(kHeader +
             "_TABLE = CUSTOMER\n_QVL_ID = CUST\n_COLUMNS:\nCUSTNO (N) _K\nCUSTNAME (A30)\n"
             "_TABLE = ORDERS\n_QVL_ID = ORD\n_COLUMNS:\nORDERNO (N) _K\nCUSTNO (N)\n"
             "ORDDATE (D)\n" + kRel + "ENDSCHEMA\n");
  EXPECT_EQ(r.out, kDone0);
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.dir.read("SALESDB.scd"), want);
}

/* Every example compiles cleanly, and each names a database of its own, so
** that a repository holding them all (the demo's) lists each apart. */
TEST(QvllOutput, ShippedExamplesCompile) {
  namespace fs = std::filesystem;
  int seen = 0;
  std::set<std::string> databases;
  for (const auto &e : fs::directory_iterator(EXAMPLES_DIR)) {
    std::string ext = e.path().extension().string();
    for (char &c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ext != ".sch") continue;
    SCOPED_TRACE(e.path().filename().string());
    seen++;
    TempDir dir;
    fs::copy_file(e.path(), dir.path() + "/" + e.path().filename().string());
    RunResult r = run_qvll(dir, {e.path().filename().string()});
    EXPECT_EQ(after_banner(r), kDone0);
    EXPECT_EQ(r.status, 0);
    for (const auto &out : fs::directory_iterator(dir.path())) {
      if (out.path().extension() != ".scd") continue;
      std::string schr = dir.read(out.path().filename().string());
      std::string name = schr.substr(5, schr.find(';', 5) - 5);
      EXPECT_TRUE(databases.insert(name).second) << "database name " << name << " twice";
    }
  }
  EXPECT_GT(seen, 0);
  EXPECT_EQ(databases.size(), static_cast<size_t>(seen));
}

TEST(QvllOutput, SalesExampleMatchesTheTwoTableSchema) {
  TempDir dir;
  std::filesystem::copy_file(EXAMPLES_DIR "/SALESDB.sch", dir.path() + "/SALESDB.sch");
  RunResult r = run_qvll(dir, {"SALESDB.sch"});
  EXPECT_EQ(r.status, 0);
  Compiled inline_src("QVL_SCHEMA\n_DATABASE_NAME = SALESDB\n_SCHEMA_FILE = SALESDB\n"
             "_TABLE = CUSTOMER\n_QVL_ID = CUST\n_COLUMNS:\nCUSTNO (N) _K\nCUSTNAME (A30)\n"
             "_TABLE = ORDERS\n_QVL_ID = ORD\n_COLUMNS:\nORDERNO (N) _K\nCUSTNO (N)\n"
             "ORDDATE (D)\n" + kRel + "ENDSCHEMA\n");
  EXPECT_EQ(dir.read("SALESDB.scd"), inline_src.dir.read("SALESDB.scd"));
}

TEST(QvllOutput, FieldsAreCopiedAsWritten) {
  /* Texts keep their quotes and any ";", identifiers are upper-cased,
  ** data types keep their case, transfer numbers and key positions count. */
  Compiled r("qvl_schema _database_name = Shop _schema_file = SHOPSCHEMAFILE\r\n"
             "_table = Item \"Goods; all kinds\" _qvl_id = itm _columns:\r\n"
             "A (a12) _T3 \"first\"\r\nB (n) _K\r\nC (d) _K _T07\r\n"
             "endschema\r\n");
  EXPECT_EQ(r.out, kDone0);
  EXPECT_EQ(r.dir.read("SHOPSCHEMAFILE.scd"), dos({
      "SCHR;Shop;SHOPSCHEMAFILE;;",
      "TBLR;Item;3;2;ITM;\"Goods; all kinds\";",
      "COLR;1;0;3;A;a12;\"first\";",
      "COLR;2;1;0;B;n;;",
      "COLR;3;2;7;C;d;;",
  }));
}

TEST(QvllOutput, LongNamesAreCutToTheirFields) {
  const std::string col26 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  /* stored as its first 25 */
  const std::string text90 = "\"" + std::string(88, 't') + "\"";
  Compiled r("QVL_SCHEMA _DATABASE_NAME = S _SCHEMA_FILE = F2345678901234567890123456789\n"
             "_TABLE = CUSTOMERSXYZ " + text90 + " _QVL_ID = CUSTX _COLUMNS: " + col26 +
             " (A1234567) _K " + text90 + "\n"
             "_RELATIONSHIP = R1 _type = many_to_many _from = CUSTOMERSXYZ _to = CUSTOMERS\n"
             "_Migrates: CUSTOMERS.C TO CUSTOMERS.C\n"
             "_RELATIONSHIP = R2 _type = many_to_many _from = CUSTOMERS _to = CUSTOMERS\n"
             "_Migrates: CUSTOMERS." + col26 + " TO CUSTOMERS." + col26.substr(0, 25) + "\n"
             "ENDSCHEMA\n");
  EXPECT_EQ(r.out,
            "\nInvalid FROM table 'CUSTOMERSXYZ' specified in relationship 'R1'\n\n"
            "\nInvalid COLUMN name 'CUSTOMERS.C' specified in key migration for relationship "
            "'R1'\n\n"
            "\nInvalid COLUMN name 'CUSTOMERS.C' specified in key migration for relationship "
            "'R1'\n\n"
            "\nInvalid COLUMN name 'CUSTOMERS." + col26 +
            "' specified in key migration for relationship 'R2'\n\n" + kDone0);
  /* The file name is the first 24 characters, not cut to 8. */
  EXPECT_EQ(r.dir.read("F23456789012345678901234.scd"), dos({
      "SCHR;S;F23456789012345678901234;;",
      "TBLR;CUSTOMERS;1;1;CUST;" + text90.substr(0, 81) + ";",
      "COLR;1;1;0;" + col26.substr(0, 25) + ";A12345;" + text90.substr(0, 80) + ";",
      "RELR;R2;CUSTOMERS;CUSTOMERS;0;mm;;",
      "KEYR;0;1;",
  }));
}

TEST(QvllOutput, NamesResolveExactlyAndToTheFirstOfTheirName) {
  /* Two tables named T: lookups find the first. A relationship naming a
  ** later table, or a name in another letter case, does not resolve. An
  ** unresolved TO table leaves the field empty, an unresolved key 0. */
  Compiled r(kHeader +
             "_TABLE = T _QVL_ID = T1 _COLUMNS: A (N) _K B (N)\n"
             "_TABLE = T _QVL_ID = T2 _COLUMNS: X (N) Y (N) Z (N)\n"
             "_RELATIONSHIP = SELF _type = one_to_one _from = T _to = T\n"
             "_Migrates: T.A TO T.B  T.X TO T.A  T.B TO T.Z  T.B TO t.B\n"
             "_RELATIONSHIP = LATE _type = one_to_many _from = T _to = U\n"
             "_Migrates: T.A TO U.A\n"
             "_RELATIONSHIP = LOWER _type = one_to_many _from = t _to = T\n"
             "_Migrates: T.A TO T.A\n"
             "_TABLE = U _QVL_ID = U _COLUMNS: A (N)\n"
             "ENDSCHEMA\n");
  EXPECT_EQ(r.out,
            "\nInvalid COLUMN name 'T.X' specified in key migration for relationship 'SELF'\n\n"
            "\nInvalid COLUMN name 'T.Z' specified in key migration for relationship 'SELF'\n\n"
            "\nInvalid TABLE name 't.B' specified in key migration for relationship 'SELF'\n\n"
            "\nInvalid TO table 'U' specified in relationship 'LATE'\n\n"
            "\nInvalid TABLE name 'U.A' specified in key migration for relationship 'LATE'\n\n"
            "\nInvalid FROM table 't' specified in relationship 'LOWER'\n\n" + kDone0);
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.dir.read("SALESDB.scd"), dos({
      "SCHR;SALES;SALESDB;;",
      "TBLR;T;2;1;T1;;",
      "COLR;1;1;0;A;N;;",
      "COLR;2;0;0;B;N;;",
      "TBLR;T;3;0;T2;;",
      "COLR;1;0;0;X;N;;",
      "COLR;2;0;0;Y;N;;",
      "COLR;3;0;0;Z;N;;",
      "TBLR;U;1;0;U;;",
      "COLR;1;0;0;A;N;;",
      "RELR;SELF;T;T;0;oo;;",
      "KEYR;1;2;",
      "KEYR;0;1;",
      "KEYR;2;0;",
      "KEYR;2;0;",
      "RELR;LATE;T;;0;om;;",
      "KEYR;1;0;",
  }));
}

TEST(QvllOutput, LookupsSeeTablesDeclaredSinceAndKeepTheFirstOfAName) {
  /* U is unknown to EARLY and known to LATER. The second T, declared after
  ** the first lookups of T, never replaces the first: T.C does not resolve
  ** and T.B does. Within a table the first A wins, and U.A is U's own A.
  ** A name filling its field resolves; one character more does not. */
  Compiled r(kHeader +
             "_TABLE = T _QVL_ID = T1 _COLUMNS: A (N) _K B (N) A (N)\n"
             "_RELATIONSHIP = EARLY _type = one_to_many _from = T _to = U\n"
             "_Migrates: T.A TO U.A\n"
             "_TABLE = U _QVL_ID = U _COLUMNS: X (N) A (N) _K\n"
             "_TABLE = T _QVL_ID = T2 _COLUMNS: C (N) A (N)\n"
             "_TABLE = NINECHARS _QVL_ID = N9 _COLUMNS: A (N)\n"
             "_RELATIONSHIP = LATER _type = one_to_many _from = T _to = U\n"
             "_Migrates: T.A TO U.A  U.A TO T.A  T.C TO U.X  U.A TO T.B\n"
             "_RELATIONSHIP = NINE _type = one_to_one _from = NINECHARS _to = NINECHARSX\n"
             "_Migrates: NINECHARS.A TO NINECHARSX.A\n"
             "ENDSCHEMA\n");
  EXPECT_EQ(r.out,
            "\nInvalid TO table 'U' specified in relationship 'EARLY'\n\n"
            "\nInvalid TABLE name 'U.A' specified in key migration for relationship 'EARLY'\n\n"
            "\nInvalid COLUMN name 'T.C' specified in key migration for relationship 'LATER'\n\n"
            "\nInvalid TO table 'NINECHARSX' specified in relationship 'NINE'\n\n"
            "\nInvalid TABLE name 'NINECHARSX.A' specified in key migration for relationship "
            "'NINE'\n\n" + kDone0);
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.dir.read("SALESDB.scd"), dos({
      "SCHR;SALES;SALESDB;;",
      "TBLR;T;3;1;T1;;", "COLR;1;1;0;A;N;;", "COLR;2;0;0;B;N;;", "COLR;3;0;0;A;N;;",
      "TBLR;U;2;1;U;;", "COLR;1;0;0;X;N;;", "COLR;2;1;0;A;N;;",
      "TBLR;T;2;0;T2;;", "COLR;1;0;0;C;N;;", "COLR;2;0;0;A;N;;",
      "TBLR;NINECHARS;1;0;N9;;", "COLR;1;0;0;A;N;;",
      "RELR;EARLY;T;;0;om;;", "KEYR;1;0;",
      "RELR;LATER;T;U;0;om;;", "KEYR;1;2;", "KEYR;2;1;", "KEYR;0;1;", "KEYR;2;2;",
      "RELR;NINE;NINECHARS;;0;oo;;", "KEYR;1;0;",
  }));
}

TEST(QvllOutput, NamesOfTheSameHashStillResolveToThemselves) {
  /* PENIVXFV and DRRYS3VH hash alike, as tables and as columns of the
  ** first table; so do O8P0NOSE and YNNE6QPX, which is not declared. */
  Compiled r(kHeader +
             "_TABLE = PENIVXFV _QVL_ID = PE _COLUMNS: DRRYS3VH (N) _K PENIVXFV (N)\n"
             "_TABLE = DRRYS3VH _QVL_ID = DR _COLUMNS: X (N) _K\n"
             "_TABLE = O8P0NOSE _QVL_ID = OP _COLUMNS: X (N)\n"
             "_RELATIONSHIP = R1 _type = one_to_many _from = DRRYS3VH _to = PENIVXFV\n"
             "_Migrates: DRRYS3VH.X TO PENIVXFV.PENIVXFV  PENIVXFV.DRRYS3VH TO PENIVXFV.DRRYS3VH\n"
             "_RELATIONSHIP = R2 _type = one_to_many _from = YNNE6QPX _to = O8P0NOSE\n"
             "_Migrates: YNNE6QPX.X TO O8P0NOSE.X\n"
             "_RELATIONSHIP = R3 _type = one_to_many _from = O8P0NOSE _to = YNNE6QPX\n"
             "_Migrates: O8P0NOSE.X TO YNNE6QPX.X\n"
             "ENDSCHEMA\n");
  EXPECT_EQ(r.out,
            "\nInvalid FROM table 'YNNE6QPX' specified in relationship 'R2'\n\n"
            "\nInvalid TABLE name 'YNNE6QPX.X' specified in key migration for relationship 'R2'\n\n"
            "\nInvalid TO table 'YNNE6QPX' specified in relationship 'R3'\n\n"
            "\nInvalid TABLE name 'YNNE6QPX.X' specified in key migration for relationship 'R3'\n\n" +
                kDone0);
  EXPECT_EQ(r.dir.read("SALESDB.scd"), dos({
      "SCHR;SALES;SALESDB;;",
      "TBLR;PENIVXFV;2;1;PE;;", "COLR;1;1;0;DRRYS3VH;N;;", "COLR;2;0;0;PENIVXFV;N;;",
      "TBLR;DRRYS3VH;1;1;DR;;", "COLR;1;1;0;X;N;;",
      "TBLR;O8P0NOSE;1;0;OP;;", "COLR;1;0;0;X;N;;",
      "RELR;R1;DRRYS3VH;PENIVXFV;0;om;;", "KEYR;1;2;", "KEYR;1;1;",
      "RELR;R3;O8P0NOSE;;0;om;;", "KEYR;1;0;",
  }));
}

TEST(QvllOutput, RelationshipsAreGroupedByTheirFromTable) {
  Compiled r(kHeader +
             "_TABLE = A _QVL_ID = A _COLUMNS: K (N) _K\n"
             "_TABLE = B _QVL_ID = B _COLUMNS: K (N) _K\n"
             "_RELATIONSHIP = RB1 _type = one_to_many _from = B _to = A _Migrates: B.K TO A.K\n"
             "_RELATIONSHIP = RA1 _type = one_to_many _from = A _to = B _Migrates: A.K TO B.K\n"
             "_RELATIONSHIP = RB2 _type = one_to_one _from = B _to = B _Migrates: B.K TO B.K\n"
             "_RELATIONSHIP = RA2 _type = many_to_many _from = A _to = A\n"
             "_Migrates: A.K TO A.K A.K TO A.K\n"
             "ENDSCHEMA\n");
  EXPECT_EQ(r.out, kDone0);
  EXPECT_EQ(r.dir.read("SALESDB.scd"), dos({
      "SCHR;SALES;SALESDB;;",
      "TBLR;A;1;1;A;;", "COLR;1;1;0;K;N;;",
      "TBLR;B;1;1;B;;", "COLR;1;1;0;K;N;;",
      "RELR;RA1;A;B;0;om;;", "KEYR;1;1;",
      "RELR;RA2;A;A;0;mm;;", "KEYR;1;1;", "KEYR;1;1;",
      "RELR;RB1;B;A;0;om;;", "KEYR;1;1;",
      "RELR;RB2;B;B;0;oo;;", "KEYR;1;1;",
  }));
}

TEST(QvllOutput, CompilingAgainReplacesTheFile) {
  TempDir dir;
  dir.write("SALESDB.scd", std::string(5000, 'x'));
  dir.write("t.sch", kHeader + kTables + "ENDSCHEMA\n");
  ASSERT_EQ(run_qvll(dir, {"t.sch"}).status, 0);
  EXPECT_EQ(dir.read("SALESDB.scd"), dos({
      "SCHR;SALES;SALESDB;;",
      "TBLR;CUSTOMER;1;1;CUST;;", "COLR;1;1;0;CUSTNO;N;;",
      "TBLR;ORDERS;2;1;ORD;;", "COLR;1;1;0;ORDERNO;N;;", "COLR;2;0;0;CUSTNO;N;;",
  }));
}

/* A schema of n tables of three columns, each related to the one before:
** a source whose file is as long as n makes it. */
std::string tables_source(int n, const std::string &text) {
  std::string src = kHeader;
  for (int i = 0; i < n; i++) {
    std::string t = "T" + std::to_string(i);
    src += "_TABLE = " + t + " " + text + " _QVL_ID = Q _COLUMNS: K (N) _K A (A20) B (D)\n";
    if (i > 0)
      src += "_RELATIONSHIP = R" + t + " _type = one_to_many _from = T" + std::to_string(i - 1) +
             " _to = " + t + " _Migrates: T" + std::to_string(i - 1) + ".K TO " + t + ".A\n";
  }
  return src + "ENDSCHEMA\n";
}

TEST(QvllOutput, RecompilingIntoTheSameFileGivesWhatAFreshCompilationGives) {
  /* The file is written over in place: whatever it held before, longer or
  ** shorter, none of it may be left. */
  const std::string big = tables_source(400, "\"a long description of the table\"");
  const std::string small = tables_source(3, "\"short\"");
  const std::string same_length = tables_source(400, "\"a long description of the TABLE\"");
  struct Case {
    const char *what;
    std::vector<std::string> sources; /* compiled in this order */
  };
  const std::vector<Case> cases = {
      {"big, then small", {big, small}},
      {"small, then big", {small, big}},
      {"big, then as long with other text", {big, same_length}},
      {"big, small, big", {big, small, big}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string &src : c.sources) {
      dir.write("t.sch", src);
      ASSERT_EQ(run_qvll(dir, {"t.sch"}).status, 0);
    }
    Compiled fresh(c.sources.back());
    ASSERT_EQ(fresh.run.status, 0);
    std::string expected = fresh.dir.read("SALESDB.scd");
    EXPECT_GT(expected.size(), 100u);
    EXPECT_TRUE(dir.read("SALESDB.scd") == expected);
  }
}

TEST(QvllOutput, AWriteThatFailsLeavesOnlyTheStartOfTheNewFile) {
  /* A file size limit stops the writing part of the way; the old file was
  ** longer, and what is left must be the new file's start and nothing of
  ** the old one after it. */
  const std::string src = tables_source(400, "\"described\"");
  Compiled fresh(src);
  const std::string whole = fresh.dir.read("SALESDB.scd");
  TempDir dir;
  dir.write("SALESDB.scd", std::string(whole.size() * 2, 'x'));
  dir.write("t.sch", src);
  RunResult r = run_program(dir, "/bin/sh",
                            {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" t.sch", QVLL_PATH});
  EXPECT_EQ(after_banner(r), kDone0 + "\nCannot write the runtime schema file 'SALESDB.scd'\n");
  EXPECT_EQ(r.status, 1);
  std::string left = dir.read("SALESDB.scd");
  EXPECT_LT(left.size(), whole.size());
  EXPECT_TRUE(whole.compare(0, left.size(), left) == 0) << left.substr(left.size() - 40);
}

TEST(QvllOutput, AFileThatCannotBeWrittenFailsTheCompilation) {
  struct Case {
    const char *what;
    void (*prepare)(const TempDir &);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a directory in the way",
       [](const TempDir &d) { std::filesystem::create_directory(d.path() + "/SALESDB.scd"); },
       "\nCannot create the runtime schema file 'SALESDB.scd'\n"},
      {"a full disk",
       [](const TempDir &d) {
         std::filesystem::create_symlink("/dev/full", d.path() + "/SALESDB.scd");
       },
       "\nCannot write the runtime schema file 'SALESDB.scd'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir);
    dir.write("t.sch", kHeader + kTables + kRel + "ENDSCHEMA\n");
    RunResult r = run_qvll(dir, {"t.sch"});
    EXPECT_EQ(after_banner(r), kDone0 + c.message);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(QvllOutput, AReadOnlyFileIsLeftAsItWas) {
  TempDir dir;
  dir.write("SALESDB.scd", "old\r\n");
  dir.write("t.sch", kHeader + kTables + "ENDSCHEMA\n");
  ASSERT_EQ(chmod((dir.path() + "/SALESDB.scd").c_str(), 0444), 0);
  RunResult r;
  if (geteuid() == 0) {
    /* Root writes any file: the compiler runs as nobody, from a copy it can
    ** reach, in a directory it may use. */
    std::filesystem::copy_file(QVLL_PATH, dir.path() + "/qvll");
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    r = run_program(dir, "/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "./qvll", "t.sch"});
  } else {
    r = run_qvll(dir, {"t.sch"});
  }
  EXPECT_EQ(after_banner(r), kDone0 + "\nCannot create the runtime schema file 'SALESDB.scd'\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("SALESDB.scd"), "old\r\n");
}

TEST(QvllPrompt, AsksUntilANameOpensAndListsTheSourcesBetween) {
  TempDir dir;
  dir.write("b.SCH", kHeader + kTables + "ENDSCHEMA\n");
  dir.write("a.sch", "");
  dir.write("notes.txt", "");
  const std::string long_name = std::string(70, 'x') + ".sch";  /* longer than the old buffer */
  dir.write(long_name, kHeader + kTables + "ENDSCHEMA\n");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
  };
  const std::string ask = "\nEnter File Name: ";
  const std::string listing = "a.sch\nb.SCH\n" + long_name + "\n";
  const std::string eof = "\nNo schema source file given: end of input\n";
  const std::vector<Case> cases = {
      {"no argument", {}, "b.sch\n", ask + kDone0, 0},
      {"argument that does not open", {"missing.sch"}, "B.SCH\n", ask + kDone0, 0},
      {"typed name that does not open", {}, "missing.sch\nb.SCH\n", ask + listing + ask + kDone0,
       0},
      {"a long typed name", {}, long_name + "\n", ask + kDone0, 0},
      {"end of input at once", {"missing.sch"}, "", ask + eof, 1},
      {"end of input after a miss", {}, "missing.sch\n", ask + listing + ask + eof, 1},
      {"readable argument never prompts", {"b.SCH", "ignored"}, "", kDone0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_qvll(dir, c.args, c.input);
    EXPECT_EQ(after_banner(r), c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

/* A named file that does not open is reported on standard error with the
** reason; standard output stays the dialogue it always was. */
TEST(QvllPrompt, ANamedFileThatDoesNotOpenIsReportedWithItsReason) {
  TempDir dir;
  dir.write("b.sch", kHeader + kTables + "ENDSCHEMA\n");
  dir.write("locked.sch", "");
  chmod((dir.path() + "/locked.sch").c_str(), 0);
  mkdir((dir.path() + "/folder.sch").c_str(), 0700);
  struct Case {
    const char *name;
    const char *reason;
  };
  const Case cases[] = {
      {"nosuch.sch", "No such file or directory"},
      {"folder.sch", "Is a directory"},
      {"locked.sch", "Permission denied"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "locked.sch" && geteuid() == 0) continue; /* root reads it */
    RunResult r = run_qvll(dir, {c.name}, "b.sch\n");
    EXPECT_EQ(r.err, std::string("qvll: cannot open '") + c.name + "': " + c.reason + "\n");
    EXPECT_EQ(after_banner(r), "\nEnter File Name: " + kDone0);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(QvllCommandLine, HelpAndVersionAnswerAndDoNothingElse) {
  TempDir dir;
  for (const char *flag : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(flag);
    RunResult r = run_qvll(dir, {flag}, "b.sch\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (std::string(flag) == "--version")
      EXPECT_EQ(r.out.substr(0, 17), "qvll (Quarvel) 2.");
    else {
      EXPECT_EQ(r.out.substr(0, 31), "Usage: qvll [--extended] [FILE]");
      /* the keyword a user must write to name the output file */
      EXPECT_NE(r.out.find("_SCHEMA_FILE"), std::string::npos);
    }
    EXPECT_EQ(r.out.find("Enter File Name"), std::string::npos);
    EXPECT_EQ(r.out.find('\033'), std::string::npos); /* no screen clearing */
  }
}

}  // namespace

TEST(QvllOutput, ASchemaBeyondSixteenBitRecordNumbersCompiles) {
  /* Relationships whose FROM table is missing are stored but linked
  ** nowhere, so they fill the table file cheaply: one table and 70000 of
  ** them take the file past 65536 records, where record numbers need the
  ** link's spare bits; the key migrations still find the table's column. */
  std::string src = kHeader + "_TABLE = T\n_QVL_ID = T\n_COLUMNS:\nA (N) _K\n";
  for (int i = 0; i < 70000; i++)
    src += "_RELATIONSHIP = R _type = one_to_one _from = X _to = X _Migrates: X.A TO X.A\n";
  src += "_TABLE = U\n_QVL_ID = U\n_COLUMNS:\nB (N) _K\n"
         "_RELATIONSHIP = S _type = one_to_many _from = T _to = U _Migrates: T.A TO U.B\n";
  Compiled c(src + "ENDSCHEMA\n");
  EXPECT_EQ(c.run.status, 0);
  EXPECT_EQ(c.out.find("Schema too large"), std::string::npos);
  EXPECT_EQ(c.dir.read("SALESDB.scd"),
            "SCHR;SALES;SALESDB;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;A;N;;\r\n"
            "TBLR;U;1;1;U;;\r\nCOLR;1;1;0;B;N;;\r\nRELR;S;T;U;0;om;;\r\nKEYR;1;1;\r\n");
}
