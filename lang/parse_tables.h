/*
** The grammar's LALR(1) tables as bison generates them, exported from the
** generated unit for the parser driver. Symbols are bison's internal
** numbers: terminals 0 (end of input), 1 (error), 2 (undefined) and up, then
** the nonterminals from pt_ntokens.
**
** Actions of a state s for terminal t: when pt_pact(s) != pt_pact_ninf and
** i = pt_pact(s) + t lies in 0..pt_last with pt_check(i) == t, pt_table(i)
** is a shift (> 0, the new state) or a reduction (< 0, minus the rule).
** Rules are bison's numbers: 1 is the accepting rule, the grammar's rule
** n is n + 1.
** pt_defact(s) is the state's default rule, 0 for none.
*/
#ifndef QUARVEL_LANG_PARSE_TABLES_H
#define QUARVEL_LANG_PARSE_TABLES_H

int pt_pact(int state);
int pt_defact(int state);
int pt_pgoto(int nterm);    /* nterm counted from the first nonterminal */
int pt_defgoto(int nterm);
int pt_table(int index);
int pt_check(int index);
int pt_r1(int rule);        /* left side of a rule */
int pt_r2(int rule);        /* length of its right side */
int pt_translate(int token);  /* token code to internal terminal */

extern const int pt_final;  /* the state reached by shifting end of input */
extern const int pt_last;
extern const int pt_ntokens;
extern const int pt_nstates;
extern const int pt_nrules;  /* highest rule number */
extern const int pt_pact_ninf;
extern const int pt_table_ninf;

#endif
