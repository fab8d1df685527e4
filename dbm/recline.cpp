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
**
** An imported line is stored exactly as written or not at all: a field
** the line does not have reads as empty, no field may stand beyond the
** positions, each field must fit its column whole, and the key must end
** up complete and new. A refused line
** is reported with its line number, tag and column, kept for
** dbm_line_fault and the texts of the line codes.
*/
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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

/* The tables a tree walk found without rows: a later table (see
** dbm_later_table) that a repository generated before it lacks, or one
** found empty. Nothing in a walk adds rows (an export changes nothing, a
** delete only takes rows away), so each is asked once a walk, and the
** physical layer's tables, empty for a schema of the standard language,
** cost next to nothing. */
static std::set<uint16_t> walk_empty;

/* The children of u's current record along one relationship r, each
** handed to visit. A child usage of its own is opened for them; it is left
** open when anything failed, for dbm_close_all to close. After a failure
** the remaining children are still walked, only not visited, so the usage
** is left where a complete walk ends. Migration must succeed: a search
** without the parent's keys would reach every record. */
static int16_t for_children(RELATION &r, int16_t (*visit)(USAGE *, FILE *), FILE *file) {
  TableImg c;
  if (!dmgetown(SET_CHILD_OF, &r, &c) || walk_empty.count(c.links[0].pos)) return 1;
  if (c.Thndl == 0 && dbm_later_table(c)) {
    bool exists;
    if (!dbm_table_exists(c.Name, exists)) return 0;
    if (!exists) {
      walk_empty.insert(c.links[0].pos);
      return 1;
    }
  }
  USAGE cu;
  if (!dbm_open_usage(c, &cu)) return 0;
  RECORDNUMBER rows;
  PXCODE rc = dbm_engine().record_count(dbm_handle(c.Thndl), &rows);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  if (rows == 0) walk_empty.insert(c.links[0].pos);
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

int16_t dbm_export_tree(USAGE *u, FILE *file) {
  walk_empty.clear();
  return export_tree(u, file);
}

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

int16_t dbm_delete_tree(USAGE *u) {
  walk_empty.clear();
  return delete_tree(u, nullptr);
}

/* The last line refused, for dbm_line_fault and the texts of its codes. */
static DBM_LINE_FAULT line_fault;

const DBM_LINE_FAULT &dbm_line_fault() { return line_fault; }

/* The number of the line that begins at start, counted by reading the
** file again from its beginning: only a refused line needs it, so an
** import pays nothing for it. 0 when the file cannot be read again. */
static int32_t line_number(FILE *file, long start) {
  long here = std::ftell(file);
  if (start < 0 || here < 0 || std::fseek(file, 0, SEEK_SET) != 0) return 0;
  int32_t n = 1;
  for (long pos = 0; pos < start; pos++) {
    int ch = std::getc(file);
    if (ch == EOF) break;
    if (ch == '\n') n++;
  }
  std::fseek(file, here, SEEK_SET);
  return n;
}

/* Note where line went wrong. The tag is shown in message boxes, so bytes
** that are no printable characters are shown as "?". */
static void note_fault(FILE *file, const RecordLine &line, int16_t code, const char *column) {
  line_fault = DBM_LINE_FAULT{};
  line_fault.code = code;
  line_fault.line = line_number(file, line.start);
  for (std::size_t i = 0; i < 4 && i < line.text.size(); i++) {
    unsigned char ch = static_cast<unsigned char>(line.text[i]);
    line_fault.tag[i] = ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
  }
  dbm_copy(line_fault.column, sizeof line_fault.column, column);
}

/* Refuse line with a code not reported yet; noted first, so that the
** error procedure's text already names the line. */
static bool refuse(FILE *file, const RecordLine &line, int16_t code, const char *column) {
  note_fault(file, line, code, column);
  dbm_report(code);
  return false;
}

/* Check the line against the table and put it, then u's values, into the
** record buffer (cleared first, so nothing of an earlier line carries
** over); call the fill procedure; insert. Every fault refuses the whole
** line before anything is inserted. */
static bool store_line(USAGE *u, USAGE &w, TableImg &t, const RecordLine &line, FILE *file,
                       DBM_FILLPROC fill) {
  if (dbm_held) return refuse(file, line, DBM_CHANGES_REFUSED, "");
  std::vector<ColumnImg> cols = dbm_columns_of(t);
  std::vector<const ColumnImg *> by_position(line.fields.size(), nullptr);
  for (const ColumnImg &c : cols)
    if (c.Dseq != 0 && c.Dseq < by_position.size()) by_position[c.Dseq] = &c;
  std::size_t nul = line.text.find('\0');
  if (nul != std::string::npos) {
    /* The field it is in; 0 while still in the tag. */
    std::size_t k = nul < line.body ? 0
                    : 1 + std::count(line.text.begin() + line.body, line.text.begin() + nul, ';');
    const ColumnImg *c = k < by_position.size() ? by_position[k] : nullptr;
    return refuse(file, line, DBM_LINE_NUL, c ? c->Name : "");
  }
  for (int k = 1; k <= line.count; k++)
    if (by_position[k] == nullptr && !line.fields[k].empty())
      return refuse(file, line, DBM_LINE_EXTRA, "");

  RECORDHANDLE rh = dbm_handle(w.Rhndl);
  for (FIELDNUMBER f = 1; f <= t.ColCnt; f++) {
    PXCODE rc = dbm_engine().put_blank(rh, f);
    if (rc != PX_SUCCESS) return refuse(file, line, rc, "");
  }
  for (const ColumnImg &c : cols) {
    if (c.Dseq == 0) continue;
    int16_t code = dbm_store_field(w.Rhndl, c, line.field(c.Dseq));
    if (code != 0) return refuse(file, line, code, c.Name);
  }
  /* The values after the line's fields: a migrated key overrides whatever
  ** the line says for its column. */
  COLVAL v;
  for (int16_t s = dmgetnxt(SET_VALUES, &w, &v); s; s = dmgetnxt(s, &v, &v)) {
    ColumnImg c;
    if (!dbm_column_numbered(t, v.Cseq, c)) return refuse(file, line, DBM_COLUMN_ID, "");
    int16_t code = dbm_store_field(w.Rhndl, c, v.Value);
    if (code != 0) return refuse(file, line, code, c.Name);
  }
  if (fill != nullptr) {
    /* A fill that could not fill says why itself; the line goes with it. */
    unsigned long reported = dbm_report_count;
    fill(u);
    if (dbm_report_count != reported) {
      note_fault(file, line, DBM_LINE_KEY_EMPTY, "");
      return false;
    }
    TableImg now;
    if (!dbm_usage_of(u, w, now)) {
      note_fault(file, line, DBM_USAGE, "");
      return false;
    }
    rh = dbm_handle(w.Rhndl);
  }
  for (const ColumnImg &c : cols) {
    int16_t blank = 0;
    if (c.Kseq == 0) continue;
    PXCODE rc = dbm_engine().field_blank(rh, static_cast<FIELDNUMBER>(c.Cseq), &blank);
    if (rc != PX_SUCCESS) return refuse(file, line, rc, c.Name);
    if (blank) return refuse(file, line, DBM_LINE_KEY_EMPTY, c.Name);
  }
  PXCODE rc = dbm_engine().insert(dbm_handle(t.Thndl), rh);
  if (rc == PXERR_KEYVIOL) return refuse(file, line, DBM_LINE_DUPLICATE, "");
  if (rc != PX_SUCCESS) return refuse(file, line, rc, "");
  return true;
}

int16_t dbm_import_record(USAGE *u, const char *tag, FILE *file, DBM_FILLPROC fill) {
  line_fault = DBM_LINE_FAULT{};
  RecordLine line;
  if (!dbm_read_line(tag, file, line)) return 0;
  USAGE w;
  TableImg t;
  if (!dbm_usage_of(u, w, t)) {
    note_fault(file, line, DBM_USAGE, "");
    return 0;
  }
  int16_t migrated = migrate_keys(w, t);
  std::memcpy(u, &w, sizeof w);
  if (!migrated) {
    note_fault(file, line, dbm_last_report, "");
    return 0;
  }
  bool stored = store_line(u, w, t, line, file, fill);
  dbm_drop_values(w);
  std::memcpy(u, &w, sizeof w);
  return stored ? 1 : 0;
}

int16_t dbm_import_end(FILE *file) {
  line_fault = DBM_LINE_FAULT{};
  RecordLine line;
  if (dbm_rest_is_empty(file, line)) return 1;
  refuse(file, line, DBM_LINE_UNEXPECTED, "");
  return 0;
}
