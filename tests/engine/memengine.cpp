/*
** The memory engine: each table a vector of rows of typed values, kept in
** key order by insertion at the place a binary search finds; each open
** table a cursor over it; each record buffer a row of its own.
**
** The transaction keeps a copy of each table that takes part (or the
** note that it did not exist) as the committed state; a savepoint is a
** copy of every table. That costs memory in proportion to the tables,
** which is nothing for tests and keeps the engine obviously right.
*/
#include "memengine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <optional>

#include "engine/date.h"
#include "engine/layout.h"

namespace {

// Carries out the table-engine interface wholly in memory. Calls that name a table go through
// named, which finds it by its folded name; calls that hold handles go through get_open,
// get_buffer or get_pair, which turn them into pointers into the maps. Row operations then work on
// the table's vector with a cursor that counts from 1, where 0 means before the first row. start
// has to come before table and record calls, and stop ends the handles while the tables stay.
// journal, created and saved hold what commit, rollback and undo work from.
enum class Kind { Alpha, Number, Short, Date };

// The type of a field as parse_type reads it; type_text turns it back into text for the comparison
// with the catalog.
struct FieldDef {
  std::string name;
  Kind kind;
  int width;             /* alpha only */
  bool currency = false; /* a number field declared "$" */
};

/* A value: blank, or a text (alpha) or a number (every other kind). */
struct Value {
  // A default Value is a blank with empty text and number 0. Blanks are stored in that form, so a
  // new row needs no further set-up.
  bool blank = true;
  std::string text;
  double number = 0;
};
using Row = std::vector<Value>;

/* Blank first, then by value; texts by their bytes. */
int compare(const Value &a, const Value &b) {
  // A blank a against a filled b gives 0 - 1 = -1, the reverse gives 1, and two blanks give 0, so
  // two blank keys count as duplicates.
  if (a.blank || b.blank)
    return int(!a.blank) - int(!b.blank);
  // The extra byte takes in the terminator of the shorter text: "ab" against "abc" compares three
  // bytes, and the zero sorts before "c". Numeric values have empty text and so fall through to
  // the number.
  if (a.text != b.text)
    return std::memcmp(a.text.c_str(), b.text.c_str(), std::min(a.text.size(), b.text.size()) + 1);
  return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
}

bool same(const Value &a, const Value &b) { return compare(a, b) == 0; }

// With nkeys above 0 the rows are sorted by their first nkeys fields and no two share a key; with
// 0 they stay in the order of insertion. Each row has one value per field, in field order.
struct MemTable {
  std::string name;
  std::vector<FieldDef> fields;
  int nkeys = 0;
  std::vector<Row> rows;
};

/* Rows of t whose key sorts before row's: where row goes. */
size_t lower_bound_of(const MemTable &t, const Row &row) {
  // The first key field that differs decides. Equal keys give false both ways, as std::lower_bound
  // needs.
  auto before = [&](const Row &a, const Row &b) {
    for (int i = 0; i < t.nkeys; i++)
      if (int c = compare(a[size_t(i)], b[size_t(i)]))
        return c < 0;
    return false;
  };
  // The result can equal rows.size(), so callers check it before they look at the row there.
  return size_t(std::lower_bound(t.rows.begin(), t.rows.end(), row, before) - t.rows.begin());
}

// With no key fields any two rows count as the same, so callers look at nkeys first.
bool same_key(const MemTable &t, const Row &a, const Row &b) {
  for (int i = 0; i < t.nkeys; i++)
    if (!same(a[size_t(i)], b[size_t(i)]))
      return false;
  return true;
}

// Table names are map keys in this form, and field names are compared in it. The cast matters
// because std::tolower is undefined for negative char values.
std::string folded(const std::string &s) {
  std::string f = s;
  for (char &c : f)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return f;
}

bool parse_type(const char *type, FieldDef &f) {
  char letter = char(std::toupper(static_cast<unsigned char>(type[0])));
  // An empty type has to leave here, before type[1] below would read past its end.
  if (type[0] == '\0')
    return false;
  if (letter == 'A') {
    char *end;
    long w = std::strtol(type + 1, &end, 10);
    // The digit test comes on top of strtol, which would also accept a space or a sign. So "A8"
    // gives width 8, while "A", "A+8", "A0", "A256" and "A8x" are refused.
    if (type[1] < '0' || type[1] > '9' || *end != '\0' || w < 1 || w > 255)
      return false;
    f.kind = Kind::Alpha;
    f.width = int(w);
    return true;
  }
  // The other types are a single letter, so "N8" is refused.
  if (type[1] != '\0')
    return false;
  switch (letter) {
  case 'N': case '$': f.kind = Kind::Number; f.currency = letter == '$'; return true;
  case 'S': f.kind = Kind::Short; return true;
  case 'D': f.kind = Kind::Date; return true;
  default: return false;
  }
}

/* Bytes a row takes in the file engine's records, so that both refuse the
** same tables as too big. */
int field_bytes(const FieldDef &f) {
  // The fields S, A8, N and D come to 2 + 8 + 8 + 4 = 22 bytes.
  switch (f.kind) {
  case Kind::Alpha: return f.width;
  case Kind::Number: return 8;
  case Kind::Short: return 2;
  case Kind::Date: return 4;
  }
  return 0;
}

// The maps own the tables, cursors and buffers, and std::map keeps its elements in place, so a
// pointer from a lookup stays good while other entries come and go. Pointers are looked up afresh
// in each call and not kept, since undo and rollback replace whole tables.
class MemoryEngine final : public TableEngine {
  struct Open {
    std::string table; /* folded name */
    RECORDNUMBER cursor = 0;
  };
  struct Buffer {
    TABLEHANDLE table;
    Row row;
  };
  /* The committed state of a table that takes part: its copy, or none. */
  using Kept = std::optional<MemTable>;

