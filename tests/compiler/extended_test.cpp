/*
** The extended language level: the physical clauses in brackets, compiled
** by qvll --extended into the record lines that follow the lines they
** belong to, each clause alone and all of them together; the faults of
** clauses, placed by line and column (qvl check) and reported by qvll;
** and the standard level, which still refuses every bracket as it always
** did, and gives the same bytes for a schema without clauses at both
** levels.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run.h"

namespace {

// Stands before everything else qvll prints; Compiled checks it and strips it, so the expected
// outputs below start after it.
const std::string kBanner = "\nQuarvel DBMS Schema Interface, Version 2.0\n";

// Every line, the last one included, ends in CR LF. The runtime schema files are compared byte for
// byte, so a bare LF would fail.
std::string dos(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\r\n";
  return s;
}

/* A schema with a clause list at each of the three places, each on a line
** of its own: the table's on line 4, column A's on line 7, the
** relationship's on line 9. */
struct Places {
  // Each string goes into the source verbatim, brackets included; an empty one leaves only a
  // trailing blank on its line.
  std::string table, column, rel;
};
std::string schema(const Places &p) {
  return "QVL_SCHEMA\n_DATABASE_NAME = S\n_SCHEMA_FILE = F\n"
         "_TABLE = T \"t\" " + p.table + "\n"
         "_QVL_ID = T\n_COLUMNS:\n"
         "A (N) _K \"a\" " + p.column + "\n"
         "B (A10)\n"
         "_RELATIONSHIP = R _type = one_to_many _from = T _to = T " + p.rel + "\n"
         "_Migrates: T.A TO T.B\nENDSCHEMA\n";
}

/* The runtime schema file of that schema with the physical lines of each
** place where they belong. */
struct Lines {
  // keys holds what follows the table's last column: index and check lines, then the TXTC lines
  // that continue long expressions.
  std::vector<std::string> table, column, keys, rel;
};
// The fixed lines follow from schema(): TBLR counts two columns and one key column, COLR gives a
// column's number, key mark and transfer number, and KEYR;1;2 is the migration from A, column 1,
// to B, column 2. The physical lines go directly behind the line they belong to, except keys,
// which waits for the last column.
std::string runtime(const Lines &l) {
  std::vector<std::string> out = {"SCHR;S;F;;", "TBLR;T;2;1;T;\"t\";"};
  out.insert(out.end(), l.table.begin(), l.table.end());
  out.push_back("COLR;1;1;0;A;N;\"a\";");
  out.insert(out.end(), l.column.begin(), l.column.end());
  out.push_back("COLR;2;0;0;B;A10;;");
  out.insert(out.end(), l.keys.begin(), l.keys.end());
  out.push_back("RELR;R;T;T;0;om;;");
  out.insert(out.end(), l.rel.begin(), l.rel.end());
  out.push_back("KEYR;1;2;");
  return dos(out);
}

// Does the whole run in its constructor. The directory is a member, so the files qvll wrote can be
// read for as long as the object lives.
struct Compiled {
  TempDir dir;
  RunResult run;
  std::string out;  /* after the banner */
  Compiled(const std::string &src, bool extended) {
    dir.write("t.sch", src);
    run = extended ? run_qvll(dir, {"--extended", "t.sch"}) : run_qvll(dir, {"t.sch"});
    EXPECT_EQ(run.out.substr(0, kBanner.size()), kBanner);
    // The std::min keeps substr from throwing when the output is shorter than the banner; out is
    // then empty and the comparisons report the failure.
    out = run.out.substr(std::min(run.out.size(), kBanner.size()));
  }
};

