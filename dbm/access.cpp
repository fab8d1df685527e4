/*
** Table and record access: creating, emptying and deleting all tables,
** and usages, through which records are read and written by column name
** and found by column values.
**
** A usage is an engine record buffer plus a search position. The caller
** owns the block; the catalog keeps the real usage record, linked to its
** table, and every operation reads that copy through the block's identity
** and copies it back into the block when done. So the block always shows
** what the catalog holds, also after a backup gave the usage a new record
** buffer, and a block that names no open usage is refused with 5013.
*/
#include "dbm/access.h"

#include <cstring>
#include <vector>

#include "dbm/backup.h"

void dbm_add_value(USAGE &u, uint16_t cseq, const char *text) {
  COLVAL v{};
  v.Cseq = cseq;
  dbm_copy(v.Value, sizeof v.Value, text);
  dmcrerec(REC_COLVAL, &v);
  dminsnxt(SET_VALUES, &u, &v);
}

void dbm_drop_values(USAGE &u) {
  COLVAL work;
  dmdelset(SET_VALUES, &u, &work);
}

void dbm_drop_usage(TableImg &t, USAGE &w) {
  dbm_drop_values(w);
  dmremove(SET_USAGES, &w);
  dmgetrec(&t, &t);
  dmdelrec(&w);
  if (t.RBcnt > 0) t.RBcnt--;
  dmupdrec(&t);
}

/* The value of usage u for column cseq: the newest one. */
static bool value_for(USAGE &u, uint16_t cseq, COLVAL &v) {
  return dmgeteqi(SET_VALUES, &u, &v, &v.Cseq, cseq) != 0;
}

int16_t dbm_exists(const char *table) {
  TableImg t;
  bool exists;
  if (!dbm_find_table(table, t) || !dbm_table_exists(t.Name, exists)) return 0;
  return exists ? 1 : 0;
}

/* Create one table with its primary index; 1 when both succeeded. The
** lists grow with the table, so no column count can overrun them. */
static bool generate_table(TableImg &t) {
  bool exists;
  if (!dbm_table_exists(t.Name, exists)) return false;
  if (exists) {
    dbm_report(DBM_DUPLICATE_TABLE);
    return false;
  }
  std::vector<std::string> names(t.ColCnt), types(t.ColCnt);
  std::vector<FIELDNUMBER> keys(t.KeyCnt);
  ColumnImg c;
  int k = 0;
  for (int16_t s = dmgetnxt(SET_COLUMNS, &t, &c); s; s = dmgetnxt(s, &c, &c), k++) {
    if (k >= (int)names.size()) {
      names.resize(k + 1);
      types.resize(k + 1);
    }
    names[k] = c.Name;
    types[k] = c.Dtype;
    if (c.Kseq > 0) {
      if (c.Kseq > keys.size()) keys.resize(c.Kseq);
      keys[c.Kseq - 1] = static_cast<FIELDNUMBER>(c.Cseq);
    }
  }
  std::vector<const char *> np, tp;
  for (std::size_t i = 0; i < names.size(); i++) {
    np.push_back(names[i].c_str());
    tp.push_back(types[i].c_str());
  }
  bool ok = true;
  dbm_engine().creating(t.Name);
  PXCODE rc = dbm_engine().create_table(t.Name, static_cast<int16_t>(t.ColCnt), np.data(), tp.data());
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    ok = false;
  }
  rc = dbm_engine().add_key(t.Name, static_cast<int16_t>(t.KeyCnt), keys.data());
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    ok = false;
  }
  return ok;
}

int16_t dbm_generate() {
  if (!dbm_catalog_open || !dbm_may_change()) return 0;
  bool ok = true;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s && ok; s = dmgetnxt(s, &t, &t))
    ok = generate_table(t);
  return ok ? 1 : 0;
}

int16_t dbm_table_there(const char *table) {
  TableImg t{};
  if (!dbm_catalog_open || !(dmgeteqe(SET_TABLES, &dbm_dbctl, &t, t.Name, table) ||
                             dmgeteqe(SET_TABLES, &dbm_dbctl, &t, t.ScdID, table)))
    return 0;
  bool exists;
  return t.Thndl != 0 || (dbm_table_exists(t.Name, exists) && exists) ? 1 : 0;
}