  bool started = false;
  int16_t max_tables = 10, max_records = 20;
  std::map<std::string, MemTable> tables; /* by folded name */
  std::map<TABLEHANDLE, Open> open;
  std::map<RECORDHANDLE, Buffer> buffers;
  // One counter serves table and record handles, and stop does not reset it, so a handle from
  // before a restart is not given out again at once.
  uint16_t last_handle = 0;
  std::map<std::string, Kept> journal;
  std::set<std::string> created; /* since the last commit, which knew them not */
  std::vector<EngineTable> catalog;
  std::optional<std::map<std::string, MemTable>> saved; /* the savepoint */

  // The counter wraps from 65535 to 0, which is passed over because 0 stands for no handle.
  // Numbers still in use are passed over too.
  template <class Map> uint16_t new_handle(const Map &in_use) {
    do
      last_handle++;
    while (last_handle == 0 || in_use.count(last_handle));
    return last_handle;
  }

  // Success says only that the name is well formed: t is null when there is no such table, and
  // each caller decides whether that is an error.
  PXCODE named(const char *name, MemTable *&t) {
    if (!started)
      return PXERR_NOTSTARTED;
    if (!name || !*name || name[0] == '.' || std::strlen(name) > 64 || std::strchr(name, '/'))
      return PXERR_BADNAME;
    auto it = tables.find(folded(name));
    t = it == tables.end() ? nullptr : &it->second;
    return PX_SUCCESS;
  }
  // The name must already be folded, or an open table is missed.
  bool is_open(const std::string &folded_name) {
    for (auto &[h, o] : open)
      if (o.table == folded_name)
        return true;
    return false;
  }
  // On failure o and t are left unset, so callers must look at the code first.
  PXCODE get_open(TABLEHANDLE h, Open *&o, MemTable *&t) {
    if (!started)
      return PXERR_NOTSTARTED;
    auto it = open.find(h);
    if (it == open.end())
      return PXERR_BADTABLEHANDLE;
    o = &it->second;
    t = &tables.at(o->table);
    return PX_SUCCESS;
  }
  PXCODE get_buffer(RECORDHANDLE h, Buffer *&b) {
    if (!started)
      return PXERR_NOTSTARTED;
    auto it = buffers.find(h);
    if (it == buffers.end())
      return PXERR_BADRECORDHANDLE;
    b = &it->second;
    return PX_SUCCESS;
  }
  // A buffer's row has the fields of the table it was opened on, so using it with another table
  // could index past the end of a row.
  PXCODE get_pair(TABLEHANDLE th, RECORDHANDLE rh, Open *&o, MemTable *&t, Buffer *&b) {
    PXCODE rc = get_open(th, o, t);
    if (rc == PX_SUCCESS)
      rc = get_buffer(rh, b);
    if (rc == PX_SUCCESS && b->table != th)
      rc = PXERR_WRONGTABLE;
    return rc;
  }
  /* Field fld of a buffer, of one kind. */
  PXCODE get_value(RECORDHANDLE rh, FIELDNUMBER fld, Kind kind, Value *&v,
                   const FieldDef **def = nullptr) {
    Buffer *b;
    PXCODE rc = get_buffer(rh, b);
    if (rc != PX_SUCCESS)
      return rc;
    // The lookup by at relies on close_table dropping a table's buffers together with its handle.
    const MemTable &t = tables.at(open.at(b->table).table);
    if (fld < 1 || fld > FIELDNUMBER(t.fields.size()))
      return PXERR_BADFIELD;
    const FieldDef &f = t.fields[size_t(fld - 1)];
    // The kind must match exactly: a short field is not read as a number, and that gives
    // PXERR_FIELDTYPE.
    if (f.kind != kind)
      return PXERR_FIELDTYPE;
    v = &b->row[size_t(fld - 1)];
    if (def)
      *def = &f;
    return PX_SUCCESS;
  }
  // The caller says whether the value is its kind's blank marker. A blank is stored as an empty
  // Value and not as the marker, so that compare sorts it first.
  PXCODE put_numeric(RECORDHANDLE rh, FIELDNUMBER fld, Kind kind, double value, bool blank) {
    Value *v;
    PXCODE rc = get_value(rh, fld, kind, v);
    if (rc == PX_SUCCESS)
      *v = blank ? Value{} : Value{false, "", value};
    return rc;
  }
  // The reverse of put_numeric: a blank comes out as the marker the caller passes in. The handle,
  // field and kind are checked before the null output pointer.
  template <class T>
  PXCODE get_numeric(RECORDHANDLE rh, FIELDNUMBER fld, Kind kind, T *out, T blank) {
    Value *v;
    PXCODE rc = get_value(rh, fld, kind, v);
    if (rc == PX_SUCCESS && !out)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *out = v->blank ? blank : T(v->number);
    return rc;
  }
  // Compares fields first to last of each row with the same fields of the buffer, so the buffer is
  // the pattern. The cursor moves only on a match; after PXERR_NOTFOUND it is where it was.
  PXCODE search(TABLEHANDLE th, RECORDHANDLE rh, int first, int last, int16_t mode) {
    Open *o;
    MemTable *t;
    Buffer *b;
    PXCODE rc = get_pair(th, rh, o, t, b);
    if (rc != PX_SUCCESS)
      return rc;
    if (mode != PX_SEARCH_FIRST && mode != PX_SEARCH_NEXT)
      return PXERR_BADARG;
    // A search_key over 0 fields arrives as first 1, last 0 and is refused here.
    if (first < 1 || last < first || last > int(t->fields.size()))
      return PXERR_BADFIELD;
    // The cursor counts from 1 and i from 0, so starting at the cursor means the row after the
    // current one: with the cursor on row 1, i = 1 is row 2. Before the first row a next search
    // starts at the top.
    for (size_t i = mode == PX_SEARCH_FIRST ? 0 : size_t(o->cursor); i < t->rows.size(); i++) {
      bool match = true;
      for (int f = first; f <= last && match; f++)
        match = same(t->rows[i][size_t(f - 1)], b->row[size_t(f - 1)]);
      if (match) {
        o->cursor = RECORDNUMBER(i + 1);
        return PX_SUCCESS;
      }
    }
    return PXERR_NOTFOUND;
  }
  /* A table held to its declaration, as the interface asks; shorts
  ** declared as numbers become numbers, their values kept. */
  PXCODE hold_to_catalog(MemTable &t) {
    // A declaration without fields asks for nothing and is passed over, as are those for other
    // tables.
    for (const EngineTable &decl : catalog) {
      if (folded(decl.name) != folded(t.name) || decl.fields.empty())
        continue;
      std::vector<EngineField> have;
      for (const FieldDef &f : t.fields)
        have.push_back({f.name, type_text(f)});
      std::vector<FIELDNUMBER> widen;
      if (!layout_difference(decl, have, int16_t(t.nkeys), widen).empty())
        return PXERR_DAMAGED;
      // Changing the kind is enough, because a short's value is already kept as a double.
      for (FIELDNUMBER f : widen)
        t.fields[size_t(f - 1)].kind = Kind::Number;
    }
    return PX_SUCCESS;
  }
  static std::string type_text(const FieldDef &f) {
    switch (f.kind) {
    case Kind::Alpha: return "A" + std::to_string(f.width);
    case Kind::Number: return f.currency ? "$" : "N";
    case Kind::Short: return "S";
    case Kind::Date: return "D";
    }
    return "";
  }
  /* Whole-table changes leave the open cursors before the first row. */
  void reset_cursors() {
    for (auto &[h, o] : open)
      o.cursor = 0;
  }

public:
  PXCODE start(const EngineStart &how) override {
    if (started)
      return PXERR_STARTED;
    // Checked before anything is set, so a refused start leaves the engine as it was. The buffer
    // size is only checked and has no other use here.
    if (!ENGINE_BUFSIZE.admits(how.bufsize) || !ENGINE_TABLES.admits(how.tables) ||
        !ENGINE_RECORDS.admits(how.records))
      return PXERR_BADLIMIT;
    // A limit of 0 asks for the default.
    max_tables = how.tables ? how.tables : 10;
    max_records = how.records ? how.records : 20;
    started = true;
    // The tables themselves are kept over a stop and start; only the notes about the former
    // transaction go.
    journal.clear();
    catalog = how.catalog;
    return PX_SUCCESS;
  }
  PXCODE stop() override {
    if (!started)
      return PXERR_NOTSTARTED;
    // Open handles need not be closed first; they all end here, and the savepoint with them.
    open.clear();
    buffers.clear();
    saved.reset();
    started = false;
    return PX_SUCCESS;
  }
  const char *error_text(PXCODE code) override {
    /* Each text stays where it is, as a caller may hold two at once. */
    static std::map<PXCODE, std::string> texts;
    std::string &text = texts[code];
    if (text.empty())
      text = code == PX_SUCCESS ? "No error" : "Memory engine error " + std::to_string(code);
    return text.c_str();
  }

