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

/* One level's grammar as the driver runs it: bison's tables read once
** into plain arrays, since the driver looks at them for every token, and
** the token source of the level. An action is a shift (> 0, the new
** state), a reduction (< 0, minus the rule) or nothing (0). What the loop
** needs of a state, and of a rule, sits in one row, so that each step
** reads a row or two instead of an entry of each of several tables. */
struct Grammar {
  Grammar(const ParseTables &tables, int (*source)(), void (*start_source)())
      : t(tables), next_token(source), start(start_source) {}

  /* A state: its actions by terminal; the states entered from it after a
  ** reduction, by the rule's left side; the rule taken for a lookahead
  ** with no action (0: none), and whether that rule is reduced without
  ** reading a lookahead at all. */
  struct State {
    const int *actions;
    const int *gotos;
    int default_rule;
    bool reduce_only;
  };
  /* A rule: the length of its right side, its left side counted from the
  ** first nonterminal. */
  struct Rule {
    int length;
    int lhs;
  };

  const ParseTables &t;
  int (*next_token)();
  void (*start)();
  bool derived = false;
  int terminal_of[LAST_TOKEN + 1] = {};
  std::vector<int> action, goto_after; /* the rows' entries, state by state */
  std::vector<State> states;
  std::vector<Rule> rules;

  int goto_state(int state, int lhs) const {
    int n = lhs - t.ntokens;
    int i = t.pgoto(n) + state;
    if (i >= 0 && i <= t.last && t.check(i) == state) return t.table(i);
    return t.defgoto(n);
  }

  int terminal(int token) const {
    return token >= 0 && token <= LAST_TOKEN ? terminal_of[token] : t.translate(token);
  }

  void derive_actions();
};

void Grammar::derive_actions() {
  for (int code = 0; code <= LAST_TOKEN; code++) terminal_of[code] = t.translate(code);
  rules.assign(t.nrules + 1, Rule{0, 0});
  int nonterminals = 0;
  for (int r = 1; r <= t.nrules; r++) {
    rules[r] = {t.r2(r), t.r1(r) - t.ntokens};
    if (rules[r].lhs + 1 > nonterminals) nonterminals = rules[r].lhs + 1;
  }
  goto_after.resize(static_cast<size_t>(t.nstates) * nonterminals);
  for (int s = 0; s < t.nstates; s++)
    for (int n = 0; n < nonterminals; n++)
      goto_after[static_cast<size_t>(s) * nonterminals + n] = goto_state(s, n + t.ntokens);
  action.assign(static_cast<size_t>(t.nstates) * t.ntokens, 0);
  states.assign(t.nstates, State{nullptr, nullptr, 0, false});
  for (int s = 0; s < t.nstates; s++) {
    State &state = states[s];
    int *acts = &action[static_cast<size_t>(s) * t.ntokens];
    state.actions = acts;
    state.gotos = &goto_after[static_cast<size_t>(s) * nonterminals];
    std::vector<int> uses(t.nrules + 1, 0);
    int shifts = 0;
    if (t.pact(s) != t.pact_ninf) {
      for (int term = 0; term < t.ntokens; term++) {
        int i = t.pact(s) + term;
        if (i < 0 || i > t.last || t.check(i) != term) continue;
        int a = t.table(i);
        if (a == t.table_ninf) continue;
        acts[term] = a;
        if (a > 0) shifts++;
        else uses[-a]++;
      }
    }
    if (t.defact(s)) uses[t.defact(s)]++;
    if (acts[kErrorSymbol] > 0) continue;
    int best = 0;
    for (int r = 1; r <= t.nrules; r++)
      if (uses[r] > uses[best]) best = r;
    state.default_rule = best;
    if (best && shifts == 0) {
      int used = 0;
      for (int r = 1; r <= t.nrules; r++) used += uses[r] > 0;
      state.reduce_only = used == 1;
    }
  }
  derived = true;
}

/* The lexer itself starts with lex_start; clause_lex has state of its own. */
void no_start() {}

Grammar standard{standard_tables, yylex, no_start};
Grammar extended{extended_tables, clause_lex, clause_start};

/* A line of the trace, when the parse traces. Whether it does is read
** from yydebug as the parse starts and made a parameter of the loop, so
** that the loop of a parse without a trace tests nothing for it. */
template <bool Tracing>
void trace(const char *fmt, int a = 0, int b = 0) {
  if constexpr (Tracing) fprintf(stderr, fmt, a, b);
}

const ParseActions *actions;
const Grammar *g;

/* The tokens state s has an action for, the error token left out. */
Expected expected_in(int s) {
  Expected e;
  for (int code = 0; code <= LAST_TOKEN; code++) {
    if (code == 1 || code == 2) continue;
    if (g->states[s].actions[g->terminal_of[code]] != 0) e.codes[e.count++] = code;
  }
  return e;
}

