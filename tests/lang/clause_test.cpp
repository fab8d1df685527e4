/*
** The extended level's token source on real source files: the clause
** words become their tokens inside brackets only, and outside the
** parentheses there; everything else is the lexer's own token. Texts read
** inside brackets leave the lexer's ring as the bracket found it, and keep
** the place they were read at.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lang/clauses.h"
#include "lang/lex.h"

namespace {

/* source opened as a file, the way the compiler opens one. */
FILE *source_of(const std::string &text) {
  FILE *f = tmpfile();
  fputs(text.c_str(), f);
  rewind(f);
  return f;
}

/* Each token clause_lex gives: a word as <WORD>, any other by its name. */
std::string tokens_of(const std::string &text) {
  FILE *f = source_of(text);
  lex_start(f);
  clause_start();
  std::string out;
  for (int code; (code = clause_lex()) != 0;) {
    out += out.empty() ? "" : " ";
    out += code >= KW_NAME ? "<" + std::string(clause_word(code)) + ">" : token_name(code);
  }
  fclose(f);
  return out;
}

TEST(ClauseTokens, WordsAreTokensInsideBracketsAndOutsideParentheses) {
  struct Case {
    const char *what, *input, *tokens;
  };
  const Case cases[] = {
      {"names outside, words inside", "NAME INDEX [NAME index Not null]",
       "NAME NAME LEFT_BRAK <NAME> <INDEX> <NOT> <NULL> RITE_BRAK"},
      {"column names in parentheses", "[UNIQUE (NAME INDEX) INDEX ix (check)]",
       "LEFT_BRAK <UNIQUE> LEFT_PAR NAME NAME RITE_PAR <INDEX> NAME LEFT_PAR NAME RITE_PAR RITE_BRAK"},
      {"every action word", "[on delete set null on update no action cascade restrict set default]",
       "LEFT_BRAK <ON> <DELETE> <SET> <NULL> <ON> <UPDATE> <NO> <ACTION> <CASCADE> <RESTRICT>"
       " <SET> <DEFAULT> RITE_BRAK"},
      {"longer names are names", "[NAMES SQLX PGSQL NULLS]", "LEFT_BRAK NAME NAME NAME NAME RITE_BRAK"},
      {"the lexer's own tokens stay", "[D N TO A12 \"x\" 5 T.]",
       "LEFT_BRAK DATE NMBR INTO CHAR TEXT NUMBER TBL_NAME RITE_BRAK"},
      {"after the bracket closes", "[SQL] SQL PG", "LEFT_BRAK <SQL> RITE_BRAK NAME NAME"},
      {"a closing bracket alone opens nothing", "] SQL [ SQL", "RITE_BRAK NAME LEFT_BRAK <SQL>"},
      {"a new source starts outside", "SQL", "NAME"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tokens_of(c.input), c.tokens);
  }
}

TEST(ClauseTokens, TextsInsideBracketsLeaveTheRingAsItWas) {
  /* Thirty texts in the brackets would go round the ring of twenty one
  ** and a half times. */
  std::string clause;
  for (int i = 0; i < 30; i++) clause += " CHECK \"c" + std::to_string(i) + "\"";
  FILE *f = source_of("TNAME \"table text\"\n  [" + clause + "] AFTER");
  lex_start(f);
  clause_start();
  std::vector<std::pair<int, char *>> got;
  for (int code; (code = clause_lex()) != 0;) got.push_back({code, yylval.y_char});
  fclose(f);
  ASSERT_EQ(got.size(), 2u + 1 + 60 + 1 + 1);
  /* The texts before the clause are intact, and the text after it takes
  ** the slot after theirs. */
  auto slot = [](const char *text) {
    return (text - syms[0].text) / static_cast<long>(sizeof(SYMBOL));
  };
  EXPECT_STREQ(got[0].second, "TNAME");
  EXPECT_STREQ(got[1].second, "\"table text\"");
  EXPECT_STREQ(got.back().second, "AFTER");
  EXPECT_EQ(slot(got[1].second), (slot(got[0].second) + 1) % SYM_SLOTS);
  EXPECT_EQ(slot(got.back().second), (slot(got[1].second) + 1) % SYM_SLOTS);
  /* Every text of the clause is kept, with where it stands. */
  for (int i = 0; i < 30; i++) {
    const auto &[code, text] = got[3 + 2 * i + 1];
    EXPECT_EQ(code, TEXT);
    EXPECT_EQ(std::string(text), "\"c" + std::to_string(i) + "\"");
    int line, column;
    clause_where(text, &line, &column);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 4 + 11 * i + (i > 10 ? i - 10 : 0) + 7);
  }
}

}  // namespace
