/*
** The file engine: each operation of the table-engine interface is the
** Paradox engine call of the same name, and the transaction is the
** journal's. Tables stay loaded between uses and are written at commit:
** an unsaved change is an uncommitted one.
**
** A Paradox file says what its fields are, so a table opened is first held
** to what the catalog declares: a well-formed file of another table, or
** one with its fields swapped or retyped, would otherwise be read as rows
** of the wrong kind without a word.
*/
#include "engine/fileengine.h"

#include "engine/journal.h"
#include "engine/layout.h"
#include "engine/pxengine.h"
#include "engine/pxfile.h"

using namespace pxe;

namespace {

/* Hold the table just opened as h to its declaration; on a difference it
** is closed again and refused. */
PXCODE check_layout(const char *name, TABLEHANDLE h) {
  // The lookup ignores case and returns a pointer into the journal's own copy of the catalog,
  // which the next journal_attach replaces; it must not be kept.
  const EngineTable *decl = catalog_table(name);
  // A table the catalog doesn't know, or declares without fields, has nothing to be compared with
  // and stays open as it is.
  if (decl == nullptr || decl->fields.empty())
    return PX_SUCCESS;
  std::vector<EngineField> have;
  int16_t nkeys;
  PXCODE rc = px_table_fields(h, have, &nkeys);
  std::vector<FIELDNUMBER> widen;
  // The comparison also fills widen with the fields to be widened. If the fields could not be
  // read, nkeys may be unset, so the comparison is skipped and rc falls through to the close
  // below.
  std::string what = rc == PX_SUCCESS ? layout_difference(*decl, have, nkeys, widen) : "";
  if (!what.empty()) {
    // The caller's handle was already filled in by the open, so after any failure here it names a
    // closed table and must not be used.
    px_close_table(h);
    name_refused_file(PXERR_DAMAGED, table_files(name).db + ": " + what);
    return PXERR_DAMAGED;
  }
  // Stops at the first failure: with widen holding 2 and 5, a failure on 2 leaves 5 untried and
  // the table is closed.
  for (size_t i = 0; i < widen.size() && rc == PX_SUCCESS; i++)
    rc = px_widen_short(h, widen[i]);
  if (rc != PX_SUCCESS)
    px_close_table(h);
  return rc;
}

// Holds no data of its own: the state lives in the engine and in the journal's globals, so a
// second instance would share it.
class FileEngine final : public TableEngine {
public:
  PXCODE start(const EngineStart &how) override {
    // Each step runs only if the one before succeeded, and the first failing code is returned.
    PXCODE rc = px_setup(how.bufsize, how.tables, how.records, 0, 0, 0);
    if (rc == PX_SUCCESS)
      rc = px_start();
    if (rc == PX_SUCCESS)
      rc = px_retain(1);
    // Comes last and fills the catalog that check_layout, begin and recover search; before it they
    // find no tables.
    if (rc == PX_SUCCESS)
      journal_attach(how.catalog, how.reading);
    return rc;
  }
  // Nothing of the journal is called here, so the backups go only if finish ran first.
  PXCODE stop() override { return px_stop(); }
  const char *error_text(PXCODE code) override { return px_error_text(code); }

  PXCODE table_exists(const char *name, int16_t *exists) override {
    return px_table_exists(name, exists);
  }
  // creating must come first for a new catalog table: without its note, neither rollback nor
  // recovery would take the table away again.
  PXCODE create_table(const char *name, int16_t nfields, const char *const *names,
                      const char *const *types) override {
    return px_create_table(name, nfields, names, types);
  }
  PXCODE add_key(const char *name, int16_t nfields, const FIELDNUMBER *fields) override {
    return px_add_key(name, nfields, fields, 0);
  }
  // Takes no backup itself; begin has to have linked one if a rollback is to bring the table back.
  PXCODE delete_table(const char *name) override { return px_delete_table(name); }
  PXCODE empty_table(const char *name) override { return px_empty_table(name); }
  PXCODE copy_table(const char *source, const char *target) override {
    return px_copy_table(source, target);
  }

  PXCODE open_table(const char *name, TABLEHANDLE *table) override {
    PXCODE rc = px_open_table(name, table, 0, 0);
    return rc == PX_SUCCESS ? check_layout(name, *table) : rc;
  }
  PXCODE close_table(TABLEHANDLE table) override { return px_close_table(table); }
  PXCODE record_count(TABLEHANDLE table, RECORDNUMBER *count) override {
    return px_record_count(table, count);
  }
  PXCODE open_record(TABLEHANDLE table, RECORDHANDLE *record) override {
    return px_open_record(table, record);
  }
  PXCODE close_record(RECORDHANDLE record) override { return px_close_record(record); }
  PXCODE read_record(TABLEHANDLE table, RECORDHANDLE record) override {
    return px_read_record(table, record);
  }
  PXCODE insert(TABLEHANDLE table, RECORDHANDLE record) override {
    return px_insert(table, record);
  }
  PXCODE update(TABLEHANDLE table, RECORDHANDLE record) override {
    return px_update(table, record);
  }
  PXCODE delete_record(TABLEHANDLE table) override { return px_delete_record(table); }