  PXCODE table_exists(const char *name, int16_t *exists) override {
    MemTable *t;
    PXCODE rc = named(name, t);
    if (rc == PX_SUCCESS && !exists)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *exists = t != nullptr;
    return rc;
  }
  PXCODE create_table(const char *name, int16_t nfields, const char *const *names,
                      const char *const *types) override {
    // The definition is built in nt and enters the map only after every check, so a refusal
    // changes nothing.
    MemTable *t;
    PXCODE rc = named(name, t);
    if (rc != PX_SUCCESS)
      return rc;
    if (nfields < 1 || nfields > 255)
      return PXERR_BADFIELDCOUNT;
    if (!names || !types)
      return PXERR_BADARG;
    MemTable nt;
    nt.name = name;
    int bytes = 0;
    for (int i = 0; i < nfields; i++) {
      if (!names[i] || !types[i])
        return PXERR_BADARG;
      FieldDef f{names[i], Kind::Alpha, 0};
      if (f.name.empty() || f.name.size() > 25)
        return PXERR_BADFIELDNAME;
      // "A" and "a" are the same field name, so the second is refused.
      for (const FieldDef &g : nt.fields)
        if (folded(g.name) == folded(f.name))
          return PXERR_BADFIELDNAME;
      if (!parse_type(types[i], f))
        return PXERR_BADFIELDTYPE;
      bytes += field_bytes(f);
      nt.fields.push_back(f);
    }
    if (bytes > 4000)
      return PXERR_RECORDTOOBIG;
    // Tested last, so a faulty definition gets its own code even when the name is taken.
    if (t)
      return PXERR_TABLEEXISTS;
    tables.emplace(folded(name), std::move(nt));
    return PX_SUCCESS;
  }
  PXCODE add_key(const char *name, int16_t nfields, const FIELDNUMBER *fields) override {
    MemTable *t;
    PXCODE rc = named(name, t);
    if (rc != PX_SUCCESS)
      return rc;
    if (!t)
      return PXERR_NOTABLE;
    if (is_open(folded(name)))
      return PXERR_TABLEOPEN;
    if (!fields || nfields < 1 || nfields > int16_t(t->fields.size()))
      return PXERR_BADKEY;
    // Only the leading fields in order can be the key: 1, 2 passes, while 2 alone or 2, 1 does
    // not.
    for (int i = 0; i < nfields; i++)
      if (fields[i] != i + 1)
        return PXERR_BADKEY;
    // The rows are sorted into a copy one by one, and the copy replaces the table only at the end.
    // Two rows with one key therefore give PXERR_KEYVIOL with the table untouched.
    MemTable keyed = *t;
    keyed.nkeys = nfields;
    keyed.rows.clear();
    for (const Row &r : t->rows) {
      size_t at = lower_bound_of(keyed, r);
      if (at < keyed.rows.size() && same_key(keyed, keyed.rows[at], r))
        return PXERR_KEYVIOL;
      keyed.rows.insert(keyed.rows.begin() + long(at), r);
    }
    *t = std::move(keyed);
    return PX_SUCCESS;
  }
  PXCODE delete_table(const char *name) override {
    MemTable *t;
    PXCODE rc = named(name, t);
    if (rc != PX_SUCCESS)
      return rc;
    if (!t)
      return PXERR_NOTABLE;
    if (is_open(folded(name)))
      return PXERR_TABLEOPEN;
    // The journal keeps its copy, so a rollback can bring back a deleted table that takes part in
    // the transaction.
    tables.erase(folded(name));
    return PX_SUCCESS;
  }
  PXCODE empty_table(const char *name) override {
    MemTable *t;
    PXCODE rc = named(name, t);
    if (rc != PX_SUCCESS)
      return rc;
    if (!t)
      return PXERR_NOTABLE;
    // Allowed on an open table. Its cursor must go back to 0, as it would otherwise point at a row
    // that is gone; handles and buffers stay.
    t->rows.clear();
    for (auto &[h, o] : open)
      if (o.table == folded(name))
        o.cursor = 0;
    return PX_SUCCESS;
  }
  PXCODE copy_table(const char *source, const char *target) override {
    MemTable *s, *d;
    PXCODE rc = named(source, s);
    if (rc == PX_SUCCESS)
      rc = named(target, d);
    if (rc != PX_SUCCESS)
      return rc;
    if (!s)
      return PXERR_NOTABLE;
    // Comes before the open test, so copying an open table onto itself succeeds and does nothing,
    // also when the two names differ in case.
    if (s == d)
      return PX_SUCCESS;
    if (is_open(folded(target)))
      return PXERR_TABLEOPEN;
    // The copy takes the fields, key and rows, and replaces a closed table that already has the
    // target's name.
    MemTable copy = *s;
    copy.name = target;
    tables.insert_or_assign(folded(target), std::move(copy));
    return PX_SUCCESS;
  }