TEST(ExtendedClauses, EachClauseAloneGivesItsRecordLine) {
  struct Case {
    const char *what;
    Places places;
    Lines lines;
  };
  /* Expressions longer than a text: their field takes the first 255
  ** characters, cut where no blank stands on either side, the rest
  ** follows on TXTC lines after the table's checks. */
  const std::string c253(253, 'c'), x249(249, 'x'), w252(252, 'w'), d252(252, 'd');
  // The third field of COLP is a code: 0 for nothing declared, 1 NOT NULL, 2 NULL, 3
  // AUTOINCREMENT, 5 AUTOINCREMENT with NULL. A type alone gives COLT without COLP; where both
  // occur, COLP comes first whatever the order written. For the long predicate, 252 w's, a blank
  // and "b > 0" make 258 characters. A cut after 255, 254, 253 or 252 would touch a blank, so the
  // field takes 251 and TXTC carries "w b > 0".
  const std::vector<Case> cases = {
      {"table full name", {"[NAME \"customer_accounts\"]", "", ""},
       {{"TBLP;customer_accounts;"}, {}, {}, {}}},
      {"column full name", {"", "[NAME \"created_at\"]", ""}, {{}, {"COLP;created_at;0;;"}, {}, {}}},
      {"type for every dialect", {"", "[SQL \"timestamp with time zone\"]", ""},
       {{}, {"COLT;SQL;timestamp with time zone;"}, {}, {}}},
      {"type for PostgreSQL", {"", "[PG \"numeric(12,2)\"]", ""},
       {{}, {"COLT;PG;numeric(12,2);"}, {}, {}}},
      {"type for SQLite", {"", "[SQLITE \"INTEGER\"]", ""}, {{}, {"COLT;SQLITE;INTEGER;"}, {}, {}}},
      {"types in the order written", {"", "[SQLITE \"TEXT\" SQL \"varchar(40)\"]", ""},
       {{}, {"COLT;SQLITE;TEXT;", "COLT;SQL;varchar(40);"}, {}, {}}},
      {"NOT NULL", {"", "[NOT NULL]", ""}, {{}, {"COLP;;1;;"}, {}, {}}},
      {"a key column declared NULL", {"", "[NULL]", ""}, {{}, {"COLP;;2;;"}, {}, {}}},
      {"an AUTOINCREMENT key", {"", "[AUTOINCREMENT SQLITE \"INTEGER\"]", ""},
       {{}, {"COLP;;3;;", "COLT;SQLITE;INTEGER;"}, {}, {}}},
      {"an AUTOINCREMENT key declared NULL", {"", "[SQL \"integer\" NULL AUTOINCREMENT]", ""},
       {{}, {"COLP;;5;;", "COLT;SQL;integer;"}, {}, {}}},
      {"words in any letter case", {"", "[not Null]", ""}, {{}, {"COLP;;1;;"}, {}, {}}},
      {"default", {"", "[DEFAULT \"now()\"]", ""}, {{}, {"COLP;;0;now();"}, {}, {}}},
      {"default with quotes of SQL", {"", "[DEFAULT \"'n/a'\"]", ""}, {{}, {"COLP;;0;'n/a';"}, {}, {}}},
      {"unique constraint", {"[UNIQUE (A)]", "", ""}, {{}, {}, {"IDXR;1;UC;;A;;;"}, {}}},
      {"named unique constraint", {"[UNIQUE uk_t (A B)]", "", ""},
       {{}, {}, {"IDXR;1;UC;uk_t;A B;;;"}, {}}},
      {"unique index named by a text", {"[UNIQUE INDEX \"ux t\" (B)]", "", ""},
       {{}, {}, {"IDXR;1;UI;ux t;B;;;"}, {}}},
      {"index", {"[INDEX ix_b (B A)]", "", ""}, {{}, {}, {"IDXR;1;IX;ix_b;B A;;;"}, {}}},
      {"index without a name", {"[INDEX (B)]", "", ""}, {{}, {}, {"IDXR;1;IX;;B;;;"}, {}}},
      {"index with a method", {"[INDEX ix (B) USING \"hash\"]", "", ""},
       {{}, {}, {"IDXR;1;IX;ix;B;hash;;"}, {}}},
      {"partial index", {"[INDEX ix (B) WHERE \"b <> ''\"]", "", ""},
       {{}, {}, {"IDXR;1;IX;ix;B;;b <> '';"}, {}}},
      {"unique partial index with a method", {"[UNIQUE INDEX ux (A) USING \"btree\" WHERE \"a > 0\"]", "", ""},
       {{}, {}, {"IDXR;1;UI;ux;A;btree;a > 0;"}, {}}},
      {"check", {"[CHECK \"a >= 0\"]", "", ""}, {{}, {}, {"CHKR;1;;a >= 0;"}, {}}},
      {"named check", {"[CHECK ck_a \"a >= 0\"]", "", ""}, {{}, {}, {"CHKR;1;ck_a;a >= 0;"}, {}}},
      {"check named by a text", {"[CHECK \"ck a\" \"a >= 0\"]", "", ""},
       {{}, {}, {"CHKR;1;ck a;a >= 0;"}, {}}},
      {"ON DELETE CASCADE", {"", "", "[ON DELETE CASCADE]"}, {{}, {}, {}, {"RELP;;CASCADE;;"}}},
      {"ON DELETE SET NULL", {"", "", "[ON DELETE SET NULL]"}, {{}, {}, {}, {"RELP;;SET NULL;;"}}},
      {"ON DELETE SET DEFAULT", {"", "", "[ON DELETE SET DEFAULT]"},
       {{}, {}, {}, {"RELP;;SET DEFAULT;;"}}},
      {"ON UPDATE RESTRICT", {"", "", "[ON UPDATE RESTRICT]"}, {{}, {}, {}, {"RELP;;;RESTRICT;"}}},
      {"ON UPDATE NO ACTION", {"", "", "[on update no action]"}, {{}, {}, {}, {"RELP;;;NO ACTION;"}}},
      {"foreign key name", {"", "", "[NAME \"fk_t_t\"]"}, {{}, {}, {}, {"RELP;fk_t_t;;;"}}},
      {"a check of two texts", {"[CHECK ck (\"" + c253 + "\" \"" + x249 + " > 0\")]", "", ""},
       {{}, {}, {"CHKR;1;ck;" + c253 + "xx;", "TXTC;CHKR;1;" + std::string(247, 'x') + " > 0;"}, {}}},
      {"a predicate cut away from its blanks", {"[INDEX ix (B) WHERE (\"" + w252 + " \" \"b > 0\")]", "", ""},
       {{}, {}, {"IDXR;1;IX;ix;B;;" + std::string(251, 'w') + ";", "TXTC;IDXR;1;w b > 0;"}, {}}},
      {"a default of three texts", {"", "[DEFAULT (\"'" + d252 + "\" \"ddd\" \"d'\")]", ""},
       {{}, {"COLP;;0;'" + d252 + "dd;"}, {"TXTC;COLP;1;dd';"}, {}}},
      {"a short expression in parentheses", {"[CHECK (\"a >= 0\")]", "", ""}, {{}, {}, {"CHKR;1;;a >= 0;"}, {}}},
      {"no clauses at all", {"", "", ""}, {}},
  };
  // The whole file is compared, so a clause that adds a stray line or changes one of the fixed
  // lines fails too. The case without clauses expects the plain file.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Compiled r(schema(c.places), true);
    EXPECT_EQ(r.out, "Parsing Completed, Return 0\n");
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.dir.read("F.scd"), runtime(c.lines));
  }
}

