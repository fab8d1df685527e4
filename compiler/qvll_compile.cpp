/*
** One compilation in the current process: the steps of the qvll program
** between opening the source and exiting, kept here once so that every
** caller compiles alike.
*/
#include "compiler/compile.h"

#include "compiler/actions.h"
#include "compiler/qvll.h"
#include "lang/lex.h"
#include "lang/parse.h"
#include "store/mfile.h"

namespace {
bool gave_up;
}

int16_t qvll_parse(FILE *source, LanguageLevel level) {
  qvll::diagnostics.clear();
  lex_start(source);
  exval = 0;
  qvll::qvll_init();
  try {
    gave_up = yyparse(qvll::compiler_actions, level) == PARSE_GAVE_UP;
  } catch (const LexFatal &) {
    qvll::note_error(yyline + 1, lex_column, "the scanner cannot go on (see its message)");
    gave_up = true;
  }
  if (gave_up) {
    exval = 1;
    return QVLL_GAVE_UP;
  }
  return exval;
}

int16_t qvll_finish(FILE *scd) {
  if (exval == 0) {
    qvll::qvll_bomp();
    bool written = scd ? qvll::sch_write(scd) : qvll::sch_dump() != 0;
    if (!written) exval = 1;
  }
  qvll::qvll_term();
  m_reset();
  return exval;
}

void qvll_set_messages(FILE *out) {
  qvll::messages = out;
  yyout = out;
}

const std::vector<Diagnostic> &qvll_diagnostics() { return qvll::diagnostics; }
