/*
** The tokens of the extended language level: the lexer's own, and the
** words of the physical clauses written in brackets.
**
** The lexer is the same at both levels. At the extended level the parser
** reads through clause_lex, which turns a NAME that spells one of the
** clause words (words.def, compared without regard to letter case, as the
** lexer compares its keywords) into that word's token, but only inside
** brackets and outside the parentheses there, where the names of columns
** stand: a column may be called NAME or INDEX.
**
** Texts read inside brackets are kept apart from the lexer's ring of 20
** slots, so that a long clause does not overwrite the texts written
** before it (a table's name and text, which its actions still need after
** the clause). Each stays intact until the next bracket opens or the next
** parse starts.
*/
#ifndef QUARVEL_LANG_CLAUSES_H
#define QUARVEL_LANG_CLAUSES_H

#include "lang/lex.h"

enum {
#define WORD(name, code, word) name = code,
#include "lang/words.def"
#undef WORD
};
constexpr int LAST_TOKEN = KW_AUTOINCREMENT;  /* the highest code of either level */
static_assert(KW_NAME == RITE_BRAK + 1, "the words follow the lexer's tokens");

/* Start reading a new source: outside brackets, no texts kept. */
void clause_start();
/* The next token at the extended level, as yylex returns it otherwise. */
int clause_lex();
/* The word a word token stands for ("NULL"); code is KW_NAME to LAST_TOKEN. */
const char *clause_word(int code);
/* What a diagnostic calls the token of code, at either level ("'NULL'",
** "a name"). */
const char *clause_token_words(int code);
/* Where a text clause_lex read inside brackets stands. */
void clause_where(const char *text, int *line, int *column);

#endif