TEST(ExtendedClauses, EveryClauseAtOnceInTheOrderOfTheLines) {
  /* Columns named like clause words stand in parentheses, where a name is
  ** a name; the texts of a long clause do not displace the table's name
  ** and text, nor the column's. */
  Compiled r("QVL_SCHEMA _DATABASE_NAME = SALES _SCHEMA_FILE = SALESDB\n"
             "_TABLE = CUSTOMER \"Customers\" [NAME \"customer_accounts\" UNIQUE (EMAIL)\n"
             "  UNIQUE INDEX ix_a (NAME EMAIL) INDEX \"ix_city\" (CITY NAME) USING \"gin\"\n"
             "  WHERE \"city <> ''\" CHECK \"credit >= 0\" CHECK ck_mail \"length(email) > 3\"\n"
             "  INDEX (INDEX) INDEX i2 (CITY) INDEX i3 (CITY) INDEX i4 (CITY) INDEX i5 (CITY)]\n"
             "_QVL_ID = CUST _COLUMNS:\n"
             "CUSTNO (N) _K \"Number\" [NAME \"customer_id\" SQL \"bigint\" NOT NULL]\n"
             "NAME (A30) [PG \"text\" SQLITE \"TEXT\" DEFAULT \"'x'\"]\n"
             "EMAIL (A60)\n"
             "INDEX (A5) \"i\" [SQL \"a\" NAME \"b\" PG \"c\" SQLITE \"d\" NOT NULL DEFAULT \"e\"]\n"
             "CITY (A20) \"City\" [name \"city\"]\n"
             "_TABLE = ORDERS _QVL_ID = ORD _COLUMNS: ORDERNO (N) _K CUSTNO (N)\n"
             "_RELATIONSHIP = CUSTORD _type = one_to_many _from = CUSTOMER _to = ORDERS\n"
             "  [ON DELETE CASCADE on update no action NAME \"fk_orders_customer\"]\n"
             "_Migrates: CUSTOMER.CUSTNO TO ORDERS.CUSTNO\n"
             "_RELATIONSHIP = PLAIN _type = one_to_one _from = CUSTOMER _to = ORDERS\n"
             "_Migrates: CUSTOMER.CUSTNO TO ORDERS.CUSTNO\n"
             "ENDSCHEMA\n",
             true);
  EXPECT_EQ(r.out, "Parsing Completed, Return 0\n");
  // Indexes and unique constraints share one numbering in the order written, here 1 to 8, while
  // checks count on their own from 1. Both blocks stand after the last column of CUSTOMER and
  // before the TBLR of ORDERS. For the column INDEX, NAME and DEFAULT are written among the types
  // but are gathered into the one COLP line ahead of the COLT lines, which keep their written
  // order.
  EXPECT_EQ(r.dir.read("SALESDB.scd"), dos({
      "SCHR;SALES;SALESDB;;",
      "TBLR;CUSTOMER;5;1;CUST;\"Customers\";",
      "TBLP;customer_accounts;",
      "COLR;1;1;0;CUSTNO;N;\"Number\";",
      "COLP;customer_id;1;;",
      "COLT;SQL;bigint;",
      "COLR;2;0;0;NAME;A30;;",
      "COLP;;0;'x';",
      "COLT;PG;text;",
      "COLT;SQLITE;TEXT;",
      "COLR;3;0;0;EMAIL;A60;;",
      "COLR;4;0;0;INDEX;A5;\"i\";",
      "COLP;b;1;e;",
      "COLT;SQL;a;",
      "COLT;PG;c;",
      "COLT;SQLITE;d;",
      "COLR;5;0;0;CITY;A20;\"City\";",
      "COLP;city;0;;",
      "IDXR;1;UC;;EMAIL;;;",
      "IDXR;2;UI;ix_a;NAME EMAIL;;;",
      "IDXR;3;IX;ix_city;CITY NAME;gin;city <> '';",
      "IDXR;4;IX;;INDEX;;;",
      "IDXR;5;IX;i2;CITY;;;",
      "IDXR;6;IX;i3;CITY;;;",
      "IDXR;7;IX;i4;CITY;;;",
      "IDXR;8;IX;i5;CITY;;;",
      "CHKR;1;;credit >= 0;",
      "CHKR;2;ck_mail;length(email) > 3;",
      "TBLR;ORDERS;2;1;ORD;;",
      "COLR;1;1;0;ORDERNO;N;;",
      "COLR;2;0;0;CUSTNO;N;;",
      "RELR;CUSTORD;CUSTOMER;ORDERS;0;om;;",
      "RELP;fk_orders_customer;CASCADE;NO ACTION;",
      "KEYR;1;2;",
      "RELR;PLAIN;CUSTOMER;ORDERS;0;oo;;",
      "KEYR;1;2;",
  }));
}

