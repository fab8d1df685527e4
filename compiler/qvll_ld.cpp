/*
** The model builders, called from the parser's rule actions.
**
** The parser fills the current-record buffers field by field; these
** functions create the records from them, link them into their sets and
** resolve the table and column names that relationships and key
** migrations refer to. A name that does not resolve is reported and the
** compilation goes on: it is a fault in the schema, not in its syntax.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/qvll.h"

namespace {

/* Copy into a fixed field of width w: no terminator when src fills it (the
** next field's zero byte ends it), the rest zero-filled. */
void copy_field(char *dst, const char *src, unsigned w) {
  unsigned n = strnlen(src, w);
  memcpy(dst, src, n);
  memset(dst + n, 0, w - n);
}

/* Create a record from buf. A record file holds at most 65536 records; a
** schema that needs more cannot be modelled, and going on would write a
** wrong runtime schema file, so the compilation ends here. */
void create_record(int16_t type, void *buf) {
  if (dmcrerec(type, buf) >= 0) return;
  printf("\nSchema too large for the record store\n");
  qvll_term();
  exit(1);
}

/* Find the schema's first table named name; it lands in Ctbl. */
bool find_table(const char *name) {
  return dmgeteqe(ST_SCHEMA_TABLES, &Cdbc, &Ctbl, Ctbl.Name, name) != 0;
}

}  // namespace

void copy_cut(char *dst, const char *src, unsigned max) {
  unsigned n = strnlen(src, max);
  memcpy(dst, src, n);
  dst[n] = 0;
}

void nu_dbc(const char *dbname, const char *fname) {
  copy_cut(Cdbc.FName, fname, sizeof Cdbc.FName - 1);
  copy_cut(Cdbc.Name, dbname, sizeof Cdbc.Name - 1);
  create_record(RT_DB_CTL, &Cdbc);
}

void nu_table(const char *name, const char *scd_id, const char *text) {
  copy_field(Ctbl.Name, name, sizeof Ctbl.Name);
  copy_field(Ctbl.Text, text, sizeof Ctbl.Text);
  copy_cut(Ctbl.ScdID, scd_id, sizeof Ctbl.ScdID - 1);
  create_record(RT_TABLE, &Ctbl);
  dminsprv(ST_SCHEMA_TABLES, &Cdbc, &Ctbl);
  dmupdrec(&Cdbc);
}

void nu_column() {
  create_record(RT_COLUMN, &Ccol);
  dminsprv(ST_TABLE_COLUMNS, &Ctbl, &Ccol);
  dmupdrec(&Ctbl);
}

void nu_rel(const char *name, const char *ptbl, const char *ctbl) {
  copy_cut(Crel.Name, name, sizeof Crel.Name - 1);
  create_record(RT_RELATION, &Crel);
  if (!find_table(ptbl)) {
    printf("\nInvalid FROM table '%s' specified in relationship '%s'\n\n", ptbl, name);
    return;
  }
  dminsprv(ST_FROM_RELS, &Ctbl, &Crel);
  if (find_table(ctbl))
    dminsprv(ST_TO_RELS, &Ctbl, &Crel);
  else
    printf("\nInvalid TO table '%s' specified in relationship '%s'\n\n", ctbl, name);
}

void nu_key() {
  create_record(RT_KEY, &Ckey);
  dminsprv(ST_REL_KEYS, &Crel, &Ckey);
  dmupdrec(&Crel);
}

void set_fkey(char *tbl, const char *col, uint16_t *cseq) {
  /* Only a trailing "." goes: while the parser recovers from a missing
  ** "TO" it hands the same text over again and again. */
  size_t n = strlen(tbl);
  if (n > 0 && tbl[n - 1] == '.') tbl[n - 1] = 0;
  /* An unresolved name migrates as 0 rather than whatever the previous
  ** key migration left in Ckey. */
  *cseq = 0;
  if (!find_table(tbl)) {
    printf("\nInvalid TABLE name '%s.%s' specified in key migration for relationship '%s'\n\n",
           tbl, col, Crel.Name);
    return;
  }
  if (!dmgeteqe(ST_TABLE_COLUMNS, &Ctbl, &Ccol, Ccol.Name, col)) {
    printf("\nInvalid COLUMN name '%s.%s' specified in key migration for relationship '%s'\n\n",
           tbl, col, Crel.Name);
    return;
  }
  *cseq = Ccol.Cseq;
}

void upd_rel(const char *rel, const char *proc, uint16_t strn) {
  for (int16_t set = dmgetnxt(ST_SCHEMA_TABLES, &Cdbc, &Ctbl); set;
       set = dmgetnxt(set, &Ctbl, &Ctbl)) {
    if (dmgeteqe(ST_FROM_RELS, &Ctbl, &Crel, Crel.Name, rel)) {
      Crel.Strn = strn;
      copy_cut(Crel.Proc, proc, sizeof Crel.Proc - 1);
      dmupdrec(&Crel);
      return;
    }
  }
}
