/*
** qvll, the schema compiler: reads one schema source file, builds the
** schema in the record store while parsing it, and writes the runtime
** schema file when the parse succeeded. The exit status is the
** compilation's: 0 after a clean compilation, 1 otherwise. A compilation
** that gives up has said why and prints no completion line.
**
** The source file comes from the command line or, when that does not open,
** from a prompt that repeats, listing the schema sources of the current
** directory after each name that does not open. --extended before it
** compiles the extended level of the language (the physical clauses in
** brackets); without it qvll is the standard level's compiler it always
** was.
*/
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/compile.h"
#include "lang/lex.h"
#include "platform/console.h"
#include "platform/progflags.h"

namespace {

const char usage[] =
    "Usage: qvll [--extended] [FILE]\n"
    "Compile the schema source FILE (a .SCH file) and write the runtime schema\n"
    "file (.scd) that the schema's _SCHEMA_FILE names. Without FILE, or when FILE\n"
    "does not open, qvll asks for a file name.\n"
    "\n"
    "      --extended  compile the extended language level: the physical clauses\n"
    "                  in brackets (full names, SQL types, NOT NULL, DEFAULT,\n"
    "                  UNIQUE, INDEX, CHECK, ON DELETE, ON UPDATE)\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "Exit status: 0 after a clean compilation, 1 after an error.\n";

/* Ask for a source file until one opens; a name is read whole, however
** long. End of input leaves nothing more to ask, so the run ends there. */
FILE *prompt_for_source() {
  for (;;) {
    printf("\nEnter File Name: ");
    fflush(stdout);
    std::string f_nam;
    int c;
    while ((c = getchar()) != EOF && c != '\n') f_nam += static_cast<char>(c);
    if (c == EOF && f_nam.empty()) {
      printf("\nNo schema source file given: end of input\n");
      exit(1);
    }
    if (FILE *f = lex_open(f_nam.c_str())) return f;
    console_clear();
    console_list_schema_sources();
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (answer_usual_flag(argc, argv, "qvll", usage)) return 0;
  /* The option comes first, so that the first argument after it keeps
  ** being the only one looked at. */
  LanguageLevel level = LEVEL_STANDARD;
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "--extended") == 0) {
    level = LEVEL_EXTENDED;
    first = 2;
  }
  console_clear();
  printf("\nQuarvel DBMS Schema Interface, Version 2.0\n");
  FILE *src = argc > first ? lex_open(argv[first]) : nullptr;
  if (argc > first && !src) {
    /* Standard error, so the console dialogue stays as it always was. */
    fflush(stdout);
    fprintf(stderr, "qvll: cannot open '%s': %s\n", argv[first], strerror(errno));
  }
  if (!src) src = prompt_for_source();
  int16_t parsed = qvll_parse(src, level);
  if (parsed != QVLL_GAVE_UP) printf("Parsing Completed, Return %d\n", parsed);
  int16_t status = qvll_finish(nullptr);
  fclose(src);
  return status;
}
