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

#include <cstddef>
#include <cstring>
#include <deque>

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
  char text[sizeof(SYMBOL)];
};

std::deque<KeptText> kept;   /* deque: a text's address stays while more are added */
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
  in_brackets = in_parens = false;
}

int clause_lex() {
  SYMBOL *before = sym_ptr;
  int code = yylex();
  if (!in_brackets) {
    if (code == LEFT_BRAK) {
      /* The actions of the last clause list have run and copied what they
      ** keep, so its texts can go: what is kept stays one list's worth. */
      kept.clear();
      in_brackets = true;
      in_parens = false;
      next_slot = *slot_after(sym_ptr);
    }
    return code;
  }
  if (sym_ptr != before) {
    KeptText &k = kept.emplace_back();
    lex_where(sym_ptr->text, &k.line, &k.column);
    memcpy(k.text, sym_ptr->text, sizeof k.text);
    yylval.y_char = k.text;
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
  const KeptText *k = reinterpret_cast<const KeptText *>(text - offsetof(KeptText, text));
  *line = k->line;
  *column = k->column;
}
