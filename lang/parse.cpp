/*
** The parser driver: runs the grammar's LALR(1) tables over the lexer's
** tokens and performs the caller's rule actions.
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
**
** Each language level has its tables and its token source (the extended
** level reads through clause_lex); the driver derives each level's
** actions once, at its first parse, and runs both the same way.
*/
#include "lang/parse.h"

#include <cstdio>
#include <vector>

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

/* One level's grammar as the driver runs it: bison's tables read once
** into plain arrays, since the driver looks at them for every token (the
** terminal of each token code, each rule's length and left side, and the
** state each state goes to after each nonterminal), and the token source
** of the level. */
struct Grammar {
  const ParseTables &t;
  int (*next_token)();
  void (*start)();
  std::vector<StateActions> states;
  int terminal_of[LAST_TOKEN + 1];
  std::vector<int> rule_length, rule_lhs, goto_after;
  int nonterminals = 0;

  int goto_state(int state, int lhs) const {
    int n = lhs - t.ntokens;
    int i = t.pgoto(n) + state;
    if (i >= 0 && i <= t.last && t.check(i) == state) return t.table(i);
    return t.defgoto(n);
  }

  int terminal(int token) const {
    return token >= 0 && token <= LAST_TOKEN ? terminal_of[token] : t.translate(token);
  }

  int goto_after_reduce(int state, int rule) const {
    return goto_after[static_cast<size_t>(state) * nonterminals + rule_lhs[rule] - t.ntokens];
  }

  void derive_actions();
};

void Grammar::derive_actions() {
  for (int code = 0; code <= LAST_TOKEN; code++) terminal_of[code] = t.translate(code);
  rule_length.resize(t.nrules + 1);
  rule_lhs.resize(t.nrules + 1);
  for (int r = 1; r <= t.nrules; r++) {
    rule_length[r] = t.r2(r);
    rule_lhs[r] = t.r1(r);
  }
  nonterminals = 0;
  for (int r = 1; r <= t.nrules; r++)
    if (rule_lhs[r] - t.ntokens + 1 > nonterminals) nonterminals = rule_lhs[r] - t.ntokens + 1;
  goto_after.resize(static_cast<size_t>(t.nstates) * nonterminals);
  for (int s = 0; s < t.nstates; s++)
    for (int n = 0; n < nonterminals; n++)
      goto_after[static_cast<size_t>(s) * nonterminals + n] = goto_state(s, n + t.ntokens);
  states.resize(t.nstates);
  for (int s = 0; s < t.nstates; s++) {
    StateActions &st = states[s];
    st.action.assign(t.ntokens, 0);
    std::vector<int> uses(t.nrules + 1, 0);
    int shifts = 0;
    if (t.pact(s) != t.pact_ninf) {
      for (int term = 0; term < t.ntokens; term++) {
        int i = t.pact(s) + term;
        if (i < 0 || i > t.last || t.check(i) != term) continue;
        int a = t.table(i);
        if (a == t.table_ninf) continue;
        st.action[term] = a;
        if (a > 0) shifts++;
        else uses[-a]++;
      }
    }
    if (t.defact(s)) uses[t.defact(s)]++;
    if (st.action[kErrorSymbol] > 0) continue;
    int best = 0;
    for (int r = 1; r <= t.nrules; r++)
      if (uses[r] > uses[best]) best = r;
    st.default_rule = best;
    if (best && shifts == 0) {
      int rules = 0;
      for (int r = 1; r <= t.nrules; r++) rules += uses[r] > 0;
      st.reduce_only = rules == 1;
    }
  }
}

/* The lexer itself starts with lex_start; clause_lex has state of its own. */
void no_start() {}

Grammar standard{standard_tables, yylex, no_start, {}, {}, {}, {}, {}};
Grammar extended{extended_tables, clause_lex, clause_start, {}, {}, {}, {}, {}};

/* Whether this parse traces: read from yydebug once, as the parse starts,
** so that the loop tests a value it holds rather than a global that every
** action could have changed. */
bool tracing;

void trace(const char *fmt, int a = 0, int b = 0) {
  if (tracing) [[unlikely]]
    fprintf(stderr, fmt, a, b);
}

const ParseActions *actions;
const Grammar *g;

/* The tokens state s has an action for, the error token left out. */
Expected expected_in(int s) {
  Expected e;
  for (int code = 0; code <= LAST_TOKEN; code++) {
    if (code == 1 || code == 2) continue;
    if (g->states[s].action[g->terminal_of[code]] != 0) e.codes[e.count++] = code;
  }
  return e;
}

/* Report an error and set exval; expected is null when no token is to blame. */
void report(const char *msg, const Expected *expected) {
  actions->syntax_error(msg, expected);
  exval = 1;
}

/* The two stacks. top indexes the top entry; the bottom state is entry 0. */
struct Stacks {
  std::vector<int> ss = std::vector<int>(kInitDepth);
  std::vector<YYSTYPE> vs = std::vector<YYSTYPE>(kInitDepth);
  int top = -1;

  bool push(int state, YYSTYPE val) {
    if (top + 1 == static_cast<int>(ss.size())) {
      if (ss.size() >= static_cast<size_t>(kMaxDepth)) {
        report("parser stack overflow", nullptr);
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
  ** push, or -1 when the action gave up. Bison counts its accepting rule as
  ** 1, so our rule n is its n + 1. */
  int reduce(int r, YYSTYPE &val) {
    trace("Reducing via rule %d, ", r - 1);
    int len = g->rule_length[r];
    val = len ? vs[top + 1 - len] : YYSTYPE{};
    if (!actions->perform(r - 1, &vs[top], val)) return -1;
    top -= len;
    trace("popping to level %d\n", top);
    return g->goto_after_reduce(ss[top], r);
  }
};

}  // namespace

int yyparse(const ParseActions &with, LanguageLevel level) {
  actions = &with;
  Grammar &grammar = level == LEVEL_EXTENDED ? extended : standard;
  if (grammar.states.empty()) grammar.derive_actions();
  g = &grammar;
  tracing = yydebug != 0;
  g->start();
  const std::vector<StateActions> &states = g->states;
  Stacks st;
  int state = 0;
  YYSTYPE val{};
  yychar = kNoToken;
  yyerrstatus = 0;
  trace("Starting parse\n");
  for (;;) {
    if (!st.push(state, val)) return PARSE_ABANDONED;
    trace("Entering state %d\n", state);
    const StateActions &acts = states[state];
    int rule = acts.default_rule;
    if (!acts.reduce_only) {
      if (yychar == kNoToken) {
        yychar = g->next_token();
        if (yychar < 0) yychar = 0;
        trace("Next token is type %d\n", yychar);
      }
      int a = acts.action[g->terminal(yychar)];
      if (a > 0) {
        if (a == g->t.final) return PARSE_ACCEPTED;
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
      if ((state = st.reduce(rule, val)) < 0) return PARSE_GAVE_UP;
      continue;
    }

    /* Syntax error in the top state. */
    if (yyerrstatus == 0) {
      Expected e = expected_in(state);
      report("parse error", &e);
    }
    if (yyerrstatus == 3) {
      if (yychar == 0) return PARSE_ABANDONED;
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
        if ((state = st.reduce(top.default_rule, val)) < 0) return PARSE_GAVE_UP;
        break;
      }
      if (st.top == 0) return PARSE_ABANDONED;
      st.top--;
      trace("Error: Popping to level %d and state %d.\n", st.top, st.ss[st.top]);
    }
  }
}
