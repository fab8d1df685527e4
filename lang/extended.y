/*
** The extended level's rules, which the build writes into the grammar
** after rule 37: the physical clauses in brackets. A clause list stands
** where a table's or a column's descriptive text stands, after that text
** or in its place, and after a relationship's child table, where it
** stands in for the empty marker that creates the relationship. Which
** clauses belong to which of the three places the actions decide, so that
** one out of place is named as such.
*/
descr_text: TEXT clauses | clauses ;                                /* 38, 39 */
begin_rel: clauses ;                                                /* 40 */
clauses: LEFT_BRAK clause_items RITE_BRAK ;                         /* 41 */
clause_items: clause_items clause_item | clause_item ;              /* 42, 43 */
clause_item: KW_NAME TEXT                                           /* 44 */
           | KW_SQL TEXT | KW_PG TEXT | KW_SQLITE TEXT              /* 45 - 47 */
           | KW_NOT KW_NULL                                         /* 48 */
           | KW_DEFAULT TEXT                                        /* 49 */
           | KW_UNIQUE index_name LEFT_PAR index_columns RITE_PAR   /* 50 */
           | KW_UNIQUE KW_INDEX index_name LEFT_PAR index_columns RITE_PAR
             index_using index_where                                /* 51 */
           | KW_INDEX index_name LEFT_PAR index_columns RITE_PAR
             index_using index_where                                /* 52 */
           | KW_CHECK TEXT | KW_CHECK NAME TEXT | KW_CHECK TEXT TEXT  /* 53 - 55 */
           | KW_ON KW_DELETE fk_action | KW_ON KW_UPDATE fk_action  /* 56, 57 */
           | error ;                                                /* 58 */
index_name: %empty | NAME | TEXT ;                                  /* 59 - 61 */
index_columns: index_columns NAME | NAME ;                          /* 62, 63 */
index_using: %empty | KW_USING TEXT ;                               /* 64, 65 */
index_where: %empty | KW_WHERE TEXT ;                               /* 66, 67 */
fk_action: KW_CASCADE | KW_SET KW_NULL | KW_SET KW_DEFAULT          /* 68 - 70 */
         | KW_RESTRICT | KW_NO KW_ACTION ;                          /* 71, 72 */
/* Added last, so that the rules before it keep their numbers. */
clause_item: KW_NULL ;                                              /* 73 */
/* An expression longer than one text can hold: texts in parentheses,
** joined as they stand. */
clause_item: KW_DEFAULT long_text                                   /* 74 */
           | KW_CHECK long_text | KW_CHECK NAME long_text           /* 75, 76 */
           | KW_CHECK TEXT long_text ;                              /* 77 */
index_where: KW_WHERE long_text ;                                   /* 78 */
long_text: LEFT_PAR text_parts RITE_PAR ;                           /* 79 */
text_parts: text_parts TEXT | TEXT ;                                /* 80, 81 */
/* SQLite's AUTOINCREMENT, at the table's one INTEGER key column. */
clause_item: KW_AUTOINCREMENT ;                                     /* 82 */
