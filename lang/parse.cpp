/*
** The parser driver: runs the grammar's LALR(1) tables over the lexer's
** tokens and performs the rule actions, which drive the model builders.
**
** The tables come from bison with a full lookahead set in every state; the
** driver decides default reductions itself, once, at the first parse. A
** state that can shift the error token reduces only on lookaheads its
** reduction is valid for, so a faulty token there is caught by the error
** alternative of the innermost construct, which names it. Any other state
** reduces on every lookahead it cannot shift, and a state with nothing but
** one reduction reduces without reading a lookahead. Error recovery takes
** such default reductions too while it unwinds; that is what makes a few
** places skip tokens up to the one awaited, running the marker action of
** that place again for every token skipped.
*/
#include "lang/parse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/qvll.h"
#include "lang/lex.h"
#include "lang/parse_tables.h"

int yychar = -2;
int yyerrstatus;
int16_t exval;
int yydebug;

namespace {

constexpr int kNoToken = -2;
constexpr int kErrorSymbol = 1;  /* bison's internal number of the error token */
constexpr int kInitDepth = 200;
constexpr int kMaxDepth = 10000;

/* What one state does: per terminal a shift (> 0, the new state), a
** reduction (< 0, minus the rule) or nothing (0). */
struct StateActions {
  std::vector<int> action;
  int default_rule = 0;      /* taken for a lookahead with no action; 0 none */
  bool reduce_only = false;  /* reduce default_rule without a lookahead */
};

std::vector<StateActions> states;

void derive_actions() {
  states.resize(pt_nstates);
  for (int s = 0; s < pt_nstates; s++) {
    StateActions &st = states[s];
    st.action.assign(pt_ntokens, 0);
    std::vector<int> uses(pt_nrules + 1, 0);
    int shifts = 0;
    if (pt_pact(s) != pt_pact_ninf) {
      for (int t = 0; t < pt_ntokens; t++) {
        int i = pt_pact(s) + t;
        if (i < 0 || i > pt_last || pt_check(i) != t) continue;
        int a = pt_table(i);
        if (a == pt_table_ninf) continue;
        st.action[t] = a;
        if (a > 0) shifts++;
        else uses[-a]++;
      }
    }
    if (pt_defact(s)) uses[pt_defact(s)]++;
    if (st.action[kErrorSymbol] > 0) continue;
    int best = 0;
    for (int r = 1; r <= pt_nrules; r++)
      if (uses[r] > uses[best]) best = r;
    st.default_rule = best;
    if (best && shifts == 0) {
      int rules = 0;
      for (int r = 1; r <= pt_nrules; r++) rules += uses[r] > 0;
      st.reduce_only = rules == 1;
    }
  }
}

int goto_state(int state, int lhs) {
  int n = lhs - pt_ntokens;
  int i = pt_pgoto(n) + state;
  if (i >= 0 && i <= pt_last && pt_check(i) == state) return pt_table(i);
  return pt_defgoto(n);
}

char empty_text[] = "";

[[noreturn]] void give_up(const char *msg) {
  fputs(msg, stdout);
  exit(1);
}

/* The rule actions. v points to the value of the rightmost symbol of the
** right side (for a marker rule: of the symbol to its left in the rule
** that uses it), so $k of an n-symbol rule is v[k - n]. */
void perform(int rule, YYSTYPE *v, YYSTYPE &val) {
  switch (rule) {
    case 1: nu_dbc(v[-2].y_char, v[0].y_char); break;
    case 3: give_up("\nExpected a Quarvel Schema Definition file\n");
    case 6:
      memset(&Ctbl, 0, sizeof Ctbl);
      nu_table(v[-3].y_char, v[0].y_char, v[-2].y_char);
      break;
    case 7: dmupdrec(&Ctbl); break;
    case 8: nu_rel(v[-6].y_char, v[-2].y_char, v[0].y_char); break;
    case 10: give_up("\nSorry. I Expected a Table or Relationship definition item\n");
    case 13:
      Ctbl.ColCnt++;
      memset(&Ccol, 0, sizeof Ccol);
      Ccol.Cseq = Ctbl.ColCnt;
      copy_cut(Ccol.Name, v[0].y_char, sizeof Ccol.Name - 1);
      break;
    case 14:
      copy_cut(Ccol.Text, v[0].y_char, sizeof Ccol.Text - 1);
      nu_column();
      break;
    case 15: give_up("\nInvalid Table Column definition item\n");
    case 16:
    case 17:
    case 18: copy_cut(Ccol.Dtype, v[0].y_char, sizeof Ccol.Dtype - 1); break;
    case 19: give_up("\nInvalid Column Data Type\n");
    case 21:
      Ctbl.KeyCnt++;
      Ccol.Kseq = Ctbl.KeyCnt;
      break;
    case 22: give_up("\nInvalid Key specification item\n");
    case 24: Ccol.Dseq = v[0].y_int; break;
    case 25: give_up("\nInvalid Data Transfer item\n");
    case 26: val.y_char = empty_text; break;
    case 28: give_up("\nInvalid Descriptive Text item\n");
    case 29: memcpy(Crel.Rtype, "om", 3); break;
    case 30: memcpy(Crel.Rtype, "oo", 3); break;
    case 31: memcpy(Crel.Rtype, "mm", 3); break;
    case 32: give_up("\nInvalid Relationship type\n");
    case 35: set_fkey(v[-1].y_char, v[0].y_char, &Ckey.Pkseq); break;
    case 36:
      set_fkey(v[-1].y_char, v[0].y_char, &Ckey.Ckseq);
      nu_key();
      break;
    case 37: give_up("\nInvalid Key Migration item\n");
  }
}

void trace(const char *fmt, int a = 0, int b = 0) {
  if (yydebug) fprintf(stderr, fmt, a, b);
}

/* The two stacks. top indexes the top entry; the bottom state is entry 0. */
struct Stacks {
  std::vector<int> ss = std::vector<int>(kInitDepth);
  std::vector<YYSTYPE> vs = std::vector<YYSTYPE>(kInitDepth);
  int top = -1;

