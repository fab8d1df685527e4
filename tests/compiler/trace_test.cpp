/*
** The parser's trace, read back as the moves it reports: tokens read,
** shifted and discarded, rules reduced and the levels they pop to, error
** shifts and pops. Reading it also replays the state stack, so a state or
** level that does not fit the states entered before fails the test; state
** numbers themselves are the generator's and are not written down here.
*/
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "run.h"

namespace {

/* The moves of a trace, one word each: n<token> read, s<token> shift,
** r<rule>/<level> reduce (r<rule> alone when the action gave the
** compilation up), e error shift, d<token> discard, p<level> error pop. */
std::string moves(const std::string &trace) {
  static const std::regex line(
      "Starting parse\n|Entering state (\\d+)\n|Next token is type (\\d+)\n|"
      "Shifting token (\\d+), |Reducing via rule (\\d+), (popping to level (\\d+)\n)?|"
      "Discarding token (\\d+)\\.\n|Shifting error token, |"
      "Error: Popping to level (\\d+) and state (\\d+)\\.\n");
  std::string out;
  std::vector<int> stack;
  bool started = false, must_enter = false;
  auto word = [&](const std::string &w) { out += (out.empty() ? "" : " ") + w; };
  for (auto it = trace.begin(); it != trace.end();) {
    std::smatch m;
    if (!std::regex_search(it, trace.end(), m, line, std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "not a trace line: " << std::string(it, trace.end()).substr(0, 40);
      break;
    }
    it += m.length();
    std::string text = m.str();
    if (text == "Starting parse\n") {
      EXPECT_FALSE(started) << "started twice";
      started = must_enter = true;
      continue;
    }
    EXPECT_TRUE(started) << "trace before \"Starting parse\": " << text;
    if (m[1].matched) {
      EXPECT_TRUE(must_enter) << "state entered without a move: " << text;
      if (stack.empty()) {
        EXPECT_EQ(m[1], "0") << "the parse starts in state 0";
      }
      stack.push_back(std::stoi(m[1]));
      must_enter = false;
      continue;
    }
    EXPECT_FALSE(must_enter) << "no state entered before: " << text;
    if (m[2].matched) word("n" + m[2].str());
    if (m[3].matched) word("s" + m[3].str()), must_enter = true;
    if (m[4].matched && !m[5].matched) word("r" + m[4].str());
    if (m[5].matched) {
      int level = std::stoi(m[6]);
      EXPECT_LT(level, static_cast<int>(stack.size())) << text;
      stack.resize(level + 1);
      word("r" + m[4].str() + "/" + m[6].str());
      must_enter = true;
    }
    if (m[7].matched) word("d" + m[7].str());
    if (text == "Shifting error token, ") word("e"), must_enter = true;
    if (m[8].matched) {
      int level = std::stoi(m[8]);
      EXPECT_LT(level, static_cast<int>(stack.size()) - 1) << "a pop must pop: " << text;
      stack.resize(level + 1);
      EXPECT_EQ(stack.back(), std::stoi(m[9])) << "state at that level: " << text;
      word("p" + m[8].str());
    }
  }
  return out;
}

RunResult trace(const std::string &src) {
  TempDir dir;
  dir.write("t.sch", src);
  return run_program(dir, PARSETRACE_PATH, {"t.sch"});
}

const std::string kHeader = "QVL_SCHEMA _DATABASE_NAME = S _SCHEMA_FILE = F\n";
/* The header read, and the schema record made before the next token. */
const std::string kHeaderMoves = "n3 s3 n5 s5 n29 s29 n6 s6 n29 s29 r1/5";
const std::string kTable = "_TABLE = T _QVL_ID = T _COLUMNS:\n";
/* A table up to its first column's name, which is counted at once. */
const std::string kTableMoves = " n7 s7 n29 s29 n8 r26/8 s8 n29 s29 r6/11 n9 s9 n29 s29 r13/14";

TEST(ParserTrace, AnAcceptedSchemaShowsEveryMoveInOrder) {
  /* Consistent states reduce before the next token is read (the marker
  ** rules 1, 6, 13, 8 and 35); a state that can shift the error token
  ** reads it first (rule 26 after token 8). Accepting shows no shift. */
  RunResult r = trace(kHeader + kTable + "A (N) _K\n" +
                      "_RELATIONSHIP = R _type = one_to_one _from = T _to = T\n"
                      "_Migrates: T.A TO T.A\nENDSCHEMA\n");
  EXPECT_EQ(moves(r.err),
            kHeaderMoves + kTableMoves +
                " n38 s38 n32 s32 r16/16 n39 s39 n10 s10 r21/18 n11 r23/19 r26/20 r14/13"
                " r12/13 r7/6 r5/6 s11 n29 s29 n12 s12 n18 s18 r30/10 n13 s13 n29 s29 n14 s14"
                " n29 s29 r8/15 n15 s15 n28 s28 n29 s29 r35/19 n16 s16 n28 s28 n29 s29 r36/17"
                " r34/17 n4 r9/7 r4/6 s4 r2/0 n0");
  EXPECT_EQ(r.out, "yyparse 0, exval 0\n");
}

TEST(ParserTrace, RecoveryShowsItsPopsDiscardsAndErrorShifts) {
  auto report = [](int line) {
    return "\nSyntax Error: Line   " + std::to_string(line) + "\nInput: parse error\n";
  };
  struct Case {
    const char *what;
    std::string src;
    std::string moves;  /* after the header's */
    std::string out;
  };
  const std::vector<Case> cases = {
      {"D instead of (D): tokens discarded up to the next (",
       kHeader + kTable + "A D _K B (N) ENDSCHEMA\n",
       kTableMoves + " n31 p14 r13/14 d31 p14 r13/14 n10 d10 p14 r13/14 n29 d29 p14 r13/14"
                     " n38 s38 n32 s32 r16/16 n39 s39 n4 r20/18 r23/19 r26/20 r14/13 r12/13"
                     " r7/6 r5/6 s4 r2/0 n0",
       report(3) + "yyparse 0, exval 1\n"},
      {"an error alternative gives the compilation up",
       kHeader + kTable + "A (X30)\n",
       kTableMoves + " n38 s38 n29 e r19",
       report(3) + "\nInvalid Column Data Type\nyyparse 2, exval 1\n"},
      {"popped back to the definition",
       kHeader + "_RELATIONSHIP = R X\n",
       " n11 s11 n29 s29 n29 p7 p6 e r10",
       report(2) + "\nSorry. I Expected a Table or Relationship definition item\n"
                   "yyparse 2, exval 1\n"},
      {"the end of input abandons the parse",
       kHeader + kTable + "A (N)\n_RELATIONSHIP = R _type = one_to_one _from = T _to = T\n"
       "_Migrates: T.A T.A\n",
       kTableMoves + " n38 s38 n32 s32 r16/16 n39 s39 n11 r20/18 r23/19 r26/20 r14/13 r12/13"
                     " r7/6 r5/6 s11 n29 s29 n12 s12 n18 s18 r30/10 n13 s13 n29 s29 n14 s14"
                     " n29 s29 r8/15 n15 s15 n28 s28 n29 s29 r35/19 n28 p19 r35/19 d28 p19"
                     " r35/19 n29 d29 p19 r35/19 n0",
       report(5) + "yyparse 1, exval 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = trace(c.src);
    EXPECT_EQ(moves(r.err), kHeaderMoves + c.moves);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(ParserTrace, NothingIsTracedWhenTheSwitchIsOff) {
  /* qvll never sets it. */
  TempDir dir;
  dir.write("t.sch", kHeader + kTable + "A (N)\nENDSCHEMA\n");
  EXPECT_EQ(run_qvll(dir, {"t.sch"}).err, "");
}

}  // namespace
