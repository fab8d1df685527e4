/*
** The grammar's rule actions: what the compiler does as the parser
** recognises each part of a schema. They fill the current-record buffers
** and call the model builders; the error alternatives name the construct
** that failed and give the compilation up. Rule numbers are those of the
** grammar (lang/grammar.y.in); rules from 38 on are the extended level's
** clauses (lang/extended.y), which hand each clause to the physical layer
** (compiler/physical.h) and tell it which record they belong to.
*/
#include "compiler/actions.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/physical.h"
#include "compiler/qvll.h"

namespace qvll {
namespace {

char empty_text[] = "";

/* The foreign-key actions, as their record lines carry them. */
char cascade[] = "CASCADE", set_null[] = "SET NULL", set_default[] = "SET DEFAULT",
     restrict_[] = "RESTRICT", no_action[] = "NO ACTION";

/* An error alternative's message; the compilation ends with it. */
bool give_up(const char *msg) {
  say("%s", msg);
  return false;
}

/* A text that holds ';' compiles, but its record line could never be
** read back: the ';' would end the field. */
void note_semicolon(const char *text) {
  if (strchr(text, ';'))
    note_warning(text, std::string("text ") + text +
                           " holds ';', which ends a field of its record line: the runtime"
                           " schema file cannot be imported");
}

bool perform(int rule, YYSTYPE *v, YYSTYPE &val) {
  switch (rule) {
    case 1: return nu_dbc(v[-2].y_char, v[0].y_char);
    case 3: return give_up("\nExpected a Quarvel Schema Definition file\n");
    case 6:
      memset(&Ctbl, 0, sizeof Ctbl);
      if (!nu_table(v[-3].y_char, v[0].y_char, v[-2].y_char)) return false;
      clauses_of_table();
      break;
    case 7:
      table_indexes_complete();
      dmupdrec(&Ctbl);
      break;
    case 8: return nu_rel(v[-6].y_char, v[-2].y_char, v[0].y_char);
    case 10: return give_up("\nSorry. I Expected a Table or Relationship definition item\n");
    case 13:
      Ctbl.ColCnt++;
      memset(&Ccol, 0, sizeof Ccol);
      Ccol.Cseq = Ctbl.ColCnt;
      take_cut("column name", Ccol.Name, v[0].y_char, sizeof Ccol.Name - 1);
      break;
    case 14:
      take_cut("column text", Ccol.Text, v[0].y_char, sizeof Ccol.Text - 1);
      if (!nu_column()) return false;
      clauses_of_column();
      break;
    case 15: return give_up("\nInvalid Table Column definition item\n");
    case 16:
    case 17:
    case 18:
      take_cut("data type", Ccol.Dtype, v[0].y_char, sizeof Ccol.Dtype - 1);
      break;
    case 19: return give_up("\nInvalid Column Data Type\n");
    case 21:
      Ctbl.KeyCnt++;
      Ccol.Kseq = Ctbl.KeyCnt;
      break;
    case 22: return give_up("\nInvalid Key specification item\n");
    case 24: Ccol.Dseq = v[0].y_int; break;
    case 25: return give_up("\nInvalid Data Transfer item\n");
    case 26: val.y_char = empty_text; break;
    case 27: note_semicolon(v[0].y_char); break;
    case 28: return give_up("\nInvalid Descriptive Text item\n");
    case 29: memcpy(Crel.Rtype, "om", 3); break;
    case 30: memcpy(Crel.Rtype, "oo", 3); break;
    case 31: memcpy(Crel.Rtype, "mm", 3); break;
    case 32: return give_up("\nInvalid Relationship type\n");
    case 35: set_fkey(v[-1].y_char, v[0].y_char, &Ckey.Pkseq); break;
    case 36:
      set_fkey(v[-1].y_char, v[0].y_char, &Ckey.Ckseq);
      return nu_key();
    case 37: return give_up("\nInvalid Key Migration item\n");
    case 38: note_semicolon(v[-1].y_char); break;
    case 39: val.y_char = empty_text; break;
    case 40:
      if (!nu_rel(v[-7].y_char, v[-3].y_char, v[-1].y_char)) return false;
      clauses_of_relationship();
      break;
    case 44: clause(CL_FULL_NAME, v[-1].y_char, v[0].y_char); break;
    case 45: clause(CL_SQL_TYPE, v[-1].y_char, v[0].y_char); break;
    case 46: clause(CL_PG_TYPE, v[-1].y_char, v[0].y_char); break;
    case 47: clause(CL_SQLITE_TYPE, v[-1].y_char, v[0].y_char); break;
    case 48: clause(CL_NOT_NULL, v[-1].y_char); break;
    case 73: clause(CL_NULL, v[0].y_char); break;
    case 82: clause(CL_AUTOINCREMENT, v[0].y_char); break;
    case 49:
    case 74: clause(CL_DEFAULT, v[-1].y_char, v[0].y_char); break;
    case 50: clause_index(CL_UNIQUE, v[-4].y_char, v[-3].y_char, "", ""); break;
    case 51: clause_index(CL_UNIQUE_INDEX, v[-7].y_char, v[-5].y_char, v[-1].y_char, v[0].y_char); break;
    case 52: clause_index(CL_INDEX, v[-6].y_char, v[-5].y_char, v[-1].y_char, v[0].y_char); break;
    case 53:
    case 75: clause(CL_CHECK, v[-1].y_char, v[0].y_char); break;
    case 54:
    case 55:
    case 76:
    case 77: clause(CL_CHECK, v[-2].y_char, v[0].y_char, v[-1].y_char); break;
    case 56: clause(CL_ON_DELETE, v[-2].y_char, v[0].y_char); break;
    case 57: clause(CL_ON_UPDATE, v[-2].y_char, v[0].y_char); break;
    case 58: return give_up("\nInvalid Physical Clause item\n");
    case 59:
    case 64:
    case 66: val.y_char = empty_text; break;
    case 62: clause_index_column(v[0].y_char, false); break;
    case 63: clause_index_column(v[0].y_char, true); break;
    case 65:
    case 67:
    case 78:
    case 81: val.y_char = v[0].y_char; break;
    case 79: val.y_char = v[-1].y_char; break;
    case 80: val.y_char = clause_join(v[-1].y_char, v[0].y_char); break;
    case 68: val.y_char = cascade; break;
    case 69: val.y_char = set_null; break;
    case 70: val.y_char = set_default; break;
    case 71: val.y_char = restrict_; break;
    case 72: val.y_char = no_action; break;
  }
  return true;
}

/* Sets of tokens that read better as one phrase. */
struct Phrase {
  std::vector<int> codes;  /* in code order */
  const char *words;
};

const Phrase phrases[] = {
    {{CHAR, DATE, NMBR}, "a column data type (A, D or N)"},
    {{OTM, OTO, MTM}, "a relationship type (one_to_many, one_to_one or many_to_many)"},
    {{KW_NAME, KW_SQL, KW_PG, KW_SQLITE, KW_NOT, KW_NULL, KW_DEFAULT, KW_UNIQUE, KW_INDEX, KW_CHECK, KW_ON,
      KW_AUTOINCREMENT},
     "a clause (NAME, SQL, PG, SQLITE, NOT NULL, NULL, DEFAULT, UNIQUE, INDEX, CHECK, ON or AUTOINCREMENT)"},
    {{RITE_BRAK, KW_NAME, KW_SQL, KW_PG, KW_SQLITE, KW_NOT, KW_NULL, KW_DEFAULT, KW_UNIQUE,
      KW_INDEX, KW_CHECK, KW_ON, KW_AUTOINCREMENT},
     "a clause (NAME, SQL, PG, SQLITE, NOT NULL, NULL, DEFAULT, UNIQUE, INDEX, CHECK, ON or AUTOINCREMENT)"
     " or ']'"},
    {{KW_CASCADE, KW_SET, KW_RESTRICT, KW_NO},
     "a foreign-key action (CASCADE, SET NULL, SET DEFAULT, RESTRICT or NO ACTION)"},
};

std::string expected_words(const Expected &e) {
  std::vector<int> codes(e.codes, e.codes + e.count);
  for (const Phrase &p : phrases)
    if (codes == p.codes) return p.words;
  std::string out;
  for (int i = 0; i < e.count; i++) {
    if (i > 0) out += i + 1 == e.count ? " or " : ", ";
    out += e.codes[i] == 0 ? "the end of the file" : clause_token_words(e.codes[i]);
  }
  return out;
}

/* "expected a column data type (A, D or N), found 'X'" for the lookahead
** the parser met in a state that could take expected. */
std::string unexpected_token(const Expected &expected) {
  std::string found = yychar == 0 ? "the end of the file" : "'" + std::string(yytext) + "'";
  if (expected.count == 0) return "unexpected " + found;
  return "expected " + expected_words(expected) + ", found " + found;
}

/* qvll's report of a syntax error, and the diagnostic of it. */
void syntax_error(const char *msg, const Expected *expected) {
  say("\nSyntax Error: Line %3d\nInput: %s\n", yyline + 1, msg);
  note_error(yyline + 1, lex_column, expected ? unexpected_token(*expected) : msg);
}

}  // namespace

const ParseActions compiler_actions = {perform, syntax_error};

}  // namespace qvll
