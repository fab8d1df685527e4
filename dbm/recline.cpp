/*
** Record lines and related records.
**
** A record line is a table's identifier, ";", and the text of each column
** in the order of the columns' transfer numbers, each followed by ";".
** Runtime schema files, schema exports and repository backups are all
** such lines, so one pair of routines moves any catalog table's records
** to and from text files.
**
** Relationships give the lines their structure. Key migration copies the
** parent's key values from the parent table's newest usage into a child
** usage as column values: a search on the child then finds the parent's
** dependents, and an imported child record is attached to the parent
** inserted last. On top of it sit the tree operations, which write or
** delete a record together with all its dependents, depth first.
*/
#include <cstring>
#include <string>

#include "dbm/access.h"

/* Migrate the keys of every parent of table c into usage u (the catalog
** copy, kept current). A relationship whose parent table has no usage
** adds nothing. */
static int16_t migrate_keys(USAGE &u, TableImg &c) {
  int16_t result = 1;
  RELATION r;
  for (int16_t s = dmgetnxt(SET_CHILD_OF, &c, &r); s && result; s = dmgetnxt(s, &r, &r)) {
    TableImg p;
    USAGE pu;
    if (!dmgetown(SET_PARENT_OF, &r, &p) ||
        !dmgeteqi(SET_USAGES, &p, &pu, &pu.UseNo, p.RBcnt))
      continue;
    KEY k;
    for (int16_t ks = dmgetnxt(SET_KEYS, &r, &k); ks; ks = dmgetnxt(ks, &k, &k)) {
      if (k.Pkseq == 0) continue;
      ColumnImg col;
      char text[256];
      if (!dbm_column_numbered(p, k.Pkseq, col)) {
        dbm_report(DBM_COLUMN_ID);
        result = 0;
      } else if (dbm_read_field(pu.Rhndl, col, text)) {
        dbm_add_value(u, k.Ckseq, text);
        result = 1;
      } else {
        result = 0;
      }
    }
  }
  return result;
}

int16_t dbm_migrate(USAGE *u) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  int16_t result = migrate_keys(w, t);
  std::memcpy(u, &w, sizeof w);
  return result;
}

/* Write the record line of u's current record. After a field that cannot
** be read, the rest of the line is left empty. */
static int16_t write_line(TableImg &t, USAGE &u, FILE *file) {
  std::string line = std::string(t.ScdID) + ";";
  bool ok = true;
  for (int k = 1; k <= t.ColCnt; k++) {
    ColumnImg c;
    if (!dmgeteqi(SET_COLUMNS, &t, &c, &c.Dseq, (uint16_t)k)) continue;
    char text[256] = "";
    if (ok) ok = dbm_read_field(u.Rhndl, c, text);
    line += text;
    line += ';';
  }
  line += '\n';
  std::fputs(line.c_str(), file);
  return ok ? 1 : 0;
}

int16_t dbm_export_record(USAGE *u, FILE *file) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  return write_line(t, w, file);
}

/* The children of u's current record along one relationship r, each
** handed to visit. A child usage of its own is opened for them; it is left
** open when anything failed, for dbm_close_all to close. After a failure
** the remaining children are still walked, only not visited, so the usage
** is left where a complete walk ends. Migration must succeed: a search
** without the parent's keys would reach every record. */
static int16_t for_children(RELATION &r, int16_t (*visit)(USAGE *, FILE *), FILE *file) {
  TableImg c;
  if (!dmgetown(SET_CHILD_OF, &r, &c)) return 1;
  USAGE cu;
  if (!dbm_open_usage(c, &cu)) return 0;
  int16_t result = dbm_migrate(&cu);
  if (result)
    while (dbm_find(&cu))
      if (result) result = visit(&cu, file);
  if (result) {
    dbm_clear_values(&cu);
    result = dbm_close(&cu);
  }
  return result;
}

static int16_t export_tree(USAGE *u, FILE *file) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  int16_t result = write_line(t, w, file);
  RELATION r;
  for (int16_t s = dmgetnxt(SET_PARENT_OF, &t, &r); s && result; s = dmgetnxt(s, &r, &r))
    result = for_children(r, export_tree, file);
  return result;
}

/* Run a tree operation with its tables held open until it ends. */
static int16_t run_tree(int16_t (*op)(USAGE *, FILE *), USAGE *u, FILE *file) {
  dbm_tree_begin();
  int16_t result = op(u, file);
  return dbm_tree_end() ? result : 0;
}

int16_t dbm_export_tree(USAGE *u, FILE *file) { return run_tree(export_tree, u, file); }

static int16_t delete_tree(USAGE *u, FILE *) {
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  int16_t result = 1;
  RELATION r;
  for (int16_t s = dmgetnxt(SET_PARENT_OF, &t, &r); s && result; s = dmgetnxt(s, &r, &r))
    result = for_children(r, delete_tree, nullptr);
  return result ? dbm_delete(u) : 0;
}

int16_t dbm_delete_tree(USAGE *u) { return run_tree(delete_tree, u, nullptr); }

int16_t dbm_import_record(USAGE *u, const char *tag, FILE *file, DBM_FILLPROC fill) {
  RecordLine line;
  if (!dbm_read_line(tag, file, line)) return 0;
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) return 0;
  if (!migrate_keys(w, t)) {
    std::memcpy(u, &w, sizeof w);
    return 0;
  }
  std::memcpy(u, &w, sizeof w);

  /* The line's fields first, then the values: a migrated key overrides
  ** whatever the line says for its column. */
  bool ok = true;
  ColumnImg c;
  for (int16_t s = dmgetnxt(SET_COLUMNS, &t, &c); s && ok; s = dmgetnxt(s, &c, &c))
    if (c.Dseq != 0)
      ok = dbm_write_field(w.Rhndl, c, c.Dseq <= DBM_LINE_FIELDS ? line.fields[c.Dseq].c_str() : "");
  COLVAL v;
  for (int16_t s = dmgetnxt(SET_VALUES, &w, &v); s && ok; s = dmgetnxt(s, &v, &v)) {
    if (!dbm_column_numbered(t, v.Cseq, c)) {
      dbm_report(DBM_COLUMN_ID);
      ok = false;
    } else {
      ok = dbm_write_field(w.Rhndl, c, v.Value);
    }
  }
  if (fill != nullptr) {
    fill(u);
    TableImg now;
    if (!dbm_usage_of(u, w, now)) return 0;
  }
  int16_t result = 1;
  PXCODE rc = px_insert(dbm_handle(t.Thndl), dbm_handle(w.Rhndl));
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    result = 0;
  }
  dbm_drop_values(w);
  std::memcpy(u, &w, sizeof w);
  return result;
}
