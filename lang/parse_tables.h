/*
** The grammars' LALR(1) tables as bison generates them, one set per
** language level, exported from the generated units for the parser
** driver. Symbols are bison's internal numbers: terminals 0 (end of
** input), 1 (error), 2 (undefined) and up, then the nonterminals from
** ntokens.
**
** Actions of a state s for terminal t: when pact(s) != pact_ninf and
** i = pact(s) + t lies in 0..last with check(i) == t, table(i) is a shift
** (> 0, the new state) or a reduction (< 0, minus the rule). Rules are
** bison's numbers: 1 is the accepting rule, the grammar's rule n is n + 1.
** defact(s) is the state's default rule, 0 for none.
*/
#ifndef QUARVEL_LANG_PARSE_TABLES_H
#define QUARVEL_LANG_PARSE_TABLES_H

struct ParseTables {
  int (*pact)(int state);
  int (*defact)(int state);
  int (*pgoto)(int nterm);    /* nterm counted from the first nonterminal */
  int (*defgoto)(int nterm);
  int (*table)(int index);
  int (*check)(int index);
  int (*r1)(int rule);        /* left side of a rule */
  int (*r2)(int rule);        /* length of its right side */
  int (*translate)(int token);  /* token code to internal terminal */
  int final;                  /* the state reached by shifting end of input */
  int last;
  int ntokens;
  int nstates;
  int nrules;                 /* highest rule number */
  int pact_ninf;
  int table_ninf;
};

extern const ParseTables standard_tables, extended_tables;

#endif
