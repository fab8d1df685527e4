/*
** The catalog as plain data, for an engine that makes the repository's
** tables whole (keys and foreign keys) rather than one file at a time:
** every table with its columns in catalog order, and every relationship
** with its key pairs as column positions of parent and child.
*/
#include "dbm/catalog.h"

void dbm_describe(TableSetDef &set) {
  set = TableSetDef();
  if (!dbm_catalog_open) return;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t)) {
    TableDef def{t.Name, {}, t.KeyCnt};
    for (const ColumnImg &c : dbm_columns_of(t)) def.columns.push_back({c.Name, c.Dtype});
    set.tables.push_back(def);
  }
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t)) {
    RELATION r;
    for (int16_t rs = dmgetnxt(SET_PARENT_OF, &t, &r); rs; rs = dmgetnxt(rs, &r, &r)) {
      TableImg child;
      if (!dmgetown(SET_CHILD_OF, &r, &child)) continue;
      RelationDef rel{r.Name, t.Name, child.Name, {}};
      KEY k;
      for (int16_t ks = dmgetnxt(SET_KEYS, &r, &k); ks; ks = dmgetnxt(ks, &k, &k))
        rel.pairs.push_back({k.Pkseq, k.Ckseq});
      set.relations.push_back(rel);
    }
  }
}
