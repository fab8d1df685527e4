/*
** lexprobe: a driver that shows the tests everything one lexer run does.
**
**   lexprobe COPYFILE [SOURCE]
**
** Characters the lexer copies go to COPYFILE. The source is standard input
** as the lexer takes it by itself, or SOURCE opened as qvll opens it. Line 1
** of the output lists the tokens with their values (NAME(x), TSEQ(7), INTO),
** line 2 the line count and the slot the last text went to. A token that
** has no value but changed yylval is marked "!setvalue".
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lang/lex.h"

static bool in_ring(const char *p) {
  for (const SYMBOL &s : syms)
    if (p == s.text) return true;
  return false;
}

static int probe(int argc, char **argv) {
  if (argc < 2) return 2;
  yyout = fopen(argv[1], "wb");
  if (argc > 2) yyin = lex_open(argv[2]);
  if (!yyout || (argc > 2 && !yyin)) return 2;
  const char *sep = "";
  int tok;
  for (;;) {
    /* A token without a value must leave yylval as it was. */
    memset(&yylval, 0x5a, sizeof yylval);
    YYSTYPE before;
    memcpy(&before, &yylval, sizeof before);
    if ((tok = yylex()) == 0) break;
    bool changed = memcmp(&before, &yylval, sizeof before) != 0;
    if (tok < SCH || tok > RITE_BRAK) {
      printf("%sBAD(%d)", sep, tok);
      continue;
    }
    printf("%s%s", sep, token_name(tok));
    switch (tok) {
      case TEXT: case TBL_NAME: case NAME: case CHAR: case DATE: case NMBR:
        printf("(%s)%s", yylval.y_char, in_ring(yylval.y_char) ? "" : "!notinring");
        break;
      case TSEQ: printf("(%d)", yylval.y_int); break;
      case NUMBER: printf("(%ld)", (long)yylval.y_lng); break;
      default: if (changed) printf("!setvalue");
    }
    sep = " ";
  }
  for (int i = 0; i < 2; i++)
    if ((tok = yylex()) != 0) printf("%sAFTER-END(%d)", sep, tok);
  printf("\nline=%d slot=%d\n", yyline, (int)(sym_ptr - sym_hdr));
  return fclose(yyout) == 0 ? 0 : 3;
}

int main(int argc, char **argv) {
  try {
    return probe(argc, argv);
  } catch (const LexFatal &) {
    return 1; /* the lexer has said why, as lexdump does */
  }
}
