/*
** The schema compiler on arbitrary source: lexer, parser, model builders
** and, after a clean parse, the runtime schema writer, as qvll runs them,
** at the standard level and at the extended level (the clauses in
** brackets). Every compilation, one that gives up included, returns here.
*/
#include <cstdlib>
#include <filesystem>

#include "compiler/compile.h"
#include "fuzz/lexinput.h"
#include "lang/lex.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_enter_scratch_dir();
  /* The compiler's messages are not wanted. */
  FILE *nowhere = fopen("/dev/null", "w");
  if (!nowhere) abort();
  qvll_set_messages(nowhere);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (LanguageLevel level : {LEVEL_STANDARD, LEVEL_EXTENDED}) {
    FILE *source = fuzz_source(data, size);
    if (!source) return 0;
    qvll_parse(source, level);
    qvll_finish(nullptr);
    fclose(source);
    yyin = nullptr;
  }
  /* Drop the runtime schema files written, so the directory stays small. */
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(".", ec))
    std::filesystem::remove(e.path(), ec);
  return 0;
}