// Here no text comes before a bracket: the clauses follow a table name, _K, a transfer number and
// a closing parenthesis directly. The text fields of TBLR and COLR must then stay empty.
TEST(ExtendedClauses, ClausesStandInPlaceOfATextToo) {
  Compiled r("QVL_SCHEMA _DATABASE_NAME = S _SCHEMA_FILE = F\n"
             "_TABLE = T [NAME \"tee\"] _QVL_ID = T _COLUMNS:\n"
             "A (N) _K [NOT NULL] B (D) _T2 [DEFAULT \"CURRENT_DATE\"] C (A1) [SQL \"char(1)\"]\n"
             "ENDSCHEMA\n",
             true);
  EXPECT_EQ(r.out, "Parsing Completed, Return 0\n");
  EXPECT_EQ(r.dir.read("F.scd"), dos({
      "SCHR;S;F;;",
      "TBLR;T;3;1;T;;",
      "TBLP;tee;",
      "COLR;1;1;0;A;N;;",
      "COLP;;1;;",
      "COLR;2;0;2;B;D;;",
      "COLP;;0;CURRENT_DATE;",
      "COLR;3;0;0;C;A1;;",
      "COLT;SQL;char(1);",
  }));
}

/* The standard level: a bracket, and NUMBER, is a syntax error wherever it
** stands, with the message of the place it stands at; the words of the
** clauses are names there. Places as in the schema above. */
TEST(StandardLevel, BracketsAreRefusedAsTheyAlwaysWere) {
  auto report = [](int line) {
    char buf[64];
    snprintf(buf, sizeof buf, "\nSyntax Error: Line %3d\nInput: parse error\n", line);
    return std::string(buf);
  };
  const std::string header = "QVL_SCHEMA\n_DATABASE_NAME = S\n_SCHEMA_FILE = F\n";
  const std::string table = "_TABLE = T\n_QVL_ID = T\n_COLUMNS:\n";  /* lines 4 to 6 */
  const std::string rel = "_RELATIONSHIP = R _type = one_to_many _from = T _to = T\n";
  struct Case {
    const char *where;
    std::string src;
    std::string out;
  };
  // The message names the item that could have come next: after ")" a key specification, after _K
  // a data transfer, after _T1 a text, after the text another column. In these cases the run ends
  // with that message and no "Parsing Completed" follows; only the last case parses on to the end
  // and returns 1.
  const std::vector<Case> cases = {
      {"after a column's text", header + table + "A (N) _K \"a\" [NOT NULL]\nENDSCHEMA\n",
       report(7) + "\nInvalid Table Column definition item\n"},
      {"after _K", header + table + "A (N) _K [NOT NULL]\nENDSCHEMA\n",
       report(7) + "\nInvalid Data Transfer item\n"},
      {"after a column's )", header + table + "A (N) [NOT NULL]\nENDSCHEMA\n",
       report(7) + "\nInvalid Key specification item\n"},
      {"after a transfer number", header + table + "A (N) _T1 [NOT NULL]\nENDSCHEMA\n",
       report(7) + "\nInvalid Descriptive Text item\n"},
      {"after a table's text", header + "_TABLE = T \"t\" [NAME \"tee\"]\n_QVL_ID = T\n",
       report(4) + "\nInvalid Descriptive Text item\n"},
      {"after a table's name", header + "_TABLE = T [NAME \"tee\"]\n_QVL_ID = T\n",
       report(4) + "\nInvalid Descriptive Text item\n"},
      {"a closing bracket alone", header + table + "A (N) \"a\" ]\nENDSCHEMA\n",
       report(7) + "\nInvalid Table Column definition item\n"},
      {"a number where a text may stand", header + table + "A (N) _T1 5\nENDSCHEMA\n",
       report(7) + "\nInvalid Descriptive Text item\n"},
      {"in the header", "QVL_SCHEMA [NAME \"s\"]\n", report(1) + "\nExpected a Quarvel Schema Definition file\n"},
      /* "_Migrates:" is awaited there, so the clause is skipped silently. */
      {"after a relationship's child table",
       header + table + "A (N) _K B (N)\n" + rel + "[ON DELETE CASCADE]\n_Migrates: T.A TO T.B\nENDSCHEMA\n",
       report(9) + "Parsing Completed, Return 1\n"},
  };
  // Whichever way the parse ends, the status is 1 and no runtime schema file is left.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    Compiled r(c.src, false);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_FALSE(r.dir.exists("F.scd"));
  }
}