  bool push(int state, YYSTYPE val) {
    if (top + 1 == static_cast<int>(ss.size())) {
      if (ss.size() >= static_cast<size_t>(kMaxDepth)) {
        yyerror("parser stack overflow");
        return false;
      }
      size_t size = ss.size() * 2 > static_cast<size_t>(kMaxDepth) ? kMaxDepth : ss.size() * 2;
      ss.resize(size);
      vs.resize(size);
      trace("Stack size increased to %d\n", static_cast<int>(size));
    }
    top++;
    ss[top] = state;
    vs[top] = val;
    return true;
  }

  /* Reduce by bison's rule r; returns the state to enter and sets val to
  ** push. Bison counts its accepting rule as 1, so our rule n is its n + 1. */
  int reduce(int r, YYSTYPE &val) {
    trace("Reducing via rule %d, ", r - 1);
    int len = pt_r2(r);
    val = len ? vs[top + 1 - len] : YYSTYPE{};
    perform(r - 1, &vs[top], val);
    top -= len;
    trace("popping to level %d\n", top);
    return goto_state(ss[top], pt_r1(r));
  }
};

}  // namespace

void yyerror(const char *msg) {
  printf("\nSyntax Error: Line %3d\nInput: %s\n", yyline + 1, msg);
  exval = 1;
}

int yyparse() {
  if (states.empty()) derive_actions();
  Stacks st;
  int state = 0;
  YYSTYPE val{};
  yychar = kNoToken;
  yyerrstatus = 0;
  trace("Starting parse\n");
  for (;;) {
    if (!st.push(state, val)) return 1;
    trace("Entering state %d\n", state);
    const StateActions &acts = states[state];
    int rule = acts.default_rule;
    if (!acts.reduce_only) {
      if (yychar == kNoToken) {
        yychar = yylex();
        if (yychar < 0) yychar = 0;
        trace("Next token is type %d\n", yychar);
      }
      int a = acts.action[pt_translate(yychar)];
      if (a > 0) {
        if (a == pt_final) return 0;
        trace("Shifting token %d, ", yychar);
        val = yylval;
        if (yychar != 0) yychar = kNoToken;
        if (yyerrstatus > 0) yyerrstatus--;
        state = a;
        continue;
      }
      if (a < 0) rule = -a;
    }
    if (rule) {
      state = st.reduce(rule, val);
      continue;
    }

    /* Syntax error in the top state. */
    if (yyerrstatus == 0) yyerror("parse error");
    if (yyerrstatus == 3) {
      if (yychar == 0) return 1;
      trace("Discarding token %d.\n", yychar);
      yychar = kNoToken;
    }
    yyerrstatus = 3;
    for (;;) {
      const StateActions &top = states[st.ss[st.top]];
      if (top.action[kErrorSymbol] > 0) {
        trace("Shifting error token, ");
        val = yylval;
        state = top.action[kErrorSymbol];
        break;
      }
      if (top.default_rule) {
        state = st.reduce(top.default_rule, val);
        break;
      }
      if (st.top == 0) return 1;
      st.top--;
      trace("Error: Popping to level %d and state %d.\n", st.top, st.ss[st.top]);
    }
  }
}
