/*
** qvll, the schema compiler: reads one schema source file, builds the
** schema in the record store while parsing it, and writes the runtime
** schema file when the parse succeeded. The exit status is the
** compilation's: 0 after a clean compilation, 1 otherwise. A compilation
** that gives up has said why and prints no completion line.
**
** The source file comes from the command line or, when that does not open,
** from a prompt that repeats, listing the schema sources of the current
** directory after each name that does not open.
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
    "Usage: qvll [FILE]\n"
    "Compile the schema source FILE (a .SCH file) and write the runtime schema\n"
    "file (.scd) that the schema's _SCHEMA_FILE names. Without FILE, or when FILE\n"
    "does not open, qvll asks for a file name.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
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
  console_clear();
  printf("\nQuarvel DBMS Schema Interface, Version 2.0\n");
  FILE *src = argc > 1 ? lex_open(argv[1]) : nullptr;
  if (argc > 1 && !src) {
    /* Standard error, so the console dialogue stays as it always was. */
    fflush(stdout);
    fprintf(stderr, "qvll: cannot open '%s': %s\n", argv[1], strerror(errno));
  }
  if (!src) src = prompt_for_source();
  int16_t parsed = qvll_parse(src);
  if (parsed != QVLL_GAVE_UP) printf("Parsing Completed, Return %d\n", parsed);
  int16_t status = qvll_finish(nullptr);
  fclose(src);
  return status;
}
