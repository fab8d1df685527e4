/*
** The parser with its trace switched on, for the trace tests: parses the
** source file named by the first argument into a fresh model and says on
** standard output what yyparse returned. The trace goes to standard error.
*/
#include <cstdio>

#include "compiler/actions.h"
#include "compiler/qvll.h"
#include "lang/lex.h"
#include "lang/parse.h"

int main(int argc, char **argv) {
  if (argc < 2 || !(yyin = fopen(argv[1], "r"))) return 2;
  yydebug = 1;
  qvll::qvll_init();
  int r = yyparse(qvll::compiler_actions);
  printf("yyparse %d, exval %d\n", r, exval);
  qvll::qvll_term();
  return 0;
}