TEST(StandardLevel, ASchemaWithoutClausesGivesTheSameBytesAtBothLevels) {
  namespace fs = std::filesystem;
  // Counts the examples compared, so that a directory without any .sch file fails the test instead
  // of passing it with nothing checked.
  int seen = 0;
  for (const auto &e : fs::directory_iterator(EXAMPLES_DIR)) {
    if (e.path().extension() != ".sch") continue;
    SCOPED_TRACE(e.path().filename().string());
    seen++;
    // Separate directories, because both runs write files of the same names; in one directory the
    // second run would replace what the first wrote.
    TempDir standard, extended;
    for (const TempDir *d : {&standard, &extended})
      fs::copy_file(e.path(), d->path() + "/in.sch");
    RunResult a = run_qvll(standard, {"in.sch"});
    RunResult b = run_qvll(extended, {"--extended", "in.sch"});
    // Needed beside the comparison of the two statuses: two runs that fail alike would otherwise
    // count as equal.
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.status, b.status);
    for (const auto &f : fs::directory_iterator(standard.path())) {
      std::string name = f.path().filename().string();
      // The input was copied into both directories by the test itself, so it says nothing about
      // the output.
      if (name == "in.sch") continue;
      EXPECT_EQ(standard.read(name), extended.read(name)) << name;
    }
  }
  EXPECT_GT(seen, 0);
}