int16_t dbm_complete() {
  if (!dbm_catalog_open) return 0;
  std::vector<TableImg> missing;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t)) {
    bool exists;
    if (!dbm_table_exists(t.Name, exists)) return 0;
    /* Without one of the others the repository is not generated (or is
    ** damaged): nothing here to complete, the change meets that itself. */
    if (!exists && !dbm_later_table(t)) return 1;
    if (!exists) missing.push_back(t);
  }
  if (missing.empty()) return 1;
  if (!dbm_may_change()) return 0;
  dbm_pending_flag = 1;
  for (TableImg &m : missing)
    if (!generate_table(m)) return 0;
  return 1;
}

/* Delete or empty every table, backing each up first; stops at the first
** table that is missing or that the engine refuses. A later table that a
** repository generated before it lacks has nothing to delete or empty. */
static int16_t clear_all(PXCODE (TableEngine::*engine_op)(const char *)) {
  if (!dbm_catalog_open) return 0;
  /* Nothing of the tables held is left after this, so it is one way out:
  ** a backup file can be restored into what it leaves. */
  if (dbm_held && !dbm_accept_tables()) return 0;
  bool ok = true;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s && ok; s = dmgetnxt(s, &t, &t)) {
    bool exists;
    if (!dbm_table_exists(t.Name, exists)) {
      ok = false;
    } else if (!exists && dbm_later_table(t)) {
      continue;
    } else if (!exists) {
      dbm_report(DBM_NO_TABLE);
      ok = false;
    } else {
      if (t.BackupState == 0) dbm_backup_table(t);
      PXCODE rc = (dbm_engine().*engine_op)(t.Name);
      if (rc != PX_SUCCESS) {
        dbm_report(rc);
        ok = false;
      }
    }
  }
  return ok ? 1 : 0;
}

int16_t dbm_drop() { return clear_all(&TableEngine::delete_table); }
int16_t dbm_flush() { return clear_all(&TableEngine::empty_table); }

int16_t dbm_open_usage(TableImg &t, USAGE *u) {
  bool opened_table = false;
  if (t.Thndl == 0) {
    TABLEHANDLE th;
    PXCODE rc = dbm_engine().open_table(t.Name, &th);
    /* The backup comes from the table just loaded, so it costs a link of
    ** its files, not a second load. One that is missing is tried all the
    ** same, to report its failure first; one that is there but refused has
    ** nothing a backup could keep, so only its own fault is told. */
    if (rc == PX_SUCCESS) t.Thndl = th;
    if (t.BackupState == 0 && (rc == PX_SUCCESS || rc == PXERR_NOTABLE)) dbm_backup_table(t);
    if (rc != PX_SUCCESS) {
      dbm_report(rc);
      return 0;
    }
    opened_table = true;
  }
  RECORDHANDLE rh;
  PXCODE rc = dbm_engine().open_record(dbm_handle(t.Thndl), &rh);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    /* The catalog still says closed, so the table must be closed too. */
    if (opened_table) dbm_engine().close_table(dbm_handle(t.Thndl));
    return 0;
  }
  t.RBcnt++;
  USAGE nu{};
  nu.Rhndl = rh;
  nu.UseNo = t.RBcnt;
  dmcrerec(REC_USAGE, &nu);
  dminsnxt(SET_USAGES, &t, &nu);
  std::memcpy(u, &nu, sizeof nu);
  return 1;
}

int16_t dbm_open(const char *table, USAGE *u) {
  TableImg t;
  if (!dbm_find_table(table, t)) return 0;
  return dbm_open_usage(t, u);
}

int16_t dbm_open_all(std::initializer_list<DBM_TABLE_USAGE> usages) {
  for (const DBM_TABLE_USAGE *t = usages.begin(); t != usages.end(); ++t) {
    if (!dbm_open(t->table, t->usage)) {
      while (t != usages.begin()) dbm_close((--t)->usage);
      return 0;
    }
  }
  return 1;
}

