/*
** The grammar of the schema definition language.
**
** Bison turns it into LALR(1) tables at build time; the tables are all we
** take from it. The parser driver and the rule actions are ours (parse.cpp),
** because our error recovery takes a state's default reduction where
** bison's own driver would not. Rules are numbered in the order they are
** declared here and the actions refer to them by number, so the order of
** the rules is part of the language. The empty marker rules run an action
** in the middle of the rule that uses them.
**
** Full lookahead sets are kept in every state (default reductions only in
** the accepting state), so the driver can decide for itself which lookahead
** a reduction is valid for.
*/
%define api.prefix {qvb}
%define api.token.prefix {TK_}
%define lr.type lalr
%define lr.default-reduction accepting
/* Each of these is an empty alternative next to an error alternative;
** shifting error is what lets the construct report itself. */
%expect 5

%code top {
/* The generated tables, exported to the driver through parse_tables.h.
** Bison's own qvbparse is compiled along with them and never called. */
#include "lang/lex.h"
#include "lang/parse.h"
#include "lang/parse_tables.h"
#define qvblex yylex
#define qvberror yyerror
}

%token SCH 3 ENDSCH 4 DBMS_NAME 5 FILE_NAME 6 TBL 7 SCD_ID 8 COL 9 KEY 10
%token REL 11 TYPE 12 FROM 13 TO 14 MIGRATE 15 INTO 16 OTM 17 OTO 18 MTM 19
%token OBJ 20 COMP 21 SRCH 22 PATH 23 ENDPATH 24 WDOWN 25 WUP 26 ROOT 27
%token TBL_NAME 28 NAME 29 CHAR 30 DATE 31 NMBR 32 TEXT 33 NUMBER 34 TSEQ 35
%token RSEQ 36 TTYP 37 LEFT_PAR 38 RITE_PAR 39 LEFT_BRAK 40 RITE_BRAK 41

%start schema_def
%%
begin_schema: %empty ;                                              /*  1 */
schema_def: SCH DBMS_NAME NAME FILE_NAME NAME begin_schema def_items ENDSCH
          | error ;                                                 /*  2, 3 */
def_items: def_items def_item | def_item ;                          /*  4, 5 */
begin_table: %empty ;                                               /*  6 */
def_item: TBL NAME descr_text SCD_ID NAME begin_table COL table_columns ;
begin_rel: %empty ;                                                 /*  8 */
def_item: REL NAME TYPE rel_type FROM NAME TO NAME begin_rel MIGRATE key_migrations
        | error ;                                                   /*  9, 10 */
table_columns: table_columns column_def | column_def ;              /* 11, 12 */
begin_column: %empty ;                                              /* 13 */
column_def: NAME begin_column LEFT_PAR data_type RITE_PAR key_spec data_transfer descr_text
          | error ;                                                 /* 14, 15 */
data_type: NMBR | CHAR | DATE | error ;                             /* 16 - 19 */
key_spec: %empty | KEY | error ;                                    /* 20 - 22 */
data_transfer: %empty | TSEQ | error ;                              /* 23 - 25 */
descr_text: %empty | TEXT | error ;                                 /* 26 - 28 */
rel_type: OTM | OTO | MTM | error ;                                 /* 29 - 32 */
key_migrations: key_migrations key_migration | key_migration ;      /* 33, 34 */
parent_key: %empty ;                                                /* 35 */
key_migration: TBL_NAME NAME parent_key INTO TBL_NAME NAME
             | error ;                                              /* 36, 37 */
%%
int pt_pact(int state) { return yypact[state]; }
int pt_defact(int state) { return yydefact[state]; }
int pt_pgoto(int nterm) { return yypgoto[nterm]; }
int pt_defgoto(int nterm) { return yydefgoto[nterm]; }
int pt_table(int index) { return yytable[index]; }
int pt_check(int index) { return yycheck[index]; }
int pt_r1(int rule) { return yyr1[rule]; }
int pt_r2(int rule) { return yyr2[rule]; }
int pt_translate(int token) { return YYTRANSLATE(token); }

const int pt_final = YYFINAL;
const int pt_last = YYLAST;
const int pt_ntokens = YYNTOKENS;
const int pt_nstates = YYNSTATES;
const int pt_nrules = YYNRULES;
const int pt_pact_ninf = YYPACT_NINF;
const int pt_table_ninf = YYTABLE_NINF;