  PXCODE open_table(const char *name, TABLEHANDLE *table) override {
    MemTable *t;
    PXCODE rc = named(name, t);
    if (rc == PX_SUCCESS && !table)
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    if (!t)
      return PXERR_NOTABLE;
    // A table has at most one open handle and so one cursor, which is why insert, update and
    // delete_record adjust only their own.
    if (is_open(folded(name)))
      return PXERR_TABLEOPEN;
    if (open.size() >= size_t(max_tables))
      return PXERR_TOOMANYTABLES;
    // This may turn shorts into numbers, so it has to run before the caller gets a handle to read
    // fields with.
    rc = hold_to_catalog(*t);
    if (rc != PX_SUCCESS)
      return rc;
    TABLEHANDLE h = new_handle(open);
    open.emplace(h, Open{folded(name), 0});
    *table = h;
    return PX_SUCCESS;
  }
  PXCODE close_table(TABLEHANDLE table) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    if (rc != PX_SUCCESS)
      return rc;
    // The buffers go with the table, as get_value looks up a buffer's table without checking that
    // it is still open.
    std::erase_if(buffers, [table](const auto &b) { return b.second.table == table; });
    open.erase(table);
    return PX_SUCCESS;
  }
  PXCODE record_count(TABLEHANDLE table, RECORDNUMBER *count) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    if (rc == PX_SUCCESS && !count)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *count = RECORDNUMBER(t->rows.size());
    return rc;
  }
  PXCODE open_record(TABLEHANDLE table, RECORDHANDLE *record) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    if (rc == PX_SUCCESS && !record)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS && buffers.size() >= size_t(max_records))
      rc = PXERR_TOOMANYRECORDS;
    if (rc != PX_SUCCESS)
      return rc;
    RECORDHANDLE h = new_handle(buffers);
    // One default Value per field, so a new buffer is all blank.
    buffers.emplace(h, Buffer{table, Row(t->fields.size())});
    *record = h;
    return PX_SUCCESS;
  }
  PXCODE close_record(RECORDHANDLE record) override {
    Buffer *b;
    PXCODE rc = get_buffer(record, b);
    if (rc == PX_SUCCESS)
      buffers.erase(record);
    return rc;
  }
  PXCODE read_record(TABLEHANDLE table, RECORDHANDLE record) override {
    Open *o;
    MemTable *t;
    Buffer *b;
    PXCODE rc = get_pair(table, record, o, t, b);
    if (rc == PX_SUCCESS && o->cursor == 0)
      rc = PXERR_NOCURRENT;
    // The row is copied, so edits to the buffer reach the table only through update or insert.
    if (rc == PX_SUCCESS)
      b->row = t->rows[size_t(o->cursor - 1)];
    return rc;
  }
  PXCODE insert(TABLEHANDLE table, RECORDHANDLE record) override {
    Open *o;
    MemTable *t;
    Buffer *b;
    PXCODE rc = get_pair(table, record, o, t, b);
    if (rc != PX_SUCCESS)
      return rc;
    // Without a key the row goes to the end.
    size_t at = t->nkeys ? lower_bound_of(*t, b->row) : t->rows.size();
    // If the key exists, the lower bound is the row that has it, so one comparison finds a
    // duplicate.
    if (t->nkeys && at < t->rows.size() && same_key(*t, t->rows[at], b->row))
      return PXERR_KEYVIOL;
    t->rows.insert(t->rows.begin() + long(at), b->row);
    // The cursor goes to the new row: key 0 put before keys 1 to 4 has at = 0 and becomes row 1.
    o->cursor = RECORDNUMBER(at + 1);
    return PX_SUCCESS;
  }
  PXCODE update(TABLEHANDLE table, RECORDHANDLE record) override {
    Open *o;
    MemTable *t;
    Buffer *b;
    PXCODE rc = get_pair(table, record, o, t, b);
    if (rc == PX_SUCCESS && o->cursor == 0)
      rc = PXERR_NOCURRENT;
    if (rc != PX_SUCCESS)
      return rc;
    size_t here = size_t(o->cursor - 1);
    // When the key stays the same, or there is none, the row keeps its place and the cursor does
    // not move.
    if (!t->nkeys || same_key(*t, t->rows[here], b->row)) {
      t->rows[here] = b->row;
      return PX_SUCCESS;
    }
    // The duplicate test comes before the erase, so a refused update loses no row. A match here
    // must be another row, since the current one has a different key.
    size_t at = lower_bound_of(*t, b->row);
    if (at < t->rows.size() && same_key(*t, t->rows[at], b->row))
      return PXERR_KEYVIOL;
    t->rows.erase(t->rows.begin() + long(here));
    // The place is sought again because the erase may have moved it. With keys -3, 0, 5, 9 and -3
    // changed to 7, the place was 3 before the erase and is 2 after it, so the cursor becomes 3.
    at = lower_bound_of(*t, b->row);
    t->rows.insert(t->rows.begin() + long(at), b->row);
    o->cursor = RECORDNUMBER(at + 1);
    return PX_SUCCESS;
  }
  PXCODE delete_record(TABLEHANDLE table) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    if (rc == PX_SUCCESS && o->cursor == 0)
      rc = PXERR_NOCURRENT;
    if (rc != PX_SUCCESS)
      return rc;
    t->rows.erase(t->rows.begin() + long(o->cursor - 1));
    // The cursor steps back so that next reaches the row that followed: after deleting row 3 it is
    // 2, and next goes to the new row 3. Deleting row 1 leaves it at 0.
    o->cursor--;
    return PX_SUCCESS;
  }

  PXCODE first(TABLEHANDLE table) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    if (rc == PX_SUCCESS && t->rows.empty())
      rc = PXERR_EMPTYTABLE;
    if (rc == PX_SUCCESS)
      o->cursor = 1;
    return rc;
  }
  PXCODE next(TABLEHANDLE table) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    // From 0 this moves to row 1. On the last row, or in an empty table, the cursor stays and the
    // code is PXERR_ENDOFTABLE.
    if (rc == PX_SUCCESS && size_t(o->cursor) >= t->rows.size())
      rc = PXERR_ENDOFTABLE;
    if (rc == PX_SUCCESS)
      o->cursor++;
    return rc;
  }
  PXCODE previous(TABLEHANDLE table) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    // Both row 1 and the place before it give PXERR_STARTOFTABLE, so stepping back does not itself
    // reach 0.
    if (rc == PX_SUCCESS && o->cursor <= 1)
      rc = PXERR_STARTOFTABLE;
    if (rc == PX_SUCCESS)
      o->cursor--;
    return rc;
  }
  PXCODE go_to(TABLEHANDLE table, RECORDNUMBER recno) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    // A number out of range leaves the cursor where it was.
    if (rc == PX_SUCCESS && (recno < 1 || size_t(recno) > t->rows.size()))
      rc = PXERR_OUTOFRANGE;
    if (rc == PX_SUCCESS)
      o->cursor = recno;
    return rc;
  }
  PXCODE current_recno(TABLEHANDLE table, RECORDNUMBER *recno) override {
    Open *o;
    MemTable *t;
    PXCODE rc = get_open(table, o, t);
    if (rc == PX_SUCCESS && !recno)
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    *recno = o->cursor;
    // The position 0 has been stored even when the code is PXERR_NOCURRENT.
    return o->cursor == 0 ? PXERR_NOCURRENT : PX_SUCCESS;
  }
  PXCODE search_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields,
                    int16_t mode) override {
    // The first nfields fields are compared row by row, whether or not they are the table's key.
    return search(table, record, 1, nfields, mode);
  }
  PXCODE search_field(TABLEHANDLE table, RECORDHANDLE record, FIELDNUMBER fld,
                      int16_t mode) override {
    return search(table, record, fld, fld, mode);
  }

  PXCODE field_blank(RECORDHANDLE record, FIELDNUMBER fld, int16_t *blank) override {
    Buffer *b;
    PXCODE rc = get_buffer(record, b);
    if (rc != PX_SUCCESS)
      return rc;
    // Blanks apply to each kind of field, so this checks only the field number and does not go
    // through get_value.
    if (fld < 1 || size_t(fld) > b->row.size())
      return PXERR_BADFIELD;
    if (!blank)
      return PXERR_BADARG;
    *blank = b->row[size_t(fld - 1)].blank;
    return PX_SUCCESS;
  }
  PXCODE put_blank(RECORDHANDLE record, FIELDNUMBER fld) override {
    Buffer *b;
    PXCODE rc = get_buffer(record, b);
    if (rc != PX_SUCCESS)
      return rc;
    if (fld < 1 || size_t(fld) > b->row.size())
      return PXERR_BADFIELD;
    b->row[size_t(fld - 1)] = Value{};
    return PX_SUCCESS;
  }
  PXCODE get_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t *value) override {
    return get_numeric<int16_t>(record, fld, Kind::Short, value, PX_BLANK_SHORT);
  }
  PXCODE put_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t value) override {
    return put_numeric(record, fld, Kind::Short, value, value == PX_BLANK_SHORT);
  }
  PXCODE get_number(RECORDHANDLE record, FIELDNUMBER fld, double *value) override {
    return get_numeric<double>(record, fld, Kind::Number, value, PX_BLANK_NUMBER);
  }
  PXCODE put_number(RECORDHANDLE record, FIELDNUMBER fld, double value) override {
    // A NaN is neither less nor greater than any number, so compare would call it equal to all of
    // them and the key order would break. A wrong handle, field or kind is still reported first.
    if (std::isnan(value)) {
      Value *v;
      PXCODE rc = get_value(record, fld, Kind::Number, v);
      return rc == PX_SUCCESS ? PXERR_BADNUMBER : rc;
    }
    return put_numeric(record, fld, Kind::Number, value, value == PX_BLANK_NUMBER);
  }
  PXCODE get_alpha(RECORDHANDLE record, FIELDNUMBER fld, int16_t bufsize, char *buf) override {
    Value *v;
    PXCODE rc = get_value(record, fld, Kind::Alpha, v);
    if (rc == PX_SUCCESS && (!buf || bufsize < 1))
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    // Eight characters need a buffer of 9. A shorter one gets an empty text and not a cut one. A
    // blank has empty text and reads as "".
    if (v->text.size() + 1 > size_t(bufsize)) {
      buf[0] = '\0';
      return PXERR_BUFFERTOOSMALL;
    }
    std::memcpy(buf, v->text.c_str(), v->text.size() + 1);
    return PX_SUCCESS;
  }
  PXCODE put_alpha(RECORDHANDLE record, FIELDNUMBER fld, const char *value) override {
    Value *v;
    const FieldDef *f;
    PXCODE rc = get_value(record, fld, Kind::Alpha, v, &f);
    if (rc == PX_SUCCESS && !value)
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    // The width is counted in bytes: A8 takes "12345678" and refuses "123456789".
    if (std::strlen(value) > size_t(f->width))
      return PXERR_ALPHATOOLONG;
    *v = *value ? Value{false, value, 0} : Value{}; /* the empty text is the blank */
    return PX_SUCCESS;
  }
  PXCODE get_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE *value) override {
    return get_numeric<PXDATE>(record, fld, Kind::Date, value, PX_BLANK_DATE);
  }
  PXCODE put_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE value) override {
    return put_numeric(record, fld, Kind::Date, value, value == PX_BLANK_DATE);
  }
  PXCODE encode_date(int16_t month, int16_t day, int16_t year, PXDATE *date) override {
    // The date conversions use no table, yet they too are refused before start.
    return started ? date_encode(month, day, year, date) : PXERR_NOTSTARTED;
  }
  PXCODE decode_date(PXDATE date, int16_t *month, int16_t *day, int16_t *year) override {
    return started ? date_decode(date, month, day, year) : PXERR_NOTSTARTED;
  }

  // Copies the table as it stands, which is what a rollback before the first commit goes back to.
  // A second begin on the same table replaces that copy.
  PXCODE begin(const char *table) override {
    MemTable *t;
    PXCODE rc = named(table, t);
    if (rc == PX_SUCCESS && !t)
      rc = PXERR_NOTABLE;
    if (rc == PX_SUCCESS)
      journal.insert_or_assign(folded(table), Kept(*t));
    return rc;
  }
  // Has to be called before create_table: only a table not there yet is noted in created, and
  // rollback removes just the tables noted. A journal entry that already exists is kept, as it may
  // hold the committed rows.
  void creating(const char *table) override {
    if (!journal.count(folded(table)))
      journal.emplace(folded(table), Kept());
    if (!tables.count(folded(table)))
      created.insert(folded(table));
  }
  bool in_transaction(const char *table) override {
    auto it = journal.find(folded(table));
    // An entry without a copy, as creating makes, does not count as taking part.
    return it != journal.end() && it->second.has_value();
  }
  /* Nothing here can fail half-way, so the commit point is the whole. */
  bool commit(ENGINE_REPORT) override {
    // The present tables become the committed state. The transaction goes on: tables in the
    // journal stay there with a fresh copy, while entries whose table is gone or that hold no copy
    // are dropped.
    created.clear();
    for (auto it = journal.begin(); it != journal.end();) {
      auto t = tables.find(it->first);
      if (t == tables.end() || !it->second) {
        it = journal.erase(it);
      } else {
        it->second = t->second;
        ++it;
      }
    }
    return true;
  }
  bool rollback(ENGINE_REPORT report) override {
    // New tables go first, together with their journal entries, so that the loop below does not
    // bring them back.
    for (const std::string &name : created) {
      tables.erase(name);
      journal.erase(name);
    }
    created.clear();
    for (auto &[name, kept] : journal) {
      if (!kept)
        continue;
      // A table cannot be replaced under an open cursor, so the caller has to close it before the
      // rollback.
      if (is_open(name)) {
        report(ENGERR_JOURNAL_RESTORE);
        return false;
      }
      // The copy stays in the journal, so the transaction continues and can be rolled back again.
      tables.insert_or_assign(name, *kept);
    }
    return true;
  }
  bool finish(ENGINE_REPORT report) override {
    // The commit keeps the rows as they are, and clearing the journal then ends the transaction,
    // so in_transaction is false for each table.
    commit(report);
    journal.clear();
    return true;
  }
  // The journal lives only in memory, so there is nothing to pick up from an earlier run and the
  // result is all defaults.
  void recover(EngineRecovery &what) override { what = EngineRecovery{}; }
  // There is one savepoint at a time; a new one replaces the last.
  void savepoint() override { saved = tables; }
  void release() override { saved.reset(); }
  PXCODE undo() override {
    // The reset afterwards is needed because an optional that was moved from still counts as
    // holding a value.
    if (saved)
      tables = std::move(*saved);
    saved.reset();
    // The rows under the cursors may have changed, so each open table starts before its first row
    // again. Handles and buffers stay usable.
    reset_cursors();
    return PX_SUCCESS;
  }
};

} // namespace

TableEngine &memory_engine() {
  // Made at the first call and shared by all callers, so tables left by one test are still there
  // for the next unless it deletes them.
  static MemoryEngine engine;
  return engine;
}
