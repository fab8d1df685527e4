/*
** The lexer of the schema definition language: token codes, the token value
** and the ring of token text slots shared by the lexer and its callers.
**
** yylex returns one token code per call (3 to 41), 0 at end of input and on
** every later call. Token texts reach the caller as pointers into a ring of
** 20 fixed slots, so no memory is allocated per token: a text stays intact
** while 19 further texts are stored.
**
** Source is read as the language defines it: every CR byte is dropped and
** a Ctrl-Z byte ends the input, so the lexer must be given the file's own
** bytes (lex_open), not a stream that translates line ends.
*/
#ifndef QUARVEL_LANG_LEX_H
#define QUARVEL_LANG_LEX_H

#include <cstdint>
#include <cstdio>

enum {
#define TOKEN(name, code, words) name = code,
#include "lang/tokens.def"
#undef TOKEN
};
static_assert(SCH == 3 && RITE_BRAK == 41, "token codes run from 3 to 41");

/* The token's name ("SCH", "NAME"), and what a diagnostic calls it
** ("'QVL_SCHEMA'", "a name"); code is 3 to 41. */
const char *token_name(int code);
const char *token_words(int code);

union YYSTYPE {
  char *y_char;   /* token text in a symbol slot */
  int16_t y_int;  /* _T number, low 16 bits */
  int32_t y_lng;  /* unsigned decimal number */
};

constexpr int SYM_SLOTS = 20;
struct SYMBOL {
  char text[256];
};

extern YYSTYPE yylval;
extern SYMBOL syms[SYM_SLOTS];
extern SYMBOL *sym_hdr; /* first slot */
extern SYMBOL *sym_end; /* just past the last slot */
extern SYMBOL *sym_ptr; /* slot most recently handed out */
extern int16_t yyline;  /* newlines consumed so far */
extern int lex_column;  /* column of the last token's first character, from 1;
                        ** at the end of input, the column after the last one */
extern FILE *yyin;
extern FILE *yyout;
extern char *yytext;
extern int yyleng;

/* What yylex throws on one of the scanner's fatal conditions (an
** overlong token, a failed read), after writing its message and a newline
** to standard error: the scan cannot go on, and the caller that started
** it decides what the run does. */
struct LexFatal {};

int yylex();
/* Scan source from its first line on, whether or not the scanner has
** scanned another source before; yyin becomes source. */
void lex_start(FILE *source);
/* Open a schema source file for the lexer, its name matched without
** regard to case as every file the system reads; NULL (errno set) when
** it does not open. */
FILE *lex_open(const char *name);
/* Copy text (cut to 255 characters) into the next slot; return the slot. */
char *toksym(const char *text);
/* The line and column a token text of the ring was read at; for any
** other text, where the lexer stands. */
void lex_where(const char *text, int *line, int *column);

#endif
