/*
** The parser of the schema definition language: one pass over the lexer's
** tokens, calling the model builders from its rule actions.
**
** The compilation's outcome travels in exval, not in yyparse's result: a
** syntax error sets it to 1, and most error alternatives end the program
** with exit status 1 on the spot after naming the faulty construct.
*/
#ifndef QUARVEL_LANG_PARSE_H
#define QUARVEL_LANG_PARSE_H

#include <cstdint>

extern int yychar;       /* lookahead token; -2 none, 0 end of input */
extern int yyerrstatus;  /* tokens still to shift before errors are reported again */
extern int16_t exval;    /* 0, or 1 after a syntax error */
extern int yydebug;      /* non-zero: trace the parse on standard error */

/* 0 when the input is accepted, 1 when the parse is abandoned. */
int yyparse();

/* Report a syntax error at the lexer's line and set exval. */
void yyerror(const char *msg);

#endif
