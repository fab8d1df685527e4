/*
** The extended level's token source: the lexer's tokens, with the clause
** words turned into their tokens inside brackets, and the texts read
** there kept apart from the lexer's ring.
**
** A text the lexer stores goes into the slot after sym_ptr, overwriting
** the oldest text of the ring. Inside brackets each such text is copied
** out, the slot gets back what it held when the bracket opened and
** sym_ptr steps back, so the ring stands as it stood before the clause.
*/
#include "lang/clauses.h"

#include <strings.h>

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

namespace {

const char *const words[] = {
#define WORD(name, code, word) word,
#include "lang/words.def"
#undef WORD
};
const char *const word_quoted[] = {
#define WORD(name, code, word) "'" word "'",
#include "lang/words.def"
#undef WORD
};
constexpr int kWords = LAST_TOKEN - KW_NAME + 1;
static_assert(sizeof words / sizeof words[0] == kWords, "one word per code");

struct KeptText {
  int line, column;
  std::string text;
};

/* Every text read inside brackets, for the whole compilation: the parser
** may hold one on its stack for as long as a construct lasts (through
** error recovery too), so none goes before the next compilation. A deque,
** so that a text's address stays while more are added; each text no
** longer than it is. */
std::deque<KeptText> kept;
std::unordered_map<const char *, const KeptText *> kept_at;
bool in_brackets, in_parens;
SYMBOL next_slot;            /* the slot the next text overwrites, as the bracket found it */

SYMBOL *slot_after(SYMBOL *p) { return p + 1 >= sym_end ? sym_hdr : p + 1; }

int word_token(const char *text) {
  for (int i = 0; i < kWords; i++)
    if (strcasecmp(text, words[i]) == 0) return KW_NAME + i;
  return NAME;
}

}  // namespace

void clause_start() {
  kept.clear();
  kept_at.clear();
  in_brackets = in_parens = false;
}

int clause_lex() {
  SYMBOL *before = sym_ptr;
  int code = yylex();
  if (!in_brackets) {
    if (code == LEFT_BRAK) {
      in_brackets = true;
      in_parens = false;
      next_slot = *slot_after(sym_ptr);
    }
    return code;
  }
  if (sym_ptr != before) {
    KeptText &k = kept.emplace_back();
    lex_where(sym_ptr->text, &k.line, &k.column);
    k.text.assign(sym_ptr->text, strnlen(sym_ptr->text, sizeof sym_ptr->text));
    yylval.y_char = k.text.data();
    kept_at[k.text.c_str()] = &k;
    *sym_ptr = next_slot;
    sym_ptr = before;
  }
  switch (code) {
    case RITE_BRAK: in_brackets = false; break;
    case LEFT_PAR: in_parens = true; break;
    case RITE_PAR: in_parens = false; break;
    case NAME:
      if (!in_parens) code = word_token(yylval.y_char);
      break;
  }
  return code;
}

const char *clause_word(int code) { return words[code - KW_NAME]; }

const char *clause_token_words(int code) {
  return code >= KW_NAME ? word_quoted[code - KW_NAME] : token_words(code);
}

void clause_where(const char *text, int *line, int *column) {
  auto k = kept_at.find(text);
  if (k != kept_at.end()) {
    *line = k->second->line;
    *column = k->second->column;
    return;
  }
  /* A text of the lexer's ring, read outside brackets. */
  lex_where(text, line, column);
}