/* A faulty clause: where qvl check places it and what it says; qvll says
** the same with the line, or, for a syntax error inside the brackets,
** names the clause list's error alternative. */
struct Fault {
  const char *what;
  Places places;
  // Where qvl check places the fault. qvll reports the line alone, so column has no part in
  // qvll_says.
  int line, column;
  std::string message;
  // True when the parser itself stops inside the brackets, false when the clause parses but its
  // content is refused. The default lets most entries leave it out.
  bool syntax = false;
};

// The two kinds end differently. A syntax error gives the generic report and the clause list's
// message, without the text in f.message and without "Parsing Completed". A refused clause gives
// f.message, and the parse still runs to its end and returns 1.
std::string qvll_says(const Fault &f) {
  char buf[64];
  if (f.syntax) {
    snprintf(buf, sizeof buf, "\nSyntax Error: Line %3d\nInput: parse error\n", f.line);
    return buf + std::string("\nInvalid Physical Clause item\n");
  }
  // Only the fixed start goes through buf; the message is appended as a string because it can be
  // longer than the 64 bytes.
  snprintf(buf, sizeof buf, "\nClause Error: Line %3d\nInput: ", f.line);
  return buf + f.message + "\nParsing Completed, Return 1\n";
}

// One character more than the 128 a full name may have.
const std::string kLong129(129, 'n');

