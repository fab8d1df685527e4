/*
** Tests of the lexer: a table of inputs with the tokens, values, copied
** characters and line counts they must give, run through the real lexer in
** a process of its own (flex scans one input per process): on standard
** input from a file and from a pipe, and on a source file opened the way
** qvll opens it.
** Cases that do not depend on the data type words run in both variants.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/lex.h"
#include "tests/tools/process.h"

using namespace std::literals;

namespace {

enum Variant { kBoth, kQvll, kDump };

struct LexCase {
  const char *name;
  Variant variant;
  std::string input;
  std::string tokens;
  std::string copied;
  int lines = -1; /* yyline at the end; -1: not checked */
  int slot = -1;  /* slot of the last stored text; -1: not checked */
};

const std::string kLong300 = std::string(300, 'x');
const std::string kCut255 = std::string(255, 'x');

/* Twenty-one names: the last text goes to slot 0 again. */
std::string numbered(const char *fmt) {
  std::string s;
  for (int i = 1; i <= 21; i++) {
    char buf[32];
    snprintf(buf, sizeof buf, fmt, i);
    s += (i > 1 ? " " : "") + std::string(buf);
  }
  return s;
}
const std::string kTwentyOne = numbered("t%d");
const std::string kTwentyOneTokens = numbered("NAME(t%d)");