/* Close usage w of table t. removed tells whether w left the catalog,
** which a failed close of its record buffer prevents. */
static int16_t close_usage(USAGE &w, TableImg &t, bool &removed) {
  removed = false;
  if (t.Thndl == 0) return 1;
  PXCODE rc = dbm_engine().close_record(dbm_handle(w.Rhndl));
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    dmupdrec(&t);
    return 0;
  }
  dbm_drop_usage(t, w);
  removed = true;
  int16_t result = 1;
  if (t.RBcnt == 0) {
    /* The engine keeps the table loaded, so a tree operation's child
    ** usages can open and close it per parent row for next to nothing. A
    ** table the engine cannot close stays open there; forgetting its
    ** handle would leave it open for good and refuse every later open. So
    ** it stays open here too, and the next usage takes it as it is. */
    rc = dbm_engine().close_table(dbm_handle(t.Thndl));
    if (rc != PX_SUCCESS) {
      dbm_report(rc);
      result = 0;
    } else {
      t.Thndl = 0;
    }
  }
  dmupdrec(&t);
  return result;
}

int16_t dbm_close(USAGE *u) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  bool removed;
  int16_t result = close_usage(w, t, removed);
  if (removed) std::memset(u, 0, sizeof *u);
  return result;
}

int16_t dbm_close_all() {
  if (!dbm_catalog_open) return 1;
  int16_t result = 1;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t)) {
    /* Each close unlinks its usage, so the next one is taken afresh from
    ** the table, or from the last usage that would not close. */
    USAGE stuck, w;
    bool have_stuck = false;
    for (;;) {
      dmgetrec(&t, &t);
      if (have_stuck) dmgetrec(&stuck, &stuck);
      if (!(have_stuck ? dmgetnxt(SET_USAGES + 1, &stuck, &w) : dmgetnxt(SET_USAGES, &t, &w)))
        break;
      bool removed;
      result = close_usage(w, t, removed);
      if (!removed) {
        stuck = w;
        have_stuck = true;
      }
    }
  }
  return result;
}

int16_t dbm_reset(USAGE *u) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  dbm_drop_values(w);
  w.RecNo = 0;
  w.SrchState = 0;
  dbm_usage_save(u, w);
  return 1;
}

int16_t dbm_clear_values(USAGE *u) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  if (w.Rhndl != 0) dbm_drop_values(w);
  dbm_usage_save(u, w);
  return 1;
}

char *dbm_get(USAGE *u, const char *column, char *buf) {
  USAGE w;
  TableImg t;
  ColumnImg c;
  buf[0] = '\0';
  if (dbm_usage_of(u, w, t) && dbm_column_named(t, column, c)) dbm_read_field(w.Rhndl, c, buf);
  return buf;
}

/* Find each of fields' names among the columns of table t. */
static void resolve_fields(DBM_FIELDS &fields, TableImg &t, const std::vector<ColumnImg> &cols) {
  fields.at.assign(fields.n, -1);
  for (size_t i = 0; i < fields.n; i++)
    for (size_t k = 0; k < cols.size() && fields.at[i] < 0; k++)
      if (std::strcmp(cols[k].Name, fields.columns[i]) == 0) fields.at[i] = static_cast<int>(k);
  fields.load = dbm_catalog_loads;
  fields.table = dm_recno(t.links[0]);
}

/* The fields of usage w's current record, as dbm_get_fields gives them. */
static int16_t read_fields(USAGE &w, TableImg &t, DBM_FIELDS &fields, std::string *values) {
  const std::vector<ColumnImg> &cols = dbm_columns_of(t);
  if (fields.load != dbm_catalog_loads || fields.table != dm_recno(t.links[0]))
    resolve_fields(fields, t, cols);
  int16_t result = 1;
  for (size_t i = 0; i < fields.n; i++) {
    char buf[256];
    if (fields.at[i] < 0) {
      dbm_report(DBM_COLUMN_ID);
      result = 0;
    } else if (dbm_read_field(w.Rhndl, cols[fields.at[i]], buf)) {
      values[i] = buf;
    } else {
      result = 0;
    }
  }
  return result;
}

