/*
** The diagnostics of one compilation: each error and warning with the line
** and column it stands at, kept for `qvl check`, which prints them the way
** compilers do (FILE:LINE:COLUMN: error: ...). qvll's own console messages
** are another thing and stay as they are; these are only collected.
*/
#ifndef QUARVEL_COMPILER_DIAGNOSTICS_H
#define QUARVEL_COMPILER_DIAGNOSTICS_H

#include <string>
#include <vector>


struct Diagnostic {
  bool error;  /* false: a warning */
  int line;    /* from 1 */
  int column;  /* from 1 */
  std::string message;
};

namespace qvll {

/* The diagnostics so far; emptied when a compilation starts. */
extern std::vector<Diagnostic> diagnostics;

void note_error(int line, int column, const std::string &message);
/* A warning about the token text at, which must be one of the lexer's
** ring texts to be placed right. */
void note_warning(const char *at, const std::string &message);
/* The warning for a text longer than width: what is named keeps only its
** first width characters. */
void note_cut(const char *what, const char *text, size_t width);
}  // namespace qvll

#endif