const std::vector<LexCase> kCases = {
  {"Empty", kBoth, "", "", "", 0, SYM_SLOTS},
  {"SchemaKeywords", kBoth, "QVL_SCHEMA ENDSCHEMA qvl_schema EndSchema", "SCH ENDSCH SCH ENDSCH", ""},
  {"KeywordsWithEquals", kBoth,
   "_DATABASE_NAME = _SCHEMA_FILE= _QVL_ID\t= _RELATIONSHIP = _type= _FROM = _to =",
   "DBMS_NAME FILE_NAME SCD_ID REL TYPE FROM TO", ""},
  {"TableKeywordSpacing", kBoth, "_TABLE= _TABLE \t = _table =", "TBL TBL TBL", ""},
  {"NewlineBreaksKeyword", kBoth, "_TABLE\n= X", "NAME(TABLE) NAME(X)", "_=", 1},
  {"ColonKeywords", kBoth, "_COLUMNS: _Migrates: _columns: _MIGRATES:", "COL MIGRATE COL MIGRATE", ""},
  {"BlankBeforeColon", kBoth, "_COLUMNS :", "NAME(COLUMNS)", "_:"},
  {"ToFamily", kBoth, "_TO= TO to _TO", "TO INTO INTO INTO", "_"},
  {"TransferNumbers", kBoth, "_T0 _T07 _t12X _T65535 _T32768", "TSEQ(0) TSEQ(7) TSEQ(12) NAME(X) TSEQ(-1) TSEQ(-32768)", ""},
  {"TransferNumberLow16Bits", kBoth, "_T70000", "TSEQ(4464)", ""},
  {"LoneUnderscoreT", kBoth, "_T _K _KEY", "NAME(T) KEY KEY NAME(EY)", "_"},
  {"RelationshipTypes", kBoth, "one_to_many ONE_TO_ONE Many_To_Many one_to_manyx",
   "OTM OTO MTM NAME(one_to_manyx)", ""},
  {"LongerIdentifierWins", kBoth, "TOO A12X A _X QVL_SCHEMAX ENDSCHEMA. TO.",
   "NAME(TOO) NAME(A12X) NAME(A) NAME(X) NAME(QVL_SCHEMAX) TBL_NAME(ENDSCHEMA.) TBL_NAME(TO.)", "_"},
  {"FallbackAfterPartialKeyword", kBoth, "_TABL x _DATABASE_NAME y", "NAME(TABL) NAME(x) NAME(DATABASE_NAME) NAME(y)", "__"},
  {"CharTypes", kBoth, "A12 a12 A12.", "CHAR(A12) CHAR(a12) TBL_NAME(A12.)", ""},
  {"CompilerTypeWords", kQvll, "D d N n DA DATE NUM", "DATE(D) DATE(d) NMBR(N) NMBR(n) NAME(DA) NAME(DATE) NAME(NUM)", ""},
  {"DumpTypeWords", kDump, "D DATE date N NUM num DATES NUMBER NUMB",
   "NAME(D) DATE(DATE) DATE(date) NAME(N) NMBR(NUM) NMBR(num) NAME(DATES) NAME(NUMBER) NAME(NUMB)", ""},
  {"QualifiedNames", kBoth, "ORDERS.CUST_ID TO CUSTOMER.CUST_ID",
   "TBL_NAME(ORDERS.) NAME(CUST_ID) INTO TBL_NAME(CUSTOMER.) NAME(CUST_ID)", ""},
  {"ChainedQualifiers", kBoth, "a.b.c x .", "TBL_NAME(a.) TBL_NAME(b.) NAME(c) NAME(x)", "."},
  {"Numbers", kBoth, "12ab 0 2147483647", "NUMBER(12) NAME(ab) NUMBER(0) NUMBER(2147483647)", ""},
  {"NumberLow32Bits", kBoth, "4294967297", "NUMBER(1)", ""},
  {"CommentToLastStarOrSlash", kBoth, "a */ b /* c", "NAME(a) NAME(c)", ""},
  {"DoubleSlashSkipsOnlyItself", kBoth, "// note", "NAME(note)", ""},
  {"CommentsEndAtLineEnd", kBoth, "/* a\nb */", "NAME(a) NAME(b)", "", 1},
  {"QuoteBetweenComments", kBoth, "/*\"q\"*/", "TEXT(\"q\")", ""},
  {"LoneCommentCharacters", kBoth, "x / y\n* \"t\"", "NAME(x) NAME(y) TEXT(\"t\")", "/*", 1},
  {"QuotedTexts", kBoth, "\"\" \"a, b; (c) /* d */\"", "TEXT(\"\") TEXT(\"a, b; (c) /* d */\")", ""},
  {"ThirdQuoteCopied", kBoth, "\"ab\"cd\"", "TEXT(\"ab\") NAME(cd)", "\""},
  {"UnclosedQuoteEndsAtLine", kBoth, "\"ab\ncd\" x", "NAME(ab) NAME(cd) NAME(x)", "\"\"", 1},
  {"Punctuation", kBoth, ",;( ) [\t]", "LEFT_PAR RITE_PAR LEFT_BRAK RITE_BRAK", ""},
  {"CopiedCharacters", kBoth, "=:.!#$%&'+-<>?@^{|}~\\`\x7f\x01_", "",
   "=:.!#$%&'+-<>?@^{|}~\\`\x7f\x01_"},
  {"NulAndHighBytesCopied", kBoth, "a\0b\x80\xff" "c"s, "NAME(a) NAME(b) NAME(c)", "\0\x80\xff"s},
  {"CrLfLines", kBoth, "a\r\nb\r\n\r\n", "NAME(a) NAME(b)", "", 3},
  {"LineCountIs16Bit", kBoth, std::string(65537, '\n'), "", "", 1},
  /* Every CR is dropped wherever it stands, so none ends a line, splits a
  ** word or a keyword, or stops a text. */
  {"CrInsideAWordIsDropped", kBoth, "AB\rCD", "NAME(ABCD)", "", 0},
  {"CrInsideAKeywordIsDropped", kBoth, "_TA\rBLE = x", "TBL NAME(x)", "", 0},
  {"CrInsideATextIsDropped", kBoth, "\"x\r\" y", "TEXT(\"x\") NAME(y)", "", 0},
  {"LoneCrsAreNoLineEnds", kBoth, "a\rb\r\rc\r", "NAME(abc)", "", 0},
  {"CrCrLfIsOneLineEnd", kBoth, "a\r\r\nb\r\r\nc", "NAME(a) NAME(b) NAME(c)", "", 2},
  {"OnlyCrsReadOn", kBoth, std::string(20000, '\r') + "z", "NAME(z)", "", 0},
  {"CrLfBreaksKeyword", kBoth, "_TABLE\r\n=", "NAME(TABLE)", "_=", 1},
  {"CtrlZEndsInput", kBoth, "a\n\x1a" "b\n$", "NAME(a)", "", 1},
  {"FirstTextInSlotZero", kBoth, "x", "NAME(x)", "", 0, 0},
  {"RingWrapsAfterTwenty", kBoth, kTwentyOne, kTwentyOneTokens, "", 0, 0},
  {"ValuelessTokensStoreNoText", kBoth, "x _T1 7 TO", "NAME(x) TSEQ(1) NUMBER(7) INTO", "", 0, 0},
  {"LongTextCutTo255", kBoth, kLong300 + " \"" + kLong300 + "\"",
   "NAME(" + kCut255 + ") TEXT(\"" + kCut255.substr(1) + ")", ""},
  {"TokenFillingMostOfBuffer", kBoth, "y " + std::string(16000, 'z') + "\n", "NAME(y) NAME(" + std::string(255, 'z') + ")", "", 1},
};

/* Where the probe's input comes from. */
enum Source { kStdinFile, kStdinPipe, kSourceFile };

struct LexRun {
  const LexCase *c;
  bool dump;
  Source source;
};

