/*
** lexdump: run the schema language's lexer over standard input and print
** the name of every token it returns, one "Got - NAME" line each. A file
** named on the command line is read instead of standard input.
**
** It is built on the dump tool's variant of the lexer (data types "DATE"
** and "NUM"). Characters the lexer copies go to the same standard output
** stream, so each lands just before the line of the token that follows it.
**
** Each token's line is made once, before the first token: formatting it
** anew for every token took a third of the run on large sources.
*/
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "lang/lex.h"
#include "platform/progflags.h"

static const char usage[] =
    "Usage: lexdump [FILE]\n"
    "Print the token stream of schema source text, one 'Got - NAME' line per\n"
    "token. The text is read from FILE, or from standard input without one.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

constexpr int kTokens = RITE_BRAK - SCH + 1;

/* "Got - NAME\n" for every token, indexed by token code minus 3. */
struct Line {
  char text[24];
  size_t len;
};
static Line lines[kTokens];

/* Output to a file or pipe goes out in large pieces; at a terminal stdio
** keeps answering line by line. */
static char outbuf[1 << 16];

int yychar;

int main(int argc, char **argv) {
  if (answer_usual_flag(argc, argv, "lexdump", usage)) return 0;
  if (argc > 1 && !(yyin = lex_open(argv[1]))) {
    fprintf(stderr, "lexdump: cannot open '%s': %s\n", argv[1], strerror(errno));
    return 1;
  }
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
  for (int i = 0; i < kTokens; i++)
    lines[i].len = static_cast<size_t>(
        snprintf(lines[i].text, sizeof lines[i].text, "Got - %s\n", token_name(SCH + i)));
  int status = 0;
  try {
    while ((yychar = yylex()) != 0) {
      const Line &l = lines[yychar - SCH];
      fwrite_unlocked(l.text, 1, l.len, stdout);
    }
  } catch (const LexFatal &) {
    status = 1; /* the lexer has said why */
  }
  if (argc > 1) fclose(yyin);
  /* Output lost to a full disk or a closed pipe must not pass for success. */
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fputs("lexdump: write error on standard output\n", stderr);
    return 1;
  }
  return status;
}
