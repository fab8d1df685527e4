/*
** Source text for the lexer in a fuzz target: the input becomes a file
** opened as qvll opens a source file. The target starts the scanner on it, which keeps its state
** between inputs.
*/
#ifndef QUARVEL_FUZZ_LEXINPUT_H
#define QUARVEL_FUZZ_LEXINPUT_H

#include "fuzz/fuzzdir.h"
#include "lang/lex.h"

/* An input as large as the scanner's buffer may hold a token that does
** not fit, which the scanner reports on standard error; such inputs are
** passed over, so that the fuzzing output stays quiet. */
constexpr size_t kLexInputMax = 8192;

/* The input open as a source file; null when it is passed over. */
inline FILE *fuzz_source(const uint8_t *data, size_t size) {
  if (size > kLexInputMax || !fuzz_write_file("IN.SCH", data, size)) return nullptr;
  return lex_open("IN.SCH");
}

#endif
