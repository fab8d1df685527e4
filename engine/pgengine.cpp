/*
** The server engine: tables, record buffers and cursors of the
** table-engine interface over rows that live in PostgreSQL (pgstore.h).
**
** A cursor is a place in a table's key order, held as the rows around it:
** the run of rows the last read brought (every row of a key prefix after a
** key search, the whole table after "first", one row after a step or a
** field search) and the cursor's index in it. Steps and searches inside
** the run cost nothing; leaving it is one query for the row beside. After
** a delete the cursor stands in the gap the row left, which is where the
** file engine's "on the row before" continues from.
**
** Record numbers. The manager uses them to stop at a table's last row, to
** tell the first row from the others and to come back to a row after a
** rollback; it never does arithmetic with them that reaches another row.
** So rows are numbered by what is known without counting a table whole:
** the first row is 1, the second 2, the last (of three or more) LAST_ROW,
** and every other row a number of its own, handed out once and kept with
** its key. record_count gives the exact count below 3 and LAST_ROW from
** there, so "number >= count" holds exactly on the last row, as it does
** with true positions.
*/
#include "engine/pgengine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "engine/date.h"
#include "engine/pgschema.h"
#include "engine/pgstore.h"
#include "engine/pxengine.h"

namespace {

// Stands for the last row of a table of three or more rows, whatever its true position. It must
// stay above all numbers given to middle rows, which number_of ensures by starting again before
// reaching it.
constexpr RECORDNUMBER LAST_ROW = INT32_MAX / 2;
// 1 and 2 always mean the first two rows, so numbers for rows further in start here.
constexpr RECORDNUMBER FIRST_MIDDLE = 3;
/* Counting a table stops here; below it the count is exact. */
constexpr long COUNT_LIMIT = 1000;

// Read in both directions: fault_code goes from kind to code, error_text asks whether a code is
// one of the server's. NONE has no entry, so a failure without a kind ends as PXERR_INTERNAL.
struct Fault {
  PgFaultKind kind;
  PXCODE code;
};
constexpr Fault FAULT_CODES[] = {
    {PgFaultKind::CONNECT, PXERR_SERVER_CONNECT},   {PgFaultKind::REFUSED, PXERR_SERVER_REFUSED},
    {PgFaultKind::LOST, PXERR_SERVER_LOST},         {PgFaultKind::STANDBY, PXERR_SERVER_STANDBY},
    {PgFaultKind::READ_ONLY, PXERR_SERVER_READONLY}, {PgFaultKind::CONFLICT, PXERR_SERVER_CONFLICT},
};

// The type's first letter in upper case, so "a25" and "A25" are the same kind. fld counts from 1
// and must already be in range, as field() checks.
char kind_letter(const TableDef &t, FIELDNUMBER fld) {
  char c = t.columns[static_cast<size_t>(fld - 1)].type[0];
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// The number after the type's letter: "A25" gives 25.
int alpha_width(const TableDef &t, FIELDNUMBER fld) {
  return std::atoi(t.columns[static_cast<size_t>(fld - 1)].type.c_str() + 1);
}

/* Key order as the server keeps it: numbers by value, text byte by byte,
** blanks first. */
int compare_keys(const TableDef &t, const PgRow &a, const PgRow &b) {
  // Stops at the shorter of the two rows, so a bare key can be compared with a whole row, and a
  // key prefix counts as equal to a row that begins with it. Columns after the key take no part.
  for (size_t k = 0; k < static_cast<size_t>(t.keys) && k < a.size() && k < b.size(); k++) {
    if (!a[k] || !b[k]) {
      // A NULL sorts before a value; two NULLs are equal and the next key column decides.
      if (a[k] || b[k]) return a[k] ? 1 : -1;
      continue;
    }
    char kind = kind_letter(t, static_cast<FIELDNUMBER>(k + 1));
    int c;
    if (kind == 'S' || kind == 'N' || kind == '$') {
      // Compared as text, "10" would come before "9"; as numbers 9 comes first. The order here
      // must match the order of the rows in a run, or first_after and settle would find the wrong
      // place.
      double x = std::strtod(a[k]->c_str(), nullptr), y = std::strtod(b[k]->c_str(), nullptr);
      c = x < y ? -1 : x > y ? 1 : 0;
    } else {
      // Dates come here too: as put_date writes them, with year first and zeros filled in, byte
      // order is calendar order.
      c = a[k]->compare(*b[k]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

// Relies on the key being the table's leading columns, which add_key insists on. A row shorter
// than the key is taken whole.
PgRow key_of(const TableDef &t, const PgRow &row) {
  return PgRow(row.begin(), row.begin() + std::min<long>(t.keys, static_cast<long>(row.size())));
}

// One string per key, for use in a map. The mark before a value keeps NULL apart from empty text,
// and the zero byte after it keeps columns apart: ("a","bc") and ("ab","c") would otherwise both
// read "abc".
std::string key_text(const PgRow &key) {
  std::string s;
  for (const PgField &f : key) s += (f ? "v" + *f : "n") + '\0';
  return s;
}

// Where the cursor stands. With ON, pos is a valid index into run.rows; with GAP the row is
// already out of the run and gap has its key; with BEFORE neither may be used. Since open_table
// allows one handle per table, no second cursor can change rows behind a run's back.
struct Cursor {
  std::string name;
  bool open = false;
  enum { BEFORE, ON, GAP } where = BEFORE;
  PgRun run;
  // False after stand_on, which knows one row and nothing around it. Then run.before and run.after
  // mean nothing, and a step off the run has to ask the server.
  bool bounds = true;  /* run.before and run.after are known */
  size_t pos = 0;
  // With prefix, lets search_key answer a repeated search from the run. It stays true after a
  // delete, because the run then still has all the rows that are left.
  bool prefix_held = false; /* run holds every row of prefix */
  PgRow prefix;
  PgRow gap; /* the key of the row deleted last */
};

// One value per column of its table, NULL as an empty optional. The slot is used again once table
// is 0.
struct Buffer {
  TABLEHANDLE table = 0; /* 0: free */
  PgRow fields;
};

// rows is a whole count when exact is true, otherwise the count at which counting stopped. Inserts
// and deletes adjust it without a query once known is true.
struct Count {
  bool known = false, exact = false;
  long rows = 0;
};

// Handles are an index into cursors_ or buffers_ plus 1, so they survive the vectors growing,
// while a Cursor or Buffer pointer does not. Operations look up the handle, bring the cursor to a
// definite row with settle where they need one, call the store, and turn its failure into a code
// through fault_code.
class PgEngine final : public TableEngine {
 public:
  PgStore store;
  std::string shown;

  // The store must be connected and the schema set before this, both of which pg_engine_connect
  // does. The schema takes effect here, through store.use.
  PXCODE start(const EngineStart &how) override {
    if (started_) return PXERR_STARTED;
    if (!store.connected()) return fault_code();
    store.use(schema_, how.definitions);
    started_ = true;
    return PX_SUCCESS;
  }
  // Rolls back first, so work not yet committed is dropped, not kept. On an engine that was not
  // started it changes nothing, which lets pg_engine_connect call it every time.
  PXCODE stop() override {
    if (!started_) return PXERR_NOTSTARTED;
    store.rollback();
    store.close();
    cursors_.clear();
    buffers_.clear();
    started_ = false;
    return PX_SUCCESS;
  }
  // For a server code the text is that of its latest failure. The pointer belongs to texts_ and
  // holds until the same code fails again.
  const char *error_text(PXCODE code) override {
    for (const Fault &f : FAULT_CODES)
      if (f.code == code) return texts_[code].c_str();
    return px_error_text(code);
  }

  PXCODE table_exists(const char *name, int16_t *exists) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!name || !exists) return PXERR_BADARG;
    bool present;
    if (!known_exists(name, present)) return fault_code();
    *exists = present ? 1 : 0;
    return PX_SUCCESS;
  }
  PXCODE create_table(const char *name, int16_t nfields, const char *const *names,
                      const char *const *types) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!name || !names || !types) return PXERR_BADARG;
    if (nfields < 1 || nfields > 255) return PXERR_BADFIELDCOUNT;
    bool present;
    if (!known_exists(name, present)) return fault_code();
    if (present) return PXERR_TABLEEXISTS;
    // Made without a key; add_key gives it one later.
    TableDef def{name, {}, 0};
    for (int i = 0; i < nfields; i++) def.columns.push_back({names[i], types[i]});
    if (!store.create(def)) return fault_code();
    exists_[name] = true;
    // A new table is known to be empty, so the next record_count needs no query.
    counts_[name] = Count{true, true, 0};
    return PX_SUCCESS;
  }
  PXCODE add_key(const char *name, int16_t nfields, const FIELDNUMBER *fields) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!name || !fields) return PXERR_BADARG;
    // Just the columns 1, 2, 3... in order are accepted: key_of and compare_keys take the key to
    // be the first columns of a row.
    for (int i = 0; i < nfields; i++)
      if (fields[i] != i + 1) return PXERR_BADKEY;
    if (open_handle(name)) return PXERR_TABLEOPEN;
    return store.add_key(name, nfields) ? PX_SUCCESS : fault_code();
  }
  PXCODE delete_table(const char *name) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!name) return PXERR_BADARG;
    if (open_handle(name)) return PXERR_TABLEOPEN;
    bool present;
    if (!known_exists(name, present)) return fault_code();
    if (!present) return PXERR_NOTABLE;
    if (!store.drop(name)) return fault_code();
    // Recorded as absent, not forgotten: commit reads this to take the table out of in_run_.
    exists_[name] = false;
    counts_.erase(name);
    return PX_SUCCESS;
  }
  PXCODE empty_table(const char *name) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!name) return PXERR_BADARG;
    bool present;
    if (!known_exists(name, present)) return fault_code();
    if (!present) return PXERR_NOTABLE;
    if (!store.empty(name)) return fault_code();
    counts_[name] = Count{true, true, 0};
    // Unlike delete_table this works on an open table. The handle stays good, but its run holds
    // rows that are gone, so the cursor goes back to before the first row.
    if (TABLEHANDLE h = open_handle(name)) lose_place(cursors_[h - 1]);
    return PX_SUCCESS;
  }
  PXCODE copy_table(const char *source, const char *target) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!source || !target) return PXERR_BADARG;
    if (open_handle(target)) return PXERR_TABLEOPEN;
    if (!store.copy(source, target)) return fault_code();
    // The target's old count no longer holds; it is counted again when next asked for.
    counts_.erase(target);
    return PX_SUCCESS;
  }

  PXCODE open_table(const char *name, TABLEHANDLE *table) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!name || !table) return PXERR_BADARG;
    if (open_handle(name)) return PXERR_TABLEOPEN;
    bool present;
    if (!known_exists(name, present)) return fault_code();
    // The definition must be there too, as def() follows the store's pointer without a check of
    // its own.
    if (!present || !store.table(name)) return PXERR_NOTABLE;
    size_t slot = 0;
    while (slot < cursors_.size() && cursors_[slot].open) slot++;
    // The first closed slot is used before the list grows, so a handle value can return after
    // close_table.
    if (slot == cursors_.size()) cursors_.emplace_back();
    cursors_[slot] = Cursor();
    cursors_[slot].name = name;
    cursors_[slot].open = true;
    *table = static_cast<TABLEHANDLE>(slot + 1);
    return PX_SUCCESS;
  }
  PXCODE close_table(TABLEHANDLE table) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    // The table's buffers go with it: their field types are looked up through the cursor, and the
    // slot may next belong to another table.
    for (Buffer &b : buffers_)
      if (b.table == table) b = Buffer();
    *c = Cursor();
    return PX_SUCCESS;
  }
  PXCODE record_count(TABLEHANDLE table, RECORDNUMBER *count) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!count) return PXERR_BADARG;
    Count &n = counts_[c->name];
    // Counts again when a stopped count has been brought below 3 by deletes. A table counted to
    // 1000 with exact false, then 998 deletes, has rows at 2, but may hold more; the new count
    // settles it.
    if (!n.known || (!n.exact && n.rows < 3)) {
      long rows;
      if (!store.count(c->name, {}, COUNT_LIMIT, rows)) return fault_code();
      // Reaching the limit means counting may have stopped early. 999 rows is exact, 1000 is not.
      n = Count{true, rows < COUNT_LIMIT, rows};
    }
    *count = n.exact && n.rows < 3 ? static_cast<RECORDNUMBER>(n.rows) : LAST_ROW;
    return PX_SUCCESS;
  }
  PXCODE open_record(TABLEHANDLE table, RECORDHANDLE *record) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!record) return PXERR_BADARG;
    size_t slot = 0;
    while (slot < buffers_.size() && buffers_[slot].table != 0) slot++;
    if (slot == buffers_.size()) buffers_.emplace_back();
    buffers_[slot].table = table;
    // Starts with all fields NULL, one per column.
    buffers_[slot].fields.assign(def(*c).columns.size(), PgField());
    *record = static_cast<RECORDHANDLE>(slot + 1);
    return PX_SUCCESS;
  }
  PXCODE close_record(RECORDHANDLE record) override {
    Buffer *b = buffer(record);
    if (!b) return PXERR_BADRECORDHANDLE;
    *b = Buffer();
    return PX_SUCCESS;
  }
  PXCODE read_record(TABLEHANDLE table, RECORDHANDLE record) override {
    Cursor *c = cursor(table);
    Buffer *b = buffer(record);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!b) return PXERR_BADRECORDHANDLE;
    if (b->table != table) return PXERR_WRONGTABLE;
    // After a delete this moves to the row before the gap, so that is the row read. With no row
    // before, the answer is PXERR_NOCURRENT.
    if (!settle(*c)) return fault_code();
    if (c->where != Cursor::ON) return PXERR_NOCURRENT;
    b->fields = c->run.rows[c->pos];
    return PX_SUCCESS;
  }
  PXCODE insert(TABLEHANDLE table, RECORDHANDLE record) override {
    Cursor *c = cursor(table);
    Buffer *b = buffer(record);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!b) return PXERR_BADRECORDHANDLE;
    if (b->table != table) return PXERR_WRONGTABLE;
    bool taken = false;
    // taken tells a key already present from a failure of the server. The first is an ordinary
    // answer to the caller and does not go through fault_code.
    if (!store.insert(c->name, b->fields, taken)) return taken ? PXERR_KEYVIOL : fault_code();
    // The cursor moves to the new row. Its old run is dropped, since the new row might belong
    // inside it.
    stand_on(*c, b->fields);
    Count &n = counts_[c->name];
    if (n.known) n.rows++;
    return PX_SUCCESS;
  }
  PXCODE update(TABLEHANDLE table, RECORDHANDLE record) override {
    Cursor *c = cursor(table);
    Buffer *b = buffer(record);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!b) return PXERR_BADRECORDHANDLE;
    if (b->table != table) return PXERR_WRONGTABLE;
    if (!settle(*c)) return fault_code();
    if (c->where != Cursor::ON) return PXERR_NOCURRENT;
    const TableDef &t = def(*c);
    // A copy, because the row in the run is overwritten or the whole run replaced below, and both
    // the store and the comparison need the old values.
    PgRow old = c->run.rows[c->pos];
    if (!store.update(c->name, old, b->fields)) return fault_code();
    // With the same key the row keeps its place and the run stays in order. With a new key it
    // belongs elsewhere in the table, so the run is given up and the cursor stands on the row
    // alone.
    if (compare_keys(t, old, b->fields) == 0) c->run.rows[c->pos] = b->fields;
    else stand_on(*c, b->fields);
    return PX_SUCCESS;
  }
  PXCODE delete_record(TABLEHANDLE table) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!settle(*c)) return fault_code();
    if (c->where != Cursor::ON) return PXERR_NOCURRENT;
    const TableDef &t = def(*c);
    PgRow row = c->run.rows[c->pos];
    if (!store.remove(c->name, row)) return fault_code();
    // With rows 1, 2, 3 and the cursor on 2, the run becomes 1, 3 and gap is 2. next then finds 3,
    // the first row after the gap, while settle goes back to 1.
    c->run.rows.erase(c->run.rows.begin() + static_cast<long>(c->pos));
    c->gap = key_of(t, row);
    c->where = Cursor::GAP;
    Count &n = counts_[c->name];
    if (n.known) n.rows--;
    return PX_SUCCESS;
  }

  PXCODE first(TABLEHANDLE table) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    PgRun run;
    if (!store.run_of(c->name, {}, run)) return fault_code();
    // An empty table leaves the cursor as it was.
    if (run.rows.empty()) return PXERR_EMPTYTABLE;
    // Held under the empty prefix. search_key asks for at least one field, so it never takes this
    // run for one of its own.
    take_run(*c, std::move(run), true, {}, 0);
    return PX_SUCCESS;
  }
  PXCODE next(TABLEHANDLE table) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    // Must come before cursor_key, which would otherwise index a run that may be empty. An empty
    // table is told as the end of the table here.
    if (c->where == Cursor::BEFORE) {
      PXCODE rc = first(table);
      return rc == PXERR_EMPTYTABLE ? PXERR_ENDOFTABLE : rc;
    }
    const TableDef &t = def(*c);
    PgRow from = cursor_key(*c);
    // From a gap the next row is the first with a greater key; the gap is not settled first, or
    // the row before it would count as the current one.
    size_t at = c->where == Cursor::ON ? c->pos + 1 : first_after(*c, from);
    if (at < c->run.rows.size()) {
      c->pos = at;
      c->where = Cursor::ON;
      return PX_SUCCESS;
    }
    // If the run's bounds are known and nothing follows it, the end is told without a query. The
    // cursor stays where it was.
    if (c->bounds && !c->run.after) return PXERR_ENDOFTABLE;
    PgRun run;
    if (!store.beside(c->name, key_of(t, from), true, run)) return fault_code();
    if (run.rows.empty()) return PXERR_ENDOFTABLE;
    take_run(*c, std::move(run), false, {}, 0);
    return PX_SUCCESS;
  }
  PXCODE previous(TABLEHANDLE table) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    // After a delete the step starts from the row before the gap. With rows 1, 2, 3, 4 and 3
    // deleted, the cursor settles on 2 and previous goes to 1.
    if (!settle(*c)) return fault_code();
    if (c->where != Cursor::ON) return PXERR_STARTOFTABLE;
    if (c->pos > 0) {
      c->pos--;
      return PX_SUCCESS;
    }
    if (c->bounds && c->run.before == 0) return PXERR_STARTOFTABLE;
    PgRun run;
    if (!store.beside(c->name, key_of(def(*c), c->run.rows[c->pos]), false, run)) return fault_code();
    if (run.rows.empty()) return PXERR_STARTOFTABLE;
    take_run(*c, std::move(run), false, {}, 0);
    return PX_SUCCESS;
  }
  PXCODE go_to(TABLEHANDLE table, RECORDNUMBER recno) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    PgRun run;
    bool ok;
    // Positions in the store count from 0, so 1 and 2 become 0 and 1; -1 below asks for the last
    // row.
    if (recno == 1 || recno == 2) {
      ok = store.at_position(c->name, recno - 1, run);
    } else if (recno == LAST_ROW) {
      ok = store.at_position(c->name, -1, run);
    } else {
      auto &numbered = keys_by_number_[c->name];
      auto at = numbered.find(recno);
      // A number that number_of never gave for this table leads nowhere.
      if (at == numbered.end()) return PXERR_OUTOFRANGE;
      /* The row may be gone after a rollback: the one in its place. */
      ok = store.nearest(c->name, at->second, run);
    }
    if (!ok) return fault_code();
    if (run.rows.empty()) return PXERR_OUTOFRANGE;
    take_run(*c, std::move(run), false, {}, 0);
    return PX_SUCCESS;
  }
  PXCODE current_recno(TABLEHANDLE table, RECORDNUMBER *recno) override {
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!recno) return PXERR_BADARG;
    *recno = 0;
    // Both are needed: settle to have a row, and know_bounds to learn whether it is among the
    // first two or the last. know_bounds may find the table empty and lose the place, so where is
    // tested afterwards.
    if (!settle(*c) || !know_bounds(*c)) return fault_code();
    if (c->where != Cursor::ON) return PXERR_NOCURRENT;
    // Rows before this one, capped at 2, since beyond that the exact figure changes nothing.
    long before = std::min<long>(2, c->run.before + static_cast<long>(c->pos));
    bool last = c->pos + 1 == c->run.rows.size() && !c->run.after;
    // The first two positions win over LAST_ROW. In a table of two rows the second is 2, which is
    // also what record_count gives, so the test for the last row still holds.
    if (before < 2) *recno = static_cast<RECORDNUMBER>(before + 1);
    else if (last) *recno = LAST_ROW;
    else *recno = number_of(c->name, key_of(def(*c), c->run.rows[c->pos]));
    return PX_SUCCESS;
  }
  PXCODE search_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields,
                    int16_t mode) override {
    Cursor *c = cursor(table);
    Buffer *b = buffer(record);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!b) return PXERR_BADRECORDHANDLE;
    if (b->table != table) return PXERR_WRONGTABLE;
    const TableDef &t = def(*c);
    if (nfields < 1 || nfields > t.keys || (mode != PX_SEARCH_FIRST && mode != PX_SEARCH_NEXT))
      return PXERR_BADARG;
    PgRow prefix(b->fields.begin(), b->fields.begin() + nfields);
    bool held = c->prefix_held && c->prefix == prefix;
    // The next match is the next row of the run, or there is none, because the run has all rows of
    // this prefix.
    if (mode == PX_SEARCH_NEXT && c->where == Cursor::ON && held) {
      if (c->pos + 1 >= c->run.rows.size()) return PXERR_NOTFOUND;
      c->pos++;
      return PX_SUCCESS;
    }
    PgRun run;
    if (held) {
      // A copy, so that a search that finds nothing leaves the cursor and its run untouched.
      run = c->run;
    } else if (!store.run_of(c->name, prefix, run)) {
      return fault_code();
    }
    size_t at = 0;
    if (mode == PX_SEARCH_NEXT && c->where != Cursor::BEFORE) {
      // Continues after the cursor's key, be it on a row or in a gap. With matches (5,1) and (5,3)
      // and a gap at (5,2), at becomes 1 and the search finds (5,3). A cursor already past the
      // prefix finds nothing.
      PgRow from = cursor_key(*c);
      while (at < run.rows.size() && compare_keys(t, run.rows[at], from) <= 0) at++;
    }
    if (at >= run.rows.size()) return PXERR_NOTFOUND;
    take_run(*c, std::move(run), true, prefix, at);
    return PX_SUCCESS;
  }
  PXCODE search_field(TABLEHANDLE table, RECORDHANDLE record, FIELDNUMBER fld,
                      int16_t mode) override {
    Cursor *c = cursor(table);
    Buffer *b = buffer(record);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!b) return PXERR_BADRECORDHANDLE;
    if (b->table != table) return PXERR_WRONGTABLE;
    if (fld < 1 || fld > static_cast<FIELDNUMBER>(b->fields.size())) return PXERR_BADFIELD;
    if (mode != PX_SEARCH_FIRST && mode != PX_SEARCH_NEXT) return PXERR_BADARG;
    PgRow from;
    bool after = mode == PX_SEARCH_NEXT && c->where != Cursor::BEFORE;
    // The search goes on after this key; a cursor still before the first row passes none and
    // searches from the start.
    if (after) from = key_of(def(*c), cursor_key(*c));
    PgRun run;
    if (!store.field_match(c->name, fld, b->fields[static_cast<size_t>(fld - 1)], after ? &from : nullptr, run))
      return fault_code();
    if (run.rows.empty()) return PXERR_NOTFOUND;
    take_run(*c, std::move(run), false, {}, 0);
    return PX_SUCCESS;
  }

  PXCODE field_blank(RECORDHANDLE record, FIELDNUMBER fld, int16_t *blank) override {
    PgField *f;
    PXCODE rc = field(record, fld, 0, f);
    if (rc != PX_SUCCESS) return rc;
    if (!blank) return PXERR_BADARG;
    *blank = !*f || (*f)->empty() ? 1 : 0;
    return PX_SUCCESS;
  }
  PXCODE put_blank(RECORDHANDLE record, FIELDNUMBER fld) override {
    PgField *f;
    PXCODE rc = field(record, fld, 0, f);
    if (rc != PX_SUCCESS) return rc;
    *f = blank_of(record, fld);
    return PX_SUCCESS;
  }
  PXCODE get_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t *value) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'S', f);
    if (rc != PX_SUCCESS) return rc;
    if (!value) return PXERR_BADARG;
    *value = *f ? static_cast<int16_t>(std::atoi((*f)->c_str())) : PX_BLANK_SHORT;
    return PX_SUCCESS;
  }
  PXCODE put_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t value) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'S', f);
    if (rc != PX_SUCCESS) return rc;
    if (value == PX_BLANK_SHORT) *f = PgField();
    else *f = std::to_string(value);
    return PX_SUCCESS;
  }
  PXCODE get_number(RECORDHANDLE record, FIELDNUMBER fld, double *value) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'N', f);
    if (rc != PX_SUCCESS) return rc;
    if (!value) return PXERR_BADARG;
    *value = *f ? std::strtod((*f)->c_str(), nullptr) : PX_BLANK_NUMBER;
    return PX_SUCCESS;
  }
  PXCODE put_number(RECORDHANDLE record, FIELDNUMBER fld, double value) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'N', f);
    if (rc != PX_SUCCESS) return rc;
    // Tested first because a NaN equals nothing, the blank value included, and would go on to be
    // stored as text.
    if (std::isnan(value)) return PXERR_BADNUMBER;
    if (value == PX_BLANK_NUMBER) {
      *f = PgField();
    } else {
      char text[40];
      // 17 significant digits bring back the same double when read with strtod. 0.1 is kept as
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", value);
      *f = std::string(text);
    }
    return PX_SUCCESS;
  }
  PXCODE get_alpha(RECORDHANDLE record, FIELDNUMBER fld, int16_t bufsize, char *buf) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'A', f);
    if (rc != PX_SUCCESS) return rc;
    if (!buf || bufsize < 1) return PXERR_BADARG;
    std::string text = *f ? **f : std::string();
    // Room is needed for the closing zero byte: a text of 25 bytes needs a bufsize of 26. A text
    // that does not fit is refused, not cut.
    if (static_cast<long>(text.size()) >= bufsize) return PXERR_BUFFERTOOSMALL;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return PX_SUCCESS;
  }
  PXCODE put_alpha(RECORDHANDLE record, FIELDNUMBER fld, const char *value) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'A', f);
    if (rc != PX_SUCCESS) return rc;
    if (!value) return PXERR_BADARG;
    Buffer *b = buffer(record);
    // The width is counted in bytes, and a longer value is refused before the buffer changes.
    if (static_cast<int>(std::strlen(value)) > alpha_width(def(cursors_[b->table - 1]), fld))
      return PXERR_ALPHATOOLONG;
    *f = *value ? PgField(value) : blank_of(record, fld);
    return PX_SUCCESS;
  }
  PXCODE get_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE *value) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'D', f);
    if (rc != PX_SUCCESS) return rc;
    if (!value) return PXERR_BADARG;
    if (!*f) {
      *value = PX_BLANK_DATE;
      return PX_SUCCESS;
    }
    int y = 0, m = 0, d = 0;
    if (std::sscanf((*f)->c_str(), "%d-%d-%d", &y, &m, &d) != 3) return PXERR_BADDATE;
    // The text has year, month, day; date_encode takes month, day, year.
    return date_encode(static_cast<int16_t>(m), static_cast<int16_t>(d), static_cast<int16_t>(y), value);
  }
  PXCODE put_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE value) override {
    PgField *f;
    PXCODE rc = field(record, fld, 'D', f);
    if (rc != PX_SUCCESS) return rc;
    if (value == PX_BLANK_DATE) {
      *f = PgField();
      return PX_SUCCESS;
    }
    int16_t m, d, y;
    rc = date_decode(value, &m, &d, &y);
    if (rc != PX_SUCCESS) return rc;
    char text[32];
    // The filled zeros matter: compare_keys orders dates as text, and 1995-3-7 would sort after
    // 1995-12-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    *f = std::string(text);
    return PX_SUCCESS;
  }
  PXCODE encode_date(int16_t month, int16_t day, int16_t year, PXDATE *date) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!date) return PXERR_BADARG;
    return date_encode(month, day, year, date);
  }
  PXCODE decode_date(PXDATE date, int16_t *month, int16_t *day, int16_t *year) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!month || !day || !year) return PXERR_BADARG;
    return date_decode(date, month, day, year);
  }

  PXCODE begin(const char *table) override {
    if (!started_) return PXERR_NOTSTARTED;
    // Nothing is saved for the table; the server's transaction does that. The name is kept so that
    // in_transaction can answer.
    in_run_.insert(table);
    return PX_SUCCESS;
  }
  void creating(const char *) override {}
  bool in_transaction(const char *table) override { return in_run_.count(table) > 0; }
  bool commit(ENGINE_REPORT report) override {
    /* After a lost connection there is nothing left to commit, and the
    ** loss has been told once already. */
    if (lost_) return false;
    bool ok = store.commit();
    if (!ok) report(fault_code());
    // Tables known to be deleted leave the set; the others stay in it until finish. This has to
    // come before new_snapshot, which clears exists_.
    for (auto at = in_run_.begin(); at != in_run_.end();) {
      auto known = exists_.find(*at);
      at = known != exists_.end() && !known->second ? in_run_.erase(at) : std::next(at);
    }
    new_snapshot();
    return ok;
  }
  bool rollback(ENGINE_REPORT report) override {
    // A lost connection counts as rolled back, since the server dropped the transaction with it.
    bool ok = lost_ || store.rollback();
    if (!ok) report(fault_code());
    new_snapshot();
    // The row under a cursor may be one that the rollback removed, so not even that is kept.
    // Handles stay open, and next starts from the first row.
    for (Cursor &c : cursors_) lose_place(c);
    return ok;
  }
  bool finish(ENGINE_REPORT report) override {
    bool ok = commit(report);
    // Cleared whether or not the commit succeeded.
    in_run_.clear();
    return ok;
  }
  void recover(EngineRecovery &) override {}
  /* These two cannot say they failed; the failure stays with the store
  ** and is told by the next operation that meets it (the commit at
  ** the latest). */
  void savepoint() override { savepoint_ok_ = store.savepoint(); }
  // Does nothing when the savepoint could not be made, as there is none to release.
  void release() override {
    if (savepoint_ok_) store.release();
  }
  PXCODE undo() override {
    // Without a savepoint the store is not asked, and the caller gets an error. Caches and cursor
    // places are dropped in either case.
    bool ok = savepoint_ok_ && store.undo();
    new_snapshot();
    for (Cursor &c : cursors_) lose_place(c);
    // The store may have no failure to tell, for one when its fault was already taken by
    // fault_code.
    if (!ok) return store.fault().kind == PgFaultKind::NONE ? PXERR_INTERNAL : fault_code();
    return PX_SUCCESS;
  }

  bool shared() const override { return true; }
  PXCODE take_number(const char *table, const char *key, FIELDNUMBER fld, int32_t floor,
                     int32_t *value) override {
    if (!started_) return PXERR_NOTSTARTED;
    if (!table || !key || !value) return PXERR_BADARG;
    long number;
    if (!store.take_number(table, key, fld, floor, number)) return fault_code();
    *value = static_cast<int32_t>(number);
    return PX_SUCCESS;
  }

  bool counts_keys() const override { return true; }
  // Counts the rows whose first nfields key columns equal the buffer's. Neither the cursor nor
  // counts_ is touched, the latter being for whole tables.
  PXCODE count_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields, RECORDNUMBER *count) override {
    Cursor *c = cursor(table);
    Buffer *b = buffer(record);
    if (!c) return PXERR_BADTABLEHANDLE;
    if (!b) return PXERR_BADRECORDHANDLE;
    if (b->table != table) return PXERR_WRONGTABLE;
    if (!count || nfields < 1 || nfields > def(*c).keys) return PXERR_BADARG;
    long rows;
    if (!store.count(c->name, PgRow(b->fields.begin(), b->fields.begin() + nfields), 0, rows))
      return fault_code();
    *count = static_cast<RECORDNUMBER>(rows);
    return PX_SUCCESS;
  }

  PXCODE count_groups(TABLEHANDLE table, std::vector<std::pair<std::string, RECORDNUMBER>> &groups) override {
    // Emptied before any check, so a failure leaves no groups from an earlier call.
    groups.clear();
    Cursor *c = cursor(table);
    if (!c) return PXERR_BADTABLEHANDLE;
    const TableDef &t = def(*c);
    if (t.keys < 1 || (t.columns[0].type != "S" && t.columns[0].type[0] != 'A')) return PXERR_BADARG;
    std::vector<std::pair<PgField, long>> rows;
    if (!store.count_groups(c->name, rows)) return fault_code();
    for (auto &[value, n] : rows)
      groups.emplace_back(value.value_or(""), static_cast<RECORDNUMBER>(n));
    return PX_SUCCESS;
  }

  void set_schema(const std::string &schema) { schema_ = schema; }

 private:
  /* The store's failure as a code, its text kept for error_text. */
  PXCODE fault_code() {
    // Copied before it is cleared. Clearing matters because PgConn::fail keeps the first failure,
    // and an old one left there would hide the next.
    PgFault f = store.fault();
    store.clear_fault();
    // From here until the next connection, commit fails without a report and rollback succeeds
    // without asking the server.
    if (f.kind == PgFaultKind::LOST) lost_ = true;
    for (const Fault &k : FAULT_CODES)
      if (k.kind == f.kind) {
        texts_[k.code] = f.text;
        return k.code;
      }
    return PXERR_INTERNAL;
  }

  Cursor *cursor(TABLEHANDLE h) {
    // Handle 0, one past the list and one of a closed table all give nullptr, so callers need this
    // one test.
    if (h == 0 || h > cursors_.size() || !cursors_[h - 1].open) return nullptr;
    return &cursors_[h - 1];
  }
  Buffer *buffer(RECORDHANDLE h) {
    if (h == 0 || h > buffers_.size() || buffers_[h - 1].table == 0) return nullptr;
    return &buffers_[h - 1];
  }
  TABLEHANDLE open_handle(const std::string &name) const {
    for (size_t i = 0; i < cursors_.size(); i++)
      if (cursors_[i].open && cursors_[i].name == name) return static_cast<TABLEHANDLE>(i + 1);
    return 0;
  }
  // Valid for an open table, whose definition open_table has checked.
  const TableDef &def(const Cursor &c) { return *store.table(c.name); }

  /* A field of a buffer, of the kind asked ('N' serves number and
  ** currency; 0 any kind). */
  PXCODE field(RECORDHANDLE record, FIELDNUMBER fld, char kind, PgField *&f) {
    Buffer *b = buffer(record);
    if (!b) return PXERR_BADRECORDHANDLE;
    if (fld < 1 || fld > static_cast<FIELDNUMBER>(b->fields.size())) return PXERR_BADFIELD;
    char has = kind_letter(def(cursors_[b->table - 1]), fld);
    if (has == '$') has = 'N';
    // Number and currency fields are both 'N' by now; kind 0 passes any field.
    if (kind && has != kind) return PXERR_FIELDTYPE;
    f = &b->fields[static_cast<size_t>(fld - 1)];
    return PX_SUCCESS;
  }
  /* A blank: NULL, but the empty text in a key field, which a primary
  ** key does not let be NULL. */
  PgField blank_of(RECORDHANDLE record, FIELDNUMBER fld) {
    Buffer *b = buffer(record);
    const TableDef &t = def(cursors_[b->table - 1]);
    return fld <= t.keys && kind_letter(t, fld) == 'A' ? PgField(std::string()) : PgField();
  }

  // The return value says whether the answer could be had, present is the answer. A failure is not
  // cached, so the next call asks again.
  bool known_exists(const std::string &name, bool &present) {
    auto at = exists_.find(name);
    if (at != exists_.end()) {
      present = at->second;
      return true;
    }
    if (!store.exists(name, present)) return false;
    exists_[name] = present;
    return true;
  }

  // Sets the whole place at once, so that no part of an old run is mixed with a new one. pos must
  // be a row of run, and run.before and run.after must be as the store gave them.
  void take_run(Cursor &c, PgRun run, bool held, const PgRow &prefix, size_t pos) {
    c.run = std::move(run);
    c.bounds = true;
    c.prefix_held = held;
    c.prefix = prefix;
    c.pos = pos;
    c.where = Cursor::ON;
  }
  /* On a row whose neighbours are not known yet. */
  void stand_on(Cursor &c, const PgRow &row) {
    PgRun run;
    // The row is copied before take_run replaces the cursor's run: new_snapshot passes a row from
    // that very run.
    run.rows.push_back(row);
    take_run(c, std::move(run), false, {}, 0);
    // Has to follow take_run, which marks the bounds as known.
    c.bounds = false;
  }
  void lose_place(Cursor &c) {
    if (!c.open) return;
    // The name and the open mark outlive the reset, which is what keeps the caller's handle good.
    std::string name = c.name;
    c = Cursor();
    c.name = name;
    c.open = true;
  }
  /* Another snapshot: what was read may have changed, so only the row the
  ** cursor stands on is kept, its neighbours to be read again. */
  void new_snapshot() {
    // numbers_ and keys_by_number_ are left alone, so a record number taken before a rollback
    // still leads go_to to its key.
    exists_.clear();
    counts_.clear();
    for (Cursor &c : cursors_)
      if (c.open && c.where == Cursor::ON) stand_on(c, c.run.rows[c.pos]);
      else if (c.open && c.where == Cursor::GAP) lose_place(c);
  }
  bool know_bounds(Cursor &c) {
    if (c.bounds || c.where != Cursor::ON) return true;
    PgRun run;
    // Reads the row again by its key. If it has gone, the cursor lands on the one the store finds
    // nearest, or loses its place when there is none; false means a failure of the store and
    // nothing else.
    if (!store.nearest(c.name, key_of(def(c), c.run.rows[c.pos]), run)) return false;
    if (run.rows.empty()) {
      lose_place(c);
      return true;
    }
    take_run(c, std::move(run), false, {}, 0);
    return true;
  }
  // Not to be called with the cursor BEFORE, when there is neither a gap nor a row.
  PgRow cursor_key(const Cursor &c) { return c.where == Cursor::GAP ? c.gap : key_of(def(c), c.run.rows[c.pos]); }
  /* Where in the run the first row after key is. */
  size_t first_after(Cursor &c, const PgRow &key) {
    // Gives the run's size when no row is greater. Equal keys are passed over, so the result is
    // right whether or not key itself is in the run.
    const TableDef &t = def(c);
    size_t at = 0;
    while (at < c.run.rows.size() && compare_keys(t, c.run.rows[at], key) <= 0) at++;
    return at;
  }
  /* From a gap onto the row before it, as the file engine stands after a
  ** delete; before the first row when there is none. */
  bool settle(Cursor &c) {
    if (c.where != Cursor::GAP) return true;
    // at counts the rows before the gap, so the one wanted is at - 1. With rows 1, 3 and the gap
    // at 2, at is 1 and the cursor goes to index 0.
    size_t at = first_after(c, c.gap);
    if (at > 0) {
      c.pos = at - 1;
      c.where = Cursor::ON;
      return true;
    }
    // The gap is at the head of the run and the run at the head of the table: nothing comes
    // before, and no query is needed.
    if (c.bounds && c.run.before == 0) {
      c.where = Cursor::BEFORE;
      return true;
    }
    PgRun run;
    if (!store.beside(c.name, c.gap, false, run)) return false;
    if (run.rows.empty()) c.where = Cursor::BEFORE;
    else take_run(c, std::move(run), false, {}, 0);
    return true;
  }
  RECORDNUMBER number_of(const std::string &table, const PgRow &key) {
    auto &numbers = numbers_[table];
    // emplace leaves an existing entry alone, so a key met before keeps its number and
    // next_number_ moves on for new keys alone.
    auto [at, fresh] = numbers.emplace(key_text(key), next_number_);
    if (fresh) {
      keys_by_number_[table][next_number_] = key;
      if (++next_number_ >= LAST_ROW) next_number_ = FIRST_MIDDLE;
    }
    return at->second;
  }

  bool started_ = false;
  std::string schema_;
  std::vector<Cursor> cursors_;
  std::vector<Buffer> buffers_;
  std::map<std::string, Count> counts_;
  std::map<std::string, bool> exists_;
  std::set<std::string> in_run_;
  std::map<std::string, std::map<std::string, RECORDNUMBER>> numbers_;
  std::map<std::string, std::map<RECORDNUMBER, PgRow>> keys_by_number_;
  // One counter for all tables; go_to looks a number up under its own table.
  RECORDNUMBER next_number_ = FIRST_MIDDLE;
  std::map<PXCODE, std::string> texts_;
  // Whether the last savepoint was made; release and undo depend on it.
  bool savepoint_ok_ = false;
  bool lost_ = false; /* the connection broke; the run is gone */

 public:
  /* A new connection: a new run. */
  void connected() { lost_ = false; }
};

// The one engine behind all the functions below, made on first use.
PgEngine &engine() {
  static PgEngine e;
  return e;
}

}  // namespace

bool pg_engine_connect(const std::string &conninfo, const std::string &schema, const char *application,
                       std::string &error) {
  /* A new connection is a new run. A run whose connection was lost
  ** could not finish, so the manager's end left the engine started: what
  ** it held goes now, as the server has dropped its transaction. */
  engine().stop();
  // Set before connecting, so the connection can be named even when it fails; the password is left
  // out.
  engine().shown = pg_conninfo_shown(conninfo);
  engine().set_schema(schema);
  if (engine().store.connect(conninfo, application)) {
    // Needed after a loss: stop leaves lost_ set, and commit would go on failing. The engine is
    // connected now but not started; start has to follow.
    engine().connected();
    return true;
  }
  error = engine().store.fault().text;
  return false;
}

TableEngine &pg_engine() { return engine(); }

const ServerEngine &pg_server_engine() {
  // The last entry reads shown when it is called, so it names the connection tried last.
  static const ServerEngine server = {PG_DEFAULT_SCHEMA, pg_engine_connect, pg_engine,
                                      [] { return engine().shown; }};
  return server;
}