/* Report an error and set exval; expected is null when no token is to blame. */
void report(const char *msg, const Expected *expected) {
  actions->syntax_error(msg, expected);
  exval = 1;
}

/* Twice the room in the two stacks, up to kMaxDepth; false, after
** reporting it, when they hold kMaxDepth already. */
template <bool Tracing>
bool grow_stacks(std::vector<int> &states, std::vector<YYSTYPE> &values) {
  if (states.size() >= static_cast<size_t>(kMaxDepth)) {
    report("parser stack overflow", nullptr);
    return false;
  }
  size_t size = states.size() * 2 > static_cast<size_t>(kMaxDepth) ? kMaxDepth : states.size() * 2;
  states.resize(size);
  values.resize(size);
  trace<Tracing>("Stack size increased to %d\n", static_cast<int>(size));
  return true;
}

template <bool Tracing>
int run(const ParseActions &with, const Grammar &gr) {
  /* What the loop reads for every token, held in locals that no call can
  ** change, so that none is fetched again after every action: the rows,
  ** the lookahead's terminal, and the two stacks (ss the states, vs the
  ** values; top indexes the top entry, the bottom state is entry 0). */
  const Grammar::State *states = gr.states.data();
  const Grammar::Rule *rules = gr.rules.data();
  const int final_state = gr.t.final;
  int (*next_token)() = gr.next_token;
  bool (*perform)(int, YYSTYPE *, YYSTYPE &) = with.perform;
  std::vector<int> state_stack(kInitDepth);
  std::vector<YYSTYPE> value_stack(kInitDepth);
  int *ss = state_stack.data();
  YYSTYPE *vs = value_stack.data();
  int top = -1, depth = kInitDepth;
  int state = 0, terminal = 0;
  YYSTYPE val{};
  yychar = kNoToken;
  yyerrstatus = 0;
  trace<Tracing>("Starting parse\n");
  for (;;) {
    if (top + 1 == depth) [[unlikely]] {
      if (!grow_stacks<Tracing>(state_stack, value_stack)) return PARSE_ABANDONED;
      ss = state_stack.data();
      vs = value_stack.data();
      depth = static_cast<int>(state_stack.size());
    }
    top++;
    ss[top] = state;
    vs[top] = val;
    trace<Tracing>("Entering state %d\n", state);
    const Grammar::State &row = states[state];
    int rule = row.default_rule;
    if (!row.reduce_only) {
      if (yychar == kNoToken) {
        yychar = next_token();
        if (yychar < 0) yychar = 0;
        terminal = gr.terminal(yychar);
        trace<Tracing>("Next token is type %d\n", yychar);
      }
      int a = row.actions[terminal];
      if (a > 0) {
        if (a == final_state) return PARSE_ACCEPTED;
        trace<Tracing>("Shifting token %d, ", yychar);
        val = yylval;
        if (yychar != 0) yychar = kNoToken;
        if (yyerrstatus > 0) yyerrstatus--;
        state = a;
        continue;
      }
      if (a < 0) rule = -a;
    }

    if (rule == 0) {
      /* Syntax error in the top state: unwind to a state that shifts the
      ** error token (and go on from there) or reduces by default (and
      ** reduce below). */
      if (yyerrstatus == 0) {
        Expected e = expected_in(state);
        report("parse error", &e);
      }
      if (yyerrstatus == 3) {
        if (yychar == 0) return PARSE_ABANDONED;
        trace<Tracing>("Discarding token %d.\n", yychar);
        yychar = kNoToken;
      }
      yyerrstatus = 3;
      int error_shift;
      for (;;) {
        error_shift = states[ss[top]].actions[kErrorSymbol];
        if (error_shift > 0 || (rule = states[ss[top]].default_rule) != 0) break;
        if (top == 0) return PARSE_ABANDONED;
        top--;
        trace<Tracing>("Error: Popping to level %d and state %d.\n", top, ss[top]);
      }
      if (error_shift > 0) {
        trace<Tracing>("Shifting error token, ");
        val = yylval;
        state = error_shift;
        continue;
      }
    }

    /* Reduce by bison's rule: bison counts its accepting rule as 1, so
    ** our rule n is its n + 1. */
    trace<Tracing>("Reducing via rule %d, ", rule - 1);
    const Grammar::Rule &by = rules[rule];
    val = by.length ? vs[top + 1 - by.length] : YYSTYPE{};
    if (!perform(rule - 1, &vs[top], val)) return PARSE_GAVE_UP;
    top -= by.length;
    trace<Tracing>("popping to level %d\n", top);
    state = states[ss[top]].gotos[by.lhs];
  }
}

}  // namespace

int yyparse(const ParseActions &with, LanguageLevel level) {
  actions = &with;
  Grammar &grammar = level == LEVEL_EXTENDED ? extended : standard;
  if (!grammar.derived) grammar.derive_actions();
  g = &grammar;
  grammar.start();
  return yydebug != 0 ? run<true>(with, grammar) : run<false>(with, grammar);
}
