/*
** The parser of the schema definition language: one pass over the lexer's
** tokens, running the caller's rule actions.
**
** The grammar's actions belong to the program that parses (the compiler
** builds its model in them), so the parser takes them as a table of two
** calls and knows nothing of what they do. The compilation's outcome
** travels in exval, not in yyparse's result: a syntax error sets it to 1.
**
** Two levels of the language share the driver: the standard level, and
** the extended level, which adds the physical clauses in brackets (their
** words are tokens of that level only, lang/clauses.h). Rules 1 to 37 are
** the same at both, so the same actions serve both.
*/
#ifndef QUARVEL_LANG_PARSE_H
#define QUARVEL_LANG_PARSE_H

#include <cstdint>

#include "lang/clauses.h"
#include "lang/lex.h"

extern int yychar;       /* lookahead token; -2 none, 0 end of input */
extern int yyerrstatus;  /* tokens still to shift before errors are reported again */
extern int16_t exval;    /* 0, or 1 after a syntax error */
extern int yydebug;      /* non-zero: trace the parse on standard error */

/* The tokens a state could have taken, by code (0 for the end of input). */
struct Expected {
  int count = 0;
  int codes[LAST_TOKEN + 1];
};

struct ParseActions {
  /* Run the action of the grammar's rule (numbered as in grammar.y). v
  ** points to the value of the rightmost symbol of the right side (for a
  ** marker rule: of the symbol to its left in the rule that uses it), so $k
  ** of an n-symbol rule is v[k - n]; val is the left side's value. false
  ** ends the parse at once: the action gave the compilation up. */
  bool (*perform)(int rule, YYSTYPE *v, YYSTYPE &val);
  /* Report a syntax error: msg, and, for an unexpected token, what the
  ** state it met could have taken (nullptr for a stack overflow). */
  void (*syntax_error)(const char *msg, const Expected *expected);
};

/* What yyparse returns. */
enum { PARSE_ACCEPTED = 0, PARSE_ABANDONED = 1, PARSE_GAVE_UP = 2 };

enum LanguageLevel { LEVEL_STANDARD, LEVEL_EXTENDED };

/* Parse yyin from the lexer's current position with actions, at level. */
int yyparse(const ParseActions &actions, LanguageLevel level = LEVEL_STANDARD);

#endif