int16_t dbm_get_fields(USAGE *u, DBM_FIELDS &fields, std::string *values) {
  USAGE w;
  TableImg t;
  for (size_t i = 0; i < fields.n; i++) values[i].clear();
  if (!dbm_usage_of(u, w, t)) return 0;
  return read_fields(w, t, fields, values);
}

int16_t dbm_put(USAGE *u, const char *column, const char *text) {
  USAGE w;
  TableImg t;
  ColumnImg c;
  if (!dbm_usage_of(u, w, t) || !dbm_column_named(t, column, c)) return 0;
  return dbm_write_field(w.Rhndl, c, text) ? 1 : 0;
}

int16_t dbm_set_value(USAGE *u, const char *column, const char *text) {
  USAGE w;
  TableImg t;
  ColumnImg c;
  if (!dbm_usage_of(u, w, t) || !dbm_column_named(t, column, c)) return 0;
  dbm_add_value(w, c.Cseq, text);
  std::memcpy(u, &w, sizeof w);
  return 1;
}

/* Insert, update or delete through the engine. */
static int16_t engine_record_op(USAGE *u, int op) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  TABLEHANDLE th = dbm_handle(t.Thndl);
  RECORDHANDLE rh = dbm_handle(w.Rhndl);
  if (!dbm_may_change()) return 0;
  TableEngine &e = dbm_engine();
  PXCODE rc = op == 0 ? e.insert(th, rh) : op == 1 ? e.update(th, rh) : e.delete_record(th);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  if (op == 2) {
    /* The cursor now stands before the deleted record; with the first one
    ** gone it stands before the top, which RecNo 0 says, so the next find
    ** neither skips nor stops short of the record that moved up. */
    w.RecNo = w.RecNo - 1 >= 1 ? w.RecNo - 2 : 0;
    dbm_usage_save(u, w);
  }
  return 1;
}

int16_t dbm_insert(USAGE *u) { return engine_record_op(u, 0); }
int16_t dbm_update(USAGE *u) { return engine_record_op(u, 1); }
int16_t dbm_delete(USAGE *u) { return engine_record_op(u, 2); }

/* Write the value of column number i into field i of the record buffer. */
static bool put_value(TableImg &t, USAGE &w, uint16_t i, const COLVAL &v) {
  ColumnImg c;
  if (!dbm_column_numbered(t, i, c)) {
    dbm_report(DBM_COLUMN_ID);
    return false;
  }
  return dbm_write_field(w.Rhndl, c, v.Value);
}