TEST(ExtendedClauses, FaultsArePlacedAndNamed) {
  // The position is that of the part at fault: for a wrong column its name inside the parentheses,
  // for a clause at the wrong place or given twice the clause word, for a text its opening quote.
  // In "[UNIQUE (A X)]" the bracket is at column 16, so X is at 27. Of two clauses that clash, the
  // later one is blamed. Column names are matched by letter case, so "b" does not find B.
  const std::vector<Fault> faults = {
      {"unknown column of a unique constraint", {"[UNIQUE (A X)]", "", ""}, 4, 27,
       "'UNIQUE' names column 'X', which table T does not have"},
      {"unknown column of a named index", {"[INDEX ix (b)]", "", ""}, 4, 27,
       "'INDEX ix' names column 'b', which table T does not have"},
      {"a table's clause at a column", {"", "[UNIQUE (A)]", ""}, 7, 15,
       "'UNIQUE' belongs to a table, not to a column"},
      {"a column's clause at a table", {"[NOT NULL]", "", ""}, 4, 17,
       "'NOT NULL' belongs to a column, not to a table"},
      {"a column's clause at a relationship", {"", "", "[DEFAULT \"1\"]"}, 9, 58,
       "'DEFAULT' belongs to a column, not to a relationship"},
      {"a relationship's clause at a column", {"", "[ON DELETE CASCADE]", ""}, 7, 15,
       "'ON DELETE' belongs to a relationship, not to a column"},
      {"NOT NULL twice", {"", "[NOT NULL NOT NULL]", ""}, 7, 24,
       "'NOT NULL' is given twice"},
      {"NULL after NOT NULL", {"", "[NOT NULL NULL]", ""}, 7, 24, "'NULL' contradicts 'NOT NULL'"},
      {"NOT NULL after NULL", {"", "[NULL NOT NULL]", ""}, 7, 20, "'NOT NULL' contradicts 'NULL'"},
      {"a type twice for one dialect", {"", "[PG \"a\" SQL \"b\" PG \"c\"]", ""}, 7, 30,
       "'PG' is given twice"},
      {"an empty type", {"", "[SQL \"\"]", ""}, 7, 19,
       "the type of 'SQL' is an empty text"},
      {"a full name longer than its field", {"[NAME \"" + kLong129 + "\"]", "", ""}, 4, 22,
       "the name of 'NAME' has 129 characters, more than the 128 of its field"},
      {"a foreign key name longer than its field",
       {"", "", "[NAME \"" + std::string(65, 'f') + "\"]"}, 9, 63,
       "the name of 'NAME' has 65 characters, more than the 64 of its field"},
      {"an index method longer than its field",
       {"[INDEX ix (A) USING \"" + std::string(17, 'm') + "\"]", "", ""}, 4, 36,
       "the method of 'INDEX' has 17 characters, more than the 16 of its field"},
      {"a default longer than a text can be",
       {"", "[DEFAULT \"" + std::string(300, 'd') + "\"]", ""}, 7, 23,
       "the expression of 'DEFAULT' is longer than the 253 characters a text can hold"},
      {"an expression longer than its field", {"[CHECK (" + [] {
         std::string parts;
         // Sixteen texts of 253 characters are each as long as a text can be, and together they
         // make 16 * 253 = 4048, so only the sum breaks the limit of 4000. The blank before each
         // quote puts the first one at column 25.
         for (int i = 0; i < 16; i++) parts += " \"" + std::string(253, 'e') + "\"";
         return parts;
       }() + ")]", "", ""}, 4, 25,
       "the expression of 'CHECK' has 4048 characters, more than the 4000 of its field"},
      {"a part longer than a text can be", {"[CHECK (\"" + std::string(300, 'e') + "\" \"x\")]", "", ""}, 4, 24,
       "the expression of 'CHECK' is longer than the 253 characters a text can hold"},
      /* Syntax inside the brackets: the clause list's own error alternative. */
      {"NOT without NULL", {"", "[NOT X]", ""}, 7, 19,
       "expected 'NULL', found 'X'", true},
      {"an unknown action", {"", "", "[ON DELETE NOTHING]"}, 9, 68,
       "expected a foreign-key action (CASCADE, SET NULL, SET DEFAULT, RESTRICT or NO ACTION),"
       " found 'NOTHING'", true},
      {"a number", {"[5]", "", ""}, 4, 17,
       "expected a clause (NAME, SQL, PG, SQLITE, NOT NULL, NULL, DEFAULT, UNIQUE, INDEX, CHECK, ON or AUTOINCREMENT),"
       " found '5'", true},
      {"a bracket left open", {"[NAME \"tee\"", "", ""}, 5, 1,
       "expected a clause (NAME, SQL, PG, SQLITE, NOT NULL, NULL, DEFAULT, UNIQUE, INDEX, CHECK, ON or AUTOINCREMENT) or"
       " ']', found '_QVL_ID ='", true},
  };
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.what);
    std::string src = schema(f.places);
    TempDir dir;
    dir.write("t.sch", src);
    // qvl check takes the clauses without an option, while qvll needs --extended for the same
    // source; both have to refuse it.
    RunResult check = run_program(dir, QVL_PATH, {"check", "t.sch"});
    EXPECT_EQ(check.err, "t.sch:" + std::to_string(f.line) + ":" + std::to_string(f.column) +
                             ": error: " + f.message + "\n");
    EXPECT_EQ(check.status, 1);
    // A second run in a directory of its own, since Compiled writes its source and output into the
    // TempDir it owns.
    Compiled r(src, true);
    EXPECT_EQ(r.out, qvll_says(f));
    EXPECT_EQ(r.run.status, 1);
    EXPECT_FALSE(r.dir.exists("F.scd"));
  }
}

TEST(ExtendedClauses, EveryFaultOfASourceShowsInOneRun) {
  TempDir dir;
  dir.write("t.sch", schema({"[UNIQUE (X) NOT NULL]", "[SQL \"\" UNIQUE (A)]", "[NAME \"\"]"}));
  RunResult check = run_program(dir, QVL_PATH, {"check", "t.sch"});
  EXPECT_EQ(check.err,
            "t.sch:4:25: error: 'UNIQUE' names column 'X', which table T does not have\n"
            "t.sch:4:28: error: 'NOT NULL' belongs to a column, not to a table\n"
            "t.sch:7:19: error: the type of 'SQL' is an empty text\n"
            "t.sch:7:22: error: 'UNIQUE' belongs to a table, not to a column\n"
            "t.sch:9:63: error: the name of 'NAME' is an empty text\n");
  EXPECT_EQ(check.status, 1);
}