void PrintTo(const LexRun &r, std::ostream *os) { *os << r.c->name; }

const char *source_name(Source s) {
  return s == kStdinFile ? "_Stdin" : s == kStdinPipe ? "_Pipe" : "_File";
}

std::string probe(bool dump) { return dump ? LEXPROBE_DUMP : LEXPROBE_QVLL; }

std::vector<LexRun> all_runs() {
  std::vector<LexRun> runs;
  for (const LexCase &c : kCases)
    for (bool dump : {false, true})
      if (c.variant == kBoth || (c.variant == kDump) == dump)
        for (Source source : {kStdinFile, kStdinPipe, kSourceFile}) runs.push_back({&c, dump, source});
  return runs;
}

/* Run a lexer probe on input; stdout, stderr and status with the copied
** characters appended to stdout after a "copied:" line. */
RunResult run_probe(bool dump, Source source, const std::string &input) {
  TempDir dir;
  std::string src = dir.file("src.sch"), copy = dir.file("copied");
  write_file(src, input);
  std::vector<std::string> args = {copy};
  if (source == kSourceFile) args.push_back(src);
  RunResult r = source == kStdinPipe ? run_piped(probe(dump), args, input)
                                     : run_from(probe(dump), args, source == kSourceFile ? "/dev/null" : src);
  r.out += "copied:" + read_file(copy);
  return r;
}

class LexerCase : public ::testing::TestWithParam<LexRun> {};

TEST_P(LexerCase, TokensValuesAndCopies) {
  const LexCase &c = *GetParam().c;
  RunResult r = run_probe(GetParam().dump, GetParam().source, c.input);
  ASSERT_EQ(r.status, 0) << r.err;
  size_t nl = r.out.find('\n'), copied = r.out.find("copied:");
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(r.out.substr(0, nl), c.tokens);
  EXPECT_EQ(r.out.substr(copied + 7), c.copied);
  std::string tail = r.out.substr(nl + 1, copied - nl - 1);
  int lines = -9, slot = -9;
  ASSERT_EQ(sscanf(tail.c_str(), "line=%d slot=%d", &lines, &slot), 2) << tail;
  if (c.lines >= 0) {
    EXPECT_EQ(lines, c.lines);
  }
  if (c.slot >= 0) {
    EXPECT_EQ(slot, c.slot);
  }
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, LexerCase, ::testing::ValuesIn(all_runs()),
                         [](const ::testing::TestParamInfo<LexRun> &info) {
                           return std::string(info.param.c->name) + (info.param.dump ? "_Dump" : "_Qvll") +
                                  source_name(info.param.source);
                         });

/* The fatal conditions end the run with their message and status 1, on
** either input path. */
TEST(LexerFatal, TokenLongerThanBufferOverflows) {
  for (Source source : {kStdinFile, kStdinPipe, kSourceFile}) {
    for (const std::string &input : {std::string(16385, 'a'), "x /* y\n" + std::string(20000, 'b')}) {
      RunResult r = run_probe(false, source, input);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "fatal error - scanner input buffer overflow\n");
    }
  }
}

TEST(LexerFatal, ReadFailureIsReported) {
  TempDir dir;
  std::string copy = dir.file("copied");
  /* Standard input that is a directory fails at its first read. */
  RunResult r = run_from(LEXPROBE_QVLL, {copy}, dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "read() in flex scanner failed\n");
  /* A directory named as the input file is refused when it is opened. */
  r = run_from(LEXPROBE_QVLL, {copy, dir.path().string()}, "/dev/null");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
}

/* The ring of text slots, driven directly. */
TEST(SymbolRing, FirstTextGoesToSlotZeroAndTwentyFirstReusesIt) {
  ASSERT_EQ(sym_hdr, syms);
  ASSERT_EQ(sym_end, syms + SYM_SLOTS);
  ASSERT_EQ(sym_ptr, sym_end);
  std::vector<char *> got;
  for (int i = 0; i < 21; i++) got.push_back(toksym(("text" + std::to_string(i)).c_str()));
  EXPECT_EQ(got[0], syms[0].text);
  EXPECT_EQ(got[19], syms[19].text);
  EXPECT_EQ(got[20], syms[0].text);
  EXPECT_STREQ(got[20], "text20");
  for (int i = 1; i < 20; i++) EXPECT_EQ(got[i], "text" + std::to_string(i)) << i;
}

TEST(SymbolRing, LongTextIsCutTo255) {
  std::string big(1000, 'q');
  char *p = toksym(big.c_str());
  EXPECT_EQ(strlen(p), 255u);
  EXPECT_EQ(std::string(p), big.substr(0, 255));
  EXPECT_STREQ(toksym(""), "");
}

}  // namespace
