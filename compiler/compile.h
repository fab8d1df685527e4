/*
** One compilation of schema source in the current process, in the steps
** and with the results of the qvll program, for every caller that
** compiles: qvll itself, qvl's reader of .sch files, qvl check and the fuzz
** target. qvll compiles the standard level unless asked for the extended
** one; qvl's own compilations take the extended level.
**
** A compilation is two calls, so that qvll can report the parse between
** them: qvll_parse, then always qvll_finish. The compiler's console
** messages (and the characters the lexer copies) go to standard output
** unless qvll_set_messages names another stream. Nothing ends the process:
** where qvll stops at once (an error alternative's message, a schema too
** large for the record store, a fatal condition of the scanner) the parse
** returns QVLL_GAVE_UP and qvll_finish writes nothing.
**
** Each compilation opens the store's four memory files anew, and the store
** gives out each of its twenty handles once per run; qvll_finish gives them
** back when no other memory file is open (m_reset), so a process can
** compile any number of sources in turn. A process that also holds a store
** of its own (qvl with the repository's catalog) has room for four.
*/
#ifndef QUARVEL_COMPILER_COMPILE_H
#define QUARVEL_COMPILER_COMPILE_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "compiler/diagnostics.h"
#include "lang/parse.h"

constexpr int16_t QVLL_GAVE_UP = 2;

/* Open the record store and parse source into the model there, at the
** language level given, with the lexer started on source's first line. source must give the file's own
** bytes (lex_open), since the lexer drops CRs itself. Returns 0 after a
** clean parse, 1 after a syntax error the parse went on from or ended
** with, QVLL_GAVE_UP when the compilation stopped. source stays the
** caller's to close. */
int16_t qvll_parse(FILE *source, LanguageLevel level = LEVEL_STANDARD);

/* After a clean parse, write the runtime schema's record lines to scd or,
** when scd is null, to the file the schema's _FILE_NAME names; then close
** the store. Returns 0 when the parse was clean and the lines were
** written, 1 otherwise. */
int16_t qvll_finish(FILE *scd);

/* Where the compiler's console messages go from now on; out stays open. */
void qvll_set_messages(FILE *out);

/* The errors and warnings of the last compilation, in source order of
** their finding. */
const std::vector<Diagnostic> &qvll_diagnostics();

#endif