  PXCODE first(TABLEHANDLE table) override { return px_first(table); }
  PXCODE next(TABLEHANDLE table) override { return px_next(table); }
  PXCODE previous(TABLEHANDLE table) override { return px_previous(table); }
  PXCODE go_to(TABLEHANDLE table, RECORDNUMBER recno) override { return px_goto(table, recno); }
  PXCODE current_recno(TABLEHANDLE table, RECORDNUMBER *recno) override {
    return px_current_recno(table, recno);
  }
  PXCODE search_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields,
                    int16_t mode) override {
    return px_search_key(table, record, nfields, mode);
  }
  PXCODE search_field(TABLEHANDLE table, RECORDHANDLE record, FIELDNUMBER fld,
                      int16_t mode) override {
    return px_search_field(table, record, fld, mode);
  }

  // The field calls take only the record handle; insert and update are the ones given a table to
  // store it in.
  PXCODE field_blank(RECORDHANDLE record, FIELDNUMBER fld, int16_t *blank) override {
    return px_field_blank(record, fld, blank);
  }
  PXCODE put_blank(RECORDHANDLE record, FIELDNUMBER fld) override {
    return px_put_blank(record, fld);
  }
  PXCODE get_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t *value) override {
    return px_get_short(record, fld, value);
  }
  PXCODE put_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t value) override {
    return px_put_short(record, fld, value);
  }
  PXCODE get_number(RECORDHANDLE record, FIELDNUMBER fld, double *value) override {
    return px_get_number(record, fld, value);
  }
  PXCODE put_number(RECORDHANDLE record, FIELDNUMBER fld, double value) override {
    return px_put_number(record, fld, value);
  }
  PXCODE get_alpha(RECORDHANDLE record, FIELDNUMBER fld, int16_t bufsize, char *buf) override {
    return px_get_alpha(record, fld, bufsize, buf);
  }
  PXCODE put_alpha(RECORDHANDLE record, FIELDNUMBER fld, const char *value) override {
    return px_put_alpha(record, fld, value);
  }
  PXCODE get_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE *value) override {
    return px_get_date(record, fld, value);
  }
  PXCODE put_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE value) override {
    return px_put_date(record, fld, value);
  }
  // All three parts are int16_t, so a swap compiles: 31 December 1999 is passed as 12, 31, 1999.
  PXCODE encode_date(int16_t month, int16_t day, int16_t year, PXDATE *date) override {
    return px_encode_date(month, day, year, date);
  }
  PXCODE decode_date(PXDATE date, int16_t *month, int16_t *day, int16_t *year) override {
    return px_decode_date(date, month, day, year);
  }

  // Links the backup anew on every call, even if the table already takes part, so ask
  // in_transaction first. In a read-only run it succeeds without a backup, and in_transaction
  // stays false.
  PXCODE begin(const char *table) override { return journal_begin(table); }
  void creating(const char *table) override { journal_creating(table); }
  bool in_transaction(const char *table) override { return journal_holds(table); }
  // False does not always mean undone: if the marker is written but a backup can't be renewed, the
  // marker stays and the next recovery keeps the new tables.
  bool commit(ENGINE_REPORT report) override { return journal_commit(report); }
  bool rollback(ENGINE_REPORT report) override { return journal_rollback(report); }
  // Past the marker this returns true even if a backup could not be deleted; the marker left
  // behind makes recovery finish the job.
  bool finish(ENGINE_REPORT report) override { return journal_finish(report); }
  // Belongs after start and before the first begin, since it links back or deletes backups without
  // updating the set of tables taking part.
  void recover(EngineRecovery &what) override { journal_recover(what); }
  // Refused with PXERR_READONLY in a run that only reads; otherwise success lets later commits
  // write the manifest again.
  PXCODE accept() override { return journal_accept(); }
  // Savepoints are the engine's alone: marking, releasing and undoing touch no backup, note or
  // marker.
  void savepoint() override { px_mark(); }
  void release() override { px_unmark(); }
  PXCODE undo() override { return px_undo(); }
};

} // namespace

TableEngine &file_engine() {
  static FileEngine engine;
  return engine;
}