/* NULL says something of a key column only: every other column takes NULL. */
TEST(ExtendedClauses, NullBelongsToAKeyColumn) {
  TempDir dir;
  dir.write("t.sch", "QVL_SCHEMA _DATABASE_NAME = S _SCHEMA_FILE = F\n"
                     "_TABLE = T _QVL_ID = T _COLUMNS: A (N) _K [NULL] B (A10) [NULL]\nENDSCHEMA\n");
  // Column 59 is the NULL of B. The one after A stands at 44 and is accepted, because A carries
  // _K.
  RunResult check = run_program(dir, QVL_PATH, {"check", "t.sch"});
  EXPECT_EQ(check.err, "t.sch:2:59: error: 'NULL' belongs to a key column\n");
  EXPECT_EQ(check.status, 1);
}

/* SQLite takes AUTOINCREMENT only as "INTEGER PRIMARY KEY": at a table's
** one key column, of type INTEGER. */
TEST(ExtendedClauses, AutoincrementWhereSqliteTakesIt) {
  struct Case {
    const char *what, *columns, *error;
  } cases[] = {
      {"outside the key", "A (N) _K [SQLITE \"INTEGER\"] B (N) [SQLITE \"INTEGER\" AUTOINCREMENT]",
       "t.sch:2:86: error: 'AUTOINCREMENT' belongs to a table's first key column\n"},
      {"a key of two columns", "A (N) _K [SQLITE \"INTEGER\" AUTOINCREMENT] B (N) _K",
       "t.sch:2:61: error: 'AUTOINCREMENT' needs a table of one key column, and table T has 2\n"},
      {"no INTEGER type", "A (N) _K [SQLITE \"BIGINT\" AUTOINCREMENT]",
       "t.sch:2:60: error: 'AUTOINCREMENT' needs the SQLite type \"INTEGER\" (SQLITE or SQL)\n"},
      {"INTEGER for PostgreSQL only", "A (N) _K [PG \"INTEGER\" AUTOINCREMENT]",
       "t.sch:2:57: error: 'AUTOINCREMENT' needs the SQLite type \"INTEGER\" (SQLITE or SQL)\n"},
      {"SQLite's type over the common one", "A (N) _K [SQL \"integer\" SQLITE \"INT\" AUTOINCREMENT]",
       "t.sch:2:71: error: 'AUTOINCREMENT' needs the SQLite type \"INTEGER\" (SQLITE or SQL)\n"},
      {"the one INTEGER key", "A (N) _K [SQL \"INTEGER\" AUTOINCREMENT] B (A10)", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("t.sch", std::string("QVL_SCHEMA _DATABASE_NAME = S _SCHEMA_FILE = F\n"
                                   "_TABLE = T _QVL_ID = T _COLUMNS: ") + c.columns + "\nENDSCHEMA\n");
    RunResult check = run_program(dir, QVL_PATH, {"check", "t.sch"});
    EXPECT_EQ(check.err, c.error);
    // The first character of error tells the cases apart: the terminator of an empty string gives
    // status 0, anything else 1.
    EXPECT_EQ(check.status, *c.error ? 1 : 0);
  }
}

TEST(ExtendedClauses, AnIndexWhoseColumnsOutgrowTheirField) {
  /* Eleven names of 25 characters and ten blanks: 285 characters. */
  std::string columns, list;
  // Runs from 'A' to 'K'. Each name is one letter and 24 x's, 25 characters that differ in the
  // first. list ends in a blank as well, which does not count: 11 * 25 + 10 = 285.
  for (char c = 'A'; c < 'A' + 11; c++) {
    std::string name = std::string(1, c) + std::string(24, 'x');
    columns += name + " (N) ";
    list += name + " ";
  }
  TempDir dir;
  dir.write("t.sch", "QVL_SCHEMA _DATABASE_NAME = S _SCHEMA_FILE = F\n"
                     "_TABLE = T [INDEX ix (" + list + ")] _QVL_ID = T _COLUMNS: " + columns +
                     "\nENDSCHEMA\n");
  RunResult check = run_program(dir, QVL_PATH, {"check", "t.sch"});
  // The fault is placed at the word INDEX, column 13, and not at one of the names, since it is
  // their sum that is too long for the field of 255.
  EXPECT_EQ(check.err, "t.sch:2:13: error: the columns of 'INDEX' take 285 characters, more than the"
                       " 255 of their field\n");
  EXPECT_EQ(check.status, 1);
}

}  // namespace
