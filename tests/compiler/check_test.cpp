/*
** qvl check run as a process on schema sources: each fault printed as
** FILE:LINE:COLUMN with what the grammar expected and what stood there,
** warnings for what the compiler lets pass but the schema will not keep,
** the exit status, --strict, --json, and nothing written.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"

namespace {

const std::string kHeader = "QVL_SCHEMA\n_DATABASE_NAME = SALES\n_SCHEMA_FILE = S\n";
const std::string kTable = "_TABLE = T\n_QVL_ID = T\n_COLUMNS:\n";
// Runs from T to itself, so one table is enough; a key migration line has to follow it.
const std::string kRelation = "_RELATIONSHIP = R\n_type = one_to_many\n_from = T\n_to = T\n"
                              "_Migrates:\n";

/* Every line end of text made CR CR LF, as a file converted twice has. */
std::string crcrlf(std::string text) {
  // Both branches build a std::string to give the conditional one type. A '\n' grows to three
  // characters, any other character is copied as it is.
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  return out;
}

// args name files relative to dir, which is why the messages expected below start with the bare
// file name.
RunResult check(const TempDir &dir, const std::vector<std::string> &args) {
  return run_program(dir, QVL_PATH, args);
}

TEST(QvlCheck, EachFaultIsPlacedAndNamed) {
  // err leaves out only the first "t.sch:"; where a case expects several warnings, the later lines
  // carry the prefix themselves. The status is 1 with an error and 0 with warnings alone.
  struct Case {
    const char *what;
    std::string source;
    std::string err;  /* after "t.sch:" */
    int status;
  };
  // Columns count from 1 and point at the offending token: in "C (X30)" the X is the fourth
  // character, so 7:4, and CR CR LF line ends must not change the line number. In "T.X TO GONE.C"
  // the unknown column is placed at its own name, 3, and the unknown table at 8.
  const Case cases[] = {
      {"a clean schema", kHeader + kTable + "C (A10) _K _T1 \"text\"\n" + kRelation +
                             "T.C TO T.C\nENDSCHEMA\n",
       "", 0},
      {"a data type", kHeader + kTable + "C (X30)\nENDSCHEMA\n",
       "7:4: error: expected a column data type (A, D or N), found 'X30'\n", 1},
      {"the same with CR CR LF line ends", crcrlf(kHeader + kTable + "C (X30)\nENDSCHEMA\n"),
       "7:4: error: expected a column data type (A, D or N), found 'X30'\n", 1},
      {"a parenthesis the parse skips to", kHeader + kTable + "C D _K\nB (N)\nENDSCHEMA\n",
       "7:3: error: expected '(', found 'D'\n", 1},
      {"a relationship type",
       kHeader + kTable + "C (N)\n_RELATIONSHIP = R\n_type = one_to_few\n",
       "9:9: error: expected a relationship type (one_to_many, one_to_one or many_to_many),"
       " found 'one_to_few'\n",
       1},
      {"the end of the file", "", "1:1: error: expected 'QVL_SCHEMA', found the end of the file\n",
       1},
      {"names cut to their field",
       kHeader + "_TABLE = CUSTOMERSX\n_QVL_ID = CUSTX\n_COLUMNS:\n" +
           "C23456789012345678901234567 (A1234567)\nENDSCHEMA\n",
       "4:10: warning: table name 'CUSTOMERSX' is cut to 9 characters ('CUSTOMERS')\n"
       "t.sch:5:11: warning: table identifier 'CUSTX' is cut to 4 characters ('CUST')\n"
       "t.sch:7:1: warning: column name 'C23456789012345678901234567' is cut to 25 characters"
       " ('C234567890123456789012345')\n"
       "t.sch:7:30: warning: data type 'A1234567' is cut to 6 characters ('A12345')\n",
       0},
      {"names that do not resolve",
       kHeader + kTable + "C (N)\n_RELATIONSHIP = R\n_type = one_to_many\n_from = NOPE\n"
                          "_to = T\n_Migrates:\nT.C TO T.C\n" +
           "_RELATIONSHIP = Q\n_type = one_to_one\n_from = T\n_to = GONE\n_Migrates:\n"
           "T.X TO GONE.C\nENDSCHEMA\n",
       "10:9: warning: relationship 'R' names FROM table 'NOPE', which is not defined above it\n"
       "t.sch:17:7: warning: relationship 'Q' names TO table 'GONE', which is not defined above"
       " it\n"
       "t.sch:19:3: warning: key migration of relationship 'Q' names column 'T.X', which table T"
       " does not have\n"
       "t.sch:19:8: warning: key migration of relationship 'Q' names table 'GONE', which is not"
       " defined above it\n",
       0},
      {"a text no record line can carry",
       kHeader + kTable + "C (N) \"one; two\"\nENDSCHEMA\n",
       "7:7: warning: text \"one; two\" holds ';', which ends a field of its record line: the"
       " runtime schema file cannot be imported\n",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so no S.scd of an earlier case can be there when the file is
    // looked for.
    TempDir dir;
    dir.write("t.sch", c.source);
    RunResult r = check(dir, {"check", "t.sch"});
    EXPECT_EQ(r.err, c.err.empty() ? "" : "t.sch:" + c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    /* Nothing is written, not even for a clean source. */
    EXPECT_FALSE(dir.exists("S.scd"));
  }
}

TEST(QvlCheck, StrictJsonAndSeveralFiles) {
  TempDir dir;
  dir.write("warns.sch", kHeader + kTable + "C (N) \"a;b\"\nENDSCHEMA\n");
  dir.write("fails.sch", kHeader + kTable + "C (X)\nENDSCHEMA\n");
  const std::string what = "text \"a;b\" holds ';', which ends a field of its record line: the"
                           " runtime schema file cannot be imported\n";
  // Files are reported in argument order. The error in one is enough for status 1, while the fault
  // of the other stays a warning.
  RunResult r = check(dir, {"check", "warns.sch", "fails.sch"});
  EXPECT_EQ(r.err, "warns.sch:7:7: warning: " + what +
                       "fails.sch:7:4: error: expected a column data type (A, D or N), found"
                       " 'X'\n");
  EXPECT_EQ(r.status, 1);

  // --strict changes the word in the message as well as the status: the source that only warned
  // above now fails.
  r = check(dir, {"check", "--strict", "warns.sch"});
  EXPECT_EQ(r.err, "warns.sch:7:7: error: " + what);
  EXPECT_EQ(r.status, 1);

  // With --json the findings go to standard output and standard error stays empty; quotes inside a
  // message come out escaped.
  r = check(dir, {"check", "--json", "warns.sch", "fails.sch"});
  EXPECT_EQ(r.out,
            "[\n"
            "  {\"file\": \"warns.sch\", \"line\": 7, \"column\": 7, \"severity\": \"warning\","
            " \"message\": \"text \\\"a;b\\\" holds ';', which ends a field of its record line:"
            " the runtime schema file cannot be imported\"},\n"
            "  {\"file\": \"fails.sch\", \"line\": 7, \"column\": 4, \"severity\": \"error\","
            " \"message\": \"expected a column data type (A, D or N), found 'X'\"}\n"
            "]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);

  // No findings still give a valid, empty array, and --strict has nothing to raise.
  dir.write("clean.sch", kHeader + kTable + "C (N)\nENDSCHEMA\n");
  r = check(dir, {"check", "--json", "--strict", "clean.sch"});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.status, 0);
}

TEST(QvlCheck, StandardInputIsNamedSo) {
  TempDir dir;
  RunResult r = run_program(dir, QVL_PATH, {"check", "-"},
                            kHeader + kTable + "C (X)\r\r\nENDSCHEMA\r\n");
  EXPECT_EQ(r.err, "standard input:7:4: error: expected a column data type (A, D or N),"
                   " found 'X'\n");
  EXPECT_EQ(r.status, 1);
}

TEST(QvlCheck, TroubleIsStatusTwo) {
  TempDir dir;
  RunResult r = check(dir, {"check", "none.sch"});
  EXPECT_EQ(r.err, "qvl: none.sch: cannot be opened: No such file or directory\n");
  EXPECT_EQ(r.status, 2);
  // With no file named, only the status is compared, not the message.
  r = check(dir, {"check"});
  EXPECT_EQ(r.status, 2);
  // No x.sch exists here either, yet the message is about the option: options are judged before a
  // file is opened.
  r = check(dir, {"check", "--pedantic", "x.sch"});
  EXPECT_EQ(r.err, "qvl: unknown option '--pedantic'\nTry 'qvl --help'.\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