/* dbm_find for block u, whose catalog copy w and table t the caller took;
** w follows the usage. */
static int16_t find_next(USAGE *u, USAGE &w, TableImg &t) {
  TABLEHANDLE th = dbm_handle(t.Thndl);
  RECORDHANDLE rh = dbm_handle(w.Rhndl);
  COLVAL v;
  ColumnImg c;
  PXCODE rc;

  if (w.SrchState == 0) {
    w.KeyVals = 0;
    while (dbm_key_column(t, (uint16_t)(w.KeyVals + 1)) &&
           value_for(w, (uint16_t)(w.KeyVals + 1), v))
      w.KeyVals++;
    w.OthVals = static_cast<int16_t>(dmcount(SET_VALUES, &w) - w.KeyVals);
  }
  /* An empty table has no next record either; asking the engine for the
  ** first one would report a failure where there is none. */
  RECORDNUMBER count;
  rc = dbm_engine().record_count(th, &count);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  if (count == 0 || (w.RecNo != 0 && w.RecNo >= count)) return 0;

  bool found = false;
  RECORDNUMBER recno;
  if (w.KeyVals > 0) {
    for (int i = w.KeyVals; i >= 1; i--)
      if (value_for(w, (uint16_t)i, v) && !put_value(t, w, (uint16_t)i, v)) return 0;
    if (dbm_engine().search_key(th, rh, w.KeyVals, w.SrchState) != PX_SUCCESS) return 0;
    if (dbm_engine().current_recno(th, &recno) == PX_SUCCESS) {
      w.RecNo = recno;
      found = true;
      if (w.RecNo > 1) w.SrchState = 1;
    }
  }
  if (w.OthVals > 0) {
    for (int i = w.KeyVals + 1; i <= t.ColCnt; i++) {
      if (!value_for(w, (uint16_t)i, v)) continue;
      /* Step back so that the search after the current record still
      ** considers the record the previous criterion matched. */
      if (found && w.RecNo != 0 && w.RecNo != 1 && dbm_engine().previous(th) != PX_SUCCESS) return 0;
      if (!put_value(t, w, (uint16_t)i, v)) return 0;
      if (dbm_engine().search_field(th, rh, static_cast<FIELDNUMBER>(i), w.SrchState) != PX_SUCCESS ||
          dbm_engine().current_recno(th, &recno) != PX_SUCCESS)
        return 0;
      w.RecNo = recno;
      found = true;
      if (w.RecNo > 1) w.SrchState = 1;
    }
  }
  if (w.KeyVals == 0 && w.OthVals == 0) {
    rc = w.RecNo == 0 ? dbm_engine().first(th) : dbm_engine().next(th);
    if (rc != PX_SUCCESS)
      dbm_report(rc);
    else
      found = true;
  }
  if (!found) return 0;
  if (dbm_engine().current_recno(th, &recno) != PX_SUCCESS) return 0;
  w.RecNo = recno;
  rc = dbm_engine().read_record(th, rh);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  /* Field searches match one criterion at a time; a record found by both
  ** kinds of criteria must still match every value. */
  if (w.KeyVals != 0 && w.OthVals != 0) {
    for (int i = 1; i <= t.ColCnt; i++) {
      char text[256];
      if (!value_for(w, (uint16_t)i, v)) continue;
      if (!dbm_column_numbered(t, (uint16_t)i, c)) return 0;
      dbm_read_field(w.Rhndl, c, text);
      if (std::strcmp(text, v.Value) != 0) return 0;
    }
  }
  w.SrchState = 1;
  dbm_usage_save(u, w);
  return 1;
}

int16_t dbm_find(USAGE *u) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  return find_next(u, w, t);
}

int16_t dbm_find_fields(USAGE *u, DBM_FIELDS &fields, std::string *values) {
  USAGE w;
  TableImg t;
  for (size_t i = 0; i < fields.n; i++) values[i].clear();
  if (!dbm_usage_of(u, w, t) || !find_next(u, w, t)) return 0;
  read_fields(w, t, fields, values);
  return 1;
}

int16_t dbm_count(USAGE *u, int32_t &count) {
  count = 0;
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  COLVAL v;
  ColumnImg c;
  uint16_t keys = 0;
  while (dmgeteqi(SET_COLUMNS, &t, &c, &c.Kseq, (uint16_t)(keys + 1)) && value_for(w, (uint16_t)(keys + 1), v))
    keys++;
  if (!dbm_engine().counts_keys() || keys == 0 || dmcount(SET_VALUES, &w) != keys) {
    unsigned long failures = dbm_failures();
    while (dbm_find(u)) count++;
    return dbm_failures() == failures ? 1 : 0;
  }
  for (uint16_t i = keys; i >= 1; i--)
    if (value_for(w, i, v) && !put_value(t, w, i, v)) return 0;
  PXCODE rc = dbm_engine().count_key(dbm_handle(t.Thndl), dbm_handle(w.Rhndl), static_cast<int16_t>(keys), &count);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  return 1;
}

bool dbm_counts_by_key() { return dbm_engine().counts_keys(); }

int16_t dbm_count_groups(USAGE *u, std::map<std::string, int32_t> &counts) {
  counts.clear();
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  std::vector<std::pair<std::string, RECORDNUMBER>> groups;
  PXCODE rc = dbm_engine().count_groups(dbm_handle(t.Thndl), groups);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  for (const auto &[value, n] : groups) counts[value] = n;
  return 1;
}
